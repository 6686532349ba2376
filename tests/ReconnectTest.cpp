// Finding a lost camera again: which listed device is the same camera, how
// often to look, and what the camera object remembers for it.
#include "CameraCapture.h"
#include "FakeCamera.h"
#include "Reconnect.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// Where both the lost and the listed device know their bus, bus and name must match, and among
// such devices the same link wins. A device at the old link with another bus or name is not the
// camera. Where the listed device shows no bus, the same link and name are needed. If the lost
// camera never had a bus, the link decides, with the name matching too; a bus known now does not
// prevent that. The result is the index in the list, or none.
TEST(FindSameCamera, PicksByBusAndNameThenByLink)
{
    // Each device is given as name, link and bus; an empty bus means one not known.
    const CameraDevice lost{u"USB Cam", u"/dev/video0", u"usb-1-2"};
    const CameraDevice lostWithoutBus{u"USB Cam", u"/dev/video0", u""};
    const CameraDevice sameAtNewNode{u"USB Cam", u"/dev/video2", u"usb-1-2"};
    const CameraDevice sameAtOldNode{u"USB Cam", u"/dev/video0", u"usb-1-2"};
    const CameraDevice otherAtOldNode{u"Other Cam", u"/dev/video0", u"usb-1-3"};
    const CameraDevice otherNameSameBus{u"Other Cam", u"/dev/video4", u"usb-1-2"};
    const CameraDevice sameNameOtherBus{u"USB Cam", u"/dev/video6", u"usb-1-3"};
    const CameraDevice twinAtOldNode{u"USB Cam", u"/dev/video0", u"usb-1-3"};
    const CameraDevice oldNodeNoBus{u"USB Cam", u"/dev/video0", u""};
    const CameraDevice oldNodeOtherName{u"Other Cam", u"/dev/video0", u""};
    const CameraDevice windowsCam{u"Cam", u"\\\\?\\usb#vid_1&pid_2#7", u""};

    const struct {
        const char* what;
        CameraDevice lost;
        std::vector<CameraDevice> listed;
        std::optional<std::size_t> found;
    } cases[] = {
        {"nothing listed", lost, {}, std::nullopt},
        {"back at the same node", lost, {otherAtOldNode, sameAtOldNode}, 1},
        {"back at another node", lost, {otherNameSameBus, sameAtNewNode}, 1},
        {"same bus and name: the same link wins", lost, {sameAtNewNode, sameAtOldNode}, 1},
        {"another camera took the node", lost, {otherAtOldNode}, std::nullopt},
        {"same name at another bus, another node", lost, {sameNameOtherBus}, std::nullopt},
        {"a twin at another port took the node", lost, {twinAtOldNode}, std::nullopt},
        {"another camera at the same bus", lost, {otherNameSameBus}, std::nullopt},
        {"bus unknown now: the same link and name", lost, {oldNodeNoBus}, 0},
        {"bus unknown now, another name at the link", lost, {oldNodeOtherName}, std::nullopt},
        {"bus never known: the link", lostWithoutBus, {sameAtNewNode, oldNodeNoBus}, 1},
        {"bus never known, same link, bus now known", lostWithoutBus, {sameAtOldNode}, 0},
        {"link only (Windows)", windowsCam, {lost, windowsCam}, 1},
        {"link only, renamed",
         windowsCam,
         {{u"Cam 2", windowsCam.symbolicLink, u""}},
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(FindSameCamera(c.lost, c.listed), c.found);
    }
}

TEST(LookPacing, FirstLookAtOnceThenOncePerIntervalLongerAfterAFailedOpen)
{
    using Clock = LookPacing::Clock;
    const Clock::time_point t0 = Clock::time_point{} + 100s;
    LookPacing pacing;
    const struct {
        Clock::duration at;
        bool due;
    } ticks[] = {{0ms, true},    {33ms, false},   {999ms, false},
                 {1000ms, true}, {1500ms, false}, {2100ms, true}};
    for (const auto& t : ticks) {
        EXPECT_EQ(pacing.Due(t0 + t.at), t.due)
            << std::chrono::duration_cast<std::chrono::milliseconds>(t.at).count() << " ms";
    }

    // After a failed open at 3 s, nothing is due for 5 s: 7999 ms is not due and 8 s is. That look
    // then restarts the wait, so 8500 ms is not due.
    pacing.OpenFailed(t0 + 3s);
    EXPECT_FALSE(pacing.Due(t0 + 4s));
    EXPECT_FALSE(pacing.Due(t0 + 7999ms));
    EXPECT_TRUE(pacing.Due(t0 + 8s));
    EXPECT_FALSE(pacing.Due(t0 + 8500ms));

    // Reset forgets the last look, so the next Due is true whatever the time.
    pacing.Reset();
    EXPECT_TRUE(pacing.Due(t0 + 8500ms)) << "a new disappearance looks at once";
}

TEST(CameraIdentity, OpenRemembersTheCameraAsListedAndListingReadsBusOnlyWhenAsked)
{
    capture::fake::FakeBackend backend;
    backend.AddDevice(MakeDevice(u"Cam A", u"link-A"));
    capture::fake::Device withBus = MakeDevice(u"Cam B", u"link-B");
    withBus.busInfo = u"usb-3";
    backend.AddDevice(withBus);
    CameraCapture camera(backend);

    // A plain listing leaves the bus empty even for a device that has one; WithBusInfo fills it in
    // where the device reports one.
    const std::vector<CameraDevice> plain = camera.EnumerateDevices();
    ASSERT_EQ(plain.size(), 2u);
    EXPECT_EQ(plain[1].busInfo, u"") << "not read unless asked for";
    const std::vector<CameraDevice> detailed =
        camera.EnumerateDevices(CameraCapture::Details::WithBusInfo);
    ASSERT_EQ(detailed.size(), 2u);
    EXPECT_EQ(detailed[0].busInfo, u"");
    EXPECT_EQ(detailed[1].busInfo, u"usb-3");

    // Opening by link records the device as the listing shows it, bus included. Close keeps that
    // record so a later search can use it.
    ASSERT_TRUE(camera.Open(u"link-B", 0, 0, 0));
    EXPECT_EQ(camera.device.name, u"Cam B");
    EXPECT_EQ(camera.device.symbolicLink, u"link-B");
    EXPECT_EQ(camera.device.busInfo, u"usb-3");
    camera.Close();
    EXPECT_EQ(camera.device.busInfo, u"usb-3") << "kept to find the camera again";

    // Not listed, opened straight from its link: only the link is known; the
    // name is unknown, not the link.
    backend.Fail(capture::fake::Call::EnumDeviceSources, capture::kFail, 3);
    // The new open replaces the whole record, so nothing of Cam B's is left in it.
    ASSERT_TRUE(camera.Open(u"link-A", 0, 0, 0));
    EXPECT_EQ(camera.device.name, u"");
    EXPECT_EQ(camera.device.busInfo, u"");
}

}  // namespace
