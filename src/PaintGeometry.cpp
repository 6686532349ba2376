/*
 * Pure integer geometry for painting: the centred letterbox rectangle (which ReducedPictureServes
 * reuses to check that a smaller picture paints the same), text corners for the credit and centred
 * messages, the grip's diagonals and the grid lines.
 */
#include "PaintGeometry.h"

#include <algorithm>

namespace {

constexpr int kGridSpacing = 50;
constexpr int kCreditRightMargin = 25;
constexpr int kCreditBottomMargin = 10;

}  // namespace

wxRect LetterboxRect(wxSize picture, wxSize area)
{
    // Example: a 640 x 480 picture in a 1000 x 600 area gives scale min(1.5625, 1.25) = 1.25, so
    // 800 x 600 at (100, 0).
    const double scale =
        std::min(static_cast<double>(area.x) / picture.x, static_cast<double>(area.y) / picture.y);
    const int width = static_cast<int>(picture.x * scale);
    const int height = static_cast<int>(picture.y * scale);
    return wxRect((area.x - width) / 2, (area.y - height) / 2, width, height);
}

bool ReducedPictureServes(wxSize full, wxSize reduced, wxSize area, bool keepAspect)
{
    if (area.x < 1 || area.y < 1 || reduced.x < 1 || reduced.y < 1) return false;
    if (!keepAspect) return reduced.x >= area.x && reduced.y >= area.y;
    const wxRect shown = LetterboxRect(full, area);
    // Comparing the reduced picture's own letterbox with the full one rejects sizes whose
    // truncated aspect ratio would move or resize the shown rectangle by a pixel.
    return reduced.x >= shown.width && reduced.y >= shown.height &&
           LetterboxRect(reduced, area) == shown;
}

wxPoint CreditPosition(wxSize area, wxSize text)
{
    return wxPoint(area.x - text.x - kCreditRightMargin, area.y - text.y - kCreditBottomMargin);
}

std::array<LineSegment, 3> GripLines(wxSize area)
{
    const int w = area.x;
    const int h = area.y;
    return {LineSegment{{w - 15, h}, {w, h - 15}}, LineSegment{{w - 11, h}, {w, h - 11}},
            LineSegment{{w - 7, h}, {w, h - 7}}};
}

std::vector<LineSegment> GridLines(wxSize area)
{
    std::vector<LineSegment> lines;
    for (int x = 0; x < area.x; x += kGridSpacing) lines.push_back({{x, 0}, {x, area.y}});
    for (int y = 0; y < area.y; y += kGridSpacing) lines.push_back({{0, y}, {area.x, y}});
    return lines;
}

wxPoint CentredPosition(wxSize area, wxSize text)
{
    return wxPoint((area.x - text.x) / 2, (area.y - text.y) / 2);
}
