// Helpers of the fault sweep and the soak: solid frames of any uncompressed
// type with the colour they must show as, ticks of the frame timer driven by
// hand, and what the window shows.
#pragma once

#include "CameraCapture.h"
#include "MainFrame.h"
#include "PixelConvert/PixelConvert.h"
#include "capture/fake/FakeBackend.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <wx/image.h>
#include <wx/timer.h>

namespace robustness {

using pixelconvert::Rgb;

struct FrameShape {
    capture::Guid subtype;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t stride = 0;  // as the type reports it; 0 derives it
};

inline FrameShape ShapeOf(const capture::fake::TypeSpec& type)
{
    FrameShape shape;
    shape.subtype = type.subtype.value_or(capture::kGuidNull);
    if (type.frameSize) {
        shape.width = static_cast<std::int32_t>(*type.frameSize >> 32);
        shape.height = static_cast<std::int32_t>(*type.frameSize & 0xFFFFFFFF);
    }
    if (type.defaultStride) shape.stride = static_cast<std::int32_t>(*type.defaultStride);
    return shape;
}

struct Yuv {
    std::int32_t y, u, v;
};

// BT.601 studio range, integer arithmetic.
inline Yuv ToYuv(Rgb c)
{
    return {((66 * c.r + 129 * c.g + 25 * c.b + 128) >> 8) + 16,
            ((-38 * c.r - 74 * c.g + 112 * c.b + 128) >> 8) + 128,
            ((112 * c.r - 94 * c.g - 18 * c.b + 128) >> 8) + 128};
}

inline bool IsYuv(const capture::Guid& subtype)
{
    return subtype == capture::kSubtypeNv12 || subtype == capture::kSubtypeYuy2 ||
           subtype == capture::kSubtypeUyvy;
}

// What a solid frame of this colour shows as after conversion.
inline Rgb ShownAs(const capture::Guid& subtype, Rgb colour)
{
    if (!IsYuv(subtype)) return colour;
    const Yuv yuv = ToYuv(colour);
    return pixelconvert::YuvToRgb(yuv.y, yuv.u, yuv.v);
}

// The bytes of a frame of one colour in the shape's layout (RGB32, RGB24,
// NV12, YUY2 or UYVY); rows of |stride| bytes, the stride derived when 0.
inline std::vector<std::uint8_t> SolidBytes(const FrameShape& shape, Rgb colour)
{
    using namespace capture;
    const std::int32_t w = shape.width;
    const std::int32_t h = shape.height;
    const Yuv yuv = ToYuv(colour);
    const auto y = static_cast<std::uint8_t>(yuv.y);
    const auto u = static_cast<std::uint8_t>(yuv.u);
    const auto v = static_cast<std::uint8_t>(yuv.v);
    int bytesPerPixel = 1;
    if (shape.subtype == kSubtypeRgb32) bytesPerPixel = 4;
    if (shape.subtype == kSubtypeRgb24) bytesPerPixel = 3;
    if (shape.subtype == kSubtypeYuy2 || shape.subtype == kSubtypeUyvy) bytesPerPixel = 2;
    const std::size_t stride = shape.stride != 0 ? static_cast<std::size_t>(std::abs(shape.stride))
                                                 : static_cast<std::size_t>(w * bytesPerPixel);
    const std::size_t rows = shape.subtype == kSubtypeNv12 ? h + (h + 1) / 2 : h;
    std::vector<std::uint8_t> bytes(stride * rows, 0);
    for (std::int32_t row = 0; row < h; ++row) {
        std::uint8_t* p = bytes.data() + row * stride;
        for (std::int32_t x = 0; x < w; ++x) {
            if (shape.subtype == kSubtypeRgb32) {
                p[4 * x] = colour.b, p[4 * x + 1] = colour.g, p[4 * x + 2] = colour.r,
                      p[4 * x + 3] = 0xFF;
            } else if (shape.subtype == kSubtypeRgb24) {
                p[3 * x] = colour.b, p[3 * x + 1] = colour.g, p[3 * x + 2] = colour.r;
            } else if (shape.subtype == kSubtypeNv12) {
                p[x] = y;
            } else if (shape.subtype == kSubtypeYuy2) {
                p[2 * x] = y, p[2 * x + 1] = x % 2 == 0 ? u : v;
            } else if (shape.subtype == kSubtypeUyvy) {
                p[2 * x] = x % 2 == 0 ? u : v, p[2 * x + 1] = y;
            }
        }
    }
    if (shape.subtype == kSubtypeNv12) {
        for (std::int32_t row = 0; row < (h + 1) / 2; ++row) {
            std::uint8_t* p = bytes.data() + (h + row) * stride;
            for (std::size_t x = 0; x < static_cast<std::size_t>(w); x += 2) {
                p[x] = u;
                if (x + 1 < stride) p[x + 1] = v;
            }
        }
    }
    return bytes;
}

inline capture::fake::Frame SolidFrame(const capture::fake::TypeSpec& type, Rgb colour)
{
    capture::fake::Frame frame;
    frame.buffers = {SolidBytes(ShapeOf(type), colour)};
    return frame;
}

// One tick of the frame timer, as the toolkit delivers it.
inline void Tick(MainFrame& frame)
{
    wxTimerEvent tick(*frame.frameTimer);
    frame.ProcessWindowEvent(tick);
}

inline std::string Describe(Rgb c)
{
    char text[8];
    std::snprintf(text, sizeof text, "#%02X%02X%02X", c.r, c.g, c.b);
    return text;
}

// "<width>x<height> <colour of the centre pixel>", or "none".
inline std::string Shown(const wxBitmap& picture)
{
    if (!picture.IsOk()) return "none";
    const wxImage image = picture.ConvertToImage();
    const int x = image.GetWidth() / 2;
    const int y = image.GetHeight() / 2;
    return std::to_string(image.GetWidth()) + "x" + std::to_string(image.GetHeight()) + " " +
           Describe(Rgb{image.GetRed(x, y), image.GetGreen(x, y), image.GetBlue(x, y)});
}

inline std::string Shown(std::int32_t width, std::int32_t height, Rgb colour)
{
    return std::to_string(width) + "x" + std::to_string(height) + " " + Describe(colour);
}

}  // namespace robustness
