// Camera frames to 24-bit RGB pictures, on plain buffers: no toolkit, no
// display needed. The bitmap functions of FrameBitmap.h are built on these.
//
// Every output picture is 3 bytes per pixel (R, G, B), rows top to bottom,
// packed without gaps. No function reads outside [data, data + length), for
// any width, height, stride or length.
#pragma once

#include "PixelConvert/JpegDecoder.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace pixelconvert {

struct Rgb {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;

    friend constexpr bool operator==(const Rgb&, const Rgb&) = default;
};

constexpr std::int32_t ClampByte(std::int32_t value)
{
    return std::min(std::max(value, 0), 255);
}

// BT.601 studio-range YUV to RGB in integer arithmetic, per channel before
// clamping, from luma = YuvLuma(Y) and the U and V bytes. The right shifts
// are arithmetic (they round towards minus infinity).
constexpr std::int32_t YuvLuma(std::int32_t y)
{
    return 298 * y;
}
constexpr std::int32_t YuvRed(std::int32_t luma, std::int32_t v)
{
    return (luma + 409 * v - 56992) >> 8;
}
constexpr std::int32_t YuvGreen(std::int32_t luma, std::int32_t u, std::int32_t v)
{
    return (luma - 100 * u - 208 * v + 34784) >> 8;
}
constexpr std::int32_t YuvBlue(std::int32_t luma, std::int32_t u)
{
    return (luma + 516 * u - 70688) >> 8;
}

constexpr Rgb YuvToRgb(std::int32_t y, std::int32_t u, std::int32_t v)
{
    const std::int32_t luma = YuvLuma(y);
    return Rgb{static_cast<std::uint8_t>(ClampByte(YuvRed(luma, v))),
               static_cast<std::uint8_t>(ClampByte(YuvGreen(luma, u, v))),
               static_cast<std::uint8_t>(ClampByte(YuvBlue(luma, u)))};
}

// The frame layouts there is a converter for: RGB32 (also ARGB32: the fourth
// byte is not read), RGB24, NV12, YUY2, UYVY and motion JPEG; None for
// anything else (YV12, H.264, unknown layouts).
enum class FrameFormat { Rgb32, Rgb24, Nv12, Yuy2, Uyvy, Mjpeg, None };

// The stride a frame is read with: the reported one, or when that is 0 the
// one derived from the width and the format (4, 3 or 2 bytes per pixel for
// RGB32, RGB24, YUY2/UYVY; 1 for NV12 and every other format). A derived
// stride that does not fit in 32 bits gives 0, which every converter rejects.
std::int32_t FrameStride(FrameFormat format, std::int32_t width, std::int32_t reportedStride);

// The converters' common guard: data not null, width and height at least 1,
// the stride's magnitude at least the bytes of one row of pixels, and length
// at least the bytes the format needs for height rows of that stride. Only
// meaningful for the five uncompressed formats; false for the others.
bool FrameFits(FrameFormat format, const std::uint8_t* data, std::uint64_t length,
               std::int32_t width, std::int32_t height, std::int32_t stride);

// Each converter checks FrameFits and, when it holds, writes width * height
// pixels into rgb (width * height * 3 bytes, owned by the caller). On false
// nothing has been read or written.
//
// RGB32 (B, G, R, unused) and RGB24 (B, G, R): a negative stride marks a
// bottom-up frame, whose first row in memory is the bottom of the picture.
// The YUV converters use the stride's magnitude and always read top to bottom.
bool Rgb32ToRgb(const std::uint8_t* data, std::uint64_t length, std::int32_t width,
                std::int32_t height, std::int32_t stride, std::uint8_t* rgb);
bool Rgb24ToRgb(const std::uint8_t* data, std::uint64_t length, std::int32_t width,
                std::int32_t height, std::int32_t stride, std::uint8_t* rgb);
// A Y plane of height rows, then at height * |stride| one row of U, V pairs
// for every two picture rows, one pair for every two pixels.
//
// A chroma byte that would lie past the end of the buffer (odd width with a
// stride equal to the width, odd height, a buffer of just the length the
// guard asks for) is taken from the same place in the chroma row above; in
// the first chroma row from the pair to its left; with neither, 128 (no
// colour). Every byte that lies inside the buffer is used as laid out.
bool Nv12ToRgb(const std::uint8_t* data, std::uint64_t length, std::int32_t width,
               std::int32_t height, std::int32_t stride, std::uint8_t* rgb);
// Groups of 4 bytes for two pixels: Y0, U, Y1, V (YUY2) or U, Y0, V, Y1 (UYVY).
//
// With an odd width the last group of a row gives only its first pixel; its
// V byte can lie past the end of the buffer in the last row when the stride
// is exactly 2 * width. That V is then taken from the group before it, or is
// 128 (no colour) in a one-pixel-wide frame.
bool Yuy2ToRgb(const std::uint8_t* data, std::uint64_t length, std::int32_t width,
               std::int32_t height, std::int32_t stride, std::uint8_t* rgb);
bool UyvyToRgb(const std::uint8_t* data, std::uint64_t length, std::int32_t width,
               std::int32_t height, std::int32_t stride, std::uint8_t* rgb);

// One of the five converters above by format; false for Mjpeg and None.
bool ConvertToRgb(FrameFormat format, const std::uint8_t* data, std::uint64_t length,
                  std::int32_t width, std::int32_t height, std::int32_t stride, std::uint8_t* rgb);

// The row kernels the converters run with: plain loops (the reference), SSE2
// code (every x86-64 processor) or AVX2 code. The converters above use the
// fastest set this processor runs; every set gives the same bytes.
enum class KernelSet { Plain, Sse2, Avx2 };

// Whether this build has the set and this processor runs it (Plain always).
bool KernelSetAvailable(KernelSet set);
KernelSet ActiveKernelSet();

// ConvertToRgb with the given set; false as well when the set is not available.
bool ConvertToRgbWith(KernelSet set, FrameFormat format, const std::uint8_t* data,
                      std::uint64_t length, std::int32_t width, std::int32_t height,
                      std::int32_t stride, std::uint8_t* rgb);

// One row of width R, G, B pixels as 32-bit pixels of B, G, R, 255 in memory
// (the layout of a little-endian 0xFFRRGGBB, as drawing surfaces keep it).
void RgbRowToBgrx(const std::uint8_t* rgb, std::uint8_t* bgrx, std::int32_t width);

// Pictures whose RGB bytes would not fit in a signed 32-bit count are not
// made by the functions that allocate the picture themselves.
bool PictureSizeAllowed(std::int32_t width, std::int32_t height);

// A converted picture; empty (no pixels, size 0 x 0) means no picture.
struct RgbImage {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::vector<std::uint8_t> pixels;

    bool IsEmpty() const { return pixels.empty(); }
};

// A frame as the camera delivers it, written through write: picks the
// converter for the format (the one place that does), derives the stride
// when the camera reported none (FrameStride), and decodes MJPEG from data
// and length alone at the size the JPEG data gives, or smaller where accept
// takes it (ChooseDecodedSize); an uncompressed frame is converted at half or
// quarter size where it can be (ReducibleBy) and accept takes it, the
// smallest such size (ConvertReduced). Width or height below 1, or None,
// gives no picture, whatever the format. False on any failure.
bool ConvertFrameWith(FrameFormat format, const std::uint8_t* data, std::uint64_t length,
                      std::int32_t width, std::int32_t height, std::int32_t stride,
                      const PictureWriter& write, const ReducedSizeFilter& accept = {});

// ConvertFrameWith into a picture of its own.
RgbImage ConvertFrameToRgb(FrameFormat format, const std::uint8_t* data, std::uint64_t length,
                           std::int32_t width, std::int32_t height, std::int32_t stride);

// Decodes one motion-JPEG frame with this platform's decoder.
RgbImage DecodeMjpegToRgb(const std::uint8_t* data, std::uint64_t length);

}  // namespace pixelconvert
