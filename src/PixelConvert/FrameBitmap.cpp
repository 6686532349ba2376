#include "PixelConvert/FrameBitmap.h"

#include "PixelConvert/JpegDecoder.h"
#include "PixelConvert/PictureScale.h"
#include "PixelConvert/PixelConvert.h"

#include <memory>

#include <wx/image.h>
#include <wx/rawbmp.h>

namespace {

using pixelconvert::FrameFormat;

wxBitmap ConvertUncompressed(FrameFormat format, const std::uint8_t* data, std::uint64_t length,
                             std::int32_t width, std::int32_t height, std::int32_t stride)
{
    if (!pixelconvert::FrameFits(format, data, length, width, height, stride)) return {};
    if (!pixelconvert::PictureSizeAllowed(width, height)) return {};
    // Not cleared: the converter writes every byte.
    wxImage image(width, height, false);
    if (!image.IsOk()) return {};
    if (!pixelconvert::ConvertToRgb(format, data, length, width, height, stride, image.GetData())) {
        return {};
    }
    return wxBitmap(image, -1);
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

wxBitmap DecodeMjpeg(const std::uint8_t* data, std::uint64_t length)
{
    const std::unique_ptr<pixelconvert::JpegDecoder> decoder = pixelconvert::CreateJpegDecoder();
    if (!decoder) return {};
    wxImage image;
    const bool decoded = pixelconvert::DecodeJpegInto(
        *decoder, data, length, [&image](std::int32_t width, std::int32_t height) -> std::uint8_t* {
            if (!image.Create(width, height, false)) return nullptr;
            return image.GetData();
        });
    if (!decoded) return {};
    return wxBitmap(image, -1);
}

wxBitmap ConvertFrame(const capture::Guid& subtype, const std::uint8_t* data, std::uint64_t length,
                      std::int32_t width, std::int32_t height, std::int32_t stride)
{
    if (width < 1 || height < 1) return {};
    const FrameFormat format = pixelconvert::FormatOfSubtype(subtype);
    if (format == FrameFormat::Mjpeg) {
        if (length == 0) return {};
        return DecodeMjpeg(data, length);
    }
    if (format == FrameFormat::None) return {};
    return ConvertUncompressed(format, data, length, width, height,
                               pixelconvert::FrameStride(format, width, stride));
}

wxBitmap ScaleBitmap(const wxBitmap& picture, wxSize size)
{
    if (size.x < 1 || size.y < 1 || !picture.IsOk()) return {};
    // Painting happens on the toolkit's thread only: one scaler keeps its
    // filters and work rows from frame to frame.
    static pixelconvert::PictureScaler scaler;
    const wxSize from = picture.GetSize();
#if defined(wxHAS_RAW_BITMAP)
    if (!picture.HasAlpha()) {
        // Read in place: the pixel format is the same on both sides, so the
        // channel order does not matter. The copy shares the picture's data.
        wxBitmap source(picture);
        wxNativePixelData in(source);
        wxBitmap scaled(size.x, size.y, 24);
        if (in && scaled.IsOk()) {
            wxNativePixelData out(scaled);
            if (out && in.GetWidth() == from.x && in.GetHeight() == from.y &&
                scaler.Scale(in.GetPixels().m_ptr, from.x, from.y, in.GetRowStride(),
                             out.GetPixels().m_ptr, size.x, size.y, out.GetRowStride())) {
                return scaled;
            }
        }
    }
#endif
    const wxImage image = picture.ConvertToImage();
    if (!image.IsOk()) return {};
    wxImage scaled(size.x, size.y, false);
    if (!scaled.IsOk()) return {};
    if (!scaler.Scale(image.GetData(), from.x, from.y, 3 * static_cast<std::ptrdiff_t>(from.x),
                      scaled.GetData(), size.x, size.y, 3 * static_cast<std::ptrdiff_t>(size.x))) {
        // Shrinking by more than the scaler takes: the toolkit's own.
        return wxBitmap(image.Scale(size.x, size.y, wxIMAGE_QUALITY_HIGH), -1);
    }
    return wxBitmap(scaled, -1);
}
