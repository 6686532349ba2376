// When the frame timer is restarted to leave time for painting.
#include "TickPacing.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

struct TickCase {
    const char* what;
    std::chrono::milliseconds gapBefore;  // since the previous tick ended
    std::chrono::milliseconds length;
    bool restart;
};

TEST(TickPacing, RestartsAfterATickThatLeavesNoTimeBeforeTheNext)
{
    const TickCase cases[] = {
        {"short tick", 30ms, 3ms, false},
        {"tick well inside the interval", 10ms, 24ms, false},
        {"tick within the margin of the interval", 10ms, 25ms, true},
        {"tick longer than the interval", 10ms, 120ms, true},
        {"short tick right after the previous one", 1ms, 3ms, true},
    };
    for (const TickCase& c : cases) {
        SCOPED_TRACE(c.what);
        TickPacing pacing(33ms);
        const auto start = TickPacing::Clock::time_point{} + 1h;
        pacing.Begin(start);
        pacing.End(start + 5ms);
        const auto begin = start + 5ms + c.gapBefore;
        pacing.Begin(begin);
        EXPECT_EQ(pacing.End(begin + c.length), c.restart);
        EXPECT_EQ(pacing.LastTick(), c.length);
    }
}

TEST(TickPacing, KeepsTheLongestTickUntilReset)
{
    TickPacing pacing(33ms);
    auto now = TickPacing::Clock::time_point{} + 1h;
    for (const auto length : {4ms, 70ms, 9ms}) {
        pacing.Begin(now);
        now += length;
        pacing.End(now);
        now += 30ms;
    }
    EXPECT_EQ(pacing.LongestTick(), 70ms);
    pacing.ResetLongest();
    EXPECT_EQ(pacing.LongestTick(), 0ms);
    // The first tick of all is never taken for one that ran back to back.
    TickPacing fresh(33ms);
    fresh.Begin(TickPacing::Clock::time_point{} + 1ms);
    EXPECT_FALSE(fresh.End(TickPacing::Clock::time_point{} + 2ms));
}

}  // namespace

namespace {

// A timer that, like GTK's, runs its handler a little after the interval it
// was started with has passed, counted from when it was started.
struct LateTimerCase {
    const char* what;
    std::chrono::microseconds lateness;
    std::chrono::milliseconds tick;
};

TEST(TickPacing, TicksKeepTheIntervalsPaceWhenTheTimerRunsLate)
{
    const LateTimerCase cases[] = {
        {"a little late, short ticks", 700us, 3ms},
        {"a millisecond late, decoding ticks", 1000us, 9ms},
        {"very late", 6000us, 5ms},
    };
    for (const LateTimerCase& c : cases) {
        SCOPED_TRACE(c.what);
        TickPacing pacing(33ms);
        const auto start = TickPacing::Clock::time_point{} + 1h;
        auto startedAt = start;
        auto interval = std::chrono::milliseconds(33);
        auto ran = start;
        constexpr int kTicks = 300;
        for (int i = 0; i < kTicks; ++i) {
            ran = startedAt + interval + c.lateness;
            pacing.Begin(ran);
            const auto end = ran + c.tick;
            EXPECT_FALSE(pacing.End(end));
            interval = pacing.NextInterval(end);
            startedAt = end;
        }
        // 300 ticks of 33 ms, not of 33 ms and the lateness: a 30 fps
        // camera's frames each meet a tick.
        const double span = std::chrono::duration<double, std::milli>(ran - start).count();
        EXPECT_NEAR(span / kTicks, 33.0, 0.05);
    }
}

TEST(TickPacing, ALongOrMuchDelayedTickGivesAWholeIntervalAfterIt)
{
    TickPacing pacing(33ms);
    auto now = TickPacing::Clock::time_point{} + 1h;
    pacing.Begin(now);
    EXPECT_TRUE(pacing.End(now + 30ms));  // leaves no time to paint
    EXPECT_EQ(pacing.NextInterval(now + 30ms), 33ms);
    // The next tick comes 200 ms late (a held-up timer): no hurry to catch up.
    now += 30ms + 200ms;
    pacing.Begin(now);
    EXPECT_FALSE(pacing.End(now + 2ms));
    EXPECT_EQ(pacing.NextInterval(now + 2ms), 31ms);
}

}  // namespace
