/*
 * Works out where the pointer is on the borderless window's edges, what rectangle dragging those
 * edges gives, and which cursor to show; EdgesAt's bit set is what ResizedRect and CursorForEdges
 * take.
 */
#include "MoveResize.h"

int EdgesAt(const wxPoint& pointer, const wxRect& window, int band)
{
    const auto InBand = [band](int distance) { return distance >= 0 && distance < band; };
    const int x = window.x;
    const int y = window.y;
    int edges = 0;
    if (InBand(pointer.y - y)) edges |= EdgeTop;
    // Distance is measured from the outermost column, x + width - 1: with x 0, width 100 and band
    // 15, pointer x 85 to 99 is on the right edge; past the window it is negative and does not
    // count.
    if (InBand((x + window.width - 1) - pointer.x)) edges |= EdgeRight;
    if (InBand((y + window.height - 1) - pointer.y)) edges |= EdgeBottom;
    if (InBand(pointer.x - x)) edges |= EdgeLeft;
    return edges;
}

wxRect ResizedRect(const wxRect& window, const wxPoint& pointer, int edges, wxSize minSize)
{
    const int x = window.x;
    const int y = window.y;
    wxRect result = window;
    if (edges & EdgeTop) {
        result.y = pointer.y;
        result.height = window.height - (pointer.y - y);
    }
    if (edges & EdgeRight) result.width = pointer.x - x;
    if (edges & EdgeBottom) result.height = pointer.y - y;
    if (edges & EdgeLeft) {
        result.x = pointer.x;
        // Starts from result.width: dragging the left edge from x 100, width 300 to pointer 150
        // gives x 150, width 250.
        result.width = result.width - (pointer.x - x);
    }
    // Only the size grows back here, while x and y stay at the pointer.
    if (result.width < minSize.x) result.width = minSize.x;
    if (result.height < minSize.y) result.height = minSize.y;
    return result;
}

wxStockCursor CursorForEdges(int edges)
{
    const bool top = edges & EdgeTop;
    const bool right = edges & EdgeRight;
    const bool bottom = edges & EdgeBottom;
    const bool left = edges & EdgeLeft;
    const bool vertical = top || bottom;
    const bool horizontal = left || right;
    if (!vertical && !horizontal) return wxCURSOR_ARROW;
    if (!horizontal) return wxCURSOR_SIZENS;
    if (!vertical) return wxCURSOR_SIZEWE;
    // Corners, and the three- and four-edge cases of a tiny window.
    if ((top && right) || (bottom && left && !top && !right)) return wxCURSOR_SIZENWSE;
    return wxCURSOR_SIZENESW;
}
