/*
 * Measures a screenshot of a window that should show eight colour bars letterboxed at a given
 * aspect ratio, and counts pixel changes between two screenshots. CheckBars first works out the
 * picture's rectangle with Expected. It then counts black rows at the top and bottom, takes the
 * median colour of a block in each bar, looks for pixel doubling when the scale is above 1, and
 * counts grey credit pixels in the bottom right corner. Every failed test adds a line to
 * figures.problems. ChangedPixels uses the same rectangle, so the black bars never count. All
 * reads go through At, which does no bounds checking.
 */
#include "PictureCheck.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace vivid {
namespace {

constexpr int kBlack = 12;         // the highest channel value counted as black
constexpr int kBarTolerance = 12;  // per channel, after conversion and scaling
constexpr int kMinCreditPixels = 20;
constexpr int kChangeThreshold = 8;  // the bars themselves are steady to the last bit
// The credit line and the grip sit in the bottom right corner.
constexpr int kCornerWidth = 200;
constexpr int kCornerHeight = 40;
constexpr int kGripSize = 20;

struct Rect {
    int x, y, width, height;
};

// Where a picture of this aspect ratio lands in the window, worked out here
// rather than taken from the program.
Rect Expected(int width, int height, int aspectWidth, int aspectHeight)
{
    // Compared as longs so the cross products cannot overflow int. Example: an 800x600 window at
    // 16:9 gives 7200 <= 9600, so the picture takes the full width at 800*9/16 = 450 rows,
    // starting at y = 75.
    if (static_cast<long>(width) * aspectHeight <= static_cast<long>(height) * aspectWidth) {
        const int shown = static_cast<int>(static_cast<long>(width) * aspectHeight / aspectWidth);
        return {0, (height - shown) / 2, width, shown};
    }
    const int shown = static_cast<int>(static_cast<long>(height) * aspectWidth / aspectHeight);
    return {(width - shown) / 2, 0, shown, height};
}

Rgb At(const wxImage& image, int x, int y)
{
    // The data is packed row-major at three bytes per pixel, so callers must keep x and y inside
    // the image.
    const unsigned char* p = image.GetData() + (static_cast<long>(y) * image.GetWidth() + x) * 3;
    return {p[0], p[1], p[2]};
}

bool IsBlack(Rgb c)
{
    return std::max({c.r, c.g, c.b}) <= kBlack;
}

bool InCorner(const wxImage& image, int x, int y, int scale)
{
    // The corner grows with scale: at 2 it is 400x80 pixels, so the credit line never breaks a
    // black row.
    return x >= image.GetWidth() - kCornerWidth * scale &&
           y >= image.GetHeight() - kCornerHeight * scale;
}

bool RowIsBlack(const wxImage& image, int y, int scale)
{
    for (int x = 0; x < image.GetWidth(); ++x) {
        if (!InCorner(image, x, y, scale) && !IsBlack(At(image, x, y))) return false;
    }
    return true;
}

bool Same(Rgb a, Rgb b)
{
    return a.r == b.r && a.g == b.g && a.b == b.b;
}

// Whether every pair of pixels (from the window's left edge) along the
// picture's rows is one colour twice: a picture of half the pixels enlarged.
// All rows: edges between bars may fall on even pixels either way, vivid's
// text does not.
bool InEqualPairs(const wxImage& shot, const Rect& picture)
{
    for (int y = picture.y; y < picture.y + picture.height; ++y) {
        // picture.x % 2 rounds an odd start up to an even one, so pairs line up with the window's
        // left edge. Example: x = 75 starts at 76. The x + 1 bound keeps the pair's second pixel
        // inside the picture.
        for (int x = picture.x + picture.x % 2; x + 1 < picture.x + picture.width; x += 2) {
            if (!Same(At(shot, x, y), At(shot, x + 1, y))) return false;
        }
    }
    return true;
}

int Median(std::vector<int>& values)
{
    // nth_element reorders the vector in place. For an even count it takes the upper middle value,
    // index 2 of 4.
    std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
    return values[values.size() / 2];
}

std::string Text(Rgb c)
{
    char text[32];
    std::snprintf(text, sizeof text, "(%d,%d,%d)", c.r, c.g, c.b);
    return text;
}

}  // namespace

std::string PictureFigures::Describe() const
{
    std::string text = "black rows top " + std::to_string(topBlackRows) + " bottom " +
                       std::to_string(bottomBlackRows) + "; bars";
    for (const Rgb& bar : bars) text += " " + Text(bar);
    text += "; credit pixels " + std::to_string(creditPixels);
    if (enlarged) text += "; enlarged";
    return text;
}

PictureFigures CheckBars(const wxImage& shot, int aspectWidth, int aspectHeight, int scale)
{
    PictureFigures figures;
    const int width = shot.GetWidth();
    const int height = shot.GetHeight();
    // This size check means the corner loops below and the two-corner-height minimum stay inside
    // the image.
    if (!shot.IsOk() || width < kCornerWidth * scale || height < 2 * kCornerHeight * scale) {
        figures.problems.push_back("no usable screenshot");
        return figures;
    }
    const Rect picture = Expected(width, height, aspectWidth, aspectHeight);

    // On an all-black window, each count reaches height, and both row checks fail.
    while (figures.topBlackRows < height && RowIsBlack(shot, figures.topBlackRows, scale))
        ++figures.topBlackRows;
    while (figures.bottomBlackRows < height &&
           RowIsBlack(shot, height - 1 - figures.bottomBlackRows, scale)) {
        ++figures.bottomBlackRows;
    }
    const int bottomRows = height - picture.y - picture.height;
    // One row of slack allows for rounding in Expected. In the 800x600 example both expected
    // counts are 75.
    if (std::abs(figures.topBlackRows - picture.y) > 1) {
        figures.problems.push_back("expected " + std::to_string(picture.y) +
                                   " black rows at the top");
    }
    if (std::abs(figures.bottomBlackRows - bottomRows) > 1) {
        figures.problems.push_back("expected " + std::to_string(bottomRows) +
                                   " black rows at the bottom");
    }

    // The lower half of each bar: vivid writes its text at the top.
    for (int bar = 0; bar < 8; ++bar) {
        std::vector<int> r, g, b;
        // Bar i spans eighths of the picture width, and only its middle 60% is sampled. Example: a
        // width of 800 samples columns 20 to 79 for bar 0. Vertically the block runs from 55% to
        // 95% of the height.
        const int left = picture.x + picture.width * (10 * bar + 2) / 80;
        const int right = picture.x + picture.width * (10 * bar + 8) / 80;
        for (int y = picture.y + picture.height * 55 / 100;
             y < picture.y + picture.height * 95 / 100; ++y) {
            for (int x = left; x < right; ++x) {
                const Rgb c = At(shot, x, y);
                r.push_back(c.r);
                g.push_back(c.g);
                b.push_back(c.b);
            }
        }
        // The block is empty when the picture is too thin to yield a single column or row.
        if (r.empty()) {
            figures.problems.push_back("picture too small");
            return figures;
        }
        figures.bars[bar] = {Median(r), Median(g), Median(b)};
        const Rgb want = kBars[bar];
        const Rgb got = figures.bars[bar];
        if (std::abs(got.r - want.r) > kBarTolerance || std::abs(got.g - want.g) > kBarTolerance ||
            std::abs(got.b - want.b) > kBarTolerance) {
            figures.problems.push_back("bar " + std::to_string(bar + 1) + " is " + Text(got) +
                                       ", expected " + Text(want));
        }
    }

    // At scale 1 every picture is made at the screen's pixels, so the pair test is skipped.
    if (scale > 1 && InEqualPairs(shot, picture)) {
        figures.enlarged = true;
        figures.problems.push_back("the picture is enlarged from half the screen's pixels");
    }

    // The credit line: light grey text on the black bar, the grip left out.
    for (int y = height - kCornerHeight * scale; y < height; ++y) {
        for (int x = width - kCornerWidth * scale; x < width; ++x) {
            // The grip's square in the very corner is skipped so it is not counted as text.
            if (x >= width - kGripSize * scale && y >= height - kGripSize * scale) continue;
            const Rgb c = At(shot, x, y);
            // A pixel counts as grey when its channels are within 16 of each other and red lies
            // between 60 and 230. Black background and pure white both fall outside this range.
            if (std::abs(c.r - c.g) <= 16 && std::abs(c.g - c.b) <= 16 && c.r >= 60 && c.r <= 230) {
                ++figures.creditPixels;
            }
        }
    }
    if (figures.creditPixels < kMinCreditPixels) figures.problems.push_back("no credit line");
    return figures;
}

int ChangedPixels(const wxImage& first, const wxImage& second, int aspectWidth, int aspectHeight)
{
    // An unusable or mismatched pair returns 0, the same result as no change.
    if (!first.IsOk() || !second.IsOk() || first.GetSize() != second.GetSize()) return 0;
    const Rect picture = Expected(first.GetWidth(), first.GetHeight(), aspectWidth, aspectHeight);
    int changed = 0;
    for (int y = picture.y; y < picture.y + picture.height; ++y) {
        for (int x = picture.x; x < picture.x + picture.width; ++x) {
            const Rgb a = At(first, x, y);
            const Rgb b = At(second, x, y);
            // A pixel changes only when some channel moves by more than 8.
            if (std::max({std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)}) >
                kChangeThreshold) {
                ++changed;
            }
        }
    }
    return changed;
}

}  // namespace vivid
