#include "PixelConvert/FrameBitmap.h"

#include "PixelConvert/BitmapPool.h"
#include "PixelConvert/JpegDecoder.h"
#include "PixelConvert/PictureScale.h"
#include "PixelConvert/PixelConvert.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <vector>

#include <wx/dcmemory.h>
#include <wx/image.h>
#include <wx/rawbmp.h>

namespace {

using Byte = std::uint8_t;
using pixelconvert::FrameFormat;
#if defined(ORVANE_DIRECT_BITMAPS)
using pixelconvert::BitmapPool;
using pixelconvert::HasRawPixels;
using pixelconvert::WritePixels;
#endif

// Painting happens on the toolkit's thread only: one scaler keeps its filters
// and work rows from frame to frame.
pixelconvert::PictureScaler& Scaler()
{
    static pixelconvert::PictureScaler scaler;
    return scaler;
}

// A new picture of width x height written through fill: straight into a
// recycled bitmap's pixels where the toolkit allows it, else through a
// wxImage. Empty when fill fails.
wxBitmap WritePicture(std::int32_t width, std::int32_t height, const std::function<bool(Byte* rgb)>& fill)
{
#if defined(ORVANE_DIRECT_BITMAPS)
    wxBitmap bitmap = BitmapPool::Of(BitmapPool::Kind::Frames).Take(wxSize(width, height));
    if (bitmap.IsOk() && HasRawPixels(bitmap, width, height)) {
        if (!WritePixels(bitmap, width, height, fill)) return {};
        return bitmap;
    }
#endif
    // Not cleared: the converters and decoders write every byte.
    wxImage image(width, height, false);
    if (!image.IsOk() || !fill(image.GetData())) return {};
    return wxBitmap(image, -1);
}

// The picture a PictureWriter writes, kept in picture.
pixelconvert::PictureWriter BitmapWriter(wxBitmap& picture)
{
    return [&picture](std::int32_t width, std::int32_t height, const std::function<bool(Byte*)>& fill) {
        picture = WritePicture(width, height, fill);
        return picture.IsOk();
    };
}

wxBitmap ConvertUncompressed(FrameFormat format, const std::uint8_t* data, std::uint64_t length,
                             std::int32_t width, std::int32_t height, std::int32_t stride)
{
    if (!pixelconvert::FrameFits(format, data, length, width, height, stride)) return {};
    if (!pixelconvert::PictureSizeAllowed(width, height)) return {};
    return WritePicture(width, height, [&](Byte* rgb) {
        return pixelconvert::ConvertToRgb(format, data, length, width, height, stride, rgb);
    });
}

}  // namespace

wxBitmap ConvertRgb32(const std::uint8_t* data, std::uint64_t length, std::int32_t width,
                      std::int32_t height, std::int32_t stride)
{
    return ConvertUncompressed(FrameFormat::Rgb32, data, length, width, height, stride);
}

wxBitmap ConvertRgb24(const std::uint8_t* data, std::uint64_t length, std::int32_t width,
                      std::int32_t height, std::int32_t stride)
{
    return ConvertUncompressed(FrameFormat::Rgb24, data, length, width, height, stride);
}

wxBitmap ConvertNv12(const std::uint8_t* data, std::uint64_t length, std::int32_t width,
                     std::int32_t height, std::int32_t stride)
{
    return ConvertUncompressed(FrameFormat::Nv12, data, length, width, height, stride);
}

wxBitmap ConvertYuy2(const std::uint8_t* data, std::uint64_t length, std::int32_t width,
                     std::int32_t height, std::int32_t stride)
{
    return ConvertUncompressed(FrameFormat::Yuy2, data, length, width, height, stride);
}

wxBitmap ConvertUyvy(const std::uint8_t* data, std::uint64_t length, std::int32_t width,
                     std::int32_t height, std::int32_t stride)
{
    return ConvertUncompressed(FrameFormat::Uyvy, data, length, width, height, stride);
}

wxBitmap DecodeMjpeg(const std::uint8_t* data, std::uint64_t length,
                     const pixelconvert::ReducedSizeFilter& accept)
{
    const pixelconvert::JpegDecoderLease decoder;
    if (!decoder) return {};
    wxBitmap picture;
    if (!pixelconvert::DecodeJpegWith(*decoder, data, length, BitmapWriter(picture), accept)) return {};
    return picture;
}

wxBitmap ConvertFrame(FrameFormat format, const std::uint8_t* data, std::uint64_t length, std::int32_t width,
                      std::int32_t height, std::int32_t stride, const pixelconvert::ReducedSizeFilter& accept)
{
    wxBitmap picture;
    if (!pixelconvert::ConvertFrameWith(format, data, length, width, height, stride, BitmapWriter(picture), accept)) {
        return {};
    }
    return picture;
}

namespace {

// Scales picture into size x rows of dst (3 bytes per pixel, rows stride
// apart), read in place from the bitmap's pixels where the toolkit gives
// access to them. False, with nothing written, when that is not possible.
bool ScaleFromPixels(const wxBitmap& picture, wxSize size, Byte* dst, std::ptrdiff_t stride)
{
#if defined(wxHAS_RAW_BITMAP)
    if (picture.HasAlpha()) return false;
    // Read in place: the pixel format is the same on both sides, so the
    // channel order does not matter. The copy shares the picture's data.
    wxBitmap source(picture);
    wxNativePixelData in(source);
    const wxSize from = picture.GetSize();
    if (!in || in.GetWidth() != from.x || in.GetHeight() != from.y) return false;
    return Scaler().Scale(in.GetPixels().m_ptr, from.x, from.y, in.GetRowStride(), dst, size.x,
                          size.y, stride);
#else
    static_cast<void>(picture);
    static_cast<void>(size);
    static_cast<void>(dst);
    static_cast<void>(stride);
    return false;
#endif
}

// ScaleBitmap through a wxImage: for bitmaps without raw access, with alpha,
// or shrunk by more than the scaler takes.
wxBitmap ScaleThroughImage(const wxBitmap& picture, wxSize size)
{
    const wxSize from = picture.GetSize();
    const wxImage image = picture.ConvertToImage();
    if (!image.IsOk()) return {};
    wxImage scaled(size.x, size.y, false);
    if (!scaled.IsOk()) return {};
    if (!Scaler().Scale(image.GetData(), from.x, from.y, 3 * static_cast<std::ptrdiff_t>(from.x),
                        scaled.GetData(), size.x, size.y, 3 * static_cast<std::ptrdiff_t>(size.x))) {
        // Shrinking by more than the scaler takes: the toolkit's own.
        return wxBitmap(image.Scale(size.x, size.y, wxIMAGE_QUALITY_HIGH), -1);
    }
    return wxBitmap(scaled, -1);
}

}  // namespace

wxBitmap ScaleBitmap(const wxBitmap& picture, wxSize size)
{
    if (size.x < 1 || size.y < 1 || !picture.IsOk()) return {};
#if defined(ORVANE_DIRECT_BITMAPS)
    wxBitmap scaled = BitmapPool::Of(BitmapPool::Kind::Scaled).Take(size);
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
        wxNativePixelData out(scaled);
        if (out && out.GetWidth() == size.x && out.GetHeight() == size.y &&
            ScaleFromPixels(picture, size, out.GetPixels().m_ptr, out.GetRowStride())) {
            return scaled;
        }
    }
#endif
    return ScaleThroughImage(picture, size);
}

namespace {

// The letterbox drawn with a memory DC: a black area and the scaled picture.
wxBitmap LetterboxWithDc(const wxBitmap& picture, wxSize area, const wxRect& fit)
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
    return composite;
}

}  // namespace

wxBitmap LetterboxBitmap(const wxBitmap& picture, wxSize area, const wxRect& fit)
{
    if (area.x < 1 || area.y < 1) return {};
#if defined(ORVANE_DIRECT_BITMAPS)
    const bool fits = !fit.IsEmpty() && wxRect(area).Contains(fit) && picture.IsOk();
    if (fits) {
        wxBitmap composite = BitmapPool::Of(BitmapPool::Kind::Composites).Take(area);
        if (composite.IsOk()) {
            wxNativePixelData out(composite);
            if (out && out.GetWidth() == area.x && out.GetHeight() == area.y) {
                Byte* first = out.GetPixels().m_ptr;
                const std::ptrdiff_t stride = out.GetRowStride();
                if (ScaleFromPixels(picture, fit.GetSize(), first + fit.y * stride + 3 * fit.x,
                                    stride)) {
                    // Black around the picture; its own pixels are not touched.
                    const std::size_t left = 3 * static_cast<std::size_t>(fit.x);
                    const std::size_t right = 3 * static_cast<std::size_t>(area.x - fit.GetRight() - 1);
                    const std::size_t row = 3 * static_cast<std::size_t>(area.x);
                    for (int y = 0; y < area.y; ++y) {
                        Byte* line = first + y * stride;
                        if (y < fit.y || y > fit.GetBottom()) {
                            std::memset(line, 0, row);
                            continue;
                        }
                        std::memset(line, 0, left);
                        std::memset(line + row - right, 0, right);
                    }
                    return composite;
                }
            }
        }
    }
#endif
    return LetterboxWithDc(picture, area, fit);
}
