// Where the painting goes: pure geometry of the picture, the credit line, the
// resize grip and the waiting screen's grid.
#pragma once

#include <array>
#include <vector>

#include <wx/gdicmn.h>

struct LineSegment {
    wxPoint from;
    wxPoint to;

    friend bool operator==(const LineSegment&, const LineSegment&) = default;
};

// The pixels an area covers at scale pixels per unit.
wxSize PicturePixels(wxSize area, double scale);

// The largest rectangle of the picture's aspect ratio that fits the area,
// centred; its size is truncated, its offsets rounded down.
wxRect LetterboxRect(wxSize picture, wxSize area);

// Whether a picture of size full may be made at the smaller size reduced
// without changing what is painted in the area: it still covers what is
// shown (the letterbox rectangle when keeping the aspect ratio, else the whole
// area), so it is only ever shrunk, and it gives the same letterbox rectangle.
bool ReducedPictureServes(wxSize full, wxSize reduced, wxSize area, bool keepAspect);

// The credit, the grip and the grid are measured in logical pixels: dip is
// the DC's units per logical pixel (1 where the toolkit draws in logical
// units, the screen's scale where it draws in physical ones). Lengths are
// rounded to whole units.

// Top-left corner of the credit text of the given extent: 25 pixels from the
// right and 10 from the bottom of the area.
wxPoint CreditPosition(wxSize area, wxSize text, double dip = 1.0);

// Three parallel diagonals across the bottom-right corner, 15 pixels long.
std::array<LineSegment, 3> GripLines(wxSize area, double dip = 1.0);

// Vertical lines every 50 pixels from x = 0, then horizontal ones from y = 0.
std::vector<LineSegment> GridLines(wxSize area, double dip = 1.0);

// Top-left corner of text of the given extent centred in the area.
wxPoint CentredPosition(wxSize area, wxSize text);
