#include "FrameWake.h"

#include <utility>

#include <wx/event.h>

FrameWake::FrameWake(wxEvtHandler* target, std::function<void()> woken)
    : shared_(std::make_shared<Shared>())
{
    shared_->target = target;
    shared_->woken = std::move(woken);
}

FrameWake::~FrameWake()
{
    const std::lock_guard lock(shared_->mutex);
    shared_->target = nullptr;
}

std::function<void()> FrameWake::Signal() const
{
    return [shared = shared_] {
        if (shared->pending.exchange(true)) return;
        const std::lock_guard lock(shared->mutex);
        if (shared->target == nullptr) return;
        // Queued, not sent: the handler runs later on the window's thread.
        // A window destroyed before then drops its queued calls.
        shared->target->CallAfter([shared] {
            // Cleared first: a frame that arrives while this one is read
            // wakes the window again.
            shared->pending = false;
            if (shared->target != nullptr) shared->woken();
        });
    };
}
