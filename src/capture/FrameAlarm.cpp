#include "FrameAlarm.h"

#include <utility>

namespace capture {

std::chrono::steady_clock::duration FrameInterval(std::uint32_t numerator,
                                                  std::uint32_t denominator)
{
    if (numerator == 0 || denominator == 0) numerator = 30, denominator = 1;
    return std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(double(denominator) / numerator));
}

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
        armed_ = true;
        if (due_ == due) return;  // waited for already
        due_ = due;
    }
    changed_.notify_one();
}

void FrameAlarm::Run()
{
    std::optional<Clock::time_point> fired;
    std::unique_lock lock(mutex_);
    while (!stop_) {
        if (!due_) {
            changed_.wait(lock);
            continue;
        }
        const Clock::time_point due = *due_;
        if (changed_.wait_until(lock, due, [&] { return stop_ || due_ != due; })) continue;
        // Not set again since the last call: nobody read, nothing to tell.
        if (!armed_) {
            due_.reset();
            continue;
        }
        armed_ = false;
        // The next frame of a steady clock, waited for until told otherwise.
        due_.reset();
        if (fired && due > *fired) due_ = due + (due - *fired);
        fired = due;
        // Called without the lock, so that ready may set the next time.
        lock.unlock();
        ready_();
        lock.lock();
    }
}

}  // namespace capture
