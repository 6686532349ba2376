// The YUV converters against an independent converter: frames and their RGB
// pictures made by ffmpeg (data/make-fixtures.sh), BT.601 studio range with
// nearest-neighbour chroma.
#include "PixelConvert/PixelConvert.h"
#include "TestData.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>

namespace {

using pixelconvert::FrameFormat;

// One fixture pair: name picks the files "<name>-64x48.yuv" and "<name>-64x48.rgb", and stride is
// passed unchanged to ConvertFrameToRgb.
struct YuvFixture {
    const char* name;
    FrameFormat format;
    int stride;
};

constexpr int kWidth = 64;
constexpr int kHeight = 48;
// The largest absolute difference allowed in any single channel byte; every byte is checked, not
// an average.
constexpr int kTolerance = 3;  // rounding differs between the two integer formulas

class FfmpegFrames : public testing::TestWithParam<YuvFixture> {};

TEST_P(FfmpegFrames, AgreeWithinThreeLevels)
{
    const YuvFixture& fixture = GetParam();
    const std::string base = std::string(fixture.name) + "-64x48";
    const auto frame = ReadFixture(base + ".yuv");
    const auto expected = ReadFixture(base + ".rgb");
    ASSERT_EQ(expected.size(), static_cast<std::size_t>(kWidth * kHeight * 3));
    // The pattern has many colours, so a uniform or shifted picture cannot pass.
    std::set<int> colours;
    for (std::size_t i = 0; i < expected.size(); i += 3) {
        // Packs a pixel's three bytes into one int, so (1, 2, 3) becomes 0x010203 and the set
        // counts distinct colours.
        colours.insert(expected[i] << 16 | expected[i + 1] << 8 | expected[i + 2]);
    }
    ASSERT_GT(colours.size(), 40u);

    // frame.size() is the length, so the converter sees exactly the file's bytes; an empty result
    // fails the size check below rather than the tolerance check.
    const auto image = pixelconvert::ConvertFrameToRgb(fixture.format, frame.data(), frame.size(),
                                                       kWidth, kHeight, fixture.stride);
    ASSERT_EQ(image.pixels.size(), expected.size());
    int worst = 0;
    std::size_t worstAt = 0;
    // Only a strictly larger difference moves worstAt, so the message names the first byte with
    // the largest error; worst stays 0 on an exact match.
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const int difference = std::abs(image.pixels[i] - expected[i]);
        if (difference > worst) {
            worst = difference;
            worstAt = i;
        }
    }
    // Byte index i maps to pixel i / 3, column (i / 3) % kWidth, row (i / 3) / kWidth and channel
    // i % 3; for i = 200 that is pixel 66, so 2,1 channel 2.
    EXPECT_LE(worst, kTolerance) << "pixel " << worstAt / 3 % kWidth << "," << worstAt / 3 / kWidth
                                 << " channel " << worstAt % 3;
}

// The nv12 files are used twice, with stride 0 and with -kWidth, against the same expected
// picture.
INSTANTIATE_TEST_SUITE_P(Layouts, FfmpegFrames,
                         testing::Values(YuvFixture{"yuy2", FrameFormat::Yuy2, 0},
                                         YuvFixture{"uyvy", FrameFormat::Uyvy, 0},
                                         YuvFixture{"nv12", FrameFormat::Nv12, 0},
                                         YuvFixture{"nv12", FrameFormat::Nv12, -kWidth}),
                         [](const testing::TestParamInfo<YuvFixture>& info) {
                             // Parameter names must be unique, so the second nv12 case becomes
                             // "nv12NegativeStride" beside "nv12".
                             return std::string(info.param.name) +
                                    (info.param.stride < 0 ? "NegativeStride" : "");
                         });

}  // namespace
