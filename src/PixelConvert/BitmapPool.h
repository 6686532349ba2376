// Bitmaps written in place and recycled, where the toolkit keeps a bitmap's
// pixels as R, G, B rows that raw access writes directly (GTK 3: a GdkPixbuf
// whose cached drawing surface raw access drops). Elsewhere
// ORVANE_DIRECT_BITMAPS is not defined and pictures go through wxImage.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include <wx/bitmap.h>
#include <wx/gdicmn.h>

#if defined(__WXGTK3__) && defined(wxHAS_RAW_BITMAP)
#define ORVANE_DIRECT_BITMAPS 1
#endif

#if defined(ORVANE_DIRECT_BITMAPS)

namespace pixelconvert {

// Bitmaps of one kind kept for reuse. One is handed out again only when the
// pool holds its last reference: nobody can then see its pixels change or
// compare it with another picture. A frame of 1920 x 1080 would otherwise
// cost a new 6 MB buffer, whose first writes fault every page in, on every
// tick. Toolkit thread only.
class BitmapPool {
public:
    enum class Kind { Frames, Scaled, Composites };

    // The program's pool of each kind.
    static BitmapPool& Of(Kind kind);

    // A 24-bit bitmap of size (pixels) with the given scale factor, a free
    // kept one when there is one.
    wxBitmap Take(wxSize size, double scale = 1.0);

private:
    // The picture shown, the one its letterbox was built from and the next.
    static constexpr std::size_t kKept = 3;

    static bool IsFree(const wxBitmap& bitmap);

    std::vector<wxBitmap> bitmaps;
};

enum class Written {
    Done,         // the picture is in the bitmap
    Failed,       // write failed: the bitmap holds no picture
    NoRawAccess,  // write was not called: no 24-bit raw access of that size
};

// Writes a width x height picture into bitmap through write(rgb), which fills
// packed R, G, B rows: straight into the pixels when the bitmap's rows are
// packed, else through scratch rows copied in.
Written WritePixels(wxBitmap& bitmap, std::int32_t width, std::int32_t height,
                    const std::function<bool(std::uint8_t* rgb)>& write);

}  // namespace pixelconvert

#endif  // ORVANE_DIRECT_BITMAPS
