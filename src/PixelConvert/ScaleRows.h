// The pieces of PictureScaler shared by its files: the fixed-point format
// between the passes, the filter of each axis (ScaleAxis.cpp), the plain and
// auto-vectorised row kernels (ScaleRowsPlain.cpp) and the x86 ones
// (ScaleRowsX86.cpp), which the plane driver (PictureScale.cpp) picks from.
#pragma once

#include "PixelConvert/PictureScale.h"

#include <cstddef>
#include <cstdint>

#if defined(__GNUC__) && defined(__x86_64__)
#define ORVANE_SCALE_SSE2 1
// GCC on 64-bit Windows does not align the stack for 32-byte spills
// (GCC bug 54412), so the AVX2 passes are built for the other systems only.
#if !defined(_WIN32)
#define ORVANE_SCALE_AVX2 1
#endif
#endif

namespace pixelconvert::scale {

using Byte = std::uint8_t;
using Axis = PictureScaler::Axis;

constexpr int kWeightBits = 14;
constexpr std::int32_t kWeightOne = 1 << kWeightBits;
constexpr int kColumnBits = 7;                          // fraction bits between the passes
constexpr int kFinalShift = kWeightBits + kColumnBits;  // of the horizontal sums
// Rounding of the final values: to nearest for the B-spline; for box
// averages, which the toolkit truncates, a sixteenth of a level, enough to
// keep an exact whole average from dropping below itself.
constexpr std::int32_t kRoundSpline = 1 << (kFinalShift - 1);
constexpr std::int32_t kRoundBox = 1 << (kFinalShift - 4);
constexpr std::size_t kColumnPadding = 16;  // int16 values after a row, read with weight 0

// ---- Filters (ScaleAxis.cpp) ----

// Box averages: output i averages the inputs whose centres its box covers.
Axis BoxAxis(std::int32_t inputs, std::int32_t outputs, bool evenTaps);
// The cubic B-spline at positions that map the corner pixels onto each other.
Axis SplineAxis(std::int32_t inputs, std::int32_t outputs, bool evenTaps);

// ---- Vertical pass: `taps` rows of bytes, weighed, to count 16-bit values
// with kColumnBits fraction bits ----

// One value at a time: the reference.
void VerticalPlain(const Byte* const* rows, const std::int16_t* weights, std::int32_t taps,
                   std::size_t count, std::int16_t* out);
// Loops the compiler vectorises, through 32-bit sums.
void VerticalVectorised(const Byte* const* rows, const std::int16_t* weights, std::int32_t taps,
                        std::size_t count, std::int32_t* sums, std::int16_t* out);
#if defined(ORVANE_SCALE_SSE2)
// From value first on (the ones before are left alone).
void VerticalSse2(const Byte* const* rows, const std::int16_t* weights, std::int32_t taps,
                  std::size_t count, std::int16_t* out, std::size_t first = 0);
#endif
#if defined(ORVANE_SCALE_AVX2)
void VerticalAvx2(const Byte* const* rows, const std::int16_t* weights, std::int32_t taps,
                  std::size_t count, std::int16_t* out);
#endif

// ---- Horizontal pass: a row of 16-bit values to width pixels of bytes ----

void HorizontalPlain(const std::int16_t* column, const Axis& axis, std::int32_t round,
                     std::int32_t width, Byte* out);
#if defined(ORVANE_SCALE_SSE2)
void HorizontalSse2(const std::int16_t* column, const Axis& axis, std::int32_t round,
                    std::int32_t width, Byte* out);
#endif
#if defined(ORVANE_SCALE_AVX2)
// lanes: the axis's weights laid out for two pixels per 256-bit step
// (PictureScaler's horizontalLanes).
void HorizontalAvx2(const std::int16_t* column, const Axis& axis, const std::int32_t* lanes,
                    std::int32_t round, std::int32_t width, Byte* out);
#endif

}  // namespace pixelconvert::scale
