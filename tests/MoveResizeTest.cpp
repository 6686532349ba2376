/*
 * Checks the pure geometry behind dragging a borderless window. EdgesAt gives the edge bands a
 * pointer is in as a bit set of Edge flags. ResizedRect moves those edges to the pointer while
 * holding a minimum size, and CursorForEdges picks the stock cursor for a set of edges. The band
 * width and the minimum size can be passed in scaled, as for a screen at twice the scale.
 */
#include "MoveResize.h"

#include <gtest/gtest.h>

namespace {

// wxRect's right and bottom are inclusive, so at 15 pixels the right band covers columns 485 to
// 499 and the bottom band rows 485 to 499.
const wxRect kWindow(100, 200, 400, 300);  // last column 499, last row 499

TEST(MoveResizeTest, EdgeBandsAreFifteenPixelsInsideEachEdge)
{
    struct Case {
        wxPoint pointer;
        int expected;
    };
    // Zero means no edge, so a press there moves the window. Corners set two flags at once, and a
    // point outside the rectangle sets none, even next to an edge.
    const Case cases[] = {
        {{300, 350}, 0},
        {{114, 350}, EdgeLeft},  // 14 inside the left edge
        {{115, 350}, 0},         // 15 inside: a move
        {{100, 350}, EdgeLeft},
        {{99, 350}, 0},           // outside on the left
        {{485, 350}, EdgeRight},  // 499 - 485 = 14
        {{484, 350}, 0},
        {{500, 350}, 0},
        {{300, 214}, EdgeTop},
        {{300, 215}, 0},
        {{300, 485}, EdgeBottom},
        {{300, 484}, 0},
        {{105, 205}, EdgeTop | EdgeLeft},
        {{495, 495}, EdgeBottom | EdgeRight},
        {{495, 205}, EdgeTop | EdgeRight},
        {{105, 495}, EdgeBottom | EdgeLeft},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(EdgesAt(c.pointer, kWindow), c.expected) << c.pointer.x << "," << c.pointer.y;
    }
    // A window under 30 pixels wide has both side bands under one pointer.
    EXPECT_EQ(EdgesAt({110, 250}, wxRect(100, 200, 20, 100)), EdgeLeft | EdgeRight);
}

TEST(MoveResizeTest, OnAScreenAtTwiceTheScaleTheBandIsThirtyPixels)
{
    struct Case {
        wxPoint pointer;
        int expected;
    };
    // With a 30 pixel band the left band is columns 100 to 129 and the right band 470 to 499; top
    // and bottom follow the same way.
    const Case cases[] = {
        {{129, 350}, EdgeLeft},  {{130, 350}, 0},
        {{470, 350}, EdgeRight}, {{469, 350}, 0},
        {{300, 229}, EdgeTop},   {{300, 470}, EdgeBottom},
        {{300, 469}, 0},         {{120, 480}, EdgeBottom | EdgeLeft},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(EdgesAt(c.pointer, kWindow, 2 * kEdgeBand), c.expected)
            << c.pointer.x << "," << c.pointer.y;
    }
}

TEST(MoveResizeTest, ResizeFollowsThePointerDownToTheMinimumSize)
{
    struct Case {
        const char* what;
        int edges;
        wxPoint pointer;
        wxRect expected;
    };
    // A coordinate on an axis the edges ignore has no effect, hence the zeros. A moved right or
    // bottom edge stops just before the pointer: right to 600 gives width 600 - 100 = 500. Below
    // the minimum of 200 x 150, right and bottom hold the far edge, while left and top keep
    // following the pointer at the minimum size: left to 450 gives x 450, width 200.
    const Case cases[] = {
        {"right edge ends before the pointer", EdgeRight, {600, 0}, {100, 200, 500, 300}},
        {"bottom edge ends before the pointer", EdgeBottom, {0, 560}, {100, 200, 400, 360}},
        {"left edge", EdgeLeft, {50, 0}, {50, 200, 450, 300}},
        {"top edge", EdgeTop, {0, 150}, {100, 150, 400, 350}},
        {"top-left corner", EdgeTop | EdgeLeft, {120, 260}, {120, 260, 380, 240}},
        {"right edge stops at width 200", EdgeRight, {150, 0}, {100, 200, 200, 300}},
        {"bottom edge stops at height 150", EdgeBottom, {0, 250}, {100, 200, 400, 150}},
        {"left edge past the minimum slides the window", EdgeLeft, {450, 0}, {450, 200, 200, 300}},
        {"top edge past the minimum slides the window", EdgeTop, {0, 480}, {100, 480, 400, 150}},
        {"bottom-right corner, both clamped", EdgeBottom | EdgeRight, {0, 0}, {100, 200, 200, 150}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ResizedRect(kWindow, c.pointer, c.edges), c.expected) << c.what;
    }
    // At twice the scale the minimum is 400 x 300 pixels.
    const wxSize doubled(2 * kMinWidth, 2 * kMinHeight);
    // Right to 450 would give width 350, raised to the doubled minimum of 400.
    EXPECT_EQ(ResizedRect(kWindow, {450, 0}, EdgeRight, doubled), wxRect(100, 200, 400, 300));
    // Height 200 is raised to 300, with the top kept at the pointer.
    EXPECT_EQ(ResizedRect(kWindow, {0, 300}, EdgeTop, doubled), wxRect(100, 300, 400, 300));
    EXPECT_EQ(ResizedRect(kWindow, {700, 650}, EdgeBottom | EdgeRight, doubled),
              wxRect(100, 200, 600, 450));
}

TEST(MoveResizeTest, CursorShowsTheEdgesUnderThePointer)
{
    constexpr int T = EdgeTop, R = EdgeRight, B = EdgeBottom, L = EdgeLeft;
    struct Case {
        int edges;
        wxStockCursor expected;
    };
    // A single edge or a facing pair gets the one-axis cursor. Of sets of three or four edges,
    // those holding both top and right give SIZENWSE and the others SIZENESW.
    const Case cases[] = {
        {0, wxCURSOR_ARROW},
        {T, wxCURSOR_SIZENS},
        {B, wxCURSOR_SIZENS},
        {T | B, wxCURSOR_SIZENS},
        {L, wxCURSOR_SIZEWE},
        {R, wxCURSOR_SIZEWE},
        {L | R, wxCURSOR_SIZEWE},
        {T | L, wxCURSOR_SIZENESW},
        {B | R, wxCURSOR_SIZENESW},
        {T | R, wxCURSOR_SIZENWSE},
        {B | L, wxCURSOR_SIZENWSE},
        {T | R | B, wxCURSOR_SIZENWSE},
        {T | R | L, wxCURSOR_SIZENWSE},
        {T | R | B | L, wxCURSOR_SIZENWSE},
        {T | B | L, wxCURSOR_SIZENESW},
        {R | B | L, wxCURSOR_SIZENESW},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CursorForEdges(c.edges), c.expected) << "edges " << c.edges;
}

}  // namespace
