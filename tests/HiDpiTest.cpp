// The window on a screen at 200 % (run with GDK_SCALE=2): the picture is
// made at the screen's own pixels, the credit line and the grip keep their
// sizes in the toolkit's units. What is checked is what the X server shows.
#include "FakeCamera.h"
#include "GuiTestSupport.h"
#include "MainFrame.h"
#include "ScreenGrab.h"

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include <wx/image.h>

using capture::fake::FakeBackend;

namespace {

class HiDpiTest : public testing::Test {
protected:
    void SetUp() override
    {
        const char* scale = std::getenv("GDK_SCALE");
        if (scale == nullptr || std::string(scale) != "2") GTEST_SKIP() << "needs GDK_SCALE=2";
        frame = new MainFrame(backend);  // no camera: the test sets the pictures
        frame->frameTimer->Stop();
        frame->SetSize(wxRect(100, 100, 400, 300));
        frame->Show();
        ASSERT_TRUE(WaitUntilOnScreen(*frame, wxRect(100, 100, 400, 300)));
        ASSERT_EQ(frame->videoPanel->GetContentScaleFactor(), 2.0)
            << "the toolkit did not take GDK_SCALE=2";
    }
    void TearDown() override
    {
        if (frame) frame->Destroy();
        FlushPendingDeletes();
    }

    // The window as shown once it painted picture: 800 x 600 screen pixels.
    // Grabbed after a paint of this picture, not after a time: an earlier
    // paint shows the waiting screen.
    wxImage Showing(const wxImage& picture)
    {
        frame->frameBitmap = wxBitmap(picture, -1);
        frame->videoPanel->Refresh(false);
        frame->videoPanel->Update();
        EXPECT_TRUE(WaitUntil([&] { return frame->painted.picture.IsSameAs(frame->frameBitmap); }))
            << "the picture was not painted";
        return GrabWindow(*frame);
    }

    static wxColour At(const wxImage& image, int x, int y)
    {
        return wxColour(image.GetRed(x, y), image.GetGreen(x, y), image.GetBlue(x, y));
    }

    static std::string Hex(wxColour colour)
    {
        return colour.GetAsString(wxC2S_HTML_SYNTAX).ToStdString();
    }

    FakeBackend backend;
    wxWeakRef<MainFrame> frame;
};

TEST_F(HiDpiTest, OneCameraPixelIsOneScreenPixel)
{
    // 800 x 600 fills the 400 x 300 window's 800 x 600 pixels exactly.
    wxImage picture(800, 600, true);
    picture.SetRGB(wxRect(301, 0, 1, 600), 255, 255, 255);
    picture.SetRGB(wxRect(0, 201, 800, 1), 255, 255, 255);
    const wxImage shot = Showing(picture);
    ASSERT_EQ(shot.GetSize(), wxSize(800, 600));
    for (const int y : {0, 100, 400}) {
        SCOPED_TRACE(y);
        EXPECT_EQ(Hex(At(shot, 300, y)), "#000000");
        EXPECT_EQ(Hex(At(shot, 301, y)), "#FFFFFF");
        EXPECT_EQ(Hex(At(shot, 302, y)), "#000000");
    }
    for (const int x : {0, 150, 500}) {
        SCOPED_TRACE(x);
        EXPECT_EQ(Hex(At(shot, x, 200)), "#000000");
        EXPECT_EQ(Hex(At(shot, x, 201)), "#FFFFFF");
        EXPECT_EQ(Hex(At(shot, x, 202)), "#000000");
    }
}

TEST_F(HiDpiTest, LetterboxIsMeasuredInScreenPixels)
{
    // 16:9 in 800 x 600 pixels: 800 x 450 from row 75. Made at the window's
    // 400 x 300 units, it would start at unit 37, screen row 74.
    wxImage picture(640, 360, false);
    picture.SetRGB(wxRect(0, 0, 640, 360), 255, 0, 0);
    const wxImage shot = Showing(picture);
    ASSERT_EQ(shot.GetSize(), wxSize(800, 600));
    EXPECT_EQ(Hex(At(shot, 400, 74)), "#000000");
    EXPECT_EQ(Hex(At(shot, 400, 75)), "#FF0000");
    EXPECT_EQ(Hex(At(shot, 400, 524)), "#FF0000");
    EXPECT_EQ(Hex(At(shot, 400, 525)), "#000000");
}

TEST_F(HiDpiTest, CreditAndGripKeepTheirSizesInUnits)
{
    wxImage picture(800, 600, false);
    picture.SetRGB(wxRect(0, 0, 800, 600), 0, 0, 255);
    const wxImage shot = Showing(picture);
    ASSERT_EQ(shot.GetSize(), wxSize(800, 600));
    const auto count = [&shot](wxRect rect, auto match) {
        int n = 0;
        for (int y = rect.y; y <= rect.GetBottom(); ++y)
            for (int x = rect.x; x <= rect.GetRight(); ++x) n += match(At(shot, x, y));
        return n;
    };
    auto grey = [](wxColour c) { return c.Red() > 40 && c.Red() == c.Green(); };
    // The grip's 15 units are its last 30 x 30 pixels, its lines 2 pixels wide.
    EXPECT_GT(count(wxRect(770, 570, 30, 30), grey), 40);
    EXPECT_EQ(count(wxRect(760, 540, 40, 28), grey), 0) << "above the grip";
    // The credit ends 25 units (50 pixels) from the right, 10 (20) from the bottom.
    EXPECT_GT(count(wxRect(500, 500, 249, 79), grey), 100);
    EXPECT_EQ(count(wxRect(751, 500, 19, 79), grey), 0) << "right of the credit";
    EXPECT_EQ(count(wxRect(500, 581, 260, 19), grey), 0) << "below the credit";
}

}  // namespace
