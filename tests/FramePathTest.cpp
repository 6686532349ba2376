// The frame timer and the paint handler on a real window.
#include "CameraCapture.h"
#include "FakeCamera.h"
#include "GuiTestSupport.h"
#include "MainFrame.h"

#include <gtest/gtest.h>

#include <wx/dcmemory.h>
#include <wx/dcscreen.h>
#include <wx/image.h>

using namespace capture;
using capture::fake::Call;
using capture::fake::FakeBackend;
using capture::fake::Frame;
using capture::fake::TypeSpec;
using capture::fake::VideoType;

namespace {

// An RGB24 frame (B, G, R bytes) of one colour.
std::vector<std::uint8_t> SolidRgb24(int width, int height, wxColour colour)
{
    // Each pixel takes three bytes, blue first, so a 4 x 2 frame is 24 bytes; that is why the
    // 23-byte frame below is too short for the camera's type.
    std::vector<std::uint8_t> bytes;
    for (int i = 0; i < width * height; ++i) {
        bytes.insert(bytes.end(), {colour.Blue(), colour.Green(), colour.Red()});
    }
    return bytes;
}

// The bytes become the frame's only buffer; every other field keeps the fake Frame's defaults.
Frame FrameOf(std::vector<std::uint8_t> bytes)
{
    Frame frame;
    frame.buffers = {std::move(bytes)};
    return frame;
}

// Colours are compared as "#RRGGBB" strings so that a failure prints readable values.
std::string Hex(wxColour colour)
{
    return colour.GetAsString(wxC2S_HTML_SYNTAX).ToStdString();
}

wxColour PixelOf(const wxBitmap& bitmap, int x, int y)
{
    const wxImage image = bitmap.ConvertToImage();
    return wxColour(image.GetRed(x, y), image.GetGreen(x, y), image.GetBlue(x, y));
}

// A 4 x 2 RGB24 camera that refuses RGB32 output, so frames reach the window as RGB24.
class FrameTimerTest : public testing::Test {
protected:
    void SetUp() override
    {
        fake::Device device = MakeDevice(u"Cam", u"link-1");
        device.nativeTypes = {VideoType(kSubtypeRgb24, 4, 2)};
        device.acceptsRgb32Output = false;
        backend.AddDevice(std::move(device));
        backend.SetFramesTold(false);  // ticks come from the test
        frame = new MainFrame(backend);
        // With the timer stopped as well, frames queued for a tick are read only by the tick the
        // test sends.
        frame->frameTimer->Stop();
        ASSERT_TRUE(frame->camera->reader);
    }
    void TearDown() override
    {
        // Destroy only schedules the deletion; flushing it makes the window release what it holds
        // before the backend's counts are checked.
        frame->Destroy();
        FlushPendingDeletes();
        EXPECT_EQ(backend.BuffersReleasedLocked(), 0);
        EXPECT_EQ(backend.LiveObjects(), 0);
    }

    // The timer event goes straight through the window's handlers, so the frames queued here are
    // handled before Tick returns.
    void Tick(std::vector<Frame> frames = {})
    {
        for (Frame& f : frames) backend.device(0).frames.push_back(std::move(f));
        wxTimerEvent tick(*frame->frameTimer);
        frame->ProcessWindowEvent(tick);
    }

    FakeBackend backend;
    MainFrame* frame = nullptr;
};

TEST_F(FrameTimerTest, PublishesEachConvertedFrameAsTheSharedPicture)
{
    Tick({FrameOf(SolidRgb24(4, 2, *wxRED))});
    ASSERT_TRUE(frame->frameBitmap.IsOk());
    // The window's picture and the camera's last frame share one bitmap, not two copies.
    EXPECT_TRUE(frame->frameBitmap.IsSameAs(frame->camera->lastFrame));
    EXPECT_EQ(frame->frameBitmap.GetSize(), wxSize(4, 2));
    EXPECT_EQ(PixelOf(frame->frameBitmap, 3, 1), *wxRED);
}

TEST_F(FrameTimerTest, FormatChangeIsReadBeforeTheSampleIsConverted)
{
    Frame changed = FrameOf(SolidRgb24(2, 3, *wxGREEN));
    // The new type is 2 x 3 at 30/1 fps with 6 bytes a row (2 pixels of 3 bytes); its 18 bytes
    // would be too short for the old 4 x 2 type, so the picture appears only if the change is
    // taken first.
    changed.newType = TypeSpec{kSubtypeRgb24, PackPair(2, 3), PackPair(30, 1), 6};
    Tick({changed});
    ASSERT_TRUE(frame->frameBitmap.IsOk());
    EXPECT_EQ(frame->frameBitmap.GetSize(), wxSize(2, 3));
    EXPECT_EQ(frame->camera->width, 2u);
}

TEST_F(FrameTimerTest, TicksWithoutAPictureKeepTheLastOne)
{
    Tick({FrameOf(SolidRgb24(4, 2, *wxRED))});
    const wxBitmap shown = frame->frameBitmap;
    ASSERT_TRUE(shown.IsOk());

    Frame ended = FrameOf(SolidRgb24(4, 2, *wxBLUE));
    ended.flags = kStreamFlagEndOfStream;
    Frame ticked = FrameOf(SolidRgb24(4, 2, *wxBLUE));
    ticked.flags = kStreamFlagStreamTick;
    Frame failed;
    failed.result = kGenFailure;  // a camera that is gone is another matter
    Frame empty;
    empty.hasSample = false;
    Frame tooShort = FrameOf(std::vector<std::uint8_t>(23, 0));
    // None of the first four frames has a buffer that is read; only the 23-byte frame is locked,
    // then rejected.
    const int locksBefore = backend.CallCount(Call::Lock);
    for (Frame f : {ended, ticked, failed, empty, tooShort}) {
        Tick({f});
        EXPECT_TRUE(frame->frameBitmap.IsSameAs(shown));
        EXPECT_TRUE(frame->camera->lastFrame.IsSameAs(shown));
    }
    EXPECT_EQ(backend.CallCount(Call::Lock), locksBefore + 1) << "only the short frame was read";

    // A failing lock, a lock that gives no data and a failing buffer lookup each leave the picture
    // as it was; the good frame after them shows that each failure touched only its own tick.
    backend.Fail(Call::Lock, kFail);
    Tick({FrameOf(SolidRgb24(4, 2, *wxBLUE))});
    backend.ReturnNull(Call::Lock);
    Tick({FrameOf(SolidRgb24(4, 2, *wxBLUE))});
    backend.Fail(Call::GetBufferByIndex, kFail);
    Tick({FrameOf(SolidRgb24(4, 2, *wxBLUE))});
    EXPECT_TRUE(frame->frameBitmap.IsSameAs(shown));

    Tick({FrameOf(SolidRgb24(4, 2, *wxBLUE))});
    EXPECT_EQ(PixelOf(frame->frameBitmap, 0, 0), *wxBLUE) << "the next good frame replaces it";
}

// What the panel paints in an area of the given size.
wxImage Painted(MainFrame& frame, wxSize area)
{
    wxBitmap target(area.x, area.y);
    {
        // The inner scope ends the DC so the bitmap is released before it is converted.
        wxMemoryDC memory(target);
        frame.PaintPanel(memory, area);
    }
    return target.ConvertToImage();
}

// Both edges are counted: rows rect.y to GetBottom(), columns rect.x to GetRight().
int CountIn(const wxImage& image, wxRect rect, const std::function<bool(wxColour)>& match)
{
    int count = 0;
    for (int y = rect.y; y <= rect.GetBottom(); ++y)
        for (int x = rect.x; x <= rect.GetRight(); ++x)
            count += match(wxColour(image.GetRed(x, y), image.GetGreen(x, y), image.GetBlue(x, y)));
    return count;
}

TEST_F(FrameTimerTest, CameraThatWentAwayShowsItsPictureDimmedWithANotice)
{
    const wxSize area(800, 600);  // the 4 x 2 picture fills rows 100 to 499
    const wxColour skin(200, 160, 120);
    Tick({FrameOf(SolidRgb24(4, 2, skin))});
    const wxImage live = Painted(*frame, area);
    backend.Unplug(0);
    Tick();
    ASSERT_TRUE(frame->live->lostCamera);
    const wxImage gone = Painted(*frame, area);

    // All three points lie inside the picture: 800 / 4 = 200 pixels per camera pixel, so 2 rows
    // fill 400 rows, centred from row 100.
    for (const wxPoint p : {wxPoint(100, 120), wxPoint(700, 200), wxPoint(60, 450)}) {
        SCOPED_TRACE(testing::Message() << p.x << "," << p.y);
        EXPECT_EQ(
            Hex(wxColour(live.GetRed(p.x, p.y), live.GetGreen(p.x, p.y), live.GetBlue(p.x, p.y))),
            Hex(skin));
        for (const auto& [before, after] :
             {std::pair{live.GetRed(p.x, p.y), gone.GetRed(p.x, p.y)},
              std::pair{live.GetGreen(p.x, p.y), gone.GetGreen(p.x, p.y)},
              std::pair{live.GetBlue(p.x, p.y), gone.GetBlue(p.x, p.y)}}) {
            // With a factor from 2.5 to 4, the skin's red of 200 must end up between 50 and 80.
            EXPECT_LE(after * 2.5, before) << "clearly darker";
            EXPECT_GE(after * 4, before) << "still there";
        }
    }
    auto green = [](wxColour c) { return c.Green() > 100 && c.Red() < 60 && c.Blue() < 60; };
    // Rows 280 to 319, around the centre row 300.
    const wxRect noticeBand(100, 280, 600, 40);
    EXPECT_EQ(CountIn(live, noticeBand, green), 0);
    EXPECT_GT(CountIn(gone, noticeBand, green), 100) << "the notice across the centre";
    // Rows 100 to 269 lie above the band; green there would mean a second line of text.
    EXPECT_EQ(CountIn(gone, wxRect(0, 100, 800, 170), green), 0) << "one line only";
    auto credit = [](wxColour c) { return c.Red() > 120 && c.Red() == c.Green(); };
    EXPECT_GT(CountIn(gone, wxRect(600, 560, 175, 30), credit), 20) << "the credit line stays";

    // On screen, with the timer running and the camera still away, the
    // window goes on answering: waited for in looks, a second apart, not in
    // time (the count so far has the start-up's listing).
    const int looksBefore = backend.CallCount(Call::EnumDeviceSources);
    // Only searches made after the mark count, since the start-up listing is in the total already.
    const auto looks = [&] { return backend.CallCount(Call::EnumDeviceSources) - looksBefore; };
    frame->Show();
    // Started like the real timer, so ticks keep coming while the camera is gone and the window
    // keeps searching for it.
    frame->frameTimer->Start(MainFrame::FrameIntervalMs);
    EXPECT_TRUE(RunEventLoopUntil([&] { return looks() >= 2; }))
        << "looked for " << looks() << " times";
    EXPECT_TRUE(frame->live->lostCamera);
}

TEST_F(FrameTimerTest, OnlyTheFirstBufferOfASampleIsUsed)
{
    // Green is the first buffer and red the second, so green at a pixel means the first buffer was
    // drawn.
    Frame twoBuffers = FrameOf(SolidRgb24(4, 2, *wxGREEN));
    twoBuffers.buffers.push_back(SolidRgb24(4, 2, *wxRED));
    Tick({twoBuffers});
    EXPECT_EQ(PixelOf(frame->frameBitmap, 0, 0), *wxGREEN);
}

TEST_F(FrameTimerTest, ClosingTheCameraLeavesTheLastPictureOnScreen)
{
    Tick({FrameOf(SolidRgb24(4, 2, *wxRED))});
    const wxBitmap shown = frame->frameBitmap;
    frame->camera->Close();
    Tick();
    EXPECT_TRUE(frame->frameBitmap.IsSameAs(shown));
    // Close clears the camera's last frame, while the window keeps its own copy of the picture.
    EXPECT_FALSE(frame->camera->lastFrame.IsOk());
}

// What the panel shows: its paint drawn into a bitmap of the panel's size.
class PaintTest : public testing::Test {
protected:
    void SetUp() override { frame = new MainFrame(backend); }  // no camera: the test sets pictures
    void TearDown() override
    {
        frame->Destroy();
        FlushPendingDeletes();
    }

    // Only the size handed to PaintPanel changes; the window itself is not resized.
    void Resize(wxSize size) { area = size; }

    // At scale, as on a screen of that scale: the image has the area's
    // pixels (area x scale).
    wxImage Shown(double scale = 1.0)
    {
        wxBitmap target;
        // A 24-bit bitmap of area units at that scale, so it has area x scale pixels: 400 x 300 at
        // 2.0 gives 800 x 600.
        target.CreateWithDIPSize(area, scale, 24);
        {
            wxMemoryDC memory(target);
            memory.SetBackground(wxBrush(wxColour(1, 2, 3)));  // shows what no paint covered
            memory.Clear();
            frame->PaintPanel(memory, area, scale);
        }
        return target.ConvertToImage();
    }

    static wxColour At(const wxImage& image, int x, int y)
    {
        return wxColour(image.GetRed(x, y), image.GetGreen(x, y), image.GetBlue(x, y));
    }

    static int Count(const wxImage& image, wxRect rect, std::function<bool(wxColour)> match)
    {
        int count = 0;
        // The same inclusive range as CountIn: the bottom row and the right column are counted.
        for (int y = rect.y; y < rect.GetBottom() + 1; ++y)
            for (int x = rect.x; x < rect.GetRight() + 1; ++x) count += match(At(image, x, y));
        return count;
    }

    static wxBitmap Solid(wxSize size, wxColour colour)
    {
        wxImage image(size);
        // The whole image is filled, so the bitmap has no pixel of another colour.
        image.SetRGB(wxRect(size), colour.Red(), colour.Green(), colour.Blue());
        return wxBitmap(image, -1);
    }

    FakeBackend backend;
    MainFrame* frame = nullptr;
    wxSize area;
};

TEST_F(PaintTest, WaitingScreenHasTheGridAndCentredGreenText)
{
    Resize({800, 600});
    const wxImage image = Shown();
    const wxColour grid(50, 50, 50);
    for (const wxPoint p :
         {wxPoint(0, 10), wxPoint(50, 10), wxPoint(750, 599), wxPoint(10, 0), wxPoint(10, 550)}) {
        // Grid lines lie on every 50th row and column, including row 0, column 0 and the far
        // edges.
        EXPECT_EQ(Hex(At(image, p.x, p.y)), Hex(grid)) << p.x << "," << p.y;
    }
    // Inside a grid cell the background is black.
    EXPECT_EQ(Hex(At(image, 25, 25)), "#000000");
    auto green = [](wxColour c) { return c.Green() > 100 && c.Red() < 60 && c.Blue() < 60; };
    EXPECT_GT(Count(image, wxRect(300, 280, 200, 40), green), 50) << "the text near the centre";
    EXPECT_EQ(Count(image, wxRect(0, 0, 800, 270), green), 0);
    auto light = [](wxColour c) {
        return c.Red() > 80 && c.Red() == c.Green() && c.Green() == c.Blue();
    };
    EXPECT_EQ(Count(image, wxRect(600, 560, 200, 40), light), 0) << "no credit line and no grip";
}

TEST_F(PaintTest, KeepAspectLetterboxesWithBlackBars)
{
    struct Case {
        wxSize area;
        int left, right;  // first and last picture column
    };
    // A 640 x 480 picture is 4:3: in 800 x 450 it is 600 wide, from column (800 - 600) / 2 = 100
    // to 699; in 801 x 480 it keeps 640 columns, and the odd 161 left over gives 80 on the left,
    // so columns 80 to 719.
    for (const Case& c : {Case{{800, 450}, 100, 699}, Case{{801, 480}, 80, 719}}) {
        SCOPED_TRACE(c.area.x);
        Resize(c.area);
        frame->frameBitmap = Solid({640, 480}, *wxRED);
        const wxImage image = Shown();
        const int y = c.area.y / 2;
        EXPECT_EQ(Hex(At(image, c.left - 1, y)), "#000000");
        EXPECT_EQ(Hex(At(image, c.left, y)), "#FF0000");
        EXPECT_EQ(Hex(At(image, c.right, y)), "#FF0000");
        EXPECT_EQ(Hex(At(image, c.right + 1, y)), "#000000");
        // Only the sides have bars; the picture reaches the top row.
        EXPECT_EQ(Hex(At(image, c.left, 0)), "#FF0000");
    }
}

TEST_F(PaintTest, StretchFillsTheWholeArea)
{
    Resize({800, 450});
    frame->keepAspect = false;
    frame->frameBitmap = Solid({640, 480}, *wxRED);
    const wxImage image = Shown();
    for (const wxPoint p : {wxPoint(0, 0), wxPoint(799, 0), wxPoint(0, 449), wxPoint(400, 225)}) {
        EXPECT_EQ(Hex(At(image, p.x, p.y)), "#FF0000") << p.x << "," << p.y;
    }
}

TEST_F(PaintTest, CreditAndGripAreDrawnOverThePicture)
{
    Resize({800, 600});
    frame->frameBitmap = Solid({800, 600}, *wxBLUE);
    const wxImage image = Shown();
    auto credit = [](wxColour c) { return c.Red() > 120 && c.Red() == c.Green(); };
    auto grip = [](wxColour c) { return c.Red() > 40 && c.Red() < 160 && c.Red() == c.Green(); };
    // The text ends 25 pixels from the right and 10 from the bottom.
    EXPECT_GT(Count(image, wxRect(600, 560, 175, 30), credit), 20);
    EXPECT_EQ(Count(image, wxRect(776, 560, 24, 30), credit), 0);
    EXPECT_EQ(Count(image, wxRect(600, 591, 180, 9), credit), 0);
    // The grip's diagonals lie in the last 15 x 15 pixels.
    EXPECT_GT(Count(image, wxRect(785, 585, 15, 15), grip), 10);
    EXPECT_EQ(Count(image, wxRect(600, 591, 185, 9), grip), 0)
        << "left of the grip, below the text";
    EXPECT_EQ(Count(image, wxRect(785, 560, 15, 24), grip), 0) << "above the grip";
}

TEST_F(PaintTest, AtTwiceTheScaleThePictureIsMadeAtThePixelsItCovers)
{
    Resize({400, 300});
    // A one-pixel line: made at 400 x 300 and enlarged, it would be two
    // pixels wide and blurred.
    wxImage lined(800, 600, true);
    // Column 301 of an 800 x 600 picture: at scale 2 the target is also 800 x 600 pixels, so the
    // line must stay one pixel wide at column 301.
    lined.SetRGB(wxRect(301, 0, 1, 600), 255, 255, 255);
    for (const bool keepAspect : {true, false}) {
        SCOPED_TRACE(keepAspect ? "kept" : "stretched");
        frame->keepAspect = keepAspect;
        frame->frameBitmap = wxBitmap(lined, -1);
        const wxImage image = Shown(2.0);
        ASSERT_EQ(image.GetSize(), wxSize(800, 600));
        EXPECT_EQ(Hex(At(image, 300, 300)), "#000000");
        EXPECT_EQ(Hex(At(image, 301, 300)), "#FFFFFF");
        EXPECT_EQ(Hex(At(image, 302, 300)), "#000000");
    }

    // 16:9 in 800 x 600 pixels: rows 75 to 524 (at 400 x 300 units, from
    // unit 37: pixel row 74).
    frame->keepAspect = true;
    frame->frameBitmap = Solid({640, 360}, *wxRED);
    const wxImage image = Shown(2.0);
    EXPECT_EQ(Hex(At(image, 400, 74)), "#000000");
    EXPECT_EQ(Hex(At(image, 400, 75)), "#FF0000");
    EXPECT_EQ(Hex(At(image, 400, 524)), "#FF0000");
    EXPECT_EQ(Hex(At(image, 400, 525)), "#000000");
    // The letterbox cache is kept at the pixels it covers and carries the scale.
    EXPECT_EQ(frame->aspectCache.GetSize(), wxSize(800, 600));
    EXPECT_EQ(frame->aspectCache.GetScaleFactor(), 2.0);

    // Made again for the same area at another scale.
    const wxBitmap atTwo = frame->aspectCache;
    // Painting again at the same scale reuses the cached bitmap; painting at 1.0 rebuilds it at
    // 400 x 300.
    Shown(2.0);
    EXPECT_TRUE(frame->aspectCache.IsSameAs(atTwo));
    Shown(1.0);
    EXPECT_EQ(frame->aspectCache.GetSize(), wxSize(400, 300));
    EXPECT_EQ(frame->aspectCache.GetScaleFactor(), 1.0);
}

TEST_F(PaintTest, LetterboxIsCachedUntilThePictureOrTheSizeChanges)
{
    Resize({800, 450});
    frame->frameBitmap = Solid({640, 480}, *wxRED);
    Shown();
    const wxBitmap first = frame->aspectCache;
    ASSERT_TRUE(first.IsOk());
    EXPECT_EQ(frame->aspectCacheSize, wxSize(800, 450));
    // The cache records the area and the picture it was made from, and is valid only while both
    // match.
    EXPECT_TRUE(frame->aspectCacheSource.IsSameAs(frame->frameBitmap));

    Shown();
    EXPECT_TRUE(frame->aspectCache.IsSameAs(first)) << "nothing changed: reused";

    frame->keepAspect = false;
    // Stretching paints without the cache, so switching back finds it still valid.
    Shown();
    frame->keepAspect = true;
    Shown();
    EXPECT_TRUE(frame->aspectCache.IsSameAs(first)) << "stretch mode leaves the cache alone";

    frame->frameBitmap = Solid({640, 480}, *wxRED);  // equal pixels, another picture
    Shown();
    EXPECT_FALSE(frame->aspectCache.IsSameAs(first));

    const wxBitmap second = frame->aspectCache;
    Resize({700, 450});
    Shown();
    EXPECT_FALSE(frame->aspectCache.IsSameAs(second));
    EXPECT_EQ(frame->aspectCacheSize, wxSize(700, 450));
}

}  // namespace
