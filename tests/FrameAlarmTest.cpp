// The alarm that tells a reader's owner when a camera's clock has a frame.
#include "capture/FrameAlarm.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace {

using capture::FrameAlarm;
using Clock = FrameAlarm::Clock;
using namespace std::chrono_literals;

class Calls {
public:
    void Add()
    {
        const std::lock_guard lock(mutex_);
        times_.push_back(Clock::now());
        added_.notify_all();
    }
    // The calls once there are at least count, or all there are at the deadline.
    std::vector<Clock::time_point> AtLeast(std::size_t count)
    {
        std::unique_lock lock(mutex_);
        added_.wait_for(lock, 30s, [&] { return times_.size() >= count; });
        return times_;
    }

private:
    std::mutex mutex_;
    std::condition_variable added_;
    std::vector<Clock::time_point> times_;
};

// Once per time set, not before it; a time set again replaces the one before,
// and with nothing set (nobody read since the last call) nothing is told, not
// even the next frame of a steady clock, which the alarm waits for meanwhile.
TEST(FrameAlarm, CallsOnceAtEachTimeSet)
{
    Calls calls;
    FrameAlarm alarm([&] { calls.Add(); });
    const auto start = Clock::now();
    alarm.At(start + 400ms);
    alarm.At(start + 30ms);
    auto times = calls.AtLeast(1);
    ASSERT_EQ(times.size(), 1u);
    EXPECT_GE(times[0], start + 30ms);

    alarm.At(start + 60ms);
    times = calls.AtLeast(2);
    ASSERT_EQ(times.size(), 2u);
    EXPECT_GE(times[1], start + 60ms);

    // Neither the replaced 400 ms nor the steady clock's 90 ms came before this.
    alarm.At(start + 600ms);
    times = calls.AtLeast(3);
    ASSERT_EQ(times.size(), 3u);
    EXPECT_GE(times[2], start + 600ms);
}

// Gone, it has called nothing still set, and its thread has ended (no call
// can come later).
TEST(FrameAlarm, EndsWithoutCallingWhatIsStillSet)
{
    Calls calls;
    {
        FrameAlarm alarm([&] { calls.Add(); });
        alarm.At(Clock::now() + 1h);
    }
    EXPECT_TRUE(calls.AtLeast(0).empty());
}

}  // namespace
