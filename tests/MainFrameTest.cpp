#include "MainFrame.h"
#include "MoveResize.h"

#include "CameraCapture.h"
#include "FakeCamera.h"
#include "GuiTestSupport.h"

#include <gtest/gtest.h>

#include <wx/log.h>
#include <wx/testing.h>
#include <wx/uiaction.h>
#include <wx/weakref.h>

using namespace capture;
using capture::fake::Call;
using capture::fake::FakeBackend;

namespace {

// Answers the close question and checks that it is the one the window asks.
class ExpectCloseQuestion : public wxExpectModal<wxMessageDialog> {
public:
    explicit ExpectCloseQuestion(int answer) : wxExpectModal<wxMessageDialog>(answer) {}

protected:
    int OnInvoked(wxMessageDialog* dialog) const override
    {
        EXPECT_EQ(dialog->GetMessage(), "Do you want to close the application?");
        EXPECT_EQ(dialog->GetCaption(), "Orvane Camera");
        EXPECT_EQ(dialog->GetMessageDialogStyle() & (wxYES_NO | wxICON_QUESTION | wxNO_DEFAULT),
                  wxYES_NO | wxICON_QUESTION);
        EXPECT_EQ(dialog->GetParent(), GetParentFrame());
        return wxExpectModal<wxMessageDialog>::OnInvoked(dialog);
    }

private:
    static wxWindow* GetParentFrame();
};

wxWindow* gFrame = nullptr;

// Counts the modal dialogs shown. answer: what the first dialog returns
// (wxID_NONE: it really shows); every later one is dismissed at once.
class ModalCounter : public ModalAnswers {
public:
    explicit ModalCounter(int answer = wxID_CANCEL)
        : ModalAnswers([this, answer](wxDialog&) {
              return ++count == 1 ? answer : static_cast<int>(wxID_NO);
          })
    {
    }
    int count = 0;
};
wxWindow* ExpectCloseQuestion::GetParentFrame()
{
    return gFrame;
}

class MainFrameTest : public testing::Test {
protected:
    void SetUp() override
    {
        backend.AddDevice(MakeDevice(u"Cam", u"link-1"));
        frame = new MainFrame(backend);
        gFrame = frame;
        frame->Show();
        // Shown as asked, not yet on screen (that comes later): most tests
        // check the window as made, before any tick; those that need it on
        // screen wait for that.
        ASSERT_TRUE(WaitUntil([&] { return frame->IsShownOnScreen(); }));
    }

    void TearDown() override
    {
        if (frame) frame->Destroy();
        FlushPendingDeletes();
        gFrame = nullptr;
    }

    void PressKey(int keyCode)
    {
        wxKeyEvent key(wxEVT_KEY_DOWN);
        key.m_keyCode = keyCode;
        key.SetEventObject(frame->videoPanel);
        frame->videoPanel->GetEventHandler()->ProcessEvent(key);
    }

    FakeBackend backend;
    wxWeakRef<MainFrame> frame;
};

TEST_F(MainFrameTest, IsAFramelessTopmostTaskbarlessBlackWindow)
{
    EXPECT_EQ(frame->GetWindowStyleFlag(), 0x208002);
    EXPECT_EQ(frame->GetTitle(), "Orvane Camera");
    EXPECT_EQ(frame->GetSize(), wxSize(800, 600));
    EXPECT_EQ(frame->GetParent(), nullptr);
    EXPECT_EQ(frame->GetBackgroundColour(), *wxBLACK);
    ASSERT_NE(frame->videoPanel, nullptr);
    EXPECT_EQ(frame->videoPanel->GetParent(), frame.get());
    EXPECT_EQ(frame->videoPanel->GetBackgroundColour(), *wxBLACK);
    EXPECT_EQ(frame->videoPanel->GetWindowStyleFlag() & wxBORDER_MASK, wxBORDER_NONE);
    EXPECT_TRUE(frame->keepAspect);
    EXPECT_FALSE(frame->dragging || frame->resizing);
    EXPECT_FALSE(frame->frameBitmap.IsOk());
}

TEST_F(MainFrameTest, PanelCoversTheClientAreaAfterEveryResize)
{
    for (const wxSize size : {wxSize(800, 600), wxSize(500, 300), wxSize(1024, 700)}) {
        frame->SetSize(size);
        // The size asked for is reported at once; painted at it, the window
        // system has answered.
        const auto answered = [&] {
            return frame->GetClientSize() == size && PaintedOnScreen(*frame);
        };
        ASSERT_TRUE(WaitUntil(answered))
            << "window at " << frame->GetClientSize().x << "x" << frame->GetClientSize().y
            << ", painted at " << frame->painted.size.x << "x" << frame->painted.size.y;
        EXPECT_EQ(frame->videoPanel->GetSize(), size);
        EXPECT_EQ(frame->videoPanel->GetPosition(), wxPoint(0, 0));
    }
}

TEST_F(MainFrameTest, FrameTimerRepeatsEvery33Milliseconds)
{
    ASSERT_TRUE(frame->frameTimer);
    EXPECT_TRUE(frame->frameTimer->IsRunning());
    EXPECT_EQ(frame->frameTimer->GetInterval(), 33);
    EXPECT_FALSE(frame->frameTimer->IsOneShot());
    EXPECT_EQ(frame->frameTimer->GetOwner(), frame.get());
}

TEST_F(MainFrameTest, EscapeAnsweredNoKeepsEverythingRunning)
{
    ASSERT_TRUE(frame->camera->reader) << "the start-up opened the camera";
    backend.ClearCalls();
    wxTEST_DIALOG(PressKey(WXK_ESCAPE), ExpectCloseQuestion(wxID_NO));
    FlushPendingDeletes();
    ASSERT_TRUE(frame);
    EXPECT_FALSE(wxPendingDelete.Member(frame.get()));
    ASSERT_TRUE(frame->frameTimer);
    EXPECT_TRUE(frame->frameTimer->IsRunning());
    EXPECT_TRUE(frame->camera->reader);
    EXPECT_EQ(backend.CallCount(Call::SourceShutdown), 0);
}

TEST_F(MainFrameTest, OtherKeysAskNothing)
{
    ModalCounter modals;
    for (int key : {int('Q'), int(WXK_RETURN), int(WXK_SPACE), int(WXK_F4)}) PressKey(key);
    EXPECT_EQ(modals.count, 0);
    PressKey(WXK_ESCAPE);
    EXPECT_EQ(modals.count, 1);
    FlushPendingDeletes();
    ASSERT_TRUE(frame);
    EXPECT_TRUE(frame->frameTimer->IsRunning());
}

TEST_F(MainFrameTest, EscapeTypedOnThePictureAsksOnce)
{
    // Real key input and the real question, answered with Return (Yes) by a
    // timer; a second question would be counted and dismissed.
    ASSERT_TRUE(WaitUntilOnScreen(*frame));
    wxUIActionSimulator sim;
    const wxPoint over = frame->GetScreenRect().GetPosition() + wxPoint(200, 200);
    sim.MouseMove(over);
    ASSERT_TRUE(WaitUntil([&] { return wxGetMousePosition() == over; }));
    frame->videoPanel->SetFocus();
    ASSERT_TRUE(WaitUntil([&] { return wxWindow::FindFocus() == frame->videoPanel; }));
    ModalCounter questions(wxID_NONE);
    wxTimer answer;
    answer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) { sim.Char(WXK_RETURN); });
    answer.Start(300);
    sim.Char(WXK_ESCAPE);
    EXPECT_TRUE(WaitUntil([&] { return !frame; })) << "the question was not answered Yes";
    FlushPendingDeletes();
    // Fixed on purpose: a second question, should one come, is counted here.
    WaitUntil([] { return false; }, std::chrono::milliseconds(500));
    answer.Stop();
    EXPECT_EQ(questions.count, 1);
    EXPECT_FALSE(frame) << "Yes closed the window";
}

TEST_F(MainFrameTest, EscapeAnsweredYesClosesTheWindowAndReleasesTheCamera)
{
    ASSERT_TRUE(frame->camera->reader) << "the start-up opened the camera";
    backend.ClearCalls();
    wxTEST_DIALOG(PressKey(WXK_ESCAPE), ExpectCloseQuestion(wxID_YES));

    // The close handler ran: timer gone, device released and shut down.
    ASSERT_TRUE(frame);
    EXPECT_TRUE(wxPendingDelete.Member(frame.get()))
        << "the window was not scheduled for destruction";
    EXPECT_FALSE(frame->frameTimer);
    EXPECT_FALSE(frame->camera->reader);
    EXPECT_EQ(backend.CallCount(Call::SourceShutdown), 1);
    EXPECT_EQ(backend.CallCount(Call::Shutdown), 0)
        << "the camera object lives until the window dies";

    FlushPendingDeletes();
    EXPECT_FALSE(frame) << "the window was not destroyed";
    EXPECT_EQ(backend.calls(), (std::vector<Call>{Call::SourceShutdown, Call::Shutdown}));
    EXPECT_EQ(backend.LiveObjects(), 0);
    EXPECT_EQ(backend.SourcesReleasedWithoutShutdown(), 0);
}

TEST_F(MainFrameTest, AnyCloseStopsTheTimerAndClosesTheCamera)
{
    ASSERT_TRUE(frame->camera->reader) << "the start-up opened the camera";
    backend.ClearCalls();
    EXPECT_TRUE(frame->Close(false)) << "the close was vetoed";
    EXPECT_FALSE(frame->frameTimer);
    EXPECT_FALSE(frame->camera->reader);
    FlushPendingDeletes();
    EXPECT_FALSE(frame);
    EXPECT_EQ(backend.CallCount(Call::Shutdown), 1);
}

}  // namespace

namespace {

// Collects what is logged while it lives.
class LogCapture : public wxLog {
public:
    LogCapture() : previous(wxLog::SetActiveTarget(this)) {}
    ~LogCapture() override { wxLog::SetActiveTarget(previous); }

    std::vector<wxString> errors;

protected:
    void DoLogRecord(wxLogLevel level, const wxString& message, const wxLogRecordInfo&) override
    {
        if (level == wxLOG_Error) errors.push_back(message);
    }

private:
    wxLog* previous;
};

TEST(MainFrameStartupTest, ReportsOnceWhenNoCameraOpensAndNotOtherwise)
{
    struct Case {
        const char* what;
        HResult openResult;
        bool withDevice;
        std::vector<wxString> expected;
    };
    const Case cases[] = {
        {"camera opens", kOk, true, {}},
        {"camera busy, with format characters in the system's text",
         kBusy,
         true,
         {"Failed to initialize camera: Opening the camera failed (0x800700AA - 100% busy %s %n). "
          "The camera may be in use by another application."}},
        {"no camera", kOk, false, {"Failed to initialize camera: No cameras were detected."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeBackend backend;
        if (c.withDevice)
            backend.AddDevice(MakeDevice(u"Cam", u"link-1")).openResult = c.openResult;
        backend.SetDescription(kBusy, u"100% busy %s %n");
        LogCapture log;
        auto* frame = new MainFrame(backend);
        EXPECT_EQ(log.errors, c.expected);
        EXPECT_TRUE(frame->frameTimer && frame->frameTimer->IsRunning())
            << "the window runs without a camera";
        EXPECT_EQ(bool(frame->camera->reader), c.expected.empty());
        frame->Destroy();
        FlushPendingDeletes();
    }
}

// A camera service that has not answered yet (a media server started on
// demand) is no failure: the window starts on its waiting screen, asks again
// at every look and opens the first camera once the service lists it; a
// service that then fails is reported once, as any failure at the start.
TEST(MainFrameStartupTest, ACameraServiceStillStartingIsWaitedFor)
{
    struct Case {
        const char* what;
        HResult thenListing;  // after two answers of kPending
        bool opens;
        std::vector<wxString> expected;
    };
    const Case cases[] = {
        {"it answers", kOk, true, {}},
        {"it fails",
         kServiceNotActive,
         false,
         {"Failed to initialize camera: Enumerating cameras failed (0x80070426)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeBackend backend;
        backend.AddDevice(MakeDevice(u"Cam", u"link-1"));
        backend.Fail(Call::EnumDeviceSources, kPending, 2);
        if (Failed(c.thenListing)) backend.Fail(Call::EnumDeviceSources, c.thenListing, 1, 2);
        LogCapture log;
        auto* frame = new MainFrame(backend);
        EXPECT_TRUE(log.errors.empty());
        EXPECT_TRUE(frame->live->startPending);
        // Looks a second apart, at once in the window's time.
        LookPacing::Clock::time_point now{};
        frame->live->lookClock = [&now] { return now += std::chrono::seconds(1); };
        EXPECT_TRUE(WaitUntil([&] { return !frame->live->startPending; }));
        EXPECT_EQ(bool(frame->camera->reader), c.opens);
        EXPECT_EQ(log.errors, c.expected);
        frame->Destroy();
        FlushPendingDeletes();
    }
}

// The frame timer runs at the frame pace only while a camera is open that
// cannot tell when its frames are ready: lost, or telling, the window wakes
// a few times a second, and the pace comes back with a camera read by it.
TEST(MainFrameStartupTest, WithoutACameraTheTimerSlowsDown)
{
    for (const bool told : {false, true}) {
        SCOPED_TRACE(told ? "a camera that tells of its frames" : "a camera that is polled");
        FakeBackend backend;
        backend.SetFramesTold(told);
        fake::Device device = MakeDevice(u"Cam", u"link-1");
        device.generate = [](const fake::TypeSpec&) {
            fake::Frame grey;
            grey.buffers = {std::vector<std::uint8_t>(640 * 480 * 4, 128)};  // RGB32
            return grey;
        };
        backend.AddDevice(std::move(device));
        auto* frame = new MainFrame(backend);
        const auto interval = [&] { return frame->frameTimer->GetInterval(); };
        const int streaming = told ? MainFrame::IdleIntervalMs : MainFrame::FrameIntervalMs;
        ASSERT_TRUE(frame->camera->reader);
        EXPECT_EQ(frame->camera->framesTold, told);
        // Pictures come either way.
        EXPECT_TRUE(WaitUntil([&] { return frame->frameBitmap.IsOk(); }));
        EXPECT_LE(interval(), streaming);
        backend.Unplug(0);
        EXPECT_TRUE(WaitUntil([&] { return frame->live->Lost(); }));
        EXPECT_TRUE(WaitUntil([&] { return interval() == MainFrame::IdleIntervalMs; }));
        backend.Plug(0);
        EXPECT_TRUE(WaitUntil([&] { return frame->camera->reader && !frame->live->Lost(); }));
        EXPECT_TRUE(WaitUntil([&] { return interval() <= streaming; }));
        frame->Destroy();
        FlushPendingDeletes();
    }
}

}  // namespace

namespace {

// Real pointer input through the window system.
class MoveResizeGuiTest : public testing::Test {
protected:
    void SetUp() override
    {
        frame = new MainFrame(backend);
        frame->SetSize(wxRect(100, 100, 400, 300));
        // Where the pointer was when a motion was handled (OnMotion reads
        // the pointer too): a step is taken once this is where it went.
        const auto seen = [this](wxMouseEvent& event) {
            handledAt = wxGetMousePosition();
            event.Skip();
        };
        frame->Bind(wxEVT_MOTION, seen);
        frame->videoPanel->Bind(wxEVT_MOTION, seen);
        frame->Show();
        ASSERT_TRUE(WaitUntilOnScreen(*frame, wxRect(100, 100, 400, 300)));
    }
    void TearDown() override
    {
        if (frame) frame->Destroy();
        FlushPendingDeletes();
    }

    // Presses at from, moves to to in steps, releases: each step is handled
    // before the next, the last before the release (a release handled first
    // would end the gesture short of it). The button is always let go.
    void Drag(wxPoint from, wxPoint to)
    {
        wxUIActionSimulator sim;
        sim.MouseMove(from);
        EXPECT_TRUE(WaitUntil([&] { return wxGetMousePosition() == from; }));
        sim.MouseDown();
        if (WaitUntil([&] { return frame->dragging || frame->resizing; })) {
            for (int step = 1; step <= 5; ++step) {
                const wxPoint at = from + (to - from) * step / 5;
                sim.MouseMove(at);
                EXPECT_TRUE(WaitUntil([&] { return handledAt == at; }))
                    << "step " << step << " not handled; last at " << handledAt.x << ","
                    << handledAt.y;
            }
        } else {
            ADD_FAILURE() << "the press at " << from.x << "," << from.y << " began no gesture";
        }
        sim.MouseUp();
        EXPECT_TRUE(WaitUntil([&] { return !frame->dragging && !frame->resizing; }));
    }

    FakeBackend backend;
    wxWeakRef<MainFrame> frame;
    wxPoint handledAt = wxDefaultPosition;
};

TEST_F(MoveResizeGuiTest, DragMovesTheWindowWithThePointer)
{
    Drag({300, 250}, {360, 190});
    EXPECT_TRUE(WaitUntilOnScreen(*frame, wxRect(160, 40, 400, 300)))
        << "window at " << frame->GetScreenRect().x << "," << frame->GetScreenRect().y;
    EXPECT_EQ(frame->dragOffset, wxPoint(200, 150));
    EXPECT_FALSE(frame->HasCapture()) << "the release ended the gesture";
}

TEST_F(MoveResizeGuiTest, TheEdgeBandIsFifteenUnitsWide)
{
    // 12 units inside the right edge (24 pixels at 200 %) resizes.
    // Painted at its new size, the window is that wide on the screen for the
    // next press.
    Drag({487, 250}, {550, 250});
    ASSERT_TRUE(WaitUntilOnScreen(*frame, wxRect(100, 100, 450, 300)))
        << "window is " << frame->GetScreenRect().width << "x" << frame->GetScreenRect().height;
    // 20 units inside moves.
    Drag({529, 250}, {549, 270});
    EXPECT_TRUE(WaitUntilOnScreen(*frame, wxRect(120, 120, 450, 300)))
        << "window at " << frame->GetScreenRect().x << "," << frame->GetScreenRect().y;
}

TEST_F(MoveResizeGuiTest, APressCountsWhereItWasMadeNotWhereThePointerWentSince)
{
    // The pointer is in the middle by the time the press 4 pixels inside the
    // right edge is handled.
    wxUIActionSimulator sim;
    sim.MouseMove({300, 250});
    ASSERT_TRUE(WaitUntil([] { return wxGetMousePosition() == wxPoint(300, 250); }));
    wxMouseEvent press(wxEVT_LEFT_DOWN);
    press.SetEventObject(frame->videoPanel);
    press.SetPosition(frame->videoPanel->ScreenToClient(wxPoint(495, 250)));
    frame->videoPanel->GetEventHandler()->ProcessEvent(press);
    EXPECT_TRUE(frame->resizing);
    EXPECT_FALSE(frame->dragging);
    EXPECT_EQ(frame->resizeEdges, EdgeRight);

    wxMouseEvent release(wxEVT_LEFT_UP);
    release.SetEventObject(frame->videoPanel);
    frame->videoPanel->GetEventHandler()->ProcessEvent(release);
    EXPECT_FALSE(frame->resizing);
}

TEST_F(MoveResizeGuiTest, RightEdgeDragResizesAndReleaseEndsIt)
{
    Drag({495, 250}, {650, 260});  // 4 pixels inside the right edge
    EXPECT_TRUE(WaitUntilOnScreen(*frame, wxRect(100, 100, 550, 300)))
        << "window is " << frame->GetScreenRect().width << "x" << frame->GetScreenRect().height;
    EXPECT_EQ(frame->resizeEdges, 0);
    EXPECT_FALSE(frame->HasCapture());
    EXPECT_TRUE(WaitUntil([&] { return frame->videoPanel->GetSize() == wxSize(550, 300); }));
}

}  // namespace
