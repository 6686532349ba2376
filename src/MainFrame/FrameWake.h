// Brings "a new frame may be ready" from a camera's thread to the window's:
// at most one wake-up waits, however many frames arrive meanwhile, and the
// camera's thread never waits for the window.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

class wxEvtHandler;

class FrameWake {
public:
    // woken runs on target's thread, from its event loop (also while a modal
    // dialog runs one).
    FrameWake(wxEvtHandler* target, std::function<void()> woken);
    // Nothing runs woken after this, whoever still holds a signal.
    ~FrameWake();
    FrameWake(const FrameWake&) = delete;
    FrameWake& operator=(const FrameWake&) = delete;

    // Callable on any thread, also after the wake is gone.
    std::function<void()> Signal() const;

private:
    struct Shared {
        std::mutex mutex;  // guards target against the window going
        wxEvtHandler* target = nullptr;
        std::function<void()> woken;
        std::atomic<bool> pending{false};
    };
    std::shared_ptr<Shared> shared_;
};
