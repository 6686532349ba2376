/*
 * Turns camera frames into bitmaps. The per-format entry points check the frame's bytes and size,
 * then pass a fill callback to WritePicture, which writes into a pooled Frames bitmap where raw
 * pixel access works and into a wxImage otherwise. Motion JPEG and ConvertFrame go through the
 * library's writer interface instead: BitmapWriter keeps whatever picture the decoder or converter
 * writes in a local bitmap, and that bitmap is returned only on reported success.
 */
#include "PixelConvert/FrameBitmap.h"

#include "PixelConvert/BitmapPool.h"
#include "PixelConvert/JpegDecoder.h"
#include "PixelConvert/PixelConvert.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <vector>

#include <wx/image.h>
#include <wx/rawbmp.h>

namespace {

using Byte = std::uint8_t;
using pixelconvert::FrameFormat;
#if defined(ORVANE_DIRECT_BITMAPS)
using pixelconvert::BitmapPool;
using pixelconvert::WritePixels;
using pixelconvert::Written;
#endif

// A new picture of width x height written through fill: straight into a
// recycled bitmap's pixels where the toolkit allows it, else through a
// wxImage. Empty when fill fails.
wxBitmap WritePicture(std::int32_t width, std::int32_t height,
                      const std::function<bool(Byte* rgb)>& fill)
{
#if defined(ORVANE_DIRECT_BITMAPS)
    // The pool hands out only bitmaps it alone references, so writing into one cannot change a
    // picture someone else holds.
    wxBitmap bitmap = BitmapPool::Of(BitmapPool::Kind::Frames).Take(wxSize(width, height));
    if (bitmap.IsOk()) {
        switch (WritePixels(bitmap, width, height, fill)) {
        case Written::Done: return bitmap;
        // Here fill already ran and failed, so the wxImage path would only run it again on the
        // same frame.
        case Written::Failed: return {};
        case Written::NoRawAccess: break;  // through an image below
        }
    }
#endif
    // Not cleared: the converters and decoders write every byte.
    wxImage image(width, height, false);
    if (!image.IsOk() || !fill(image.GetData())) return {};
    // A depth of -1 takes the display's default depth.
    return wxBitmap(image, -1);
}

// The picture a PictureWriter writes, kept in picture.
pixelconvert::PictureWriter BitmapWriter(wxBitmap& picture)
{
    return [&picture](std::int32_t width, std::int32_t height,
                      const std::function<bool(Byte*)>& fill) {
        // Each call replaces picture, so it ends up holding the last picture written; IsOk()
        // reports whether that fill succeeded.
        picture = WritePicture(width, height, fill);
        return picture.IsOk();
    };
}

wxBitmap ConvertUncompressed(FrameFormat format, const std::uint8_t* data, std::uint64_t length,
                             std::int32_t width, std::int32_t height, std::int32_t stride)
{
    // Both guards run before WritePicture takes or allocates a bitmap, so a short buffer or a size
    // PictureSizeAllowed rejects costs no allocation.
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
    // A lease that tests false gives an empty bitmap before any decoding.
    if (!decoder) return {};
    wxBitmap picture;
    // On failure, picture may already hold a written bitmap; returning empty keeps that partial
    // picture from being shown.
    if (!pixelconvert::DecodeJpegWith(*decoder, data, length, BitmapWriter(picture), accept))
        return {};
    return picture;
}

wxBitmap ConvertFrame(FrameFormat format, const std::uint8_t* data, std::uint64_t length,
                      std::int32_t width, std::int32_t height, std::int32_t stride,
                      const pixelconvert::ReducedSizeFilter& accept)
{
    wxBitmap picture;
    // ConvertFrameWith runs its own checks and calls the writer; only its reported success lets
    // picture out.
    if (!pixelconvert::ConvertFrameWith(format, data, length, width, height, stride,
                                        BitmapWriter(picture), accept)) {
        return {};
    }
    return picture;
}
