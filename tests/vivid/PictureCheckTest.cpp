// The screenshot checks on made-up screenshots: they pass the expected
// picture and catch each way it can go wrong.
#include "PictureCheck.h"

#include <gtest/gtest.h>

namespace {

using vivid::CheckBars;
using vivid::kBars;

void Fill(wxImage& image, int x0, int y0, int width, int height, vivid::Rgb c)
{
    for (int y = y0; y < y0 + height; ++y) {
        for (int x = x0; x < x0 + width; ++x) image.SetRGB(x, y, c.r, c.g, c.b);
    }
}

// 800x600 with the bars in 800x450 and a grey block where the credit goes.
wxImage Letterboxed(int top = 75, int pictureHeight = 450)
{
    wxImage image(800, 600, true);
    for (int bar = 0; bar < 8; ++bar) Fill(image, bar * 100, top, 100, pictureHeight, kBars[bar]);
    Fill(image, 660, 580, 110, 8, {200, 200, 200});
    return image;
}

TEST(PictureCheck, LetterboxedBarsWithCreditPass)
{
    const vivid::PictureFigures figures = CheckBars(Letterboxed(), 16, 9);
    EXPECT_TRUE(figures.problems.empty()) << figures.Describe();
    EXPECT_EQ(figures.topBlackRows, 75);
    EXPECT_EQ(figures.bottomBlackRows, 75);
    EXPECT_EQ(figures.bars[1].b, 0);
    EXPECT_EQ(figures.bars[1].r, 191);
}

TEST(PictureCheck, StretchedPictureFails)
{
    EXPECT_FALSE(CheckBars(Letterboxed(0, 600), 16, 9).problems.empty());
}

TEST(PictureCheck, PictureOffCentreFails)
{
    EXPECT_FALSE(CheckBars(Letterboxed(70), 16, 9).problems.empty());
}

TEST(PictureCheck, WrongColourFails)
{
    wxImage image = Letterboxed();
    Fill(image, 500, 75, 100, 450, {0, 0, 191});  // red and blue swapped
    const vivid::PictureFigures figures = CheckBars(image, 16, 9);
    ASSERT_EQ(figures.problems.size(), 1u) << figures.Describe();
    EXPECT_NE(figures.problems[0].find("bar 6"), std::string::npos);
}

TEST(PictureCheck, MissingCreditFails)
{
    wxImage image = Letterboxed();
    Fill(image, 600, 560, 200, 40, {0, 0, 0});
    EXPECT_FALSE(CheckBars(image, 16, 9).problems.empty());
}

TEST(PictureCheck, AtTwiceTheScaleAPictureEnlargedFromHalfThePixelsFails)
{
    // The window at 200 %: 1600 x 1200 pixels, the credit twice as large.
    wxImage sharp = Letterboxed().Scale(1600, 1200, wxIMAGE_QUALITY_NEAREST);
    const vivid::PictureFigures enlarged = CheckBars(sharp, 16, 9, 2);
    EXPECT_TRUE(enlarged.enlarged) << enlarged.Describe();
    EXPECT_EQ(enlarged.problems.size(), 1u) << enlarged.Describe();
    // Made at the screen's pixels, an edge between bars has a pixel of its own.
    Fill(sharp, 399, 150, 1, 900, {96, 191, 96});
    const vivid::PictureFigures made = CheckBars(sharp, 16, 9, 2);
    EXPECT_FALSE(made.enlarged);
    EXPECT_TRUE(made.problems.empty()) << made.Describe();
    EXPECT_EQ(made.bottomBlackRows, 150);
}

TEST(PictureCheck, BlackWindowFails)
{
    EXPECT_FALSE(CheckBars(wxImage(800, 600, true), 16, 9).problems.empty());
}

TEST(PictureCheck, ChangedPixelsCountsOnlyThePicture)
{
    const wxImage first = Letterboxed();
    wxImage second = first;
    EXPECT_EQ(vivid::ChangedPixels(first, second, 16, 9), 0);
    Fill(second, 10, 80, 5, 4, {255, 255, 255});    // in the picture
    Fill(second, 10, 10, 50, 10, {255, 255, 255});  // in the black bar above it
    EXPECT_EQ(vivid::ChangedPixels(first, second, 16, 9), 20);
}

}  // namespace
