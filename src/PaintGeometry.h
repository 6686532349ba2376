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

// The largest rectangle of the picture's aspect ratio that fits the area,
// centred; its size is truncated, its offsets rounded down.
wxRect LetterboxRect(wxSize picture, wxSize area);

// Whether a picture of size full may be made at the smaller size reduced
// without changing what is painted in the area: it still covers what is
// shown (the letterbox rectangle when keeping the aspect ratio, else the whole
// area), so it is only ever shrunk, and it gives the same letterbox rectangle.
bool ReducedPictureServes(wxSize full, wxSize reduced, wxSize area, bool keepAspect);

// Top-left corner of the credit text of the given extent: 25 pixels from the
// right and 10 from the bottom of the area.
wxPoint CreditPosition(wxSize area, wxSize text);

// Three parallel diagonals across the bottom-right corner.
std::array<LineSegment, 3> GripLines(wxSize area);

// Vertical lines every 50 pixels from x = 0, then horizontal ones from y = 0.
std::vector<LineSegment> GridLines(wxSize area);

// Top-left corner of text of the given extent centred in the area.
wxPoint CentredPosition(wxSize area, wxSize text);
