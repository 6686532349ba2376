/*
 * Start wipes all state, told_ included; Picture restarts the stall clock and ends any run of
 * frames that gave no picture.
 */
#include "PictureWatch.h"

#include <algorithm>

void PictureWatch::Start(Clock::time_point now, Clock::duration frameInterval)
{
    *this = PictureWatch();
    since_ = now;
    // A 1.5 s frame interval gives 4 × 1.5 = 6 s; a zero or short interval keeps the 4 s floor.
    stallAfter_ = std::max<Clock::duration>(kStallAfter, kStallIntervals * frameInterval);
}

void PictureWatch::Picture(Clock::time_point now)
{
    since_ = now;
    firstUnshown_.reset();
    unshown_ = 0;
}

bool PictureWatch::Unshown(Clock::time_point now)
{
    if (!firstUnshown_) firstUnshown_ = now;
    ++unshown_;
    if (told_ || unshown_ < kUnshownFrames || now - *firstUnshown_ < kUnshownFor) return false;
    told_ = true;
    return true;
}

bool PictureWatch::Stalled(Clock::time_point now) const
{
    return now - since_ >= stallAfter_;
}
