#include "TickPacing.h"

#include <algorithm>

void TickPacing::Begin(Clock::time_point now)
{
    backToBack = ended != Clock::time_point{} && now - ended < kBackToBack;
    begun = now;
    // A tick a whole interval late (the timer was held up or stopped) starts
    // the pace afresh rather than hurrying to catch up.
    due = nextDue == Clock::time_point{} || now - nextDue >= interval ? now : nextDue;
}

bool TickPacing::End(Clock::time_point now)
{
    ended = now;
    lastTick = now - begun;
    longestTick = std::max(longestTick, lastTick);
    const bool restart = backToBack || lastTick >= interval - kMargin;
    nextDue = due + interval;
    if (restart || nextDue - now < kMargin) nextDue = now + interval;
    return restart;
}

std::chrono::milliseconds TickPacing::NextInterval(Clock::time_point now) const
{
    using std::chrono::milliseconds;
    const auto left = std::chrono::round<milliseconds>(nextDue - now);
    return std::clamp(left, milliseconds(1), interval);
}
