// Keeps the frame timer from starving painting. On GTK the toolkit paints at
// a lower priority than timers: a timer whose handler returns after its next
// due time is due again at once, and the window is never repainted. A tick
// that ran about as long as the interval, or that began as the one before it
// ended, therefore asks for the timer to be restarted, which leaves a whole
// interval free for painting and input before the next tick.
#pragma once

#include <chrono>

class TickPacing {
public:
    using Clock = std::chrono::steady_clock;

    explicit TickPacing(std::chrono::milliseconds interval) : interval(interval) {}

    void Begin(Clock::time_point now);
    // True when the timer should start its interval anew from now.
    bool End(Clock::time_point now);
    // What to start the timer with at the end of a tick, so that ticks keep
    // the interval's pace on average. GTK counts each interval from when the
    // tick ran, not from when it was due: left alone, a 33 ms timer ticks
    // about 29 times a second and misses frames of a 30 fps camera.
    std::chrono::milliseconds NextInterval(Clock::time_point now) const;

    Clock::duration LastTick() const { return lastTick; }
    Clock::duration LongestTick() const { return longestTick; }
    void ResetLongest() { longestTick = {}; }

    // A tick that leaves less than this before the timer is due again may
    // leave no time to paint: the timer counts its interval from a little
    // before the handler is called.
    static constexpr std::chrono::milliseconds kMargin{8};
    // Ticks closer than this ran back to back.
    static constexpr std::chrono::milliseconds kBackToBack{2};

private:
    std::chrono::milliseconds interval;
    Clock::time_point begun{};
    Clock::time_point ended{};
    Clock::time_point due{};      // when the tick running was due
    Clock::time_point nextDue{};  // when the next one is
    bool backToBack = false;
    Clock::duration lastTick{};
    Clock::duration longestTick{};
};
