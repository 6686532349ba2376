// The demo program's cameras through the real frame path: every format they
// offer reaches the window as the colour-bar picture, motion-JPEG frames are
// decoded only as large as the window shows them, and a recording replayed
// is the camera the window opens.
#include "CameraCapture.h"
#include "GuiTestSupport.h"
#include "MainFrame.h"
#include "capture/demo/DemoBackend.h"
#include "capture/demo/TestPattern.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>

#include <wx/image.h>

using namespace capture;

namespace {

struct Colour {
    int r, g, b;
};
constexpr Colour kBars[] = {{191, 191, 191}, {191, 191, 0}, {0, 191, 191}, {0, 191, 0},
                            {191, 0, 191},   {191, 0, 0},   {0, 0, 191},   {0, 0, 0}};

// Ticks the frame timer until shown holds: the demo cameras hand out a frame
// only when the next one is due, like a real camera.
bool TickUntil(MainFrame& frame, const std::function<bool()>& shown)
{
    return WaitUntil([&] {
        wxTimerEvent event(*frame.frameTimer);
        frame.ProcessWindowEvent(event);
        return shown();
    });
}

struct ModeCase {
    std::int32_t width, height;
    Guid subtype;
    int tolerance;              // YUV rounding; JPEG is lossy
    wxSize picture = wxSize();  // when not the frame's: made smaller for the 800x600 window
};

TEST(DemoCameraTest, EveryFormatOfBothCamerasShowsTheColourBars)
{
    demo::DemoBackend backend;
    backend.SetFramesTold(false);  // ticks come from the test
    auto* frame = new MainFrame(backend);
    frame->frameTimer->Stop();
    CameraCapture& camera = *frame->camera;
    for (int number : {1, 2}) {
        const std::u16string link = number == 1 ? u"demo://camera-1" : u"demo://camera-2";
        std::vector<ModeCase> modes = {
            {640, 480, kSubtypeRgb32, 0}, {720, 480, kSubtypeYuy2, 6},
            {800, 600, kSubtypeNv12, 6},  {1024, 576, kSubtypeUyvy, 6},
            {960, 540, kSubtypeRgb32, 0}, {352, 288, kSubtypeRgb24, 0},
            {320, 240, kSubtypeMjpg, 24},
        };
        if (number == 1) {
            modes.push_back({1920, 1080, kSubtypeMjpg, 24, wxSize(960, 540)});
        } else {
            // The slow modes; at 1920x1080 the uncompressed one wins.
            modes.push_back({1920, 1080, kSubtypeYuy2, 6, wxSize(960, 540)});
            modes.push_back({3840, 2160, kSubtypeRgb32, 0, wxSize(960, 540)});
        }
        for (const ModeCase& mode : modes) {
            SCOPED_TRACE(testing::Message()
                         << "camera " << number << " " << mode.width << "x" << mode.height);
            // The window keeps the last mode's picture until this one's comes.
            const wxBitmap before = frame->frameBitmap;
            ASSERT_TRUE(camera.Open(link, mode.width, mode.height, 30));
            EXPECT_EQ(camera.subtype, mode.subtype);
            const wxSize picture =
                mode.picture == wxSize() ? wxSize(mode.width, mode.height) : mode.picture;
            const auto shown = [&] {
                return frame->frameBitmap.IsOk() && !frame->frameBitmap.IsSameAs(before) &&
                       frame->frameBitmap.GetSize() == picture;
            };
            ASSERT_TRUE(TickUntil(*frame, shown));
            const wxImage image = frame->frameBitmap.ConvertToImage();
            const int y = picture.y * 2 / 5;  // below the counter, above the moving block
            for (int bar = 0; bar < 8; ++bar) {
                const int x = (2 * bar + 1) * picture.x / 16;
                const Colour expected = kBars[number == 2 ? 7 - bar : bar];
                const Colour seen{image.GetRed(x, y), image.GetGreen(x, y), image.GetBlue(x, y)};
                EXPECT_LE(std::abs(seen.r - expected.r), mode.tolerance) << "bar " << bar;
                EXPECT_LE(std::abs(seen.g - expected.g), mode.tolerance) << "bar " << bar;
                EXPECT_LE(std::abs(seen.b - expected.b), mode.tolerance) << "bar " << bar;
            }
        }
    }
    frame->Destroy();
    FlushPendingDeletes();
    EXPECT_EQ(backend.LiveObjects(), 0);
}

// Motion JPEG is decoded, and uncompressed frames converted, at half or a
// quarter of their size where the window shows the picture that small.
TEST(DemoCameraTest, FramesAreMadeAsLargeAsTheWindowShowsThem)
{
    demo::DemoBackend backend;
    backend.SetFramesTold(false);
    auto* frame = new MainFrame(backend);
    frame->frameTimer->Stop();
    // At 200 % the window covers twice the pixels each way.
    const bool doubled = frame->GetContentScaleFactor() == 2.0;
    struct Case {
        wxSize window;
        bool keepAspect;
        wxSize picture;
        wxSize pictureDoubled;
    };
    const Case cases[] = {
        {{800, 600}, true, {960, 540}, {1920, 1080}},     // shown at 800x450 (1600x900)
        {{800, 600}, false, {1920, 1080}, {1920, 1080}},  // stretched: no half is tall enough
        {{400, 300}, false, {960, 540}, {1920, 1080}},
        {{400, 300}, true, {480, 270}, {960, 540}},  // shown at 400x225 (800x450)
        {{1000, 900}, true, {1920, 1080}, {1920, 1080}},
    };
    // A motion-JPEG mode and an uncompressed (YUY2) one.
    struct Mode {
        const char16_t* link;
        int fps;
        const char* name;
    };
    for (const Mode& mode :
         {Mode{u"demo://camera-1", 30, "motion JPEG"}, Mode{u"demo://camera-2", 5, "YUY2"}}) {
        ASSERT_TRUE(frame->camera->Open(mode.link, 1920, 1080, mode.fps));
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << mode.name << " " << c.window.x << "x" << c.window.y
                                            << (c.keepAspect ? " kept" : " stretched"));
            frame->SetClientSize(c.window);
            ASSERT_EQ(frame->videoPanel->GetClientSize(), c.window);
            frame->keepAspect = c.keepAspect;
            // Painted before: the next frame is made for this window.
            frame->camera->lastFrame = wxBitmap();
            frame->frameBitmap = wxBitmap();
            ASSERT_TRUE(TickUntil(*frame, [&] { return frame->frameBitmap.IsOk(); }));
            EXPECT_EQ(frame->frameBitmap.GetSize(), doubled ? c.pictureDoubled : c.picture);
        }
    }
    frame->Destroy();
    FlushPendingDeletes();
}

// A recording given to the demo program is its first camera, so the window
// opens it; its frames reach the window as any camera's do.
TEST(DemoCameraTest, ReplayCameraIsOpenedFirstAndShowsTheRecording)
{
    const int width = 320, height = 240;
    const std::filesystem::path path =
        std::filesystem::path(testing::TempDir()) / "window-320x240-30fps.mjpeg";
    {
        std::ofstream out(path, std::ios::binary);
        std::vector<std::uint8_t> rgb;
        for (int i = 0; i < 3; ++i) {
            // The second camera's bars, in the opposite order to the first's.
            demo::RenderPattern(rgb, width, height, i, 2);
            const auto jpeg = demo::PackFrame(kSubtypeMjpg, rgb, width, height, 0, true);
            out.write(reinterpret_cast<const char*>(jpeg.data()),
                      static_cast<std::streamsize>(jpeg.size()));
        }
    }
    demo::DemoBackend backend({path.string()});
    backend.SetFramesTold(false);
    auto* frame = new MainFrame(backend);
    frame->frameTimer->Stop();
    EXPECT_EQ(frame->camera->device.name, u"Replay: window-320x240-30fps.mjpeg");
    EXPECT_EQ(frame->camera->subtype, kSubtypeMjpg);
    ASSERT_TRUE(TickUntil(*frame, [&] { return frame->frameBitmap.IsOk(); }));
    ASSERT_EQ(frame->frameBitmap.GetSize(), wxSize(width, height));
    const wxImage image = frame->frameBitmap.ConvertToImage();
    for (int bar = 0; bar < 8; ++bar) {
        const int x = (2 * bar + 1) * width / 16, y = height * 2 / 5;
        const Colour expected = kBars[7 - bar];
        EXPECT_LE(std::abs(image.GetRed(x, y) - expected.r), 24) << "bar " << bar;
        EXPECT_LE(std::abs(image.GetGreen(x, y) - expected.g), 24) << "bar " << bar;
        EXPECT_LE(std::abs(image.GetBlue(x, y) - expected.b), 24) << "bar " << bar;
    }
    frame->Destroy();
    FlushPendingDeletes();
    std::filesystem::remove(path);
}

// The whole way with the window's own timer and clock: unplugged, the demo
// camera's last picture stays dimmed behind the notice while the program
// looks for it; plugged in again, it opens in the same mode and moves on.
TEST(DemoCameraTest, UnpluggedCameraIsWaitedForAndComesBackInTheSameMode)
{
    demo::DemoBackend backend;
    auto* frame = new MainFrame(backend);
    CameraCapture& camera = *frame->camera;
    ASSERT_TRUE(camera.Open(u"demo://camera-1", 640, 480, 30));  // not its best mode
    const std::int32_t fps = camera.fps;
    frame->Show();
    ASSERT_TRUE(WaitUntil([&] { return frame->frameBitmap.IsOk(); }));

    backend.SetCallLogging(true);
    backend.Unplug(0);
    ASSERT_TRUE(WaitUntil([&] { return frame->live->lostCamera.has_value(); }));
    const wxBitmap dimmed = frame->frameBitmap;
    // Painted for real meanwhile; the camera is looked for about once a
    // second. Counted in looks, not time: three looks, all made after start,
    // take two seconds at least however slow the ticks are.
    const auto start = std::chrono::steady_clock::now();
    const int looksBefore = backend.CallCount(capture::fake::Call::EnumDeviceSources);
    const auto looks = [&] {
        return backend.CallCount(capture::fake::Call::EnumDeviceSources) - looksBefore;
    };
    EXPECT_TRUE(RunEventLoopUntil([&] { return looks() >= 3; })) << looks() << " looks";
    const auto tookMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::steady_clock::now() - start)
                            .count();
    EXPECT_GE(tookMs, 2000) << looks() << " looks: at most one look a second";
    EXPECT_TRUE(frame->live->lostCamera);
    EXPECT_FALSE(camera.reader);
    EXPECT_TRUE(frame->frameBitmap.IsSameAs(dimmed));

    backend.Plug(0);
    ASSERT_TRUE(WaitUntil([&] { return !frame->live->lostCamera; }));
    EXPECT_EQ(camera.symbolicLink, u"demo://camera-1");
    EXPECT_EQ(camera.width, 640u);
    EXPECT_EQ(camera.height, 480u);
    EXPECT_EQ(camera.fps, fps);
    EXPECT_TRUE(WaitUntil([&] { return !frame->frameBitmap.IsSameAs(dimmed); }));

    frame->Destroy();
    FlushPendingDeletes();
}

}  // namespace
