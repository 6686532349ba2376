/*
 * Checks the pure layout behind painting the video panel. It covers where a picture goes when its
 * aspect ratio is kept, and when a reduced copy paints the same as the full picture. It also
 * covers where the credit, the resize grip and the grid go, and how a logical area maps to picture
 * pixels. The scale arguments stand for a device context that counts physical pixels: offsets and
 * lengths are multiplied and rounded to whole pixels.
 */
#include "PaintGeometry.h"

#include <gtest/gtest.h>

namespace {

TEST(PaintGeometryTest, LetterboxKeepsTheAspectRatioCentred)
{
    struct Case {
        wxSize picture, area;
        wxRect expected;
    };
    // The picture is scaled by the tighter ratio and centred, with a bar's odd pixel going right
    // or below: 801 - 640 = 161 splits 80 and 81. For 1920x1080 in 400x400, (400 - 225) / 2 = 87.5
    // gives 87. A height that scales under one pixel becomes 0.
    const Case cases[] = {
        {{640, 480}, {800, 450}, {100, 0, 600, 450}},  // bars of 100 left and right
        {{640, 480}, {801, 480}, {80, 0, 640, 480}},   // unscaled; bars of 80 and 81
        {{1920, 1080}, {400, 400}, {0, 87, 400, 225}},
        {{1920, 1080}, {800, 600}, {0, 75, 800, 450}},
        {{640, 480}, {640, 480}, {0, 0, 640, 480}},
        {{4000, 10}, {100, 100}, {0, 50, 100, 0}},  // too thin to show
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LetterboxRect(c.picture, c.area), c.expected)
            << c.picture.x << "x" << c.picture.y << " in " << c.area.x << "x" << c.area.y;
    }
}

TEST(PaintGeometryTest, SmallerPictureServesOnlyWhenThePaintingStaysTheSame)
{
    struct Case {
        wxSize full, reduced, area;
        bool keepAspect;
        bool serves;
    };
    // A reduced picture serves only if it is not enlarged. Kept in aspect, 1920x1080 in 800x600
    // shows at 800x450, so 960x540 is enough but 720x405 is not. Stretched, it must cover the
    // whole area, so 1200x675 fails a height of 676. The painted rectangle must also match to the
    // pixel, and a zero area or a zero reduced size never serves.
    const Case cases[] = {
        {{1920, 1080}, {960, 540}, {800, 600}, true, true},    // shown at 800x450
        {{1920, 1080}, {720, 405}, {800, 600}, true, false},   // would be enlarged
        {{1920, 1080}, {960, 540}, {800, 600}, false, false},  // stretched to 800x600
        {{1920, 1080}, {1200, 675}, {800, 600}, false, true},
        {{1920, 1080}, {1200, 675}, {1200, 676}, false, false},
        {{640, 480}, {400, 300}, {207, 160}, true, false},  // letterbox 206 wide instead of 207
        {{640, 480}, {400, 300}, {208, 160}, true, true},
        {{1920, 1080}, {960, 540}, {0, 600}, true, false},
        {{1920, 1080}, {0, 540}, {800, 600}, true, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ReducedPictureServes(c.full, c.reduced, c.area, c.keepAspect), c.serves)
            << c.full.x << "x" << c.full.y << " as " << c.reduced.x << "x" << c.reduced.y << " in "
            << c.area.x << "x" << c.area.y << (c.keepAspect ? " keeping the aspect" : " stretched");
    }
}

TEST(PaintGeometryTest, CreditAndGripSitInTheBottomRightCorner)
{
    // The credit's right edge sits 25 pixels from the panel's right and its bottom 10 pixels from
    // the bottom.
    EXPECT_EQ(CreditPosition({800, 600}, {120, 13}), wxPoint(775 - 120, 590 - 13));
    const auto grip = GripLines({800, 600});
    // The grip is three diagonals from the bottom edge to the right edge, 15, 11 and 7 pixels
    // long.
    EXPECT_EQ(grip[0], (LineSegment{{785, 600}, {800, 585}}));
    EXPECT_EQ(grip[1], (LineSegment{{789, 600}, {800, 589}}));
    EXPECT_EQ(grip[2], (LineSegment{{793, 600}, {800, 593}}));
    // (800 - 151) / 2 = 324.5 and (600 - 21) / 2 = 289.5: the halves are dropped here.
    EXPECT_EQ(CentredPosition({800, 600}, {151, 21}), wxPoint(324, 289));
}

TEST(PaintGeometryTest, CreditGripAndGridKeepTheirLogicalSizesWhereTheDcCountsPhysicalPixels)
{
    // 200 %: everything twice as far and as long.
    EXPECT_EQ(CreditPosition({1600, 1200}, {240, 26}, 2.0), wxPoint(1550 - 240, 1180 - 26));
    const auto grip = GripLines({1600, 1200}, 2.0);
    EXPECT_EQ(grip[0], (LineSegment{{1570, 1200}, {1600, 1170}}));
    EXPECT_EQ(grip[1], (LineSegment{{1578, 1200}, {1600, 1178}}));
    EXPECT_EQ(grip[2], (LineSegment{{1586, 1200}, {1600, 1186}}));
    // At twice the scale the grid spacing is 100 physical pixels: x at 0, 100 and 200, then y at 0
    // and 100, vertical lines first.
    const std::vector<LineSegment> grid = GridLines({240, 120}, 2.0);
    ASSERT_EQ(grid.size(), 3u + 2u);
    EXPECT_EQ(grid[1], (LineSegment{{100, 0}, {100, 120}}));
    EXPECT_EQ(grid[4], (LineSegment{{0, 100}, {240, 100}}));
    // 150 %: lengths rounded to whole pixels.
    EXPECT_EQ(GripLines({300, 300}, 1.5)[1], (LineSegment{{283, 300}, {300, 283}}));  // 16.5
    // 25 * 1.5 = 37.5 rounds up to 38, giving 300 - 38 = 262; 10 * 1.5 is exactly 15.
    EXPECT_EQ(CreditPosition({300, 300}, {0, 0}, 1.5), wxPoint(262, 285));            // 37.5, 15
}

TEST(PaintGeometryTest, PicturePixelsAreTheAreaTimesTheScale)
{
    struct Case {
        wxSize area;
        double scale;
        wxSize expected;
    };
    // Each side is multiplied and rounded, halves up: 801 * 1.5 = 1201.5 gives 1202.
    const Case cases[] = {
        {{800, 450}, 1.0, {800, 450}},
        {{800, 450}, 2.0, {1600, 900}},
        {{801, 451}, 1.5, {1202, 677}},  // halves rounded up
        {{0, 10}, 2.0, {0, 20}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PicturePixels(c.area, c.scale), c.expected)
            << c.area.x << "x" << c.area.y << " at " << c.scale;
    }
}

TEST(PaintGeometryTest, GridLinesEveryFiftyPixelsFromTheCorner)
{
    const std::vector<LineSegment> expected = {
        {{0, 0}, {0, 60}},  {{50, 0}, {50, 60}},  {{100, 0}, {100, 60}},  // x < 120
        {{0, 0}, {120, 0}}, {{0, 50}, {120, 50}},                         // y < 60
    };
    // Lines lie at each multiple of 50 below the size, so a side of exactly 100 gets lines at 0
    // and 50 only.
    EXPECT_EQ(GridLines({120, 60}), expected);
    EXPECT_EQ(GridLines({100, 50}).size(), 2u + 1u);
    EXPECT_TRUE(GridLines({0, 0}).empty());
}

}  // namespace
