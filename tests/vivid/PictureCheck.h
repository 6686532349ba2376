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
    std::vector<std::string> problems;  // empty when the screenshot is as expected

    std::string Describe() const;
};

// The screenshot of a window of any size showing a picture of the given
// aspect ratio letterboxed (keep aspect on).
PictureFigures CheckBars(const wxImage& shot, int aspectWidth, int aspectHeight);

// Pixels inside the letterboxed picture that differ clearly between two
// screenshots of the same window.
int ChangedPixels(const wxImage& first, const wxImage& second, int aspectWidth, int aspectHeight);

}  // namespace vivid
