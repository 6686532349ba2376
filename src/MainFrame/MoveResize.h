// The geometry of moving and resizing the borderless window: which edges a
// pointer is on, the rectangle a resize gives and the cursor for the edges.
#pragma once

#include <wx/cursor.h>
#include <wx/gdicmn.h>

// Edges of a resize, as a bit set.
constexpr int EdgeTop = 1;
constexpr int EdgeRight = 2;
constexpr int EdgeBottom = 4;
constexpr int EdgeLeft = 8;

// Logical pixels; the window turns them into its screen's units.
constexpr int kEdgeBand = 15;  // pixels from the outermost row or column
constexpr int kMinWidth = 200;
constexpr int kMinHeight = 150;

// The edges whose band (band pixels from the outermost row or column) holds
// the pointer (screen coordinates); a pointer outside the window on a side
// does not count for that side.
int EdgesAt(const wxPoint& pointer, const wxRect& window, int band = kEdgeBand);

// The window after dragging its edges to the pointer. Right and bottom edges
// end just before the pointer; the minimum size never moves the left or top
// edge back, so a left or top drag past it slides the window.
wxRect ResizedRect(const wxRect& window, const wxPoint& pointer, int edges,
                   wxSize minSize = wxSize(kMinWidth, kMinHeight));

wxStockCursor CursorForEdges(int edges);
