/*
 * Checks the pure format rules. V4L2 pixel formats map to subtypes, with flags for the 32-bit RGB
 * layout and for compressed formats. Frame intervals, which are seconds per frame, invert to
 * packed frame rates and back. Continuous or stepwise size and interval ranges expand into the
 * short lists offered to callers.
 */
#include "FormatRules.h"

#include <gtest/gtest.h>
#include <linux/videodev2.h>

#include <tuple>

using namespace capture;
using namespace capture::v4l2;

namespace {

struct SubtypeCase {
    std::uint32_t pixelFormat;
    Guid subtype;
    bool rgb32Layout;
    bool compressed;
};

TEST(FormatRules, PixelFormatsMapToTheirSubtypes)
{
    // Here MJPEG and JPEG share one subtype, as do XBGR32 and BGR32, the two with the RGB32
    // layout. ABGR32 becomes Argb32 without that layout. MJPEG, JPEG and H264 count as compressed.
    const SubtypeCase cases[] = {
        {V4L2_PIX_FMT_YUYV, kSubtypeYuy2, false, false},
        {V4L2_PIX_FMT_UYVY, kSubtypeUyvy, false, false},
        {V4L2_PIX_FMT_NV12, kSubtypeNv12, false, false},
        {V4L2_PIX_FMT_MJPEG, kSubtypeMjpg, false, true},
        {V4L2_PIX_FMT_JPEG, kSubtypeMjpg, false, true},
        {V4L2_PIX_FMT_H264, kSubtypeH264, false, true},
        {V4L2_PIX_FMT_BGR24, kSubtypeRgb24, false, false},
        {V4L2_PIX_FMT_XBGR32, kSubtypeRgb32, true, false},
        {V4L2_PIX_FMT_BGR32, kSubtypeRgb32, true, false},
        {V4L2_PIX_FMT_ABGR32, kSubtypeArgb32, false, false},
        // Byte orders the converters do not take keep a subtype of their own.
        {V4L2_PIX_FMT_RGB24, FourccSubtype(Fourcc('R', 'G', 'B', '3')), false, false},
        {V4L2_PIX_FMT_XRGB32, FourccSubtype(Fourcc('B', 'X', '2', '4')), false, false},
        {V4L2_PIX_FMT_YVYU, FourccSubtype(Fourcc('Y', 'V', 'Y', 'U')), false, false},
        {V4L2_PIX_FMT_YUV420, FourccSubtype(Fourcc('Y', 'U', '1', '2')), false, false},
        {V4L2_PIX_FMT_GREY, FourccSubtype(Fourcc('G', 'R', 'E', 'Y')), false, false},
    };
    for (const SubtypeCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "pixel format 0x" << std::hex << c.pixelFormat);
        EXPECT_EQ(SubtypeOfPixelFormat(c.pixelFormat), c.subtype);
        EXPECT_EQ(IsRgb32Layout(c.pixelFormat), c.rgb32Layout);
        EXPECT_EQ(IsCompressedFormat(c.pixelFormat), c.compressed);
    }
}

TEST(FormatRules, IntervalInvertsToFrameRate)
{
    // The rate is the interval upside down: 1001/30000 seconds per frame becomes PackPair(30000,
    // 1001), about 29.97 frames per second. A zero in either part gives 0, meaning no rate, so the
    // reverse check runs only for rates that exist.
    const std::tuple<Interval, std::uint64_t> cases[] = {
        {{1, 30}, PackPair(30, 1)},
        {{2, 25}, PackPair(25, 2)},
        {{1001, 30000}, PackPair(30000, 1001)},
        {{1, 1}, PackPair(1, 1)},
        {{0, 30}, 0},
        {{1, 0}, 0},
    };
    for (const auto& [interval, rate] : cases) {
        SCOPED_TRACE(testing::Message() << interval.numerator << "/" << interval.denominator);
        EXPECT_EQ(RateOfInterval(interval), rate);
        if (rate != 0) {
            EXPECT_EQ(IntervalOfRate(rate), interval);
        }
    }
    // A rate with a zero numerator or denominator turns back into an empty Interval.
    EXPECT_EQ(IntervalOfRate(PackPair(0, 1)), Interval{});
    EXPECT_EQ(IntervalOfRate(PackPair(30, 0)), Interval{});
}

struct SizeRangeCase {
    const char* name;
    SizeRange range;
    std::vector<FrameSize> sizes;
};

TEST(FormatRules, SizeRangeOffersCommonSizesThatFitAndItsMaximum)
{
    // A range offers the common sizes that lie inside it on both axes and on its step grid, then
    // its maximum if that is not already among them. Steps count from the minimum. With minimum 0
    // and step 64x48, 1920 is 30 steps but 1080 is 22.5, so 1080p drops out. With minimum 8 and
    // step 16, 640 - 8 = 632 is 39.5 steps, so only the maximum is left. A zero maximum offers
    // nothing.
    const SizeRangeCase cases[] = {
        {"continuous, everything fits",
         {{16, 16}, {3840, 2160}, 1, 1},
         {{320, 240}, {640, 480}, {1280, 720}, {1920, 1080}, {3840, 2160}}},
        {"maximum is a common size",
         {{160, 120}, {1280, 720}, 1, 1},
         {{320, 240}, {640, 480}, {1280, 720}}},
        {"minimum above the small sizes",
         {{800, 600}, {1920, 1080}, 1, 1},
         {{1280, 720}, {1920, 1080}}},
        {"smaller than every common size", {{16, 16}, {176, 144}, 1, 1}, {{176, 144}}},
        {"step leaves 1080p off the grid",
         {{0, 0}, {2048, 1536}, 64, 48},
         {{320, 240}, {640, 480}, {1280, 720}, {2048, 1536}}},
        {"step measured from the minimum", {{8, 8}, {1928, 1088}, 16, 16}, {{1928, 1088}}},
        {"height limits the sizes",
         {{320, 240}, {1920, 600}, 1, 1},
         {{320, 240}, {640, 480}, {1920, 600}}},
        {"empty range", {{0, 0}, {0, 0}, 1, 1}, {}},
    };
    for (const SizeRangeCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SizesOfRange(c.range), c.sizes);
    }
}

TEST(FormatRules, IntervalRangeOffersFastestThenSlowest)
{
    // The smaller interval, which is the faster rate, comes first whatever the argument order.
    // Equal values count once even when written differently, such as 1/30 and 2/60, and a zero
    // interval is left out.
    const std::tuple<Interval, Interval, std::vector<Interval>> cases[] = {
        {{1, 60}, {1, 1}, {{1, 60}, {1, 1}}},
        {{1, 1}, {1, 60}, {{1, 60}, {1, 1}}},  // given the wrong way round
        {{1, 30}, {1, 30}, {{1, 30}}},
        {{1, 30}, {2, 60}, {{1, 30}}},  // one interval written twice
        {{1001, 30000}, {1, 15}, {{1001, 30000}, {1, 15}}},
        {{0, 0}, {1, 5}, {{1, 5}}},
        {{0, 0}, {0, 0}, {}},
    };
    for (const auto& [min, max, intervals] : cases) {
        SCOPED_TRACE(testing::Message() << min.numerator << "/" << min.denominator << " .. "
                                        << max.numerator << "/" << max.denominator);
        EXPECT_EQ(IntervalsOfRange(min, max), intervals);
    }
}

}  // namespace
