#include "ReadRetry.h"

bool ReadRetry::Due(Clock::time_point now) const
{
    return !next_ || now >= *next_;
}

bool ReadRetry::Failed(Clock::time_point now)
{
    // The first failure leaves the next read due at the next tick.
    if (++failures_ >= 2) {
        next_ = now + (failures_ == 2 ? Clock::duration(kAfterSecondFailure)
                                      : Clock::duration(kAfterLaterFailures));
    }
    return failures_ == 2;
}

void ReadRetry::Reset()
{
    failures_ = 0;
    next_.reset();
}
