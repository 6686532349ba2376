/*
 * Reads a rectangle of the X server's root window through a connection of its own and turns it
 * into an RGB wxImage; the window and whole-screen grabs both work out a rectangle in server
 * pixels and pass it here. The toolkit's own connection is synced first, so what it drew has
 * reached the server before the pixels are read. Each channel is masked out of the pixel and
 * shifted down by the count of its mask's low zero bits.
 */
#include "ScreenGrab.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <wx/utils.h>
#include <wx/window.h>

namespace {

// The count of zero bits below the mask's lowest set bit: 0x00FF0000 gives 16, 0x0000FF00 gives 8,
// and a zero mask gives 0.
int ShiftOf(unsigned long mask)
{
    int shift = 0;
    while (mask != 0 && (mask & 1) == 0) {
        mask >>= 1;
        ++shift;
    }
    return shift;
}

// Opened on first use and kept open; null when no server can be reached, which each caller checks
// before use.
Display* Server()
{
    static Display* display = XOpenDisplay(nullptr);
    return display;
}

// The toolkit draws through a connection of its own: what it has drawn may
// still wait there, unseen by the server, when this connection reads the
// pixels. Synced, it has all been drawn.
void SyncToolkit()
{
    const wxDisplayInfo toolkit = wxGetDisplayInfo();
    if (toolkit.type == wxDisplayX11 && toolkit.dpy != nullptr)
        XSync(static_cast<Display*>(toolkit.dpy), False);
}

}  // namespace

wxImage GrabScreen(const wxRect& rect)
{
    Display* display = Server();
    if (display == nullptr) return {};
    SyncToolkit();
    XImage* shot = XGetImage(display, DefaultRootWindow(display), rect.x, rect.y, rect.width,
                             rect.height, AllPlanes, ZPixmap);
    if (shot == nullptr) return {};
    // With a red mask of 0xFF0000, a pixel 0x123456 gives (0x123456 & 0xFF0000) >> 16 = 0x12.
    const int red = ShiftOf(shot->red_mask);
    const int green = ShiftOf(shot->green_mask);
    const int blue = ShiftOf(shot->blue_mask);
    // Left uncleared, since the loop writes all of it, three bytes per pixel, row by row from the
    // top.
    wxImage image(rect.width, rect.height, false);
    unsigned char* out = image.GetData();
    for (int y = 0; y < rect.height; ++y) {
        for (int x = 0; x < rect.width; ++x) {
            const unsigned long p = XGetPixel(shot, x, y);
            *out++ = static_cast<unsigned char>((p & shot->red_mask) >> red);
            *out++ = static_cast<unsigned char>((p & shot->green_mask) >> green);
            *out++ = static_cast<unsigned char>((p & shot->blue_mask) >> blue);
        }
    }
    XDestroyImage(shot);
    return image;
}

wxImage GrabWindow(const wxWindow& window)
{
    // The screen rectangle is in toolkit units; times the scale it is in server pixels: at scale
    // 2, a window at (10, 20) of 300 x 200 reads (20, 40), 600 x 400.
    const wxRect logical = window.GetScreenRect();
    const double scale = window.GetContentScaleFactor();
    return GrabScreen(wxRect(wxRound(logical.x * scale), wxRound(logical.y * scale),
                             wxRound(logical.width * scale), wxRound(logical.height * scale)));
}

wxImage GrabWholeScreen()
{
    Display* display = Server();
    if (display == nullptr) return {};
    const int screen = DefaultScreen(display);
    return GrabScreen(wxRect(0, 0, DisplayWidth(display, screen), DisplayHeight(display, screen)));
}
