/*
 * Times each Begin–End pair and keeps the longest; End is true when the tick came back to back or
 * used nearly its whole interval.
 */
#include "TickPacing.h"

#include <algorithm>

void TickPacing::Begin(Clock::time_point now)
{
    backToBack = ended != Clock::time_point{} && now - ended < kBackToBack;
    begun = now;
}

bool TickPacing::End(Clock::time_point now)
{
    ended = now;
    lastTick = now - begun;
    longestTick = std::max(longestTick, lastTick);
    return backToBack || lastTick >= interval - kMargin;
}
