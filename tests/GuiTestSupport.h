// Helpers for tests that drive real windows.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/timer.h>

// Lets the event loop run until condition holds or the deadline passes; the
// window system answers asynchronously.
inline bool WaitUntil(const std::function<bool()>& condition,
                      std::chrono::milliseconds deadline = std::chrono::seconds(5))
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

// Runs a real event loop, as the program's own, for the given time.
inline void RunEventLoopFor(std::chrono::milliseconds duration)
{
    wxGUIEventLoop loop;
    wxEvtHandler stopper;
    wxTimer stop(&stopper);
    stopper.Bind(wxEVT_TIMER, [&loop](wxTimerEvent&) { loop.Exit(); });
    stop.StartOnce(static_cast<int>(duration.count()));
    loop.Run();
}
