// Every SIMD kernel set against the plain loops, byte for byte: odd widths,
// widths around the vector steps, unaligned data and strides, bottom-up
// frames, frames cut at the length the guard asks for. And the SIMD YUV
// arithmetic against YuvToRgb for every (Y, U, V).
#include "PixelConvert/PixelConvert.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

using pixelconvert::FrameFormat;
using pixelconvert::KernelSet;
using Bytes = std::vector<std::uint8_t>;

struct FormatInfo {
    FrameFormat format;
    const char* name;
    int bytesPerPixel;
};

const FormatInfo kFormats[] = {
    {FrameFormat::Rgb32, "Rgb32", 4}, {FrameFormat::Rgb24, "Rgb24", 3},
    {FrameFormat::Nv12, "Nv12", 1},   {FrameFormat::Yuy2, "Yuy2", 2},
    {FrameFormat::Uyvy, "Uyvy", 2},
};

const KernelSet kFastSets[] = {KernelSet::Sse2, KernelSet::Avx2};

const char* SetName(KernelSet set)
{
    return set == KernelSet::Sse2 ? "Sse2" : set == KernelSet::Avx2 ? "Avx2" : "Plain";
}

struct Shape {
    int width;
    int height;
    int padding;    // bytes after each row
    bool bottomUp;  // negative stride
    int offset;     // of the data from an aligned start
};

// Widths around 8, 16 and 32 pixels (the vector steps) and odd ones.
std::vector<Shape> Shapes()
{
    std::vector<Shape> shapes;
    for (const int width :
         {1, 2, 3, 7, 9, 15, 16, 17, 31, 32, 33, 34, 47, 63, 64, 65, 66, 97, 130, 257}) {
        for (const int height : {1, 2, 3, 5}) {
            shapes.push_back({width, height, 0, false, 0});
            shapes.push_back({width, height, 1, false, 1});
            shapes.push_back({width, height, 7, true, 3});
        }
    }
    return shapes;
}

struct Result {
    bool ok;
    Bytes rgb;  // with 64 guard bytes after the picture
};

Result ConvertWith(KernelSet set, FrameFormat format, const Bytes& buffer, int offset,
                   std::uint64_t length, const Shape& shape, int stride)
{
    const std::size_t size = 3 * static_cast<std::size_t>(shape.width) * shape.height;
    Result result{false, Bytes(size + 64, 0x5A)};
    result.ok =
        pixelconvert::ConvertToRgbWith(set, format, buffer.data() + offset, length, shape.width,
                                       shape.height, stride, result.rgb.data());
    return result;
}

class FastPathTest : public testing::TestWithParam<FormatInfo> {};

TEST_P(FastPathTest, EverySetGivesThePlainBytes)
{
    const FormatInfo& info = GetParam();
    std::mt19937 random(11);
    bool anyFast = false;
    for (const KernelSet set : kFastSets) {
        if (!pixelconvert::KernelSetAvailable(set)) continue;
        anyFast = true;
        for (const Shape& shape : Shapes()) {
            const int tight = info.bytesPerPixel * shape.width + shape.padding;
            const int stride = shape.bottomUp ? -tight : tight;
            const std::uint64_t rows = static_cast<std::uint64_t>(tight) * shape.height;
            // The length the guard asks for: nothing after the frame.
            const std::uint64_t length = info.format == FrameFormat::Nv12 ? 3 * rows / 2 : rows;
            Bytes buffer(shape.offset + length);
            for (auto& byte : buffer) byte = static_cast<std::uint8_t>(random());
            const Result plain = ConvertWith(KernelSet::Plain, info.format, buffer, shape.offset,
                                             length, shape, stride);
            const Result fast =
                ConvertWith(set, info.format, buffer, shape.offset, length, shape, stride);
            SCOPED_TRACE(std::string(SetName(set)) + " " + std::to_string(shape.width) + "x" +
                         std::to_string(shape.height) + " stride " + std::to_string(stride) +
                         " offset " + std::to_string(shape.offset));
            ASSERT_TRUE(plain.ok);
            ASSERT_TRUE(fast.ok);
            ASSERT_EQ(fast.rgb, plain.rgb) << "including the 64 guard bytes after the picture";
        }
    }
    if (!anyFast) GTEST_SKIP() << "no SIMD kernels in this build or on this processor";
}

TEST_P(FastPathTest, RefusedFramesAreRefusedByEverySet)
{
    const FormatInfo& info = GetParam();
    const Bytes buffer(64 * 64 * 4, 7);
    for (const KernelSet set : {KernelSet::Plain, KernelSet::Sse2, KernelSet::Avx2}) {
        if (!pixelconvert::KernelSetAvailable(set)) continue;
        Bytes rgb(64 * 64 * 3, 0x5A);
        // One byte short of the length the guard asks for.
        const std::uint64_t rows = static_cast<std::uint64_t>(info.bytesPerPixel) * 64 * 64;
        const std::uint64_t needed = info.format == FrameFormat::Nv12 ? 3 * rows / 2 : rows;
        EXPECT_FALSE(pixelconvert::ConvertToRgbWith(set, info.format, buffer.data(), needed - 1, 64,
                                                    64, info.bytesPerPixel * 64, rgb.data()))
            << SetName(set);
        EXPECT_EQ(rgb, Bytes(64 * 64 * 3, 0x5A)) << "nothing written";
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, FastPathTest, testing::ValuesIn(kFormats),
                         [](const auto& info) { return std::string(info.param.name); });

// All 2^24 (Y, U, V) through each set's YUY2 and NV12 kernels, against YuvToRgb.
TEST(FastPathArithmetic, EveryYuvTripleMatchesYuvToRgb)
{
    constexpr int kWidth = 256;  // one Y value per pixel
    for (const KernelSet set : {KernelSet::Plain, KernelSet::Sse2, KernelSet::Avx2}) {
        if (!pixelconvert::KernelSetAvailable(set)) continue;
        SCOPED_TRACE(SetName(set));
        Bytes yuy2(2 * kWidth * 256);
        Bytes nv12(kWidth * 256 + kWidth * 128);
        Bytes rgb(3 * kWidth * 256);
        Bytes rgbNv12(3 * kWidth * 256);
        int mismatches = 0;
        for (int v = 0; v < 256; ++v) {
            // Row u of the YUY2 frame: the pixels 2g and 2g+1 have Y values g and
            // g + 128, so each row holds every Y with one (U, V).
            for (int u = 0; u < 256; ++u) {
                for (int g = 0; g < kWidth / 2; ++g) {
                    std::uint8_t* p = &yuy2[2 * (u * kWidth + 2 * g)];
                    p[0] = static_cast<std::uint8_t>(g), p[1] = static_cast<std::uint8_t>(u);
                    p[2] = static_cast<std::uint8_t>(g + 128), p[3] = static_cast<std::uint8_t>(v);
                }
            }
            ASSERT_TRUE(pixelconvert::ConvertToRgbWith(set, FrameFormat::Yuy2, yuy2.data(),
                                                       yuy2.size(), kWidth, 256, 2 * kWidth,
                                                       rgb.data()));
            // NV12: rows 2r and 2r+1 share the chroma pairs (U = pair, V = r);
            // the Y plane holds every Y in every row.
            for (int row = 0; row < 256; ++row) {
                for (int x = 0; x < kWidth; ++x)
                    nv12[row * kWidth + x] = static_cast<std::uint8_t>(x);
            }
            for (int r = 0; r < 128; ++r) {
                for (int pair = 0; pair < kWidth / 2; ++pair) {
                    nv12[kWidth * 256 + r * kWidth + 2 * pair] =
                        static_cast<std::uint8_t>(2 * pair);
                    nv12[kWidth * 256 + r * kWidth + 2 * pair + 1] =
                        static_cast<std::uint8_t>((v + r) % 256);
                }
            }
            ASSERT_TRUE(pixelconvert::ConvertToRgbWith(set, FrameFormat::Nv12, nv12.data(),
                                                       nv12.size(), kWidth, 256, kWidth,
                                                       rgbNv12.data()));
            for (int u = 0; u < 256; ++u) {
                for (int x = 0; x < kWidth; ++x) {
                    const int y = x % 2 == 0 ? x / 2 : x / 2 + 128;
                    const pixelconvert::Rgb want = pixelconvert::YuvToRgb(y, u, v);
                    const std::uint8_t* got = &rgb[3 * (u * kWidth + x)];
                    if (got[0] != want.r || got[1] != want.g || got[2] != want.b) {
                        if (++mismatches <= 5)
                            ADD_FAILURE() << "YUY2 y " << y << " u " << u << " v " << v;
                    }
                }
            }
            for (int row = 0; row < 256; ++row) {
                for (int x = 0; x < kWidth; ++x) {
                    const pixelconvert::Rgb want =
                        pixelconvert::YuvToRgb(x, 2 * (x / 2), (v + row / 2) % 256);
                    const std::uint8_t* got = &rgbNv12[3 * (row * kWidth + x)];
                    if (got[0] != want.r || got[1] != want.g || got[2] != want.b) {
                        if (++mismatches <= 5)
                            ADD_FAILURE() << "NV12 y " << x << " row " << row << " v " << v;
                    }
                }
            }
        }
        EXPECT_EQ(mismatches, 0);
    }
}

}  // namespace

namespace {

// The surface rows a letterbox is written as: every pixel's bytes swapped
// into B, G, R and 255, the bytes after the row untouched.
TEST(SurfaceRows, RgbRowToBgrxGivesThePlainBytes)
{
    std::mt19937 random(7);
    for (const std::int32_t width : {1, 2, 5, 6, 7, 8, 9, 10, 15, 16, 31, 33, 64, 1600}) {
        SCOPED_TRACE(width);
        Bytes rgb(3 * static_cast<std::size_t>(width));
        for (std::uint8_t& byte : rgb) byte = static_cast<std::uint8_t>(random());
        Bytes expected(4 * static_cast<std::size_t>(width) + 8, 0xA5);
        for (std::int32_t x = 0; x < width; ++x) {
            expected[4 * x] = rgb[3 * x + 2];
            expected[4 * x + 1] = rgb[3 * x + 1];
            expected[4 * x + 2] = rgb[3 * x];
            expected[4 * x + 3] = 255;
        }
        Bytes bgrx(expected.size(), 0xA5);
        pixelconvert::RgbRowToBgrx(rgb.data(), bgrx.data(), width);
        EXPECT_EQ(bgrx, expected);
    }
}

}  // namespace
