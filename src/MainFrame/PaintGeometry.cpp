/*
 * Pure layout for painting the video panel: the picture's pixel size, its letterbox rectangle, and
 * where the credit, grip and waiting grid go, with logical lengths turned into the DC's units
 * through Units.
 */
#include "PaintGeometry.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int kGridSpacing = 50;
constexpr int kCreditRightMargin = 25;
constexpr int kCreditBottomMargin = 10;

int Units(int logical, double dip)
{
    // Rounds to the nearest unit: 15 at dip 1.5 gives 22.5, which lround makes 23.
    return static_cast<int>(std::lround(logical * dip));
}

}  // namespace

wxSize PicturePixels(wxSize area, double scale)
{
    return wxSize(Units(area.x, scale), Units(area.y, scale));
}

wxRect LetterboxRect(wxSize picture, wxSize area)
{
    // The smaller ratio makes both sides fit: 640x480 in 1000x600 gives 1.25, so 800x600 at offset
    // (100, 0).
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
    // Keeping the aspect, a reduced size that gives another rectangle would move or resize the
    // picture.
    return reduced.x >= shown.width && reduced.y >= shown.height &&
           LetterboxRect(reduced, area) == shown;
}

wxPoint CreditPosition(wxSize area, wxSize text, double dip)
{
    return wxPoint(area.x - text.x - Units(kCreditRightMargin, dip),
                   area.y - text.y - Units(kCreditBottomMargin, dip));
}

std::array<LineSegment, 3> GripLines(wxSize area, double dip)
{
    const int w = area.x;
    const int h = area.y;
    std::array<LineSegment, 3> lines;
    // Logical lengths of the three diagonals, longest first.
    const int lengths[] = {15, 11, 7};
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const int d = Units(lengths[i], dip);
        // Each diagonal runs from d before the bottom-right corner on the bottom edge to d above
        // it on the right edge.
        lines[i] = LineSegment{{w - d, h}, {w, h - d}};
    }
    return lines;
}

std::vector<LineSegment> GridLines(wxSize area, double dip)
{
    // At least 1, so a dip that rounds the spacing to 0 cannot loop forever.
    const int spacing = std::max(1, Units(kGridSpacing, dip));
    std::vector<LineSegment> lines;
    for (int x = 0; x < area.x; x += spacing) lines.push_back({{x, 0}, {x, area.y}});
    for (int y = 0; y < area.y; y += spacing) lines.push_back({{0, y}, {area.x, y}});
    return lines;
}

wxPoint CentredPosition(wxSize area, wxSize text)
{
    return wxPoint((area.x - text.x) / 2, (area.y - text.y) / 2);
}
