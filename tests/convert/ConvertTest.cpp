// The five frame converters and the frame dispatch against a reference that
// reads every pixel the plain way, one byte at a time.
#include "PixelConvert/PixelConvert.h"
#include "TestData.h"

#include <gtest/gtest.h>

#include <array>

#include <climits>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace {

using pixelconvert::FrameFormat;
using pixelconvert::Rgb;
using Bytes = std::vector<std::uint8_t>;

struct FormatInfo {
    FrameFormat format;
    const char* name;
    std::int64_t bytesPerPixel;  // of a row, for the stride rule
};

const FormatInfo kFormats[] = {
    {FrameFormat::Rgb32, "Rgb32", 4}, {FrameFormat::Rgb24, "Rgb24", 3},
    {FrameFormat::Nv12, "Nv12", 1},   {FrameFormat::Yuy2, "Yuy2", 2},
    {FrameFormat::Uyvy, "Uyvy", 2},
};

bool IsYuv(FrameFormat format)
{
    return format != FrameFormat::Rgb32 && format != FrameFormat::Rgb24;
}

// ---- Reference ----------------------------------------------------------

// Division by 256 rounding down, written without a shift.
std::int32_t FloorDiv256(std::int32_t n)
{
    return n >= 0 ? n / 256 : -((-n + 255) / 256);
}

std::uint8_t Clamp(std::int32_t n)
{
    return static_cast<std::uint8_t>(n < 0 ? 0 : n > 255 ? 255 : n);
}

Rgb ReferenceYuv(std::int32_t y, std::int32_t u, std::int32_t v)
{
    const std::int32_t c = y - 16;
    const std::int32_t d = u - 128;
    const std::int32_t e = v - 128;
    return {Clamp(FloorDiv256(298 * c + 409 * e + 128)),
            Clamp(FloorDiv256(298 * c - 100 * d - 208 * e + 128)),
            Clamp(FloorDiv256(298 * c + 516 * d + 128))};
}

std::optional<std::uint8_t> At(const Bytes& frame, std::uint64_t offset)
{
    if (offset >= frame.size()) return std::nullopt;
    return frame[offset];
}

// The documented choice for chroma bytes past the end of the buffer: the same
// byte of the chroma row above, then of the pair to the left, then 128.
std::uint8_t Nv12Chroma(const Bytes& frame, std::uint64_t plane, std::uint64_t m, std::int64_t row,
                        std::int64_t pair, int component)
{
    while (true) {
        if (auto byte = At(frame, plane + row * m + 2 * pair + component)) return *byte;
        if (row > 0) {
            --row;
        } else if (pair > 0) {
            --pair;
        } else {
            return 128;
        }
    }
}

// Every pixel straight from the byte layouts; stride and length as given.
Bytes Reference(FrameFormat format, const Bytes& frame, int width, int height, int stride)
{
    const std::uint64_t m = static_cast<std::uint64_t>(stride < 0 ? -std::int64_t{stride} : stride);
    Bytes out;
    for (int i = 0; i < height; ++i) {
        for (int x = 0; x < width; ++x) {
            Rgb pixel;
            if (format == FrameFormat::Rgb32 || format == FrameFormat::Rgb24) {
                const int size = format == FrameFormat::Rgb32 ? 4 : 3;
                const int row = stride < 0 ? height - 1 - i : i;
                const std::uint64_t at = row * m + size * x;
                pixel = {frame.at(at + 2), frame.at(at + 1), frame.at(at)};
            } else if (format == FrameFormat::Nv12) {
                const std::uint64_t plane = height * m;
                pixel =
                    ReferenceYuv(frame.at(i * m + x), Nv12Chroma(frame, plane, m, i / 2, x / 2, 0),
                                 Nv12Chroma(frame, plane, m, i / 2, x / 2, 1));
            } else {
                const bool yuy2 = format == FrameFormat::Yuy2;
                const int offY = yuy2 ? (x % 2 == 0 ? 0 : 2) : (x % 2 == 0 ? 1 : 3);
                const int offU = yuy2 ? 1 : 0;
                const int offV = yuy2 ? 3 : 2;
                const std::uint64_t group = i * m + 2 * (x - x % 2);
                std::uint8_t v = 128;
                if (auto byte = At(frame, group + offV)) {
                    v = *byte;
                } else if (x >= 2) {
                    v = frame.at(group - 4 + offV);
                }
                pixel = ReferenceYuv(frame.at(group + offY), frame.at(group + offU), v);
            }
            out.push_back(pixel.r);
            out.push_back(pixel.g);
            out.push_back(pixel.b);
        }
    }
    return out;
}

// The length the guard asks for.
std::uint64_t RequiredLength(FrameFormat format, int height, int stride)
{
    const std::uint64_t m = static_cast<std::uint64_t>(stride < 0 ? -std::int64_t{stride} : stride);
    return format == FrameFormat::Nv12 ? 3 * m * height / 2 : m * height;
}

Bytes Convert(FrameFormat format, const Bytes& frame, int width, int height, int stride)
{
    Bytes out(static_cast<std::size_t>(width) * height * 3, 0xA5);
    EXPECT_TRUE(pixelconvert::ConvertToRgb(format, frame.data(), frame.size(), width, height,
                                           stride, out.data()));
    return out;
}

// ---- The table of formats x frames --------------------------------------

struct FrameCase {
    const char* name;
    int width;
    int height;
    int padding;      // bytes added to the tight row size
    bool bottomUp;    // negative stride
    int extraLength;  // bytes after the required length
};

const FrameCase kFrameCases[] = {
    {"Even", 8, 6, 0, false, 0},
    {"Negative", 8, 6, 0, true, 0},
    {"Padded", 8, 6, 64, false, 0},
    {"PaddedNegative", 8, 6, 64, true, 0},
    {"Odd", 7, 5, 0, false, 0},
    {"OddNegative", 7, 5, 0, true, 0},
    {"OddPaddedTwo", 7, 5, 2, false, 0},
    {"OddPaddedOne", 7, 5, 1, false, 0},
    {"OddWithTrailingBytes", 7, 5, 0, false, 3},
    {"OnePixel", 1, 1, 0, false, 0},
    {"OneColumn", 1, 6, 0, false, 0},
    {"OneColumnOddHeight", 1, 5, 0, false, 0},
    {"OneRow", 9, 1, 0, false, 0},
    {"Wide", 67, 3, 5, false, 0},
    {"WideEven", 96, 4, 0, true, 0},
};

struct Combination {
    FormatInfo format;
    FrameCase frame;
};

std::vector<Combination> AllCombinations()
{
    std::vector<Combination> all;
    for (const auto& format : kFormats) {
        for (const auto& frame : kFrameCases) all.push_back({format, frame});
    }
    return all;
}

class ConvertFrames : public testing::TestWithParam<Combination> {
protected:
    int Stride() const
    {
        const auto& [format, frame] = GetParam();
        const int tight = static_cast<int>(format.bytesPerPixel) * frame.width + frame.padding;
        return frame.bottomUp ? -tight : tight;
    }
    Bytes MakeFrame(unsigned seed) const
    {
        const auto& [format, frame] = GetParam();
        return RandomBytes(
            RequiredLength(format.format, frame.height, Stride()) + frame.extraLength, seed);
    }
};

TEST_P(ConvertFrames, MatchReference)
{
    const auto& [format, frame] = GetParam();
    for (unsigned seed = 1; seed <= 3; ++seed) {
        const Bytes bytes = MakeFrame(seed);
        EXPECT_EQ(Convert(format.format, bytes, frame.width, frame.height, Stride()),
                  Reference(format.format, bytes, frame.width, frame.height, Stride()))
            << "seed " << seed;
    }
}

TEST_P(ConvertFrames, DispatchByFormatGivesSamePicture)
{
    const auto& [format, frame] = GetParam();
    const Bytes bytes = MakeFrame(7);
    const auto image = pixelconvert::ConvertFrameToRgb(format.format, bytes.data(), bytes.size(),
                                                       frame.width, frame.height, Stride());
    EXPECT_EQ(image.width, frame.width);
    EXPECT_EQ(image.height, frame.height);
    EXPECT_EQ(image.pixels, Reference(format.format, bytes, frame.width, frame.height, Stride()));
}

TEST_P(ConvertFrames, OneByteShortIsRefusedUntouched)
{
    const auto& [format, frame] = GetParam();
    Bytes bytes = MakeFrame(11);
    bytes.resize(RequiredLength(format.format, frame.height, Stride()) - 1);
    Bytes out(static_cast<std::size_t>(frame.width) * frame.height * 3, 0xA5);
    const Bytes untouched = out;
    EXPECT_FALSE(pixelconvert::ConvertToRgb(format.format, bytes.data(), bytes.size(), frame.width,
                                            frame.height, Stride(), out.data()));
    EXPECT_EQ(out, untouched);
    EXPECT_TRUE(pixelconvert::ConvertFrameToRgb(format.format, bytes.data(), bytes.size(),
                                                frame.width, frame.height, Stride())
                    .IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(AllFormats, ConvertFrames, testing::ValuesIn(AllCombinations()),
                         [](const testing::TestParamInfo<Combination>& info) {
                             return std::string(info.param.format.name) + info.param.frame.name;
                         });

// ---- Stride sign ----------------------------------------------------------

Bytes FlipRows(const Bytes& rgb, int width, int height)
{
    Bytes flipped;
    for (int row = height - 1; row >= 0; --row) {
        const auto start = rgb.begin() + static_cast<std::ptrdiff_t>(row) * width * 3;
        flipped.insert(flipped.end(), start, start + width * 3);
    }
    return flipped;
}

TEST(StrideSign, RgbNegativeIsBottomUpYuvIgnoresSign)
{
    const int width = 6;
    const int height = 4;
    for (const auto& format : kFormats) {
        SCOPED_TRACE(format.name);
        const int stride = static_cast<int>(format.bytesPerPixel) * width;
        const Bytes bytes = RandomBytes(RequiredLength(format.format, height, stride), 21);
        const Bytes down = Convert(format.format, bytes, width, height, stride);
        const Bytes up = Convert(format.format, bytes, width, height, -stride);
        EXPECT_EQ(up, IsYuv(format.format) ? down : FlipRows(down, width, height));
    }
}

// ---- The formula's sample values ----------------------------------------

struct Sample {
    std::uint8_t y, u, v;
    Rgb rgb;
};

const Sample kSamples[] = {
    {16, 128, 128, {0, 0, 0}},         // black
    {235, 128, 128, {255, 255, 255}},  // white
    {126, 128, 128, {128, 128, 128}},  // grey
    {81, 90, 240, {255, 0, 0}},        // red
    {0, 0, 0, {0, 135, 0}},            // out of range, clamped
};

TEST(YuvSamples, FormulaGivesTheKnownColours)
{
    for (const auto& sample : kSamples) {
        EXPECT_EQ(pixelconvert::YuvToRgb(sample.y, sample.u, sample.v), sample.rgb);
        EXPECT_EQ(ReferenceYuv(sample.y, sample.u, sample.v), sample.rgb);
    }
}

// A 10 x 2 frame in each YUV layout whose 2 x 2 blocks are the five samples.
TEST(YuvSamples, EveryLayoutGivesTheKnownColours)
{
    const int width = 10;
    const int height = 2;
    Bytes expected;
    for (int row = 0; row < height; ++row) {
        for (const auto& sample : kSamples) {
            for (int twice = 0; twice < 2; ++twice) {
                expected.insert(expected.end(), {sample.rgb.r, sample.rgb.g, sample.rgb.b});
            }
        }
    }
    Bytes yuy2;
    Bytes uyvy;
    Bytes nv12Luma;
    Bytes nv12Chroma;
    for (int row = 0; row < height; ++row) {
        for (const auto& s : kSamples) {
            yuy2.insert(yuy2.end(), {s.y, s.u, s.y, s.v});
            uyvy.insert(uyvy.end(), {s.u, s.y, s.v, s.y});
            nv12Luma.insert(nv12Luma.end(), {s.y, s.y});
            if (row == 0) nv12Chroma.insert(nv12Chroma.end(), {s.u, s.v});
        }
    }
    Bytes nv12 = nv12Luma;
    nv12.insert(nv12.end(), nv12Chroma.begin(), nv12Chroma.end());
    EXPECT_EQ(Convert(FrameFormat::Yuy2, yuy2, width, height, 2 * width), expected);
    EXPECT_EQ(Convert(FrameFormat::Uyvy, uyvy, width, height, 2 * width), expected);
    EXPECT_EQ(Convert(FrameFormat::Nv12, nv12, width, height, width), expected);
}

// ---- Odd widths at the very end of the buffer ----------------------------

// YUY2 of width 3, stride 6, one row: the last pixel's V would be byte 7 of a
// 6-byte frame, so it comes from the first group.
TEST(OddEdges, PackedLastVComesFromGroupBefore)
{
    const Bytes yuy2 = {100, 90, 110, 200, 120, 60};
    const Bytes expected = {
        ReferenceYuv(100, 90, 200).r, ReferenceYuv(100, 90, 200).g, ReferenceYuv(100, 90, 200).b,
        ReferenceYuv(110, 90, 200).r, ReferenceYuv(110, 90, 200).g, ReferenceYuv(110, 90, 200).b,
        ReferenceYuv(120, 60, 200).r, ReferenceYuv(120, 60, 200).g, ReferenceYuv(120, 60, 200).b,
    };
    EXPECT_EQ(Convert(FrameFormat::Yuy2, yuy2, 3, 1, 6), expected);
}

// With room for the whole last group, its first luma byte and its own chroma
// give the last pixel and its second luma byte is unused.
TEST(OddEdges, PackedWholeLastGroupUsesItsOwnChroma)
{
    const Bytes uyvy = {90, 100, 200, 110, 60, 120, 30, 250};  // U Y0 V Y1 U Y0 V Y1
    const Rgb first = ReferenceYuv(100, 90, 200);
    const Rgb second = ReferenceYuv(110, 90, 200);
    const Rgb last = ReferenceYuv(120, 60, 30);
    const Bytes expected = {first.r,  first.g, first.b, second.r, second.g,
                            second.b, last.r,  last.g,  last.b};
    EXPECT_EQ(Convert(FrameFormat::Uyvy, uyvy, 3, 1, 8), expected);
}

// NV12 1 x 1 with stride 1 is one Y byte and one U byte: no V anywhere, so the
// pair is neutral.
TEST(OddEdges, Nv12WithoutAnyWholePairIsNeutral)
{
    const Bytes nv12 = {126};
    const Rgb grey = ReferenceYuv(126, 128, 128);
    EXPECT_EQ(Convert(FrameFormat::Nv12, nv12, 1, 1, 1), (Bytes{grey.r, grey.g, grey.b}));
}

// NV12 of odd width and height at exactly the length the guard asks for,
// with the bytes each pixel takes written out by hand (not by a loop like
// the converter's): a byte the layout puts inside the buffer is used even
// where it starts the next chroma row; one past the end comes from the same
// place in the chroma row above, in the first row from the pair to its left.
TEST(OddEdges, Nv12ChromaAtTheEndOfTheBuffer)
{
    struct Case {
        const char* what;
        int width, height;
        // Per pixel, rows top to bottom: the offsets of its Y, U and V bytes.
        std::vector<std::array<int, 3>> bytes;
    };
    const Case cases[] = {
        // 3 x 3, stride 3: Y at 0-8, 13 bytes in all. Chroma row 0 is 9-11
        // (pair 1's V is byte 12); chroma row 1 starts at 12 and has no V
        // (13) nor pair 1 (14, 15): those come from row 0.
        {"3x3",
         3,
         3,
         {{0, 9, 10},
          {1, 9, 10},
          {2, 11, 12},
          {3, 9, 10},
          {4, 9, 10},
          {5, 11, 12},
          {6, 12, 10},
          {7, 12, 10},
          {8, 11, 12}}},
        // 5 x 1, stride 5: Y at 0-4, 7 bytes in all: one chroma pair (5, 6);
        // pairs 1 and 2 (7-10) lie past the end and take pair 0's bytes.
        {"5x1", 5, 1, {{0, 5, 6}, {1, 5, 6}, {2, 5, 6}, {3, 5, 6}, {4, 5, 6}}},
        // 1 x 3, stride 1: Y at 0-2, 4 bytes in all: U of row 0 is byte 3, its
        // V (4) and row 1's U and V (4, 5) are past the end; no pair to the
        // left either, so V is neutral.
        {"1x3", 1, 3, {{0, 3, -1}, {1, 3, -1}, {2, 3, -1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int length = c.width * c.height * 3 / 2;
        Bytes frame(static_cast<std::size_t>(length));
        for (int i = 0; i < length; ++i)
            frame[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(37 + 23 * i);
        Bytes expected;
        for (const auto& [y, u, v] : c.bytes) {
            const Rgb pixel = ReferenceYuv(frame.at(y), frame.at(u), v < 0 ? 128 : frame.at(v));
            expected.insert(expected.end(), {pixel.r, pixel.g, pixel.b});
        }
        EXPECT_EQ(Convert(FrameFormat::Nv12, frame, c.width, c.height, c.width), expected);
    }
}

// ---- The guard ------------------------------------------------------------

struct GuardCase {
    const char* name;
    FrameFormat format;
    bool nullData;
    std::uint64_t length;  // may claim more than the 64 real bytes: nothing may be read
    std::int32_t width;
    std::int32_t height;
    std::int32_t stride;
};

constexpr std::uint64_t kAll = UINT64_MAX;

const GuardCase kGuardCases[] = {
    {"NullData", FrameFormat::Rgb24, true, kAll, 2, 2, 6},
    {"NullDataNv12", FrameFormat::Nv12, true, kAll, 2, 2, 2},
    {"ZeroWidth", FrameFormat::Rgb32, false, kAll, 0, 2, 8},
    {"ZeroHeight", FrameFormat::Yuy2, false, kAll, 2, 0, 4},
    {"NegativeWidth", FrameFormat::Uyvy, false, kAll, -2, 2, 4},
    {"NegativeHeight", FrameFormat::Nv12, false, kAll, 2, -2, 2},
    {"StrideShortRgb32", FrameFormat::Rgb32, false, kAll, 4, 2, 15},
    {"StrideShortRgb24", FrameFormat::Rgb24, false, kAll, 4, 2, -11},
    {"StrideShortNv12", FrameFormat::Nv12, false, kAll, 4, 2, 3},
    {"StrideShortYuy2", FrameFormat::Yuy2, false, kAll, 4, 2, 7},
    {"StrideZeroUyvy", FrameFormat::Uyvy, false, kAll, 4, 2, 0},
    {"StrideIntMinRgb32", FrameFormat::Rgb32, false, kAll, 1, 2, INT32_MIN},
    {"StrideIntMinNv12", FrameFormat::Nv12, false, kAll, 1, 2, INT32_MIN},
    {"StrideIntMinYuy2", FrameFormat::Yuy2, false, kAll, 1, 2, INT32_MIN},
    // Row sizes that wrap in 32 bits to something the stride would pass.
    {"RowWrapsRgb32", FrameFormat::Rgb32, false, kAll, 0x40000000, 2, 16},
    {"RowWrapsRgb24", FrameFormat::Rgb24, false, kAll, 0x55555556, 2, 8},
    {"RowWrapsYuy2", FrameFormat::Yuy2, false, kAll, 0x40000000, 2, 8},
    {"WidestRowRgb32", FrameFormat::Rgb32, false, kAll, INT32_MAX, 1, INT32_MAX},
    // Lengths one short of sizes that wrap to 0 in 32 bits.
    {"LengthWrapsRgb24", FrameFormat::Rgb24, false, 3ull * 65536 * 65536 - 1, 65536, 65536,
     3 * 65536},
    {"LengthWrapsNv12", FrameFormat::Nv12, false, 3ull * 65536 * 65536 / 2 - 1, 65536, 65536,
     65536},
    {"LengthWrapsYuy2", FrameFormat::Yuy2, false, 2ull * 65536 * 65536 * 2 - 1, 65536, 131072,
     131072},
    {"NoBytes", FrameFormat::Rgb32, false, 0, 1, 1, 4},
};

class Guard : public testing::TestWithParam<GuardCase> {};

TEST_P(Guard, RefusesWithoutReadingOrWriting)
{
    const GuardCase& c = GetParam();
    const Bytes frame(64, 0x42);
    const std::uint8_t* data = c.nullData ? nullptr : frame.data();
    Bytes out(64, 0xA5);
    EXPECT_FALSE(pixelconvert::FrameFits(c.format, data, c.length, c.width, c.height, c.stride));
    EXPECT_FALSE(pixelconvert::ConvertToRgb(c.format, data, c.length, c.width, c.height, c.stride,
                                            out.data()));
    EXPECT_EQ(out, Bytes(64, 0xA5));
    // The frame dispatch derives a stride of 0, so only a given one is refused there.
    for (const auto& format : kFormats) {
        if (format.format != c.format || c.stride == 0) continue;
        EXPECT_TRUE(pixelconvert::ConvertFrameToRgb(format.format, data, c.length, c.width,
                                                    c.height, c.stride)
                        .IsEmpty());
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, Guard, testing::ValuesIn(kGuardCases),
                         [](const testing::TestParamInfo<GuardCase>& info) {
                             return std::string(info.param.name);
                         });

// The exact limits: a stride of exactly one row and exactly the required
// length pass; one less of either fails.
TEST(GuardLimits, ExactRowAndLengthPass)
{
    const int width = 5;
    const int height = 3;
    for (const auto& format : kFormats) {
        SCOPED_TRACE(format.name);
        const int row = static_cast<int>(format.bytesPerPixel) * width;
        const std::uint64_t length = RequiredLength(format.format, height, row);
        const Bytes frame(length, 0);
        EXPECT_TRUE(
            pixelconvert::FrameFits(format.format, frame.data(), length, width, height, row));
        EXPECT_TRUE(
            pixelconvert::FrameFits(format.format, frame.data(), length, width, height, -row));
        EXPECT_FALSE(
            pixelconvert::FrameFits(format.format, frame.data(), length - 1, width, height, row));
        EXPECT_FALSE(
            pixelconvert::FrameFits(format.format, frame.data(), length, width, height, row - 1));
        EXPECT_FALSE(
            pixelconvert::FrameFits(format.format, frame.data(), length, width, height, 1 - row));
    }
}

// A frame that passes the guard by its claimed length but whose picture could
// never be allocated: refused before anything is allocated or read.
TEST(GuardLimits, HugePictureRefusedBeforeAllocating)
{
    const Bytes frame(64, 0);
    EXPECT_TRUE(pixelconvert::FrameFits(FrameFormat::Nv12, frame.data(), kAll, INT32_MAX, INT32_MAX,
                                        INT32_MAX));
    EXPECT_FALSE(pixelconvert::PictureSizeAllowed(INT32_MAX, INT32_MAX));
    EXPECT_FALSE(pixelconvert::PictureSizeAllowed(30000, 30000));
    EXPECT_TRUE(pixelconvert::PictureSizeAllowed(7680, 4320));
    EXPECT_TRUE(pixelconvert::ConvertFrameToRgb(FrameFormat::Nv12, frame.data(), kAll, INT32_MAX,
                                                INT32_MAX, INT32_MAX)
                    .IsEmpty());
    EXPECT_TRUE(
        pixelconvert::ConvertFrameToRgb(FrameFormat::Yuy2, frame.data(), kAll, 40000, 40000, 0)
            .IsEmpty());
}

// ---- Dispatch -------------------------------------------------------------

TEST(Dispatch, StrideZeroIsDerivedFromWidthAndFormat)
{
    const int width = 7;
    const int height = 4;
    for (const auto& format : kFormats) {
        SCOPED_TRACE(format.name);
        const int derived = static_cast<int>(format.bytesPerPixel) * width;
        EXPECT_EQ(pixelconvert::FrameStride(format.format, width, 0), derived);
        EXPECT_EQ(pixelconvert::FrameStride(format.format, width, -derived - 8), -derived - 8);
        const Bytes bytes = RandomBytes(RequiredLength(format.format, height, derived), 5);
        const auto image = pixelconvert::ConvertFrameToRgb(format.format, bytes.data(),
                                                           bytes.size(), width, height, 0);
        EXPECT_EQ(image.pixels, Reference(format.format, bytes, width, height, derived));
    }
    EXPECT_EQ(pixelconvert::FrameStride(FrameFormat::None, width, 0), width);
    EXPECT_EQ(pixelconvert::FrameStride(FrameFormat::Rgb32, 0x40000000, 0), 0);
}

TEST(Dispatch, Rgb32IgnoresItsFourthByte)
{
    const int width = 9;
    const int height = 5;
    Bytes bytes = RandomBytes(4 * width * height, 3);
    const auto before = pixelconvert::ConvertFrameToRgb(FrameFormat::Rgb32, bytes.data(),
                                                        bytes.size(), width, height, 0);
    for (std::size_t i = 3; i < bytes.size(); i += 4)
        bytes[i] = static_cast<std::uint8_t>(~bytes[i]);
    const auto after = pixelconvert::ConvertFrameToRgb(FrameFormat::Rgb32, bytes.data(),
                                                       bytes.size(), width, height, 0);
    ASSERT_FALSE(before.IsEmpty());
    EXPECT_EQ(after.pixels, before.pixels);
    EXPECT_EQ(before.pixels, Reference(FrameFormat::Rgb32, bytes, width, height, 4 * width));
}

TEST(Dispatch, FormatWithoutConverterGivesNoPicture)
{
    const Bytes bytes(4096, 0x80);
    EXPECT_TRUE(
        pixelconvert::ConvertFrameToRgb(FrameFormat::None, bytes.data(), bytes.size(), 8, 8, 0)
            .IsEmpty());
}

TEST(Dispatch, SizeBelowOneGivesNoPictureForEveryFormat)
{
    const Bytes bytes(4096, 0x80);
    for (const auto& format : kFormats) {
        EXPECT_TRUE(
            pixelconvert::ConvertFrameToRgb(format.format, bytes.data(), bytes.size(), 0, 8, 0)
                .IsEmpty());
        EXPECT_TRUE(
            pixelconvert::ConvertFrameToRgb(format.format, bytes.data(), bytes.size(), 8, -1, 0)
                .IsEmpty());
    }
}

}  // namespace
