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
wxBitmap ScaleBitmap(const wxBitmap& picture, wxSize size);

// A bitmap of the area's size: black, with the picture scaled as ScaleBitmap
// does into fit (a rectangle inside the area), written straight into the
// bitmap's pixels where the toolkit allows it. Only black when the picture
// cannot be scaled to fit; empty for an area below 1 in either direction.
wxBitmap LetterboxBitmap(const wxBitmap& picture, wxSize area, const wxRect& fit);

// The picture with every channel scaled by factor (0 to 1): the last picture
// of a camera that went away, shown dimmed. Empty for a picture that is not
// IsOk().
wxBitmap DimmedBitmap(const wxBitmap& picture, double factor);
