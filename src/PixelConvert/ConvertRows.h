// The row kernels behind the converters of PixelConvert.h: one set written as
// plain loops (the reference every other set is tested against) and sets with
// SIMD code, picked by what the processor can run. Internal to the library.
#pragma once

#include "PixelConvert/PixelConvert.h"

#include <cstddef>
#include <cstdint>

namespace pixelconvert::rows {

using Byte = std::uint8_t;

// Each kernel converts whole units of one row: pixels for RGB32 and RGB24,
// 4-byte groups (two pixels) for YUY2 and UYVY, pixel pairs sharing one
// chroma pair for NV12. A kernel reads only the bytes of those units and
// writes only their 3 bytes per pixel.
struct RowKernels {
    void (*rgb32)(const Byte* src, std::size_t width, Byte* out);
    void (*rgb24)(const Byte* src, std::size_t width, Byte* out);
    void (*yuy2)(const Byte* src, std::size_t groups, Byte* out);
    void (*uyvy)(const Byte* src, std::size_t groups, Byte* out);
    void (*nv12)(const Byte* luma, const Byte* chroma, std::size_t pairs, Byte* out);
};

// The plain loops (PixelConvert.cpp).
void PlainRgb32Row(const Byte* src, std::size_t width, Byte* out);
void PlainRgb24Row(const Byte* src, std::size_t width, Byte* out);
void PlainYuy2Row(const Byte* src, std::size_t groups, Byte* out);
void PlainUyvyRow(const Byte* src, std::size_t groups, Byte* out);
void PlainNv12Row(const Byte* luma, const Byte* chroma, std::size_t pairs, Byte* out);

// A row stride's magnitude: a negative stride walks up through memory.
inline std::size_t Magnitude(std::int32_t stride)
{
    return static_cast<std::size_t>(stride < 0 ? -static_cast<std::int64_t>(stride) : stride);
}

// The kernels of a set; null when this build or this processor has none of
// that kind (PixelConvert.cpp).
const RowKernels* KernelsOf(KernelSet set);

// The SIMD sets (SimdRows.cpp); null when this build or this processor has
// none of that kind.
const RowKernels* Sse2Kernels();
const RowKernels* Avx2Kernels();

}  // namespace pixelconvert::rows
