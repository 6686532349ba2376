// Tells a reader's owner when a frame falls due on a camera's own clock: a
// thread of its own waits for the time set last and calls ready once then.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

namespace capture {

// The interval of a rate of numerator / denominator frames a second (30 / 1
// when either is 0).
std::chrono::steady_clock::duration FrameInterval(std::uint32_t numerator,
                                                  std::uint32_t denominator);

class FrameAlarm {
public:
    using Clock = std::chrono::steady_clock;

    explicit FrameAlarm(std::function<void()> ready);
    // Returns once the thread has ended: ready is not called after it.
    ~FrameAlarm();
    FrameAlarm(const FrameAlarm&) = delete;
    FrameAlarm& operator=(const FrameAlarm&) = delete;

    // Calls ready at due (at once when it has passed), in place of any time
    // set before that has not come yet.
    void At(Clock::time_point due);

private:
    void Run();

    std::function<void()> ready_;
    std::mutex mutex_;
    std::condition_variable changed_;
    // The time waited for: the one set, or after a call the one a steady
    // clock would set next, so that setting it wakes no one.
    std::optional<Clock::time_point> due_;
    bool armed_ = false;  // set since the last call
    bool stop_ = false;
    std::thread thread_;  // last: starts once the rest is ready
};

}  // namespace capture
