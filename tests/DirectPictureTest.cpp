// The picture put on screen without the toolkit's paint (where the display
// allows it): what the X server shows must be what the toolkit's own paint
// shows, at any scale, and a picture held back while the server still reads
// the earlier ones is shown once it can be. Run once more on a server without
// shared-memory images (ORVANE_EXPECT_TOOLKIT_PAINT=1), where the toolkit
// paints every picture.
#include "FakeCamera.h"
#include "GuiTestSupport.h"
#include "MainFrame.h"
#include "ScreenGrab.h"

#include <cstdlib>

#include <gtest/gtest.h>

#include <wx/image.h>

using capture::fake::FakeBackend;

namespace {

// Counts the toolkit's paints of the video panel.
class PaintCount : public wxEventFilter {
public:
    explicit PaintCount(const wxWindow& panel) : panel(panel) { wxEvtHandler::AddFilter(this); }
    ~PaintCount() override { wxEvtHandler::RemoveFilter(this); }
    int FilterEvent(wxEvent& event) override
    {
        if (event.GetEventType() == wxEVT_PAINT && event.GetEventObject() == &panel) ++paints;
        return Event_Skip;
    }
    const wxWindow& panel;
    int paints = 0;
};

// A picture with detail at single pixels: stripes of one pixel, colours that
// differ in every channel.
wxImage Detailed(wxSize size, unsigned char shade)
{
    wxImage picture(size);
    for (int y = 0; y < size.y; ++y) {
        for (int x = 0; x < size.x; ++x) {
            const bool line = x % 7 == 0 || y % 5 == 0;
            picture.SetRGB(x, y, line ? 255 : shade, static_cast<unsigned char>(x * 255 / size.x),
                           static_cast<unsigned char>(y * 255 / size.y));
        }
    }
    return picture;
}

class DirectPictureTest : public testing::Test {
protected:
    void SetUp() override
    {
        frame = new MainFrame(backend);  // no camera: the test sets the pictures
        frame->frameTimer->Stop();
        frame->SetSize(frame->FromDIP(wxSize(400, 300)));
        frame->Move(100, 100);
        frame->Show();
        ASSERT_TRUE(WaitUntilOnScreen(*frame));
    }
    void TearDown() override
    {
        if (frame) frame->Destroy();
        FlushPendingDeletes();
    }

    static bool ToolkitExpected()
    {
        const char* flag = std::getenv("ORVANE_EXPECT_TOOLKIT_PAINT");
        return flag != nullptr && *flag == '1';
    }

    FakeBackend backend;
    wxWeakRef<MainFrame> frame;
};

TEST_F(DirectPictureTest, TheScreenShowsWhatTheToolkitPaints)
{
    struct Case {
        const char* name;
        wxSize picture;  // none: the waiting screen, its grid and its text
        bool keepAspect;
    };
    const Case cases[] = {
        {"letterboxed", {640, 360}, true},
        {"stretched", {320, 240}, false},
        {"waiting", {0, 0}, true},
    };
    int shown = 0;
    frame->onPainted = [&shown] { ++shown; };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        frame->keepAspect = c.keepAspect;
        frame->frameBitmap = c.picture.x > 0 ? wxBitmap(Detailed(c.picture, 40), -1) : wxBitmap();
        // The server's word that it read the earlier cases' images (synced
        // by their grabs) is taken first: both images are free again.
        wxTheApp->Yield(true);
        PaintCount count(*frame->videoPanel);
        const int before = shown;
        frame->ShowPicture();
        // Put on screen at once, or left to a paint of the toolkit's.
        if (ToolkitExpected())
            EXPECT_EQ(shown, before);
        else
            EXPECT_EQ(shown, before + 1) << "the picture was not put into the window at once";
        ASSERT_TRUE(WaitUntil([&] { return shown > before; }));
        if (ToolkitExpected()) {
            EXPECT_GE(count.paints, 1);
        }
        const wxImage direct = GrabWindow(*frame);

        const int paints = count.paints;
        frame->videoPanel->Refresh(false);
        frame->videoPanel->Update();
        ASSERT_TRUE(WaitUntil([&] { return count.paints > paints; }));
        const wxImage toolkit = GrabWindow(*frame);
        ASSERT_TRUE(direct.IsOk() && toolkit.IsOk());
        ASSERT_EQ(direct.GetSize(), toolkit.GetSize());
        int differing = 0;
        const unsigned char* a = direct.GetData();
        const unsigned char* b = toolkit.GetData();
        for (long i = 0; i < long(direct.GetWidth()) * direct.GetHeight() * 3; ++i)
            differing += a[i] != b[i];
        EXPECT_EQ(differing, 0);
        // Not two black windows: the picture's middle, or the waiting
        // screen's green text, is there.
        int lit = 0;
        for (long i = 0; i < long(direct.GetWidth()) * direct.GetHeight() * 3; i += 3)
            lit += a[i + 1] > 100;
        EXPECT_GT(lit, 100);
    }
}

TEST_F(DirectPictureTest, APictureHeldBackIsShownOnceTheServerReadTheEarlierOnes)
{
    // Three pictures at once, without the event loop between them: the server
    // has not yet said it read the first two when the third comes.
    wxBitmap pictures[3];
    const unsigned char shades[3] = {0, 120, 250};
    for (int i = 0; i < 3; ++i) {
        wxImage picture(400, 300);
        picture.SetRGB(wxRect(0, 0, 400, 300), shades[i], 30, 200);
        pictures[i] = wxBitmap(picture, -1);
        frame->frameBitmap = pictures[i];
        frame->ShowPicture();
    }
    ASSERT_TRUE(WaitUntil([&] { return frame->painted.picture.IsSameAs(pictures[2]); }));
    // On screen, not only in the window's books.
    const wxImage shot = GrabWindow(*frame);
    ASSERT_TRUE(shot.IsOk());
    EXPECT_EQ(shot.GetRed(shot.GetWidth() / 2, shot.GetHeight() / 4), 250);
}

}  // namespace
