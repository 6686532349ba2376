/*
 * Maps driver pixel formats to subtypes and converts between frame intervals and packed frame
 * rates. It also reduces the driver's stepwise size and interval ranges to a short list of
 * concrete values for the mode enumeration to offer.
 */
#include "FormatRules.h"

#include <linux/videodev2.h>

#include <algorithm>
#include <array>

namespace capture::v4l2 {

namespace {

constexpr std::array<FrameSize, 4> kCommonSizes{
    {{320, 240}, {640, 480}, {1280, 720}, {1920, 1080}}};

bool Fits(std::uint32_t value, std::uint32_t min, std::uint32_t max, std::uint32_t step)
{
    if (value < min || value > max) return false;
    // A step of 0 or 1 allows any value in range. Otherwise the offset from min must be a whole
    // number of steps: with min 160 and step 16, 640 fits because 480 = 30 × 16.
    return step <= 1 || (value - min) % step == 0;
}

// a < b for two positive fractions, without rounding.
bool Shorter(Interval a, Interval b)
{
    // Cross-multiplies in 64 bits, where a product of two 32-bit values cannot overflow. Comparing
    // 1/30 with 1/15 tests 1 × 15 < 1 × 30, so 1/30 is the shorter interval.
    return static_cast<std::uint64_t>(a.numerator) * b.denominator <
           static_cast<std::uint64_t>(b.numerator) * a.denominator;
}

}  // namespace

Guid SubtypeOfPixelFormat(std::uint32_t pixelFormat)
{
    switch (pixelFormat) {
    case V4L2_PIX_FMT_YUYV: return kSubtypeYuy2;
    case V4L2_PIX_FMT_UYVY: return kSubtypeUyvy;
    case V4L2_PIX_FMT_NV12: return kSubtypeNv12;
    // Both JPEG codes share one subtype, and so do BGR32 and XBGR32.
    case V4L2_PIX_FMT_MJPEG:
    case V4L2_PIX_FMT_JPEG: return kSubtypeMjpg;
    case V4L2_PIX_FMT_H264: return kSubtypeH264;
    case V4L2_PIX_FMT_BGR24: return kSubtypeRgb24;
    case V4L2_PIX_FMT_XBGR32:
    case V4L2_PIX_FMT_BGR32: return kSubtypeRgb32;
    case V4L2_PIX_FMT_ABGR32: return kSubtypeArgb32;
    default: return FourccSubtype(pixelFormat);
    }
}

bool IsRgb32Layout(std::uint32_t pixelFormat)
{
    return pixelFormat == V4L2_PIX_FMT_XBGR32 || pixelFormat == V4L2_PIX_FMT_BGR32;
}

bool IsCompressedFormat(std::uint32_t pixelFormat)
{
    switch (pixelFormat) {
    case V4L2_PIX_FMT_MJPEG:
    case V4L2_PIX_FMT_JPEG:
    case V4L2_PIX_FMT_H264:
    case V4L2_PIX_FMT_H264_NO_SC:
    case V4L2_PIX_FMT_HEVC:
    case V4L2_PIX_FMT_MPEG:
    case V4L2_PIX_FMT_MPEG2:
    case V4L2_PIX_FMT_MPEG4:
    case V4L2_PIX_FMT_VP8:
    case V4L2_PIX_FMT_VP9: return true;
    default: return false;
    }
}

std::uint64_t RateOfInterval(Interval interval)
{
    if (interval.numerator == 0 || interval.denominator == 0) return 0;
    // Turns seconds per frame into frames per second: the interval 1/30 becomes the pair 30 over
    // 1. IntervalOfRate reverses this by reading frames from the high 32 bits.
    return PackPair(interval.denominator, interval.numerator);
}

Interval IntervalOfRate(std::uint64_t rate)
{
    const auto frames = static_cast<std::uint32_t>(rate >> 32);
    const auto seconds = static_cast<std::uint32_t>(rate);
    if (frames == 0 || seconds == 0) return {};
    return {seconds, frames};
}

std::vector<FrameSize> SizesOfRange(const SizeRange& range)
{
    std::vector<FrameSize> sizes;
    for (const FrameSize& size : kCommonSizes) {
        if (Fits(size.width, range.min.width, range.max.width, range.stepWidth) &&
            Fits(size.height, range.min.height, range.max.height, range.stepHeight)) {
            sizes.push_back(size);
        }
    }
    // The maximum is added only if no common size already equals it. For example, 160x120 to
    // 1280x720 with step 8 gives 320x240, 640x480 and 1280x720, each once.
    if (range.max.width > 0 && range.max.height > 0 &&
        std::find(sizes.begin(), sizes.end(), range.max) == sizes.end()) {
        sizes.push_back(range.max);
    }
    return sizes;
}

std::vector<Interval> IntervalsOfRange(Interval min, Interval max)
{
    std::vector<Interval> intervals;
    const bool minUsable = min.numerator != 0 && min.denominator != 0;
    const bool maxUsable = max.numerator != 0 && max.denominator != 0;
    // Bounds that arrive reversed are put in order first, so the shorter interval comes first.
    if (minUsable && maxUsable && Shorter(max, min)) std::swap(min, max);
    if (minUsable) intervals.push_back(min);
    // Equal fractions written differently (1/30 and 2/60) are one interval.
    if (maxUsable && (!minUsable || Shorter(min, max))) intervals.push_back(max);
    return intervals;
}

}  // namespace capture::v4l2
