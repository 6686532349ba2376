// The pure rules that turn what the driver reports into the capture layer's
// media types: pixel format to subtype, frame interval to rate, size and
// interval ranges to the few values offered.
#pragma once

#include "capture/Capture.h"

#include <cstdint>
#include <vector>

namespace capture::v4l2 {

struct FrameSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;

    friend constexpr bool operator==(const FrameSize&, const FrameSize&) = default;
};

// Seconds per frame as the driver gives it (numerator / denominator).
struct Interval {
    std::uint32_t numerator = 0;
    std::uint32_t denominator = 0;

    friend constexpr bool operator==(const Interval&, const Interval&) = default;
};

struct SizeRange {
    FrameSize min;
    FrameSize max;
    std::uint32_t stepWidth = 1;
    std::uint32_t stepHeight = 1;
};

Guid SubtypeOfPixelFormat(std::uint32_t pixelFormat);

// The formats whose bytes are B, G, R, X: what the RGB32 output request needs.
bool IsRgb32Layout(std::uint32_t pixelFormat);

// Compressed formats have no rows, hence no stride.
bool IsCompressedFormat(std::uint32_t pixelFormat);

// The frame rate (frames per second, numerator high) of an interval; 0 when
// the interval is not usable.
std::uint64_t RateOfInterval(Interval interval);

// The interval a packed frame rate stands for; zero fields when it is not usable.
Interval IntervalOfRate(std::uint64_t rate);

// The common sizes that lie on the range's grid, smallest first, then its maximum.
std::vector<FrameSize> SizesOfRange(const SizeRange& range);

// The fastest interval of a range, then its slowest when it differs.
std::vector<Interval> IntervalsOfRange(Interval min, Interval max);

}  // namespace capture::v4l2
