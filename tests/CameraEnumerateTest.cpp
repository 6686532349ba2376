/*
 * Tests device listing. Entries keep the backend's order, a missing or empty name is replaced by
 * the link, and devices without a usable link are dropped. Each failing setup step leaves its own
 * error text, and the next successful listing clears it. The fixture's teardown destroys the
 * camera and checks that no backend object is still alive.
 */
#include "CameraCapture.h"
#include "FakeCamera.h"
#include "capture/SourceConfig.h"

#include <gtest/gtest.h>

using namespace capture;
using capture::fake::Call;
using capture::fake::FakeBackend;

namespace {

class CameraEnumerateTest : public testing::Test {
protected:
    void TearDown() override
    {
        camera.reset();
        EXPECT_EQ(backend.LiveObjects(), 0);
    }

    // Starts from a full device and overrides its name and link, so a test can leave either
    // attribute unset with nullopt.
    fake::Device Named(std::optional<std::u16string> name, std::optional<std::u16string> link)
    {
        fake::Device device = MakeDevice(u"", u"");
        device.name = std::move(name);
        device.link = std::move(link);
        return device;
    }

    FakeBackend backend;
    std::unique_ptr<CameraCapture> camera = std::make_unique<CameraCapture>(backend);
};

TEST_F(CameraEnumerateTest, ListsDevicesInOrderWithTheLinkStandingInForAMissingName)
{
    // A 512-character name is refused as a name and the link is shown instead, while 511
    // characters fit. Links have kMaxTextLength as their limit, so one character more drops the
    // device, yet a 1024-character link is still listed.
    const std::u16string longName(512, u'n');  // needs 513 with its NUL
    const std::u16string fitName(511, u'f');
    // A link is read whole, up to the longest path.
    const std::u16string longLink(kMaxTextLength + 1, u'l');
    const std::u16string fitLink(kMaxTextLength, u'k');
    backend.AddDevice(Named(u"Cam", u"link-1"));
    backend.AddDevice(Named(u"", u"link-2"));
    backend.AddDevice(Named(std::nullopt, u"link-3"));
    backend.AddDevice(Named(longName, u"link-4"));
    backend.AddDevice(Named(u"No link", std::nullopt));
    backend.AddDevice(Named(u"Empty link", u""));
    backend.AddDevice(Named(u"Too long link", longLink));
    backend.AddDevice(Named(fitName, fitLink));
    backend.AddDevice(Named(u"Cam", u"link-5"));
    backend.AddDevice(Named(u"Long link", std::u16string(1024, u'm')));
    camera->lastError = u"an earlier failure";

    // Expected: devices with no link, an empty link or a link over the limit are left out; the
    // rest keep insertion order, duplicated names included.
    const std::vector<CameraDevice> devices = camera->EnumerateDevices();

    const std::vector<std::pair<std::u16string, std::u16string>> expected = {
        {u"Cam", u"link-1"},
        {u"link-2", u"link-2"},
        {u"link-3", u"link-3"},
        {u"link-4", u"link-4"},
        {fitName, fitLink},
        {u"Cam", u"link-5"},
        {u"Long link", std::u16string(1024, u'm')},
    };
    ASSERT_EQ(devices.size(), expected.size());
    for (std::size_t i = 0; i < devices.size(); ++i) {
        EXPECT_EQ(devices[i].name, expected[i].first) << i;
        EXPECT_EQ(devices[i].symbolicLink, expected[i].second) << i;
    }
    EXPECT_EQ(camera->lastError, u"");
    EXPECT_EQ(backend.CallCount(Call::ActivateObject), 0) << "listing opens nothing";
}

TEST_F(CameraEnumerateTest, NoUsableDeviceIsReported)
{
    backend.AddDevice(Named(u"No link", std::nullopt));
    EXPECT_TRUE(camera->EnumerateDevices().empty());
    EXPECT_EQ(camera->lastError, u"No cameras were detected.");
}

TEST_F(CameraEnumerateTest, EachFailingStepLeavesItsText)
{
    struct Case {
        const char* what;
        Call call;
        bool null;
        std::u16string expected;
    };
    // Each case makes one setup call fail or return a null object. A null attribute store is
    // reported like a failed one, and the description's trailing CR LF is trimmed from the
    // message.
    const Case cases[] = {
        {"no store", Call::CreateAttributes, false, u"Media Foundation could not be initialized."},
        {"store missing", Call::CreateAttributes, true,
         u"Media Foundation could not be initialized."},
        {"source type refused", Call::SetGUID, false,
         u"Setting up device enumeration failed (0x80070057 - The parameter is incorrect.)"},
        {"enumeration fails", Call::EnumDeviceSources, false,
         u"Enumerating cameras failed (0x80070057 - The parameter is incorrect.)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh backend for each case, so a failure set for one case cannot leak into the next.
        FakeBackend failing;
        failing.AddDevice(MakeDevice(u"Cam", u"link-1"));
        failing.SetDescription(kInvalidArg, u"The parameter is incorrect.\r\n");
        if (c.null) {
            failing.ReturnNull(c.call);
        } else {
            failing.Fail(c.call, kInvalidArg);
        }
        {
            CameraCapture subject(failing);
            EXPECT_TRUE(subject.EnumerateDevices().empty());
            EXPECT_EQ(subject.lastError, c.expected);
            EXPECT_EQ(failing.LiveObjects(), 0);
            // The next listing works again and clears the text.
            EXPECT_EQ(subject.EnumerateDevices().size(), 1u);
            EXPECT_EQ(subject.lastError, u"");
        }
    }
}

TEST_F(CameraEnumerateTest, UnreadableNamesAndLinksAreNotFailures)
{
    backend.AddDevice(Named(u"Cam", u"link-1"));
    backend.AddDevice(Named(u"Cam 2", u"link-2"));
    // First device: the name read fails; second device: the link read fails.
    backend.Fail(Call::GetString, kFail, 1, 0);
    backend.Fail(Call::GetString, kFail, 1, 3);
    const std::vector<CameraDevice> devices = camera->EnumerateDevices();
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_EQ(devices[0].name, u"link-1");
    EXPECT_EQ(devices[0].symbolicLink, u"link-1");
}

}  // namespace
