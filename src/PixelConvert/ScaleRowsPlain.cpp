// The plain row kernels, the reference every other set matches byte for
// byte, and the vertical pass written for the compiler's vectoriser.
#include "ScaleRows.h"

#include <algorithm>

// The vectorised vertical pass gets an AVX2 clone on Linux x86-64, picked
// when the program starts.
#if defined(__GNUC__) && defined(__x86_64__) && defined(__linux__)
#define ORVANE_SCALE_KERNEL __attribute__((target_clones("default", "avx2")))
#else
#define ORVANE_SCALE_KERNEL
#endif

namespace pixelconvert::scale {

void VerticalPlain(const Byte* const* rows, const std::int16_t* weights, std::int32_t taps,
                   std::size_t count, std::int16_t* out)
{
    for (std::size_t i = 0; i < count; ++i) {
        std::int32_t sum = 1 << (kColumnBits - 1);
        for (std::int32_t k = 0; k < taps; ++k) sum += weights[k] * rows[k][i];
        out[i] = static_cast<std::int16_t>(sum >> kColumnBits);
    }
}

namespace {

// Separate functions with restrict parameters, which the vectoriser trusts.
inline void FirstRow(std::int32_t* __restrict sums, const Byte* __restrict row, std::int32_t w,
                     std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i) sums[i] = (1 << (kColumnBits - 1)) + w * row[i];
}

inline void AddRow(std::int32_t* __restrict sums, const Byte* __restrict row, std::int32_t w,
                   std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i) sums[i] += w * row[i];
}

inline void AddTwoRows(std::int32_t* __restrict sums, const Byte* __restrict a,
                       const Byte* __restrict b, std::int32_t wa, std::int32_t wb, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i) sums[i] += wa * a[i] + wb * b[i];
}

inline void StoreColumn(const std::int32_t* __restrict sums, std::int16_t* __restrict out,
                        std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::int16_t>(sums[i] >> kColumnBits);
}

}  // namespace

ORVANE_SCALE_KERNEL
void VerticalVectorised(const Byte* const* rows, const std::int16_t* weights, std::int32_t taps,
                        std::size_t count, std::int32_t* sums, std::int16_t* out)
{
    // In chunks that keep the sums in the L1 cache.
    constexpr std::size_t kChunk = 2048;
    for (std::size_t first = 0; first < count; first += kChunk) {
        const std::size_t n = std::min(kChunk, count - first);
        FirstRow(sums, rows[0] + first, weights[0], n);
        std::int32_t k = 1;
        for (; k + 1 < taps; k += 2) {
            AddTwoRows(sums, rows[k] + first, rows[k + 1] + first, weights[k], weights[k + 1], n);
        }
        if (k < taps) AddRow(sums, rows[k] + first, weights[k], n);
        StoreColumn(sums, out + first, n);
    }
}

namespace {

Byte FinalByte(std::int32_t sum)
{
    return static_cast<Byte>(std::clamp(sum >> kFinalShift, 0, 255));
}

}  // namespace

void HorizontalPlain(const std::int16_t* column, const Axis& axis, std::int32_t round,
                     std::int32_t width, Byte* out)
{
    for (std::int32_t x = 0; x < width; ++x) {
        const std::int16_t* w = &axis.weights[static_cast<std::size_t>(x) * axis.taps];
        const std::int16_t* in = column + 3 * static_cast<std::size_t>(axis.start[x]);
        for (int c = 0; c < 3; ++c) {
            std::int32_t sum = round;
            for (std::int32_t k = 0; k < axis.taps; ++k) sum += w[k] * in[3 * k + c];
            out[3 * x + c] = FinalByte(sum);
        }
    }
}

}  // namespace pixelconvert::scale
