// Frames shown as the camera has them: the wake-up from the camera's thread,
// and the window read when told, never more often than its gap allows.
#include "FakeCamera.h"
#include "FrameWake.h"
#include "GuiTestSupport.h"
#include "MainFrame.h"
#include "capture/fake/FakeBackend.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

using namespace capture;
using namespace std::chrono_literals;

namespace {

// Runs the event loop until the calls queued on target so far have run.
void RunQueuedCalls(wxEvtHandler& target)
{
    bool ran = false;
    target.CallAfter([&ran] { ran = true; });
    EXPECT_TRUE(WaitUntil([&] { return ran; }));
}

// However many frames a camera's thread tells of before the window's thread
// runs, the window wakes once; gone, nothing wakes it.
TEST(FrameWake, ManySignalsWakeTheWindowOnceAndNoneAfterItIsGone)
{
    wxEvtHandler target;
    int woken = 0;
    auto wake = std::make_unique<FrameWake>(&target, [&woken] { ++woken; });
    const auto signal = wake->Signal();
    std::thread camera([&signal] {
        for (int i = 0; i < 1000; ++i) signal();
    });
    camera.join();
    RunQueuedCalls(target);
    EXPECT_EQ(woken, 1);

    signal();
    RunQueuedCalls(target);
    EXPECT_EQ(woken, 2);

    wake.reset();
    signal();
    RunQueuedCalls(target);
    EXPECT_EQ(woken, 2);
}

// A camera of 30 frames a second on its own clock: with the frame timer
// stopped, its frames are still read and painted, as the camera tells.
TEST(FramesOnArrival, FramesAreReadAndPaintedWithoutTheTimer)
{
    fake::FakeBackend backend;
    backend.SetCallLogging(false);
    fake::Device device =
        MakeDevice(u"Clock", u"clock-1", {fake::VideoType(kSubtypeRgb32, 64, 48)});
    int made = 0;
    const auto start = std::chrono::steady_clock::now();
    device.generate = [&made, start](const fake::TypeSpec&) {
        constexpr auto kInterval = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
            std::chrono::duration<double>(1.0 / 30));
        const auto now = std::chrono::steady_clock::now();
        const auto due = (now - start) / kInterval;
        fake::Frame frame;
        frame.nextDue = start + (due + 1) * kInterval;
        if (due < made) {  // this frame was read already
            frame.hasSample = false;
            frame.flags = kStreamFlagStreamTick;
            return frame;
        }
        made = static_cast<int>(due) + 1;
        frame.buffers = {std::vector<std::uint8_t>(64 * 48 * 4, static_cast<std::uint8_t>(made))};
        return frame;
    };
    backend.AddDevice(std::move(device));
    auto* frame = new MainFrame(backend);
    frame->frameTimer->Stop();
    ASSERT_TRUE(frame->camera->framesTold);
    int painted = 0;
    frame->onNewPicturePainted = [&painted](const FrameTiming&) { ++painted; };
    frame->Show();
    const int madeBefore = made;
    EXPECT_TRUE(RunEventLoopUntil([&] { return painted >= 15; }))
        << painted << " pictures painted, " << made - madeBefore << " frames due";
    frame->Destroy();
    FlushPendingDeletes();
}

// A camera that always has a frame (or a driver that tells of frames it
// does not have) is read no more often than the gap allows.
TEST(FramesOnArrival, AFloodOfFramesIsReadAtMostOncePerGap)
{
    fake::FakeBackend backend;
    backend.SetCallLogging(false);
    fake::Device device =
        MakeDevice(u"Flood", u"flood-1", {fake::VideoType(kSubtypeRgb32, 64, 48)});
    std::vector<std::chrono::steady_clock::time_point> reads;
    device.generate = [&reads](const fake::TypeSpec&) {
        reads.push_back(std::chrono::steady_clock::now());
        fake::Frame frame;
        frame.nextDue = reads.back();  // the next one at once
        frame.buffers = {
            std::vector<std::uint8_t>(64 * 48 * 4, static_cast<std::uint8_t>(reads.size()))};
        return frame;
    };
    backend.AddDevice(std::move(device));
    auto* frame = new MainFrame(backend);
    frame->frameTimer->Stop();
    ASSERT_TRUE(frame->camera->framesTold);
    frame->Show();
    EXPECT_TRUE(RunEventLoopUntil([&] { return reads.size() >= 60; })) << reads.size() << " reads";
    auto shortest = std::chrono::steady_clock::duration::max();
    for (std::size_t i = 1; i < reads.size(); ++i)
        shortest = std::min(shortest, reads[i] - reads[i - 1]);
    EXPECT_GE(shortest, MainFrame::kMinWakeGap);
    frame->Destroy();
    FlushPendingDeletes();
}

}  // namespace
