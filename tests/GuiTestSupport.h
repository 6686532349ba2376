// Helpers for tests that drive real windows.
#pragma once

#include "MainFrame.h"

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <wx/app.h>
#include <wx/button.h>
#include <wx/combobox.h>
#include <wx/dialog.h>
#include <wx/modalhook.h>
#include <wx/evtloop.h>
#include <wx/timer.h>

// How long a wait for something that is bound to happen may take: on a
// loaded machine under a sanitizer a window, a paint or a frame can take many
// seconds. Met waits return at once, so only a failing test waits this long.
inline constexpr std::chrono::seconds kPatience{30};

// Lets the event loop run until condition holds or the deadline passes; the
// window system answers asynchronously.
inline bool WaitUntil(const std::function<bool()>& condition,
                      std::chrono::milliseconds deadline = kPatience)
{
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return false;
        wxTheApp->Yield(true);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// Runs idle processing, which destroys the windows closed meanwhile.
inline void FlushPendingDeletes()
{
    wxTheApp->Yield(true);
    wxTheApp->ProcessIdle();
}

// Runs a real event loop, as the program's own, for the given time: only
// where nothing happening meanwhile is the point (a wait for something that
// happens is RunEventLoopUntil).
inline void RunEventLoopFor(std::chrono::milliseconds duration)
{
    wxGUIEventLoop loop;
    wxEvtHandler stopper;
    wxTimer stop(&stopper);
    stopper.Bind(wxEVT_TIMER, [&loop](wxTimerEvent&) { loop.Exit(); });
    stop.StartOnce(static_cast<int>(duration.count()));
    loop.Run();
}

// Runs a real event loop until done holds (looked at every 20 ms) or the
// deadline passes; false when the deadline passed first.
inline bool RunEventLoopUntil(const std::function<bool()>& done,
                              std::chrono::milliseconds deadline = kPatience)
{
    const auto end = std::chrono::steady_clock::now() + deadline;
    bool held = false;
    wxGUIEventLoop loop;
    wxEvtHandler checker;
    wxTimer check(&checker);
    checker.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        held = done();
        if (held || std::chrono::steady_clock::now() > end) loop.Exit();
    });
    check.Start(20);
    loop.Run();
    return held;
}

// Show() and SetSize() only ask the window system: what the window reports
// at once is the request. The window is on screen, at that size, once its
// panel has been painted at it: the toolkit paints nothing before the window
// is mapped, nor while the window system has not answered a resize.
inline bool PaintedOnScreen(const MainFrame& frame)
{
    const wxSize size = frame.GetClientSize();
    return frame.IsShownOnScreen() && frame.videoPanel->GetSize() == size &&
           frame.painted.size == size;
}

inline bool WaitUntilOnScreen(MainFrame& frame)
{
    return WaitUntil([&frame] { return PaintedOnScreen(frame); });
}

// The same, at this place and size on the screen.
inline bool WaitUntilOnScreen(MainFrame& frame, const wxRect& at)
{
    return WaitUntil(
        [&frame, at] { return frame.GetScreenRect() == at && PaintedOnScreen(frame); });
}

// Ends a dialog that the actions run inside its loop should have ended: left
// open, it would keep the test waiting for ever.
inline void EndIfLeftOpen(wxDialog& dialog)
{
    if (!dialog.IsModal()) return;
    ADD_FAILURE() << "the dialog was left open";
    dialog.EndModal(wxID_CANCEL);
}

// Answers every modal dialog shown while it lives with what answer returns
// for it: a result that ends the dialog at once, or wxID_NONE to let it show
// for real (a dialog shown for real then needs something inside its loop to
// end it).
class ModalAnswers : public wxModalDialogHook {
public:
    explicit ModalAnswers(std::function<int(wxDialog&)> answer) : answer(std::move(answer))
    {
        Register();
    }
    ~ModalAnswers() override { Unregister(); }
    ModalAnswers(const ModalAnswers&) = delete;
    ModalAnswers& operator=(const ModalAnswers&) = delete;

protected:
    int Enter(wxDialog* dialog) override { return answer(*dialog); }
    void Exit(wxDialog*) override {}

private:
    std::function<int(wxDialog&)> answer;
};

inline std::vector<std::string> Items(const wxComboBox* combo)
{
    std::vector<std::string> items;
    for (unsigned i = 0; i < combo->GetCount(); ++i)
        items.push_back(combo->GetString(i).utf8_string());
    return items;
}

// The control reports a change made by the user, as the toolkit does.
inline void Report(wxWindow* control, wxEventType type, int value)
{
    wxCommandEvent event(type, control->GetId());
    event.SetEventObject(control);
    event.SetInt(value);
    control->ProcessWindowEvent(event);
}

// The user picks an item: the selection changes and the box reports it. An
// index the box does not have picks nothing.
inline void Pick(wxComboBox* combo, int index)
{
    if (index < 0 || static_cast<unsigned>(index) >= combo->GetCount()) return;
    combo->SetSelection(index);
    Report(combo, wxEVT_COMBOBOX, index);
}

inline wxButton* ButtonLabelled(wxWindow& dialog, const wxString& label)
{
    for (wxWindow* child : dialog.GetChildren()) {
        auto* button = dynamic_cast<wxButton*>(child);
        if (button != nullptr && button->GetLabel() == label) return button;
    }
    ADD_FAILURE() << "no button " << label;
    return nullptr;
}

// The user clicks the button.
inline void Click(wxButton* button)
{
    if (button == nullptr) return;
    wxCommandEvent event(wxEVT_BUTTON, button->GetId());
    event.SetEventObject(button);
    button->ProcessWindowEvent(event);
}

inline void Click(wxDialog& dialog, int id)
{
    auto* button = dynamic_cast<wxButton*>(dialog.FindWindow(id));
    EXPECT_NE(button, nullptr) << "no button " << id;
    Click(button);
}
