/*
 * Builds the benchmarks' test frames: an RGB picture from PhotoFrame is repacked into each camera
 * format, with studio-range YUV from RgbToYuv for the packed 4:2:2 and NV12 layouts and
 * libjpeg-turbo for JPEG. Every converter returns a new buffer sized for its format and reads the
 * input as width by height pixels of 3 bytes, so the sizes must match the RGB buffer.
 */
#include "BenchFrames.h"

#include "PhotoFrame.h"

#include <algorithm>
#include <cmath>
#include <random>

#include <turbojpeg.h>

namespace bench {

namespace {

std::uint8_t Byte(double value)
{
    // lround rounds halves away from zero, then clamp keeps the byte range: 255.6 gives 256 and
    // then 255, -0.4 gives 0.
    return static_cast<std::uint8_t>(std::clamp(std::lround(value), 0L, 255L));
}

struct Yuv {
    int y, u, v;
};

Yuv RgbToYuv(const std::uint8_t* p)
{
    const double r = p[0], g = p[1], b = p[2];
    // Studio-range coefficients: black gives Y 16 and U, V 128; white gives Y 16 + 0.859 * 255 =
    // 235, with U and V still 128 since each chroma row sums to zero.
    return {Byte(16 + 0.257 * r + 0.504 * g + 0.098 * b),
            Byte(128 - 0.148 * r - 0.291 * g + 0.439 * b),
            Byte(128 + 0.439 * r - 0.368 * g - 0.071 * b)};
}

Bytes ToPacked(const Bytes& rgb, int width, int height, bool yuy2)
{
    // Two bytes per pixel: each pair of columns shares one U and one V.
    Bytes out(2 * static_cast<std::size_t>(width) * height);
    for (int y = 0; y < height; ++y) {
        // Steps by pairs of columns; with an odd width the last column's two bytes stay 0.
        for (int x = 0; x + 1 < width; x += 2) {
            const std::uint8_t* p = &rgb[3 * (static_cast<std::size_t>(y) * width + x)];
            const Yuv a = RgbToYuv(p);
            const Yuv b = RgbToYuv(p + 3);
            std::uint8_t* o = &out[2 * (static_cast<std::size_t>(y) * width + x)];
            // The pair's chroma is the truncated mean: U of 120 and 123 gives 121.
            const std::uint8_t u = static_cast<std::uint8_t>((a.u + b.u) / 2);
            const std::uint8_t v = static_cast<std::uint8_t>((a.v + b.v) / 2);
            // YUY2 stores Y0 U Y1 V; UYVY stores U Y0 V Y1.
            if (yuy2) {
                o[0] = static_cast<std::uint8_t>(a.y), o[1] = u,
                o[2] = static_cast<std::uint8_t>(b.y), o[3] = v;
            } else {
                o[0] = u, o[1] = static_cast<std::uint8_t>(a.y), o[2] = v,
                o[3] = static_cast<std::uint8_t>(b.y);
            }
        }
    }
    return out;
}

}  // namespace

// The photograph-like picture the scaler's accuracy tests use too.
Bytes PhotoRgb(int width, int height)
{
    return PhotoFrame(width, height);
}

Bytes CleanPhotoRgb(int width, int height)
{
    return PhotoFrame(width, height, 7, 0.0);
}

Bytes ToRgb32(const Bytes& rgb, int width, int height)
{
    Bytes out(4 * static_cast<std::size_t>(width) * height);
    for (std::size_t i = 0; i < static_cast<std::size_t>(width) * height; ++i) {
        out[4 * i] = rgb[3 * i + 2], out[4 * i + 1] = rgb[3 * i + 1], out[4 * i + 2] = rgb[3 * i];
        out[4 * i + 3] = 255;
    }
    return out;
}

Bytes ToRgb24(const Bytes& rgb, int width, int height)
{
    Bytes out(rgb.size());
    for (std::size_t i = 0; i < static_cast<std::size_t>(width) * height; ++i) {
        out[3 * i] = rgb[3 * i + 2], out[3 * i + 1] = rgb[3 * i + 1], out[3 * i + 2] = rgb[3 * i];
    }
    return out;
}

Bytes ToYuy2(const Bytes& rgb, int width, int height)
{
    return ToPacked(rgb, width, height, true);
}

Bytes ToUyvy(const Bytes& rgb, int width, int height)
{
    return ToPacked(rgb, width, height, false);
}

Bytes ToNv12(const Bytes& rgb, int width, int height)
{
    const std::size_t plane = static_cast<std::size_t>(width) * height;
    // A full Y plane, then half as many bytes of interleaved U, V: one pair for each 2x2 block.
    Bytes out(plane + plane / 2);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const Yuv p = RgbToYuv(&rgb[3 * (static_cast<std::size_t>(y) * width + x)]);
            out[static_cast<std::size_t>(y) * width + x] = static_cast<std::uint8_t>(p.y);
            // Chroma comes from each block's top-left pixel, not an average; it lands in UV row y
            // / 2 at byte x, U at the even byte and V after it.
            if (y % 2 == 0 && x % 2 == 0) {
                std::uint8_t* c = &out[plane + static_cast<std::size_t>(y / 2) * width + x];
                c[0] = static_cast<std::uint8_t>(p.u), c[1] = static_cast<std::uint8_t>(p.v);
            }
        }
    }
    return out;
}

Bytes ToJpeg422(const Bytes& rgb, int width, int height)
{
    tjhandle handle = tjInitCompress();
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    Bytes out;
    // Pitch 3 * width: the RGB rows are packed. When tjCompress2 fails, out stays empty.
    if (tjCompress2(handle, rgb.data(), width, 3 * width, height, TJPF_RGB, &jpeg, &size,
                    TJSAMP_422, 85, 0) == 0) {
        out.assign(jpeg, jpeg + size);
    }
    tjFree(jpeg);
    tjDestroy(handle);
    return out;
}

std::string SizeName(Size size)
{
    // For {1280, 720} gives "1280x720", the form the benchmark and ratio names are built from.
    return std::to_string(size.width) + "x" + std::to_string(size.height);
}

}  // namespace bench
