#include "PixelConvert/FrameBitmap.h"

#include "PixelConvert/JpegDecoder.h"
#include "PixelConvert/PixelConvert.h"

#include <memory>

#include <wx/image.h>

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
