// Uncompressed frames converted at half or quarter size, for a picture that
// is shown at most that large: the frame is read once and only the pixels
// kept are converted, instead of converting every pixel and shrinking the
// picture afterwards. Each kept pixel is the box of frame pixels it covers,
// averaged in the frame's own layout (Y, U and V, or B, G, R) by averages of
// pairs: rows first, then neighbours along the row, twice for a quarter,
// rounded up and down in turn so that the picture is neither brighter nor
// darker. Every output is 3 bytes per pixel (R, G, B) as in PixelConvert.h.
#pragma once

#include "PixelConvert/PixelConvert.h"

#include <cstdint>

namespace pixelconvert {

// Whether a frame of this format and size can be reduced by factor (2 or 4):
// RGB32, NV12, YUY2 and UYVY whose width and height are multiples of
// 2 * factor, so that every box holds whole chroma pairs.
bool ReducibleBy(FrameFormat format, std::int32_t width, std::int32_t height, std::int32_t factor);

// Converts the frame into (width / factor) x (height / factor) pixels of rgb.
// False, with nothing written, where ReducibleBy does not hold or FrameFits
// does not (the same guard as the converters: nothing outside
// [data, data + length) is read), or where the kernel set is not available.
// Every set gives the same bytes.
bool ConvertReducedWith(KernelSet set, FrameFormat format, const std::uint8_t* data,
                        std::uint64_t length, std::int32_t width, std::int32_t height,
                        std::int32_t stride, std::int32_t factor, std::uint8_t* rgb);
bool ConvertReduced(FrameFormat format, const std::uint8_t* data, std::uint64_t length,
                    std::int32_t width, std::int32_t height, std::int32_t stride,
                    std::int32_t factor, std::uint8_t* rgb);

}  // namespace pixelconvert
