#include "StreamClock.h"

namespace capture::demo {

std::optional<StreamClock::Due> StreamClock::Next(Clock::duration interval, Clock::time_point now)
{
    if (interval <= Clock::duration::zero()) return std::nullopt;
    if (interval != interval_) {
        interval_ = interval;
        start_ = next_ = now;
    }
    if (now < next_) return std::nullopt;
    // The camera's clock keeps its pace whenever the frame is read: the
    // newest frame due is on the same beat as the first.
    const Clock::time_point due = next_ + interval * ((now - next_) / interval);
    next_ = due + interval;
    return Due{due, (due - start_) / interval};
}

std::optional<StreamClock::Clock::time_point> StreamClock::NextDue() const
{
    if (interval_ <= Clock::duration::zero()) return std::nullopt;
    return next_;
}

}  // namespace capture::demo
