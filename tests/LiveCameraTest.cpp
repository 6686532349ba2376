// The camera's life without a window: lost and looked for, opened again in
// the mode it had, failures paced and told once.
#include "FakeCamera.h"
#include "LiveCamera.h"
#include "capture/TextConvert.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

using namespace capture;
using namespace std::chrono_literals;
using capture::fake::Call;
using capture::fake::FakeBackend;

namespace {

// Grey YUY2 frames of the reader's current size.
fake::Frame GreyFrame(const fake::TypeSpec& current)
{
    const std::uint64_t size = current.frameSize.value_or(0);
    const std::size_t pixels =
        static_cast<std::size_t>(size >> 32) * static_cast<std::uint32_t>(size);
    fake::Frame frame;
    frame.buffers = {std::vector<std::uint8_t>(pixels * 2, 0x80)};
    return frame;
}

class LiveCameraTest : public testing::Test {
protected:
    LiveCameraTest()
    {
        fake::Device device = MakeDevice(
            u"Cam A", u"link-A",
            {fake::VideoType(kSubtypeYuy2, 64, 48, 30), fake::VideoType(kSubtypeYuy2, 32, 24, 15)});
        device.acceptsRgb32Output = false;
        device.generate = GreyFrame;
        camA = &backend.AddDevice(std::move(device));
        live.lookClock = [this] { return now; };
        // Shown in its small mode, which is not the one it opens in by itself.
        live.Start();
        EXPECT_TRUE(live.camera->Open(u"link-A", 32, 24, 15));
        EXPECT_TRUE(PictureAfter(0s));
    }

    bool PictureAfter(LookPacing::Clock::duration wait)
    {
        now += wait;
        return live.Step().bitmap.IsOk();
    }

    void ExpectShownInItsMode()
    {
        EXPECT_FALSE(live.Lost());
        ASSERT_TRUE(live.camera->reader);
        EXPECT_EQ(live.camera->width, 32u);
        EXPECT_EQ(live.camera->height, 24u);
        EXPECT_EQ(live.camera->fps, 15);
    }

    FakeBackend backend;
    fake::Device* camA = nullptr;
    std::vector<std::u16string> told;
    LookPacing::Clock::time_point now{};
    LiveCamera live{backend, [this](const std::u16string& message) { told.push_back(message); }};
};

TEST_F(LiveCameraTest, AGoneCameraIsLookedForAndShownAgainInTheModeItHad)
{
    backend.Unplug(0);
    EXPECT_FALSE(PictureAfter(0s));
    EXPECT_TRUE(live.Lost());
    EXPECT_FALSE(live.camera->reader);
    EXPECT_FALSE(PictureAfter(1s)) << "not back yet";
    EXPECT_TRUE(live.Lost());

    backend.Plug(0);
    EXPECT_FALSE(PictureAfter(1s)) << "a look opens it; its picture comes at the next read";
    EXPECT_TRUE(PictureAfter(0s));
    ExpectShownInItsMode();
    EXPECT_TRUE(told.empty());
}

TEST_F(LiveCameraTest, ACameraBackThatDoesNotOpenIsToldOnceAndTriedAgain)
{
    backend.Unplug(0);
    camA->openResult = kBusy;
    PictureAfter(0s);
    backend.Plug(0);
    for (int look = 0; look < 4; ++look) EXPECT_FALSE(PictureAfter(5s));
    ASSERT_EQ(told.size(), 1u);
    EXPECT_TRUE(told[0].starts_with(u"Failed to reopen camera: ")) << capture::Utf16ToUtf8(told[0]);
    EXPECT_TRUE(live.Lost());

    camA->openResult = kOk;
    PictureAfter(5s);
    EXPECT_TRUE(PictureAfter(0s));
    ExpectShownInItsMode();
    EXPECT_EQ(told.size(), 1u);
}

// A stream that fails without the camera going away is read again at the
// next step, then a second on, then every five seconds; the second failure
// of a run is told, and a picture ends the run.
TEST_F(LiveCameraTest, FailedReadsArePacedAndToldOnceARun)
{
    backend.Fail(Call::ReadSample, kFail, 4);
    const int before = backend.CallCount(Call::ReadSample);
    const auto reads = [&] { return backend.CallCount(Call::ReadSample) - before; };
    EXPECT_FALSE(PictureAfter(0s));
    EXPECT_FALSE(PictureAfter(0s));
    EXPECT_EQ(reads(), 2);
    ASSERT_EQ(told.size(), 1u);
    EXPECT_TRUE(told[0].starts_with(u"Failed to read from camera: "))
        << capture::Utf16ToUtf8(told[0]);
    EXPECT_FALSE(PictureAfter(500ms));
    EXPECT_EQ(reads(), 2) << "a second after the told failure";
    EXPECT_FALSE(PictureAfter(500ms));
    EXPECT_FALSE(PictureAfter(5s));
    EXPECT_EQ(reads(), 4);
    EXPECT_TRUE(PictureAfter(5s));
    EXPECT_EQ(told.size(), 1u);
    EXPECT_FALSE(live.Lost());
}

// The settings closed with the camera shown left closed (listing another
// camera closes it for a moment, a switch that failed closes it): it is lost
// and looked for in its mode, as after an unplug.
TEST_F(LiveCameraTest, TheSettingsLeavingTheCameraClosedLoseIt)
{
    live.SettingsOpening();
    live.camera->Close();
    EXPECT_FALSE(PictureAfter(1s)) << "nothing is opened while the settings are open";
    EXPECT_FALSE(live.camera->reader);
    live.SettingsClosed();
    EXPECT_TRUE(live.Lost());
    PictureAfter(0s);
    EXPECT_TRUE(PictureAfter(0s));
    ExpectShownInItsMode();
}

}  // namespace
