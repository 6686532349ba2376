#include "FrameAlarm.h"

#include <utility>

namespace capture {

FrameAlarm::FrameAlarm(std::function<void()> ready)
    : ready_(std::move(ready)), thread_([this] { Run(); })
{
}

FrameAlarm::~FrameAlarm()
{
    {
        const std::lock_guard lock(mutex_);
        stop_ = true;
    }
    changed_.notify_one();
    thread_.join();
}

void FrameAlarm::At(Clock::time_point due)
{
    {
        const std::lock_guard lock(mutex_);
        due_ = due;
    }
    changed_.notify_one();
}

void FrameAlarm::Run()
{
    std::unique_lock lock(mutex_);
    while (!stop_) {
        if (!due_) {
            changed_.wait(lock);
            continue;
        }
        const Clock::time_point due = *due_;
        if (changed_.wait_until(lock, due, [&] { return stop_ || due_ != due; })) continue;
        due_.reset();
        // Called without the lock, so that ready may set the next time.
        lock.unlock();
        ready_();
        lock.lock();
    }
}

}  // namespace capture
