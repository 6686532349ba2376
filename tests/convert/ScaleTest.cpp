// PictureScaler's vectorised passes against its plain ones, byte for byte,
// and its guards and invariants.
#include "PixelConvert/PictureScale.h"
#include "PhotoFrame.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

using pixelconvert::PictureScaler;
using pixelconvert::ScaleKernels;
using Bytes = std::vector<std::uint8_t>;

// One parameter of the ScaleCases suite: source and destination sizes in pixels, with 3 bytes per
// pixel throughout the tests.
struct ScaleCase {
    int srcWidth, srcHeight, dstWidth, dstHeight;
};

// The sizes cover shrinking both sides, growing both sides, one side growing while the other
// shrinks (640x480 to 800x450), one-pixel sides in both directions, one side kept (300x200 to
// 300x120), and a size kept on both sides (31x9).
const ScaleCase kCases[] = {
    {1920, 1080, 800, 450}, {1280, 720, 800, 450}, {640, 480, 800, 600}, {640, 480, 800, 450},
    {641, 479, 333, 221},   {37, 23, 101, 77},     {37, 23, 5, 3},       {7, 5, 3, 2},
    {1, 1, 9, 7},           {9, 7, 1, 1},          {2, 3, 3, 2},         {100, 60, 99, 59},
    {3, 1, 17, 1},          {1, 3, 1, 17},         {300, 200, 300, 120}, {300, 200, 120, 200},
    {500, 40, 9, 3},        {33, 17, 34, 18},      {31, 9, 31, 9},
};

// How a picture sits in its buffer: bytes of padding after each row, and whether rows are stored
// bottom-up. A bottom-up picture is passed as a pointer to its last buffer row together with a
// negative stride.
struct Layout {
    int srcPadding;
    bool srcBottomUp;
    int dstPadding;
    bool dstBottomUp;
};

// The layouts: tight on both sides, padded on both sides, a padded bottom-up source, and a padded
// bottom-up destination.
const Layout kLayouts[] = {
    {0, false, 0, false}, {1, false, 5, false}, {3, true, 0, false}, {0, false, 2, true}};

// Scales into a picture with guard bytes around it; returns all of it.
Bytes Scale(const Bytes& source, const ScaleCase& c, const Layout& layout, ScaleKernels kernels)
{
    // The source is repacked from tight top-down rows into the layout; for example, width 7 with
    // padding 3 gives 24 bytes per buffer row, and the padding bytes stay zero.
    const std::ptrdiff_t srcTight = 3 * c.srcWidth + layout.srcPadding;
    Bytes src(static_cast<std::size_t>(srcTight) * c.srcHeight);
    for (int y = 0; y < c.srcHeight; ++y) {
        // In a bottom-up buffer, picture row y goes to buffer row height - 1 - y, so picture row 0
        // ends up last in memory.
        const int row = layout.srcBottomUp ? c.srcHeight - 1 - y : y;
        std::copy_n(&source[3 * static_cast<std::size_t>(y) * c.srcWidth], 3 * c.srcWidth,
                    &src[row * srcTight]);
    }
    const std::ptrdiff_t dstTight = 3 * c.dstWidth + layout.dstPadding;
    constexpr std::size_t kGuard = 64;
    // The destination has 64 bytes of 0x5A on each side, and its row padding holds 0x5A too, so
    // comparing whole buffers shows any write outside the picture's rows wherever two kernel sets
    // differ.
    Bytes dst(kGuard + static_cast<std::size_t>(dstTight) * c.dstHeight + kGuard, 0x5A);
    const std::ptrdiff_t srcStride = layout.srcBottomUp ? -srcTight : srcTight;
    const std::ptrdiff_t dstStride = layout.dstBottomUp ? -dstTight : dstTight;
    // For a bottom-up buffer the first row handed over is the last one in memory; with height 3
    // and 24 bytes per row, rows are read at 48, then 24, then 0.
    const std::uint8_t* srcFirst =
        src.data() + (layout.srcBottomUp ? (c.srcHeight - 1) * srcTight : 0);
    std::uint8_t* dstFirst =
        dst.data() + kGuard + (layout.dstBottomUp ? (c.dstHeight - 1) * dstTight : 0);
    PictureScaler scaler;
    // EXPECT rather than ASSERT, because gtest's ASSERT macros can only be used in functions that
    // return void.
    EXPECT_TRUE(scaler.Scale(srcFirst, c.srcWidth, c.srcHeight, srcStride, dstFirst, c.dstWidth,
                             c.dstHeight, dstStride, kernels));
    return dst;
}

class ScaleCases : public testing::TestWithParam<ScaleCase> {};

// The kernel sets checked against Plain; the test skips any set that this machine cannot run.
const std::pair<ScaleKernels, const char*> kFastSets[] = {{ScaleKernels::Fast, "fast"},
                                                          {ScaleKernels::Vectorised, "vectorised"},
                                                          {ScaleKernels::Sse2, "sse2"},
                                                          {ScaleKernels::Avx2, "avx2"}};

TEST_P(ScaleCases, EveryKernelSetGivesThePlainBytes)
{
    const ScaleCase& c = GetParam();
    // A PhotoFrame picture and random bytes from a fixed seed, so failures repeat; the noise puts
    // extreme values next to each other.
    const Bytes photo = PhotoFrame(c.srcWidth, c.srcHeight);
    std::mt19937 random(3);
    Bytes noise(photo.size());
    for (auto& byte : noise) byte = static_cast<std::uint8_t>(random());
    for (const auto& [kernels, name] : kFastSets) {
        if (!pixelconvert::ScaleKernelsAvailable(kernels)) continue;
        SCOPED_TRACE(name);
        for (const Bytes* source : std::vector<const Bytes*>{&photo, &noise}) {
            for (const Layout& layout : kLayouts) {
                // The trace names the layout, for example "3 up 0 down".
                SCOPED_TRACE(
                    std::to_string(layout.srcPadding) + (layout.srcBottomUp ? " up " : " down ") +
                    std::to_string(layout.dstPadding) + (layout.dstBottomUp ? " up" : " down"));
                const Bytes plain = Scale(*source, c, layout, ScaleKernels::Plain);
                const Bytes fast = Scale(*source, c, layout, kernels);
                // Whole buffers are compared, so a fast set must match Plain even in the bytes it
                // should never touch.
                ASSERT_EQ(fast, plain) << "guard bytes and row padding included";
            }
        }
    }
}

TEST_P(ScaleCases, RowsHandedOutAreTheRowsOfTheScaledPicture)
{
    const ScaleCase& c = GetParam();
    const Bytes photo = PhotoFrame(c.srcWidth, c.srcHeight);
    const std::size_t row = 3 * static_cast<std::size_t>(c.dstWidth);
    Bytes expected(row * c.dstHeight);
    PictureScaler scaler;
    // Called without a kernel set; the output here is the reference for what ScaleRows must hand
    // out.
    ASSERT_TRUE(scaler.Scale(photo.data(), c.srcWidth, c.srcHeight, 3 * c.srcWidth, expected.data(),
                             c.dstWidth, c.dstHeight, static_cast<std::ptrdiff_t>(row)));
    Bytes rows;
    std::vector<std::int32_t> order;
    // The same scaler: its kept filters serve both calls.
    ASSERT_TRUE(scaler.ScaleRows(photo.data(), c.srcWidth, c.srcHeight, 3 * c.srcWidth, c.dstWidth,
                                 c.dstHeight, [&](std::int32_t y, const std::uint8_t* pixels) {
                                     // Recording y checks that every destination row is handed out
                                     // exactly once, in order from 0 to dstHeight - 1.
                                     order.push_back(y);
                                     // Each row is copied during the callback, one tight row of 3
                                     // * dstWidth bytes, so the test relies on nothing about the
                                     // pointer afterwards.
                                     rows.insert(rows.end(), pixels, pixels + row);
                                 }));
    // The handed-out rows, joined together, must equal Scale's tight output byte for byte.
    EXPECT_EQ(rows, expected);
    ASSERT_EQ(order.size(), static_cast<std::size_t>(c.dstHeight));
    for (std::int32_t y = 0; y < c.dstHeight; ++y) EXPECT_EQ(order[y], y);
}

TEST(PictureScaler, TheBaselineSetsAreAlwaysThere)
{
    // Plain and Vectorised are expected on every machine, FastestScaleKernels must name a set that
    // is available, and it must never be Fast.
    EXPECT_TRUE(pixelconvert::ScaleKernelsAvailable(ScaleKernels::Plain));
    EXPECT_TRUE(pixelconvert::ScaleKernelsAvailable(ScaleKernels::Vectorised));
    EXPECT_TRUE(pixelconvert::ScaleKernelsAvailable(pixelconvert::FastestScaleKernels()));
    EXPECT_NE(pixelconvert::FastestScaleKernels(), ScaleKernels::Fast);
#if defined(__x86_64__)
    // SSE2 is part of the base x86-64 instruction set, so it can be required there.
    EXPECT_TRUE(pixelconvert::ScaleKernelsAvailable(ScaleKernels::Sse2));
#endif
}

TEST_P(ScaleCases, AFlatPictureStaysFlat)
{
    const ScaleCase& c = GetParam();
    // The levels include 0 and 255 and their neighbours 1 and 254, where filter weights that do
    // not sum exactly, or that overflow, would show as values one off.
    for (const std::uint8_t level : {0, 1, 128, 254, 255}) {
        const Bytes flat(3 * static_cast<std::size_t>(c.srcWidth) * c.srcHeight, level);
        const Bytes out = Scale(flat, c, kLayouts[0], ScaleKernels::Fast);
        // kLayouts[0] has no padding, so once the 64 guard bytes are cut from each end only
        // picture bytes remain.
        const Bytes picture(out.begin() + 64, out.end() - 64);
        EXPECT_EQ(picture, Bytes(picture.size(), level)) << int(level);
    }
}

// This gives test names such as 1920x1080_to_800x450, which use only characters allowed in gtest
// names.
INSTANTIATE_TEST_SUITE_P(Sizes, ScaleCases, testing::ValuesIn(kCases), [](const auto& info) {
    const ScaleCase& c = info.param;
    return std::to_string(c.srcWidth) + "x" + std::to_string(c.srcHeight) + "_to_" +
           std::to_string(c.dstWidth) + "x" + std::to_string(c.dstHeight);
});

// The second output pixel's red is (100 + 103 + 200 + 201) / 4 = 604 / 4 = 151, which divides
// exactly; its other channels are all zero.
TEST(PictureScaler, BoxAveragesWhenBothSidesShrink)
{
    // 4 x 2 to 2 x 1: each output is the plain average of a 2 x 2 box,
    // truncated like the toolkit's (10 + 11 + 20 + 22) / 4 = 15.75 -> 15.
    const Bytes src = {10, 10, 10, 11, 11, 11, 100, 0, 0, 103, 0, 0,
                       20, 20, 20, 22, 22, 22, 200, 0, 0, 201, 0, 0};
    Bytes dst(6, 0);
    PictureScaler scaler;
    // Both strides are tight: 12 = 3 * 4 and 6 = 3 * 2.
    ASSERT_TRUE(scaler.Scale(src.data(), 4, 2, 12, dst.data(), 2, 1, 6));
    EXPECT_EQ(dst, (Bytes{15, 15, 15, 151, 0, 0}));
    // Box averaging is expected only when both sides shrink; keeping the width (4 to 4) or growing
    // it (4 to 5) gives false.
    EXPECT_TRUE(pixelconvert::ScaleAveragesBoxes(4, 2, 2, 1));
    EXPECT_FALSE(pixelconvert::ScaleAveragesBoxes(4, 2, 4, 1)) << "one side kept: the B-spline";
    EXPECT_FALSE(pixelconvert::ScaleAveragesBoxes(4, 2, 5, 1));
}

// Along a side that keeps its size nothing is filtered: a one-pixel line
// across that side stays sharp (the B-spline at scale 1 would spread it over
// its neighbours), while the other side is resampled.
TEST(PictureScaler, SideThatKeepsItsSizeIsCopiedAlong)
{
    // One case: the sizes, and whether the white line is a column rather than a row.
    struct Case {
        const char* what;
        ScaleCase size;
        bool column;  // a white column, else a white row
    };
    const Case cases[] = {
        {"width kept, height shrinks", {960, 540, 960, 500}, true},
        {"width kept, height grows", {320, 180, 320, 260}, true},
        {"height kept, width shrinks", {960, 540, 700, 540}, false},
        {"height kept, width grows", {180, 320, 260, 320}, false},
    };
    for (const Case& c : cases) {
        const ScaleCase& size = c.size;
        Bytes source(3 * static_cast<std::size_t>(size.srcWidth) * size.srcHeight, 0);
        // The line sits just past the middle, for example 960 / 2 + 1 = 481. Because the kept side
        // is copied along, the line keeps the same index in the output.
        const int line = c.column ? size.srcWidth / 2 + 1 : size.srcHeight / 2 + 1;
        for (int y = 0; y < size.srcHeight; ++y) {
            for (int x = 0; x < size.srcWidth; ++x) {
                if ((c.column ? x : y) == line)
                    std::fill_n(&source[3 * (static_cast<std::size_t>(y) * size.srcWidth + x)], 3,
                                255);
            }
        }
        for (const auto& [kernels, name] :
             {std::pair{ScaleKernels::Plain, "plain"}, std::pair{ScaleKernels::Fast, "fast"}}) {
            SCOPED_TRACE(testing::Message() << c.what << ", " << name);
            // Filled with 0x5A, so any pixel left unwritten counts as wrong.
            Bytes dst(3 * static_cast<std::size_t>(size.dstWidth) * size.dstHeight, 0x5A);
            PictureScaler scaler;
            ASSERT_TRUE(scaler.Scale(source.data(), size.srcWidth, size.srcHeight,
                                     3 * size.srcWidth, dst.data(), size.dstWidth, size.dstHeight,
                                     3 * size.dstWidth, kernels));
            int wrong = 0;
            for (int y = 0; y < size.dstHeight; ++y) {
                for (int x = 0; x < size.dstWidth; ++x) {
                    // Across the resampled side the line is constant, so resampling leaves it at
                    // 255; only the kept side decides where it lies.
                    const std::uint8_t expected = (c.column ? x : y) == line ? 255 : 0;
                    for (int channel = 0; channel < 3; ++channel) {
                        wrong +=
                            dst[3 * (static_cast<std::size_t>(y) * size.dstWidth + x) + channel] !=
                            expected;
                    }
                }
            }
            // Counting the wrong bytes gives one failure message instead of one for every pixel.
            EXPECT_EQ(wrong, 0);
        }
    }
}

TEST(PictureScaler, RefusesBadArgumentsWithoutWriting)
{
    // An 8x8 source with tight rows of 24 bytes, and a 4x4 destination with rows of 12 bytes.
    const Bytes src(3 * 8 * 8, 9);
    Bytes dst(3 * 4 * 4, 0x5A);
    PictureScaler scaler;
    struct Bad {
        const std::uint8_t* src;
        int sw, sh;
        std::ptrdiff_t ss;
        std::uint8_t* dst;
        int dw, dh;
        std::ptrdiff_t ds;
    };
    // In order: null source, null destination, zero source width, zero source height, zero
    // destination width, negative destination height, source stride 23 below the row's 24 bytes,
    // stride -23 whose size is below 24, and destination stride 11 below 12.
    const Bad cases[] = {
        {nullptr, 8, 8, 24, dst.data(), 4, 4, 12},    {src.data(), 8, 8, 24, nullptr, 4, 4, 12},
        {src.data(), 0, 8, 24, dst.data(), 4, 4, 12}, {src.data(), 8, 0, 24, dst.data(), 4, 4, 12},
        {src.data(), 8, 8, 24, dst.data(), 0, 4, 12}, {src.data(), 8, 8, 24, dst.data(), 4, -1, 12},
        {src.data(), 8, 8, 23, dst.data(), 4, 4, 12}, {src.data(), 8, 8, -23, dst.data(), 4, 4, 12},
        {src.data(), 8, 8, 24, dst.data(), 4, 4, 11},
    };
    for (const Bad& bad : cases) {
        EXPECT_FALSE(
            scaler.Scale(bad.src, bad.sw, bad.sh, bad.ss, bad.dst, bad.dw, bad.dh, bad.ds));
        // The check runs after every case, so the first case that writes anything is the one
        // reported.
        EXPECT_EQ(dst, Bytes(dst.size(), 0x5A));
    }
}

}  // namespace
