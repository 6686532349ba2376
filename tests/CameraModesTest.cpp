/*
 * Tests the mode arithmetic: rounding a frame rate, which subtypes are preferred, how one native
 * mode scores against a requested size and rate, and choosing the highest-scoring mode, with ties
 * going to the earlier one.
 */
#include "CameraModes.h"

#include <gtest/gtest.h>

#include <climits>

using namespace capture;

namespace {

TEST(CameraModesTest, RoundedFrameRateRoundsHalfUpAndNeedsAPositiveDenominator)
{
    struct Case {
        std::int32_t numerator, denominator, expected;
    };
    // Halves round up: 15/2 = 7.5 gives 8, and 25/2 = 12.5 gives 13. A zero or negative
    // denominator gives 0, INT_MIN numerator included.
    const Case cases[] = {{30, 1, 30}, {30000, 1001, 30}, {15, 2, 8},  {25, 2, 13},
                          {0, 1, 0},   {30, 0, 0},        {30, -1, 0}, {INT_MIN, 0, 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(RoundedFrameRate(c.numerator, c.denominator), c.expected)
            << c.numerator << "/" << c.denominator;
    }
}

TEST(CameraModesTest, PreferredSubtypesAreTheCheapUncompressedOnes)
{
    for (const Guid& s : {kSubtypeNv12, kSubtypeYuy2, kSubtypeUyvy, kSubtypeRgb32, kSubtypeRgb24}) {
        EXPECT_TRUE(IsPreferredSubtype(s)) << s.data1;
    }
    for (const Guid& s : {kSubtypeArgb32, kSubtypeMjpg, kSubtypeH264, kSubtypeYv12, kGuidNull}) {
        EXPECT_FALSE(IsPreferredSubtype(s)) << s.data1;
    }
}

NativeMode Mode(std::uint32_t index, std::int32_t width, std::int32_t height, std::int32_t num,
                std::int32_t den, const Guid& subtype)
{
    return NativeMode{index, width, height, num, den, subtype};
}

TEST(CameraModesTest, ScoresSizeRateAndSubtype)
{
    struct Case {
        const char* what;
        NativeMode mode;
        std::int32_t width, height, fps;
        std::int32_t expected;
    };
    // With no size request, the score is area/1000 plus the rate. A size match gives 10000 and an
    // exact rate 1000, while being off in size subtracts the summed differences (640+360 = 1000)
    // and a rate 15 off gives 850. Preferred subtypes add 500, and a non-positive size scores -1.
    // 65536 squared overflows 32 bits, so the area needs 64 bits: 4294967296/1000 = 4294967.
    const Case cases[] = {
        {"no request: area/1000 + rate + bonus", Mode(0, 1280, 720, 30, 1, kSubtypeYuy2), 0, 0, 0,
         921 + 30 + 500},
        {"no request, no bonus", Mode(0, 640, 480, 15, 1, kSubtypeMjpg), 0, 0, 0, 307 + 15},
        {"exact size and rate", Mode(0, 1280, 720, 30, 1, kSubtypeNv12), 1280, 720, 30,
         10000 + 1000 + 500},
        {"size off by 640+360, rate off by 15", Mode(0, 1920, 1080, 15, 1, kSubtypeMjpg), 1280, 720,
         30, -1000 + 850},
        {"rate without a frame rate of its own", Mode(0, 1280, 720, 0, 1, kSubtypeNv12), 1280, 720,
         30, 10000 + 0 + 500},
        {"width without height is no size request", Mode(0, 640, 480, 30, 1, kSubtypeMjpg), 640, 0,
         0, 307 + 30},
        {"area in 64 bits", Mode(0, 65536, 65536, 30, 1, kSubtypeMjpg), 0, 0, 0, 4294967 + 30},
        {"no positive size", Mode(0, -5, 480, 30, 1, kSubtypeYuy2), 0, 0, 0, -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ScoreMode(c.mode, c.width, c.height, c.fps), c.expected) << c.what;
    }
}

TEST(CameraModesTest, ChoosesTheBestModeWithTiesToTheEarlierOne)
{
    // Indices 1, 2 and 5 tie in size and rate at 1280x720 and 30; 2 and 5 both get the subtype
    // bonus, so the earlier one, 2, wins.
    const std::vector<NativeMode> modes = {
        Mode(0, 640, 480, 30, 1, kSubtypeMjpg),   Mode(1, 1280, 720, 30, 1, kSubtypeMjpg),
        Mode(2, 1280, 720, 30, 1, kSubtypeYuy2),  Mode(3, 1280, 720, 60, 1, kSubtypeYuy2),
        Mode(4, 1920, 1080, 30, 1, kSubtypeMjpg), Mode(5, 1280, 720, 30, 1, kSubtypeNv12),
        Mode(6, 320, 240, 30, 1, kSubtypeYuy2),
    };
    struct Case {
        const char* what;
        std::int32_t width, height, fps;
        std::size_t expected;
    };
    // 700x500 is nearest to 640x480 (60+20 off), well ahead of 1280x720 (580+220 off).
    const Case cases[] = {
        {"no request: the largest area wins", 0, 0, 0, 4},
        {"1280x720 at 30: preferred subtype, earliest of the ties", 1280, 720, 30, 2},
        {"1280x720 at 60", 1280, 720, 60, 3},
        {"1280x720, any rate: the fastest", 1280, 720, 0, 3},
        {"a size between: the nearest", 700, 500, 30, 0},
        {"larger than all: the nearest", 4000, 3000, 30, 4},
        {"smaller than all: the nearest", 100, 100, 30, 6},
        {"width without height: the largest area", 1280, 0, 30, 4},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ChooseMode(modes, c.width, c.height, c.fps), c.expected) << c.what;
    }
}

TEST(CameraModesTest, WithEveryScoreAtTheFloorTheFirstModeIsChosen)
{
    const std::vector<NativeMode> modes = {Mode(0, 1, 1, 0, 1, kSubtypeMjpg),
                                           Mode(1, 1, 1, 0, 1, kSubtypeMjpg)};
    // 1 x 1 against 2000000 x 1: score far below the starting best.
    EXPECT_EQ(ChooseMode(modes, 2000000, 1, 0), 0u);
    // An empty list also yields index 0, so the index is only usable when the list is not empty.
    EXPECT_EQ(ChooseMode({}, 0, 0, 0), 0u);
}

}  // namespace
