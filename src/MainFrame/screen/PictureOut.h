// A way to the screen for the video panel's picture that skips the toolkit's
// paint: the picture is drawn into a surface of the panel's pixels and handed
// to the display server at once. Where the toolkit paints through a back
// buffer on the server (GTK on X11), each frame would otherwise be uploaded,
// composited into that buffer and copied to the window. Toolkit thread only.
#pragma once

#include <functional>
#include <memory>

#include <wx/bitmap.h>
#include <wx/dc.h>
#include <wx/gdicmn.h>

class wxWindow;

class PictureOut {
public:
    // Draws a picture of the panel's pixels at its top-left corner, as it is.
    using BitmapDrawer = std::function<void(const wxBitmap& picture)>;
    // Draws the panel: an area of the DC's units (the panel's size) whose
    // picture is made at scale pixels per unit; its picture is drawn with the
    // drawer, the rest on the DC.
    using Painter =
        std::function<void(wxDC& dc, wxSize area, double scale, const BitmapDrawer& drawer)>;

    enum class Shown {
        Now,      // drawn and on its way to the screen
        Later,    // the server still reads the earlier pictures: the owner is
                  // called back when one can be shown
        Toolkit,  // not by this way (not on screen, or the server cannot): paint it as usual
    };

    virtual ~PictureOut() = default;
    virtual Shown Show(const Painter& paint) = 0;
};

// The way for the panel on this toolkit and display, or none: then the
// toolkit paints every picture. again is called (from the toolkit's event
// loop, never inside Show) once a picture held back can be shown.
std::unique_ptr<PictureOut> MakePictureOut(wxWindow& panel, std::function<void()> again);
