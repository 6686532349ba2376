// The frame timer never starves painting: every new picture is painted, with
// cameras far slower than the timer and with ticks that take longer than its
// interval, and the window follows the pointer meanwhile.
#include "CameraCapture.h"
#include "FakeCamera.h"
#include "GuiTestSupport.h"
#include "MainFrame.h"
#include "capture/demo/DemoBackend.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <thread>
#include <utility>

#include <wx/eventfilter.h>
#include <wx/uiaction.h>

using namespace capture;
using namespace std::chrono_literals;

namespace {

// What happened, in order: 'F' when the camera handed out a frame (inside a
// tick, which then publishes it), 'P' when the video panel was painted (by
// the toolkit or put on screen directly).
class WindowLog : public wxEventFilter {
public:
    explicit WindowLog(MainFrame& frame) : frame(frame)
    {
        wxEvtHandler::AddFilter(this);
        frame.onPainted = [this] { events += 'P'; };
    }
    ~WindowLog() override
    {
        frame.onPainted = nullptr;
        wxEvtHandler::RemoveFilter(this);
    }

    int FilterEvent(wxEvent& event) override
    {
        if (event.GetEventType() == wxEVT_TIMER &&
            &static_cast<wxTimerEvent&>(event).GetTimer() == frame.frameTimer.get()) {
            events += 'T';
            // The tick before this one, less the time the simulated camera
            // took to make its frame.
            if (ticks++ > 0)
                longestOwnTick = std::max(longestOwnTick, frame.tickPacing.LastTick() - cameraWork);
            cameraWork = {};
        }
        return Event_Skip;
    }

    // Wraps the device's frame source so that each frame it gives is logged.
    void Watch(fake::Device& device)
    {
        device.generate = [this, inner = device.generate](const fake::TypeSpec& type) {
            const auto start = TickPacing::Clock::now();
            fake::Frame frame = inner(type);
            cameraWork += TickPacing::Clock::now() - start;
            if (frame.hasSample && Succeeded(frame.result)) events += 'F';
            return frame;
        };
    }

    double LongestOwnTickMs() const
    {
        return std::chrono::duration<double, std::milli>(longestOwnTick).count();
    }

    int Count(char what) const
    {
        return static_cast<int>(std::count(events.begin(), events.end(), what));
    }

    // Ticks that brought no frame: the camera's frame was not due yet.
    int TicksWithoutFrame() const
    {
        int idle = 0;
        for (std::size_t at = events.find('T'); at != std::string::npos;
             at = events.find('T', at + 1)) {
            if (at + 1 < events.size() && events[at + 1] != 'F') ++idle;
        }
        return idle;
    }

    // Frames that were replaced before the panel painted them: two frames
    // with no paint between them (the last frame may still be waiting).
    int Unpainted() const
    {
        int unpainted = 0;
        for (std::size_t at = events.find('F'); at != std::string::npos;) {
            const std::size_t next = events.find('F', at + 1);
            if (next == std::string::npos) break;
            if (events.find('P', at) > next) ++unpainted;
            at = next;
        }
        return unpainted;
    }

    std::string events;

private:
    MainFrame& frame;
    int ticks = 0;
    TickPacing::Clock::duration cameraWork{};
    TickPacing::Clock::duration longestOwnTick{};
};

class ShownWindow {
public:
    explicit ShownWindow(Backend& backend) : frame(new MainFrame(backend))
    {
        frame->Show();
        EXPECT_TRUE(WaitUntilOnScreen(*frame));
    }
    ~ShownWindow()
    {
        frame->Destroy();
        FlushPendingDeletes();
    }
    MainFrame* operator->() const { return frame; }
    MainFrame& operator*() const { return *frame; }

private:
    MainFrame* frame;
};

struct SlowTick {
    std::chrono::milliseconds tick;
};

class SlowTickTest : public testing::TestWithParam<SlowTick> {};

// A camera with a frame at every read, whose reads take longer than the
// timer's interval (like a large frame on a slow machine).
TEST_P(SlowTickTest, EveryPictureIsPainted)
{
    const std::chrono::milliseconds tick = GetParam().tick;
    fake::FakeBackend backend;
    backend.SetCallLogging(false);
    fake::Device device = MakeDevice(u"Slow", u"slow-1", {fake::VideoType(kSubtypeRgb24, 64, 48)});
    device.acceptsRgb32Output = false;
    device.generate = [tick, shade = 0](const fake::TypeSpec&) mutable {
        std::this_thread::sleep_for(tick);
        fake::Frame frame;
        shade = (shade + 37) % 256;
        frame.buffers = {std::vector<std::uint8_t>(64 * 48 * 3, static_cast<std::uint8_t>(shade))};
        return frame;
    };
    backend.AddDevice(std::move(device));
    ShownWindow frame(backend);
    WindowLog log(*frame);
    log.Watch(backend.device(0));

    EXPECT_TRUE(RunEventLoopUntil([&] { return log.Count('F') >= 8; })) << log.events;

    std::printf("tick of %d ms: %d frames, %d paints, longest tick %.1f ms\n",
                static_cast<int>(tick.count()), log.Count('F'), log.Count('P'),
                std::chrono::duration<double, std::milli>(frame->tickPacing.LongestTick()).count());
    EXPECT_EQ(log.Unpainted(), 0) << log.events;
}

INSTANTIATE_TEST_SUITE_P(Ticks, SlowTickTest, testing::Values(SlowTick{40ms}, SlowTick{120ms}),
                         [](const testing::TestParamInfo<SlowTick>& info) {
                             return std::to_string(info.param.tick.count()) + "ms";
                         });

struct DemoMode {
    const char* name;
    std::u16string link;
    std::int32_t width, height, fps;
    int frames;  // to watch
};

class DemoRateTest : public testing::TestWithParam<DemoMode> {};

// The demo cameras, slow and fast, on the running program: each picture they
// deliver is painted, and only those: nothing is painted again in between.
TEST_P(DemoRateTest, EveryPictureIsPaintedOnce)
{
    const DemoMode& mode = GetParam();
    demo::DemoBackend backend;
    ShownWindow frame(backend);
    ASSERT_TRUE(frame->camera->Open(mode.link, mode.width, mode.height, mode.fps));
    ASSERT_EQ(frame->camera->fps, static_cast<std::uint32_t>(mode.fps));
    WindowLog log(*frame);
    log.Watch(backend.device(mode.link == u"demo://camera-1" ? 0 : 1));
    frame->tickPacing.ResetLongest();

    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(RunEventLoopUntil([&] { return log.Count('F') >= mode.frames; })) << log.events;

    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%s: %d frames, %d paints, %d ticks without a frame in %.1f s, longest tick "
                "%.1f ms, %.1f ms without making the frame\n",
                mode.name, log.Count('F'), log.Count('P'), log.TicksWithoutFrame(), seconds,
                std::chrono::duration<double, std::milli>(frame->tickPacing.LongestTick()).count(),
                log.LongestOwnTickMs());
    EXPECT_EQ(log.Unpainted(), 0) << log.events;
    // The ticks between a slow camera's frames leave the panel alone: its
    // picture has not changed (besides a paint the window system may ask for).
    if (mode.fps < 10 && log.TicksWithoutFrame() >= 2) {
        EXPECT_LE(log.Count('P'), log.Count('F') + 2) << log.events;
    }
    // The mode's size, or half or a quarter of it where the window shows the
    // picture no larger (3840x2160 and 1920x1080 in 800x600).
    const wxSize size = frame->frameBitmap.GetSize();
    EXPECT_TRUE(size == wxSize(mode.width, mode.height) ||
                size == wxSize(mode.width / 2, mode.height / 2) ||
                size == wxSize(mode.width / 4, mode.height / 4))
        << size.x << "x" << size.y;
}

INSTANTIATE_TEST_SUITE_P(Modes, DemoRateTest,
                         testing::Values(DemoMode{"2fps", u"demo://camera-2", 3840, 2160, 2, 6},
                                         DemoMode{"5fps", u"demo://camera-2", 1920, 1080, 5, 10},
                                         DemoMode{"30fps", u"demo://camera-1", 1280, 720, 30, 45}),
                         [](const testing::TestParamInfo<DemoMode>& info) {
                             return info.param.name;
                         });

// A camera that gave one picture and then nothing: the ticks paint nothing
// more, until something the painting shows changes.
TEST(PaintPacingTest, AStalledCameraIsRepaintedOnlyWhenThePaintingChanges)
{
    fake::FakeBackend backend;
    backend.SetCallLogging(false);
    fake::Device device = MakeDevice(u"Stalled", u"stalled-1", {fake::VideoType(kSubtypeRgb24, 64, 48)});
    device.acceptsRgb32Output = false;
    device.generate = [given = false](const fake::TypeSpec&) mutable {
        fake::Frame frame;
        if (std::exchange(given, true)) {
            frame.flags = kStreamFlagStreamTick;
            frame.hasSample = false;
            return frame;
        }
        frame.buffers = {std::vector<std::uint8_t>(64 * 48 * 3, 200)};
        return frame;
    };
    backend.AddDevice(std::move(device));
    ShownWindow frame(backend);
    WindowLog log(*frame);
    const auto ticksSince = [&log](std::size_t from) {
        const std::string since = log.events.substr(from);
        return std::count(since.begin(), since.end(), 'T');
    };
    // Settled: the picture painted as it is now, and a few ticks since.
    ASSERT_TRUE(RunEventLoopUntil([&] {
        return frame->frameBitmap.IsOk() && frame->painted.Same(frame->PaintState());
    })) << log.events;
    const std::size_t painted = log.events.size();
    ASSERT_TRUE(RunEventLoopUntil([&] { return ticksSince(painted) >= 3; })) << log.events;
    // Counted in ticks, not time: however slow they come, a dozen paint nothing.
    const std::size_t settled = log.events.size();
    ASSERT_TRUE(RunEventLoopUntil([&] { return ticksSince(settled) >= 12; })) << log.events;
    const std::string idle = log.events.substr(settled);
    EXPECT_EQ(std::count(idle.begin(), idle.end(), 'P'), 0) << idle;

    // Each change is painted by the next tick: the mode, the size. The paint
    // waited for is one that shows the change.
    const int before = log.Count('P');
    frame->keepAspect = false;
    EXPECT_TRUE(RunEventLoopUntil([&] {
        return log.Count('P') > before && !frame->painted.keepAspect;
    })) << log.events;
    const int stretched = log.Count('P');
    const wxSize grown = frame->GetClientSize() + wxSize(40, 30);
    frame->SetClientSize(grown);
    EXPECT_TRUE(RunEventLoopUntil([&] {
        return log.Count('P') > stretched && frame->painted.size == grown;
    })) << log.events;
}

// Each new picture's capture time reaches the window's listener once, after
// the paint that first shows it, with the read and the paint in between; the
// repaints between frames report nothing.
TEST(PaintPacingTest, EachNewPictureReportsItsCaptureTimeAfterItsFirstPaint)
{
    fake::FakeBackend backend;
    backend.SetCallLogging(false);
    fake::Device device =
        MakeDevice(u"Timed", u"timed-1", {fake::VideoType(kSubtypeRgb24, 64, 48)});
    device.acceptsRgb32Output = false;
    std::vector<std::int64_t> captured;
    // A frame at every other read, captured a little before it is read.
    device.generate = [&captured, reads = 0](const fake::TypeSpec&) mutable {
        fake::Frame frame;
        if (reads++ % 2 == 1) {
            frame.flags = kStreamFlagStreamTick;
            frame.hasSample = false;
            return frame;
        }
        frame.buffers = {std::vector<std::uint8_t>(64 * 48 * 3, static_cast<std::uint8_t>(reads))};
        frame.captureTime = CaptureClockTime(std::chrono::steady_clock::now() - 5ms);
        captured.push_back(frame.captureTime);
        return frame;
    };
    backend.AddDevice(std::move(device));
    ShownWindow frame(backend);
    WindowLog log(*frame);
    std::vector<FrameTiming> shown;
    frame->onNewPicturePainted = [&](const FrameTiming& timing) { shown.push_back(timing); };

    EXPECT_TRUE(RunEventLoopUntil([&] { return shown.size() >= 6; })) << log.events;

    std::printf("%zu frames, %zu reported, %d paints\n", captured.size(), shown.size(),
                log.Count('P'));
    std::int64_t last = 0;
    for (const FrameTiming& timing : shown) {
        EXPECT_NE(std::find(captured.begin(), captured.end(), timing.captureTime), captured.end())
            << timing.captureTime << " is no frame's capture time";
        EXPECT_GT(timing.captureTime, last) << "reported twice, or out of order";
        last = timing.captureTime;
        EXPECT_LT(timing.captureTime, CaptureClockTime(timing.readStart));
        EXPECT_LE(timing.readStart, timing.readEnd);
        EXPECT_LE(timing.readEnd, timing.paintStart);
        EXPECT_LE(timing.paintStart, timing.paintEnd);
    }
}

// A drag while a 2 fps camera with 3840x2160 frames runs: the window follows
// every step of the pointer.
TEST(PaintPacingTest, DragFollowsThePointerWhileASlowCameraRuns)
{
    demo::DemoBackend backend;
    ShownWindow frame(backend);
    ASSERT_TRUE(frame->camera->Open(u"demo://camera-2", 3840, 2160, 2));
    frame->SetSize(wxRect(100, 100, 400, 300));
    // Painted there: the press below lands on the window.
    ASSERT_TRUE(WaitUntilOnScreen(*frame, wxRect(100, 100, 400, 300)));
    ASSERT_TRUE(WaitUntil([&] { return frame->frameBitmap.IsOk(); }));

    wxUIActionSimulator sim;
    const wxPoint from(300, 250);
    sim.MouseMove(from);
    ASSERT_TRUE(WaitUntil([&] { return wxGetMousePosition() == from; }));
    sim.MouseDown();
    const bool pressed = WaitUntil([&] { return frame->dragging; });
    EXPECT_TRUE(pressed) << "the press began no drag";
    // A 3840x2160 tick under a sanitizer takes a while: the deadline is for a
    // window that stopped following, not a slow one. The button is always
    // let go.
    for (int step = 1; pressed && step <= 6; ++step) {
        const wxPoint offset(20 * step, -10 * step);
        sim.MouseMove(from + offset);
        const wxPoint expected = wxPoint(100, 100) + offset;
        if (!WaitUntil([&] { return frame->GetScreenPosition() == expected; })) {
            ADD_FAILURE() << "step " << step << ": window at " << frame->GetScreenPosition().x
                          << "," << frame->GetScreenPosition().y;
            break;
        }
    }
    sim.MouseUp();
    EXPECT_TRUE(WaitUntil([&] { return !frame->dragging; }));
}

}  // namespace
