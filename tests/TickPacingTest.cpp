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
