#include "PaintBitmap.h"

#include "PixelConvert/BitmapPool.h"
#include "PixelConvert/PictureScale.h"
#include "PixelConvert/PixelConvert.h"

#include <algorithm>
#include <cstring>

#include <wx/dcmemory.h>
#include <wx/image.h>
#include <wx/rawbmp.h>

namespace {

using Byte = std::uint8_t;
#if defined(ORVANE_DIRECT_BITMAPS)
using pixelconvert::BitmapPool;
#endif

// Painting happens on the toolkit's thread only: one scaler keeps its filters
// and work rows from frame to frame.
pixelconvert::PictureScaler& Scaler()
{
    static pixelconvert::PictureScaler scaler;
    return scaler;
}

#if defined(wxHAS_RAW_BITMAP)
// Calls use(pixels, width, height, stride) with the picture's 24-bit pixels,
// read in place (the copy shares the picture's data). False when the toolkit
// gives no such access.
template <typename Use>
bool WithPixels(const wxBitmap& picture, Use use)
{
    if (picture.HasAlpha()) return false;
    wxBitmap source(picture);
    wxNativePixelData in(source);
    const wxSize from = picture.GetSize();
    if (!in || in.GetWidth() != from.x || in.GetHeight() != from.y) return false;
    return use(in.GetPixels().m_ptr, from.x, from.y, in.GetRowStride());
}
#endif

// Scales picture into size x rows of dst (3 bytes per pixel, rows stride
// apart), read in place from the bitmap's pixels where the toolkit gives
// access to them. False, with nothing written, when that is not possible.
// The pixel format is the same on both sides, so the channel order does not
// matter.
bool ScaleFromPixels(const wxBitmap& picture, wxSize size, Byte* dst, std::ptrdiff_t stride)
{
#if defined(wxHAS_RAW_BITMAP)
    return WithPixels(picture, [&](const Byte* pixels, int width, int height, std::ptrdiff_t from) {
        return Scaler().Scale(pixels, width, height, from, dst, size.x, size.y, stride);
    });
#else
    static_cast<void>(picture);
    static_cast<void>(size);
    static_cast<void>(dst);
    static_cast<void>(stride);
    return false;
#endif
}

#if defined(ORVANE_DIRECT_BITMAPS)
// ScaleFromPixels handing each scaled row (R, G, B, as GTK keeps them) to
// row(y, pixels) instead.
bool ScaleRowsFromPixels(const wxBitmap& picture, wxSize size,
                         const pixelconvert::PictureScaler::RowSink& row)
{
    return WithPixels(picture, [&](const Byte* pixels, int width, int height, std::ptrdiff_t from) {
        return Scaler().ScaleRows(pixels, width, height, from, size.x, size.y, row);
    });
}
#endif

// ScaleBitmap through a wxImage: for bitmaps without raw access, with alpha,
// or shrunk by more than the scaler takes.
wxBitmap ScaleThroughImage(const wxBitmap& picture, wxSize size, double scale)
{
    const wxSize from = picture.GetSize();
    const wxImage image = picture.ConvertToImage();
    if (!image.IsOk()) return {};
    wxImage scaled(size.x, size.y, false);
    if (!scaled.IsOk()) return {};
    if (!Scaler().Scale(image.GetData(), from.x, from.y, 3 * static_cast<std::ptrdiff_t>(from.x),
                        scaled.GetData(), size.x, size.y,
                        3 * static_cast<std::ptrdiff_t>(size.x))) {
        // Shrinking by more than the scaler takes: the toolkit's own.
        return wxBitmap(image.Scale(size.x, size.y, wxIMAGE_QUALITY_HIGH), -1, scale);
    }
    return wxBitmap(scaled, -1, scale);
}

}  // namespace

wxBitmap ScaleBitmap(const wxBitmap& picture, wxSize size, double scale)
{
    if (size.x < 1 || size.y < 1 || !picture.IsOk()) return {};
#if defined(ORVANE_DIRECT_BITMAPS)
    wxBitmap scaled = BitmapPool::Of(BitmapPool::Kind::Scaled).Take(size, scale);
    if (scaled.IsOk()) {
        wxNativePixelData out(scaled);
        if (out && out.GetWidth() == size.x && out.GetHeight() == size.y &&
            ScaleFromPixels(picture, size, out.GetPixels().m_ptr, out.GetRowStride())) {
            return scaled;
        }
    }
#elif defined(wxHAS_RAW_BITMAP)
    wxBitmap scaled(size.x, size.y, 24);
    if (scaled.IsOk()) {
        scaled.SetScaleFactor(scale);
        wxNativePixelData out(scaled);
        if (out && out.GetWidth() == size.x && out.GetHeight() == size.y &&
            ScaleFromPixels(picture, size, out.GetPixels().m_ptr, out.GetRowStride())) {
            return scaled;
        }
    }
#endif
    return ScaleThroughImage(picture, size, scale);
}

namespace {

// The letterbox drawn with a memory DC: a black area and the scaled picture,
// both at scale 1 so that the DC's units are pixels.
wxBitmap LetterboxWithDc(const wxBitmap& picture, wxSize area, const wxRect& fit, double scale)
{
    wxBitmap composite(area.x, area.y);
    if (!composite.IsOk()) return {};
    {
        wxMemoryDC memory(composite);
        memory.SetBrush(*wxBLACK_BRUSH);
        memory.SetPen(*wxTRANSPARENT_PEN);
        memory.DrawRectangle(0, 0, area.x, area.y);
        if (!fit.IsEmpty()) {
            if (const wxBitmap scaled = ScaleBitmap(picture, fit.GetSize()); scaled.IsOk()) {
                memory.DrawBitmap(scaled, fit.x, fit.y, false);
            }
        }
    }
    // Set once the DC has let go: nobody shares the pixels, so none are copied.
    composite.SetScaleFactor(scale);
    return composite;
}

}  // namespace

wxBitmap LetterboxBitmap(const wxBitmap& picture, wxSize area, const wxRect& fit, double scale)
{
    if (area.x < 1 || area.y < 1) return {};
#if defined(ORVANE_DIRECT_BITMAPS)
    const bool fits = !fit.IsEmpty() && wxRect(area).Contains(fit) && picture.IsOk();
    if (fits) {
        // Written into the bitmap's drawing surface, which GTK then draws as
        // it is; each scaled row is converted while it is still in the cache.
        wxBitmap composite = BitmapPool::Of(BitmapPool::Kind::Composites).Take(area, scale);
        pixelconvert::SurfacePixels out(composite);
        if (out) {
            const std::size_t left = 4 * static_cast<std::size_t>(fit.x);
            const std::size_t right = 4 * static_cast<std::size_t>(area.x - fit.GetRight() - 1);
            const std::size_t row = 4 * static_cast<std::size_t>(area.x);
            const auto Line = [&out](int y) { return out.Data() + y * out.Stride(); };
            const bool scaled = ScaleRowsFromPixels(
                picture, fit.GetSize(), [&](std::int32_t y, const Byte* pixels) {
                    Byte* line = Line(fit.y + y);
                    std::memset(line, 0, left);
                    pixelconvert::RgbRowToBgrx(pixels, line + left, fit.width);
                    std::memset(line + row - right, 0, right);
                });
            if (scaled) {
                // Black above and below the picture.
                for (int y = 0; y < area.y; ++y) {
                    if (y < fit.y || y > fit.GetBottom()) std::memset(Line(y), 0, row);
                }
                return composite;
            }
        }
    }
#endif
    return LetterboxWithDc(picture, area, fit, scale);
}

wxBitmap StretchedBitmap(const wxBitmap& picture, wxSize size, double scale)
{
    if (size.x < 1 || size.y < 1 || !picture.IsOk()) return {};
#if defined(ORVANE_DIRECT_BITMAPS)
    if (wxBitmap filled = LetterboxBitmap(picture, size, wxRect(size), scale); filled.IsOk())
        return filled;
#endif
    if (picture.GetSize() == size && picture.GetScaleFactor() == scale) return picture;
    return ScaleBitmap(picture, size, scale);
}

wxBitmap DimmedBitmap(const wxBitmap& picture, double factor)
{
    if (!picture.IsOk()) return wxBitmap();
    factor = std::clamp(factor, 0.0, 1.0);
    wxImage image = picture.ConvertToImage();
    unsigned char* data = image.GetData();
    const std::size_t bytes = static_cast<std::size_t>(image.GetWidth()) * image.GetHeight() * 3;
    // Done once per disappearance, so the plain loop is fast enough.
    for (std::size_t i = 0; i < bytes; ++i) {
        data[i] = static_cast<unsigned char>(data[i] * factor + 0.5);
    }
    return wxBitmap(image, 24);
}
