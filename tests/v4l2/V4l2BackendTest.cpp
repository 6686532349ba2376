// The backend's calls that need no device: argument checks and the failures of
// opening something that is not a capture device.
#include "V4l2Activate.h"
#include "V4l2Backend.h"

#include "capture/SourceConfig.h"

#include <gtest/gtest.h>

using namespace capture;
using namespace capture::v4l2;

namespace {

// Sets the source type and the link only when they are given, so that a test can leave either key
// out.
std::unique_ptr<Attributes> Config(Backend& backend, std::optional<Guid> sourceType,
                                   std::optional<std::u16string> link)
{
    std::unique_ptr<Attributes> config;
    EXPECT_EQ(backend.CreateAttributes(2, &config), kOk);
    if (sourceType) config->SetGUID(Key::SourceType, *sourceType);
    if (link) config->SetString(Key::SymbolicLink, *link);
    return config;
}

TEST(V4l2Backend, OnlyVideoCaptureSourcesAreListedOrOpened)
{
    Backend& backend = PlatformBackend();
    const Guid audioCapture{
        0x8AC3587A, 0x4AE7, 0x42D8, {0x99, 0xE0, 0x0A, 0x60, 0x13, 0xEE, 0xF9, 0x0E}};
    // A missing source type and a type other than video capture both get kInvalidArg from
    // enumeration and from open alike, with the outputs left empty or null.
    for (std::optional<Guid> type : {std::optional<Guid>(), std::optional<Guid>(audioCapture)}) {
        SCOPED_TRACE(type ? "another source type" : "no source type");
        auto config = Config(backend, type, u"/dev/video0");
        std::vector<std::unique_ptr<Activate>> devices;
        EXPECT_EQ(backend.EnumDeviceSources(config.get(), &devices), kInvalidArg);
        EXPECT_TRUE(devices.empty());
        std::unique_ptr<MediaSource> source;
        EXPECT_EQ(backend.CreateDeviceSource(config.get(), &source), kInvalidArg);
        EXPECT_EQ(source, nullptr);
    }
}

TEST(V4l2Backend, OpeningWhatIsNotACaptureDeviceFails)
{
    Backend& backend = PlatformBackend();
    // Each bad link and the code it yields: no key gives kAttributeNotFound, empty text gives
    // kInvalidArg, and a node that does not exist gives kFileNotFound. /dev/null opens but is no
    // capture device, giving the general kFail. A 5000-char path gives kFileNotFound like any
    // missing path, and text one char past kMaxTextLength gives kInsufficientBuffer.
    const std::tuple<const char*, std::optional<std::u16string>, HResult> cases[] = {
        {"no link", std::nullopt, kAttributeNotFound},
        {"empty link", u"", kInvalidArg},
        {"missing node", u"/nonexistent/video0", kFileNotFound},
        {"not a V4L2 device", u"/dev/null", kFail},
        {"path longer than the system takes", std::u16string(5000, u'a'), kFileNotFound},
        {"link longer than any path", std::u16string(kMaxTextLength + 1, u'a'),
         kInsufficientBuffer},
    };
    for (const auto& [name, link, code] : cases) {
        SCOPED_TRACE(name);
        auto config = Config(backend, kSourceTypeVideoCapture, link);
        std::unique_ptr<MediaSource> source;
        EXPECT_EQ(backend.CreateDeviceSource(config.get(), &source), code);
        // Every failed open leaves the out pointer null.
        EXPECT_EQ(source, nullptr);
    }
}

TEST(V4l2Backend, ActivationObjectHoldsNameAndLink)
{
    V4l2Activate device(u"USB Camera", u"/nonexistent/video3");
    char16_t buffer[32];
    std::uint32_t length = 0;
    // length receives the char count without the NUL, and the string is built from it.
    ASSERT_EQ(device.GetString(Key::FriendlyName, buffer, 32, &length), kOk);
    EXPECT_EQ(std::u16string(buffer, length), u"USB Camera");
    // The text and its NUL must fit.
    EXPECT_EQ(device.GetString(Key::FriendlyName, buffer, 10, &length), kInsufficientBuffer);
    // "USB Camera" has 10 chars, so 11 is the smallest buffer that takes it along with its NUL.
    EXPECT_EQ(device.GetString(Key::FriendlyName, buffer, 11, &length), kOk);
    ASSERT_EQ(device.GetString(Key::SymbolicLink, buffer, 32, &length), kOk);
    EXPECT_EQ(std::u16string(buffer, length), u"/nonexistent/video3");
    Guid type;
    // The constructor takes no source type, yet video capture reads back.
    ASSERT_EQ(device.GetGUID(Key::SourceType, &type), kOk);
    EXPECT_EQ(type, kSourceTypeVideoCapture);

    std::unique_ptr<MediaSource> source;
    // Activation opens the stored link, so a path that does not exist fails here just as a direct
    // open does.
    EXPECT_EQ(device.ActivateObject(&source), kFileNotFound);
    EXPECT_EQ(source, nullptr);
}

TEST(V4l2Backend, ActivationObjectHoldsBusInfoOnlyWhenKnown)
{
    char16_t buffer[32];
    std::uint32_t length = 0;
    // The optional third argument is the bus info; without it the key is reported absent, not
    // empty.
    V4l2Activate known(u"USB Camera", u"/dev/video3", u"usb-0000:00:14.0-1");
    ASSERT_EQ(known.GetString(Key::BusInfo, buffer, 32, &length), kOk);
    EXPECT_EQ(std::u16string(buffer, length), u"usb-0000:00:14.0-1");
    V4l2Activate unknown(u"USB Camera", u"/dev/video3");
    EXPECT_EQ(unknown.GetString(Key::BusInfo, buffer, 32, &length), kAttributeNotFound);
}

TEST(V4l2Backend, ReaderNeedsASourceOfThisBackend)
{
    // A MediaSource made outside this backend: the reader refuses it with kInvalidArg and leaves
    // its out pointer null.
    class OtherSource : public MediaSource {
    public:
        HResult Shutdown() override { return kOk; }
    } other;
    std::unique_ptr<SourceReader> reader;
    EXPECT_EQ(PlatformBackend().CreateSourceReader(&other, nullptr, &reader), kInvalidArg);
    EXPECT_EQ(reader, nullptr);
}

TEST(V4l2Backend, ProcessWideCallsSucceed)
{
    Backend& backend = PlatformBackend();
    // Each process-wide call returns kOk when they are made in the order init, startup, shutdown.
    EXPECT_EQ(backend.InitializeCom(), kOk);
    EXPECT_EQ(backend.Startup(), kOk);
    EXPECT_EQ(backend.Shutdown(), kOk);
}

}  // namespace
