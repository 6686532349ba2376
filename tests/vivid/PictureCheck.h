// Reads a screenshot of the program's window showing vivid's colour bars:
// the letterbox rows, the colour of each bar, the credit line.
#pragma once

#include <array>
#include <string>
#include <vector>

#include <wx/image.h>

namespace vivid {

struct Rgb {
    int r = 0, g = 0, b = 0;
};

// vivid's 75% colour bars, left to right.
constexpr std::array<Rgb, 8> kBars = {{{191, 191, 191},
                                       {191, 191, 0},
                                       {0, 191, 191},
                                       {0, 191, 0},
                                       {191, 0, 191},
                                       {191, 0, 0},
                                       {0, 0, 191},
                                       {0, 0, 0}}};

struct PictureFigures {
    int topBlackRows = 0;               // leading black rows
    int bottomBlackRows = 0;            // trailing black rows, the credit line's corner left out
    std::array<Rgb, 8> bars{};          // median of a block in the lower half of each bar
    int creditPixels = 0;               // grey text pixels in the bottom right corner
    bool enlarged = false;              // every row's pixels come in equal pairs
    std::vector<std::string> problems;  // empty when the screenshot is as expected

    std::string Describe() const;
};

// The screenshot of a window of any size showing a picture of the given
// aspect ratio letterboxed (keep aspect on), on a screen at scale (2: 200 %,
// where the credit line and the grip are twice as large and the picture must
// be made at the screen's pixels, not enlarged from half as many).
PictureFigures CheckBars(const wxImage& shot, int aspectWidth, int aspectHeight, int scale = 1);

// Pixels inside the letterboxed picture that differ clearly between two
// screenshots of the same window.
int ChangedPixels(const wxImage& first, const wxImage& second, int aspectWidth, int aspectHeight);

}  // namespace vivid
