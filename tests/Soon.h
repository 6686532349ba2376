// For programs that drive the real program from inside its event loop.
#pragma once

#include <functional>
#include <utility>

#include <wx/timer.h>

// Runs an action from the event loop soon, outside the handler that asks for
// it. A timer, not CallAfter: when every tick and paint of the program takes
// longer than the frame interval (under valgrind), the loop is never idle and
// idle-time calls never run.
class Soon : public wxTimer {
public:
    void Run(std::function<void()> action, int milliseconds = 1)
    {
        action_ = std::move(action);
        StartOnce(milliseconds);
    }
    void Notify() override
    {
        auto action = std::move(action_);
        action();
    }

private:
    std::function<void()> action_;
};
