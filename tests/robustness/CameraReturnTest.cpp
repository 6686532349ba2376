// A camera that goes away while showing: its last picture stays dimmed, and
// the same camera is opened again, in the same mode, when it is back.
#include "SweepRig.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>

using namespace capture;
using namespace std::chrono_literals;
using capture::fake::Call;

namespace robustness {
namespace {

const Rgb kYellow{250, 250, 10};
const Rgb kBlue{10, 20, 250};

Rgb Dimmed(Rgb c)
{
    auto dim = [](std::uint8_t v) {
        return static_cast<std::uint8_t>(std::lround(v * MainFrame::kDimFactor));
    };
    return Rgb{dim(c.r), dim(c.g), dim(c.b)};
}

// A rig whose looks for a lost camera go by a clock the test steps. Cam A
// shows yellow in its small mode (32 x 24 RGB24 at 15 fps), which is not the
// mode it opens in when nothing is asked for.
class Returning {
public:
    Returning()
    {
        rig.backend.SetDescription(kDeviceNotConnected, u"No such device");
        rig.Start();
        rig.frame->live->lookClock = [this] { return now; };
        EXPECT_TRUE(rig.camera().Open(u"link-A", 32, 24, 15));
        rig.colour = kYellow;
        Tick(*rig.frame);
        EXPECT_EQ(Shown(rig.frame->frameBitmap), "32x24 #FAFA0A");
    }

    void TickAfter(LookPacing::Clock::duration wait)
    {
        now += wait;
        Tick(*rig.frame);
    }

    // Open in Cam A's small mode, and the blue frame that follows shown.
    void ExpectShowingAgain(const std::u16string& link)
    {
        EXPECT_FALSE(rig.frame->live->lostCamera);
        ASSERT_TRUE(rig.camera().reader);
        EXPECT_EQ(Narrow(rig.camera().symbolicLink), Narrow(link));
        EXPECT_EQ(rig.camera().width, 32u);
        EXPECT_EQ(rig.camera().height, 24u);
        EXPECT_EQ(rig.camera().fps, 15);
        rig.colour = kBlue;
        Tick(*rig.frame);
        EXPECT_EQ(Shown(rig.frame->frameBitmap), "32x24 #0A14FA");
    }

    void ExpectLost()
    {
        EXPECT_TRUE(rig.frame->live->lostCamera);
        EXPECT_FALSE(rig.camera().reader);
        EXPECT_EQ(Shown(rig.frame->frameBitmap), Shown(32, 24, Dimmed(kYellow)));
    }

    // Cam A unplugged while showing.
    void Unplug()
    {
        rig.backend.Unplug(0);
        Tick(*rig.frame);
        ExpectLost();
    }

    // Cam A plugged in again, and shown again after wait.
    void ComeBackAfter(LookPacing::Clock::duration wait)
    {
        rig.backend.Plug(0);
        rig.colour = kYellow;
        TickAfter(wait);
        ExpectShowingAgain(u"link-A");
    }

    Rig rig;
    LookPacing::Clock::time_point now{};
};

TEST(CameraReturn, GoneAtAnyStepOfAReadDimsThePictureAndReopensTheCameraWhenBack)
{
    const struct {
        const char* what;
        Call call;
        HResult code;
    } cases[] = {
        {"read: not connected", Call::ReadSample, kDeviceNotConnected},
        {"read: device invalidated", Call::ReadSample, kVideoDeviceInvalidated},
        {"read: source shut down", Call::ReadSample, kShutdown},
        {"buffer: not connected", Call::GetBufferByIndex, kDeviceNotConnected},
        {"lock: device invalidated", Call::Lock, kVideoDeviceInvalidated},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Returning r;
        r.rig.backend.Fail(c.call, c.code);
        r.rig.colour = kBlue;
        Tick(*r.rig.frame);
        r.ExpectLost();
        EXPECT_EQ(r.rig.backend.LiveObjects(), 0) << "the gone camera is let go of at once";

        // Still listed: found at the first look.
        r.rig.colour = kYellow;
        r.TickAfter(33ms);
        r.ExpectShowingAgain(u"link-A");
        EXPECT_EQ(r.rig.log.errors, std::vector<std::string>{});
    }
}

TEST(CameraReturn, OtherReadFailuresKeepTheCameraAndThePicture)
{
    const struct {
        Call call;
        HResult code;
    } cases[] = {
        {Call::ReadSample, kFail},     {Call::ReadSample, kGenFailure},
        {Call::ReadSample, kTimeout},  {Call::GetBufferByIndex, kFail},
        {Call::Lock, kInvalidRequest},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << fake::CallName(c.call) << " " << std::hex << c.code);
        Returning r;
        r.rig.backend.Fail(c.call, c.code);
        Tick(*r.rig.frame);
        EXPECT_FALSE(r.rig.frame->live->lostCamera);
        EXPECT_TRUE(r.rig.camera().reader);
        EXPECT_EQ(Shown(r.rig.frame->frameBitmap), "32x24 #FAFA0A");
    }
}

TEST(CameraReturn, LooksAtMostOnceASecondAndKeepsTheReason)
{
    Returning r;
    r.rig.backend.Unplug(0);
    Tick(*r.rig.frame);
    r.ExpectLost();
    const std::u16string reason = r.rig.camera().lastError;
    EXPECT_EQ(Narrow(reason),
              "Reading a frame from the camera failed (0x8007048F - No such device)");

    auto looks = [&] { return r.rig.backend.CallCount(Call::EnumDeviceSources); };
    const int before = looks();
    r.TickAfter(33ms);
    EXPECT_EQ(looks(), before + 1) << "the first look comes at the next tick";
    for (int i = 0; i < 29; ++i) r.TickAfter(33ms);
    EXPECT_EQ(looks(), before + 1) << "not again within the second";
    r.TickAfter(100ms);
    EXPECT_EQ(looks(), before + 2);
    r.ExpectLost();
    EXPECT_EQ(r.rig.camera().lastError, reason);

    r.rig.backend.Plug(0);
    r.rig.colour = kYellow;
    r.TickAfter(1s);
    r.ExpectShowingAgain(u"link-A");
}

TEST(CameraReturn, ComesBackUnderAnotherLinkWithTheSameNameAndBus)
{
    Returning r;
    // The bus is only known of a camera listed with one: open A again so.
    r.rig.backend.device(0).busInfo = u"usb-0000:00:14.0-2";
    ASSERT_TRUE(r.rig.camera().Open(u"link-A", 32, 24, 15));
    Tick(*r.rig.frame);
    r.rig.backend.Unplug(0);
    Tick(*r.rig.frame);
    r.ExpectLost();

    // Another camera takes A's link, then A shows up under a new one.
    fake::Device stranger = CameraB();
    stranger.link = u"link-A";
    stranger.busInfo = u"usb-0000:00:14.0-1";
    r.rig.backend.AddDevice(stranger);
    r.TickAfter(1s);
    r.ExpectLost();

    fake::Device back = CameraA();
    back.link = u"link-A2";
    back.busInfo = u"usb-0000:00:14.0-2";
    back.generate = r.rig.backend.device(0).generate;
    r.rig.backend.AddDevice(back);
    r.rig.colour = kYellow;
    r.TickAfter(1s);
    r.ExpectShowingAgain(u"link-A2");
}

TEST(CameraReturn, BackButRefusingItsModeIsReportedOnceAndTriedAgainLater)
{
    Returning r;
    r.rig.backend.Unplug(0);
    Tick(*r.rig.frame);
    r.rig.backend.Plug(0);
    // The first mode set when opening is refused, twice.
    r.rig.backend.Fail(Call::SetCurrentMediaType, kInvalidMediaType, 2);
    r.rig.backend.SetDescription(kInvalidMediaType, u"Refused");

    r.TickAfter(33ms);
    r.ExpectLost();
    const std::vector<std::string> once = {
        "Failed to reopen camera: Selecting the camera mode failed (0xC00D36B4 - Refused)"};
    EXPECT_EQ(r.rig.log.errors, once);

    auto opens = [&] { return r.rig.backend.CallCount(Call::SetCurrentMediaType); };
    const int tried = opens();
    r.TickAfter(4900ms);
    EXPECT_EQ(opens(), tried) << "a camera that did not open is not tried every second";
    r.TickAfter(100ms);
    EXPECT_EQ(opens(), tried + 1);
    r.ExpectLost();
    EXPECT_EQ(r.rig.log.errors, once) << "said once per disappearance";

    r.rig.colour = kYellow;
    r.TickAfter(5s);
    r.ExpectShowingAgain(u"link-A");
}

TEST(CameraReturn, ListedButGoneWhenOpenedIsNotBackYet)
{
    // A node that stays while its driver has let go of the device (vivid's,
    // until its last user closes it) is still listed; opening it says so.
    Returning r;
    r.rig.backend.Unplug(0);
    Tick(*r.rig.frame);
    r.ExpectLost();
    const std::u16string reason = r.rig.camera().lastError;
    r.rig.backend.Plug(0);
    r.rig.backend.device(0).openResult = kDeviceNotConnected;
    auto opens = [&] { return r.rig.backend.CallCount(Call::CreateDeviceSource); };

    for (int look = 0; look < 3; ++look) {
        SCOPED_TRACE(testing::Message() << "look " << look);
        const int before = opens();
        r.TickAfter(look == 0 ? 33ms : 1s);
        EXPECT_EQ(opens(), before + 1) << "once a second, once each: gone is not busy";
        r.ExpectLost();
        EXPECT_EQ(r.rig.camera().lastError, reason);
    }
    EXPECT_EQ(r.rig.log.errors, std::vector<std::string>{}) << "not back, so nothing to say";
    EXPECT_TRUE(r.rig.backend.sleeps().empty()) << "the window waits on no retry";

    r.rig.backend.device(0).openResult = kOk;
    r.rig.colour = kYellow;
    r.TickAfter(1s);
    r.ExpectShowingAgain(u"link-A");
}

TEST(CameraReturn, LostAgainBeforeItsFirstPictureCountsAsNotReopened)
{
    // A camera that drops off the bus whenever it starts streaming.
    Returning r;
    r.Unplug();
    auto looks = [&] { return r.rig.backend.CallCount(Call::EnumDeviceSources); };
    const std::vector<std::string> once = {
        "Failed to reopen camera: Reading a frame from the camera failed (0x8007048F - No such "
        "device)"};

    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(testing::Message() << "round " << round);
        r.rig.backend.Plug(0);
        r.TickAfter(round == 0 ? 1s : 5s);
        ASSERT_TRUE(r.rig.camera().reader) << "opened again";
        r.Unplug();  // dimmed from the live picture, not dimmed again
        EXPECT_EQ(r.rig.log.errors, once) << "said once, not at every round";

        r.rig.backend.Plug(0);
        const int before = looks();
        r.TickAfter(1s);
        r.TickAfter(3900ms);
        EXPECT_EQ(looks(), before) << "looked for at the pace of a failed reopening";
        r.rig.backend.Unplug(0);
    }

    r.ComeBackAfter(5s);
}

TEST(CameraReturn, OpenedFromALinkTheListingDidNotGiveIsRecognisedWhenBack)
{
    Returning r;
    // The listing fails: opened straight from the link.
    r.rig.backend.Fail(Call::EnumDeviceSources, kFail);
    ASSERT_TRUE(r.rig.camera().Open(u"link-A", 32, 24, 15));
    Tick(*r.rig.frame);
    r.Unplug();

    r.ComeBackAfter(1s);
}

TEST(CameraReturn, OkInTheSettingsWhileWaitingSwitchesOnlyToACameraPicked)
{
    Returning r;
    r.Unplug();

    const std::vector<std::string> boxes = r.rig.Settings([](SettingsDialog& dialog) {
        EXPECT_EQ(Items(dialog.cameraCombo), std::vector<std::string>{"Cam B"});
        EXPECT_EQ(dialog.cameraCombo->GetSelection(), wxNOT_FOUND)
            << "no camera stands in for the lost one";
        dialog.keepAspectCheck->SetValue(false);
        Click(dialog, wxID_OK);
    });
    EXPECT_EQ(boxes, std::vector<std::string>{});
    EXPECT_FALSE(r.rig.frame->keepAspect);
    EXPECT_FALSE(r.rig.camera().reader) << "Cam B was not picked";
    r.ExpectLost();

    r.ComeBackAfter(1s);
}

TEST(CameraReturn, AStreamThatWillNotStartIsReportedOnceAndRetriedAtAPace)
{
    Returning r;
    r.rig.backend.SetDescription(kDiskFull, u"No space left on device");
    auto reads = [&] { return r.rig.backend.CallCount(Call::ReadSample); };
    // Not enough USB bandwidth for the mode, at every start but the last.
    r.rig.backend.Fail(Call::ReadSample, kDiskFull, 4);
    const std::string hint =
        kPlatformIsWindows ? ""
                           : ". The USB connection may not have enough bandwidth for this mode: "
                             "choose a smaller size or a lower frame rate, or plug the camera "
                             "into another USB port.";
    const std::vector<std::string> once = {
        "Failed to read from camera: Reading a frame from the camera failed (0x80070070 - No "
        "space left on device)" +
        hint};

    r.TickAfter(33ms);
    EXPECT_EQ(r.rig.log.errors, std::vector<std::string>{}) << "one failed read may be a glitch";
    r.TickAfter(33ms);
    EXPECT_EQ(r.rig.log.errors, once) << "a second one is reported";
    int before = reads();
    r.TickAfter(900ms);
    EXPECT_EQ(reads(), before) << "not tried at every tick";
    r.TickAfter(100ms);
    EXPECT_EQ(reads(), before + 1);
    before = reads();
    r.TickAfter(4900ms);
    EXPECT_EQ(reads(), before) << "then every five seconds";
    r.TickAfter(100ms);
    EXPECT_EQ(reads(), before + 1);
    EXPECT_FALSE(r.rig.frame->live->lostCamera);
    EXPECT_EQ(Shown(r.rig.frame->frameBitmap), Shown(32, 24, Dimmed(kYellow)))
        << "the last picture stays, dimmed after seconds without a new one";
    EXPECT_TRUE(r.rig.frame->live->stalled);
    EXPECT_EQ(r.rig.log.errors, once);

    // Started at last: pictures at every tick, and a later failure is news.
    r.rig.colour = kBlue;
    r.TickAfter(5s);
    EXPECT_EQ(Shown(r.rig.frame->frameBitmap), "32x24 #0A14FA");
    before = reads();
    r.TickAfter(33ms);
    EXPECT_EQ(reads(), before + 1);
    r.rig.backend.Fail(Call::ReadSample, kDiskFull, 2);
    r.TickAfter(33ms);
    r.TickAfter(33ms);
    EXPECT_EQ(r.rig.log.errors.size(), 2u);
}

TEST(CameraReturn, AnotherModeChosenInTheSettingsIsTriedAtOnceAndItsFailuresAreNews)
{
    // Told that the mode does not start, the user picks a smaller one.
    Returning r;
    auto reads = [&] { return r.rig.backend.CallCount(Call::ReadSample); };
    r.rig.backend.Fail(Call::ReadSample, kDiskFull, 4);
    r.TickAfter(33ms);
    r.TickAfter(33ms);
    ASSERT_EQ(r.rig.log.errors.size(), 1u);

    const std::vector<std::string> boxes = r.rig.Settings([](SettingsDialog& dialog) {
        ASSERT_EQ(Items(dialog.resolutionCombo), (std::vector<std::string>{"64 x 48", "32 x 24"}));
        Pick(dialog.resolutionCombo, 0);
        Click(dialog, wxID_OK);
    });
    EXPECT_EQ(boxes, std::vector<std::string>{});
    ASSERT_EQ(r.rig.camera().width, 64u);
    const int before = reads();
    r.TickAfter(33ms);
    EXPECT_EQ(reads(), before + 1) << "the new mode is read at once, not after the old pause";
    r.TickAfter(33ms);
    EXPECT_EQ(r.rig.log.errors.size(), 2u) << "the new mode failing too is said again";
}

TEST(CameraReturn, CameraChosenInTheSettingsEndsTheWait)
{
    Returning r;
    r.rig.backend.Unplug(0);
    Tick(*r.rig.frame);
    r.ExpectLost();

    const std::vector<std::string> boxes = r.rig.Settings([](SettingsDialog& dialog) {
        EXPECT_EQ(Items(dialog.cameraCombo), std::vector<std::string>{"Cam B"});
        Pick(dialog.cameraCombo, 0);
        Click(dialog, wxID_OK);
    });
    EXPECT_EQ(boxes, std::vector<std::string>{});
    EXPECT_FALSE(r.rig.frame->live->lostCamera);
    EXPECT_EQ(Narrow(r.rig.camera().symbolicLink), "link-B");

    r.rig.backend.Plug(0);
    r.TickAfter(2s);
    r.TickAfter(2s);
    EXPECT_EQ(Narrow(r.rig.camera().symbolicLink), "link-B") << "A is no longer waited for";
    EXPECT_EQ(Shown(r.rig.frame->frameBitmap).substr(0, 5), "48x32");
}

// Listing another camera in the settings closes this one for a moment; one
// that does not open again is lost, as after an unplug, and looked for.
TEST(CameraReturn, NotOpenedAgainAfterTheSettingsListedAnotherCameraIsLookedFor)
{
    Returning r;
    const std::vector<std::string> boxes = r.rig.Settings([&](SettingsDialog& dialog) {
        ASSERT_EQ(Items(dialog.cameraCombo), (std::vector<std::string>{"Cam A", "Cam B"}));
        // Cam B opens for its modes; Cam A's reader then fails to start
        // (with its converters, then without).
        r.rig.backend.Fail(Call::CreateSourceReader, kInjectedCode, 2, 1);
        Pick(dialog.cameraCombo, 1);
        EXPECT_FALSE(r.rig.camera().reader);
        Click(dialog, wxID_CANCEL);
    });
    EXPECT_EQ(boxes, std::vector<std::string>{});
    r.ExpectLost();
    r.ComeBackAfter(1s);
}

// Frames that come but never convert (here: too short for their mode) are
// told once, a few seconds after they began; the camera that sends them has
// stalled as far as the picture goes.
TEST(CameraReturn, FramesThatCannotBeShownAreToldOnce)
{
    Returning r;
    r.rig.backend.device(0).generate = [](const fake::TypeSpec&) {
        fake::Frame frame;
        frame.buffers = {{1, 2, 3}};
        return frame;
    };
    for (int tick = 0; tick < 29; ++tick) r.TickAfter(100ms);
    EXPECT_EQ(r.rig.log.errors, std::vector<std::string>{}) << "not yet three seconds";
    const std::vector<std::string> once = {
        "Failed to show the camera's picture: frames arrive but cannot be shown: RGB32 32x24"};
    for (int tick = 0; tick < 100; ++tick) r.TickAfter(100ms);
    EXPECT_EQ(r.rig.log.errors, once);
    EXPECT_TRUE(r.rig.frame->live->stalled);
}

// A camera that stops sending frames without a failed read (a daemon that
// hangs, a driver that stalls): after a few seconds its last picture is
// dimmed with a notice, until frames come again. Nothing is logged.
TEST(CameraReturn, ACameraThatSendsNothingIsNoticedUntilFramesComeAgain)
{
    Returning r;
    const auto frames = r.rig.backend.device(0).generate;
    r.rig.backend.device(0).generate = [](const fake::TypeSpec&) {
        fake::Frame tick;
        tick.flags = kStreamFlagStreamTick;
        tick.hasSample = false;
        return tick;
    };
    for (int second = 0; second < 3; ++second) r.TickAfter(1s);
    EXPECT_FALSE(r.rig.frame->live->stalled) << "three quiet seconds are no stall yet";
    EXPECT_EQ(Shown(r.rig.frame->frameBitmap), "32x24 #FAFA0A");
    r.TickAfter(1s);
    EXPECT_TRUE(r.rig.frame->live->stalled);
    EXPECT_EQ(Shown(r.rig.frame->frameBitmap), Shown(32, 24, Dimmed(kYellow)));
    EXPECT_FALSE(r.rig.frame->live->lostCamera);
    EXPECT_EQ(r.rig.log.errors, std::vector<std::string>{});

    r.rig.backend.device(0).generate = frames;
    r.rig.colour = kBlue;
    r.TickAfter(33ms);
    EXPECT_FALSE(r.rig.frame->live->stalled);
    EXPECT_EQ(Shown(r.rig.frame->frameBitmap), "32x24 #0A14FA");
}

}  // namespace
}  // namespace robustness
