// Pictures made for painting: a frame scaled to the size it is shown at, and
// the letterbox composite (black bars and the picture in one bitmap). Both
// are written straight into recycled bitmaps where the toolkit allows it
// (BitmapPool.h). Toolkit thread only.
#pragma once

#include <wx/bitmap.h>
#include <wx/gdicmn.h>

// The picture resampled to size with PictureScaler (box averages when both
// sides shrink, the cubic B-spline otherwise), read straight from the
// bitmap's pixels where the toolkit gives access to them. Empty for a size
// below 1 in either direction or a picture that is not IsOk().
// The size is in pixels; scale is the result's scale factor (its pixels per
// logical pixel), so that a screen of that scale shows it 1:1.
wxBitmap ScaleBitmap(const wxBitmap& picture, wxSize size, double scale = 1.0);

// A bitmap of the area's size: black, with the picture scaled as ScaleBitmap
// does into fit (a rectangle inside the area), written straight into the
// bitmap's pixels where the toolkit allows it. Only black when the picture
// cannot be scaled to fit; empty for an area below 1 in either direction.
// The area and fit are in pixels, the result has the scale factor scale.
wxBitmap LetterboxBitmap(const wxBitmap& picture, wxSize area, const wxRect& fit,
                         double scale = 1.0);

// The picture filling size (pixels), to be drawn as it is: where the toolkit
// would otherwise make a drawing surface of the picture at every paint (GTK,
// for a bitmap written through its pixels), written into a kept bitmap's own
// surface; elsewhere the picture itself when it has the size, else
// ScaleBitmap. Empty as ScaleBitmap is.
wxBitmap StretchedBitmap(const wxBitmap& picture, wxSize size, double scale = 1.0);

// The picture with every channel scaled by factor (0 to 1): the last picture
// of a camera that went away, shown dimmed. Empty for a picture that is not
// IsOk().
wxBitmap DimmedBitmap(const wxBitmap& picture, double factor);
