// A camera's frame clock: frames fall due at a steady interval, whenever they
// are read. A read between two frames gets none, and a reader that fell
// behind gets the newest frame due (the missed ones are gone).
#pragma once

#include "capture/FrameAlarm.h"

#include <chrono>
#include <cstdint>
#include <optional>

namespace capture::demo {

class StreamClock {
public:
    using Clock = std::chrono::steady_clock;

    struct Due {
        Clock::time_point time;  // when the camera's clock said the frame was due
        std::int64_t index = 0;  // frames due since the clock started, this one not counted
    };

    // The newest frame due by now and not handed out yet; none between two
    // frames. A new interval (a new mode) starts the clock afresh, a frame now.
    std::optional<Due> Next(Clock::duration interval, Clock::time_point now);
    // When the next frame falls due; none before the clock has started.
    std::optional<Clock::time_point> NextDue() const;

private:
    Clock::duration interval_{};
    Clock::time_point start_{};
    Clock::time_point next_{};
};

using capture::FrameInterval;

}  // namespace capture::demo
