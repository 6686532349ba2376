#include "PixelConvert/PictureScale.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#if defined(__GNUC__) && defined(__x86_64__)
#define ORVANE_SCALE_SSE2 1
#include <immintrin.h>
// GCC on 64-bit Windows does not align the stack for 32-byte spills
// (GCC bug 54412), so the AVX2 passes are built for the other systems only.
#if !defined(_WIN32)
#define ORVANE_SCALE_AVX2 1
#define ORVANE_AVX2 __attribute__((target("avx2")))
#endif
#endif

// The vertical pass is a plain loop the compiler vectorises; on Linux x86-64
// it also gets an AVX2 clone, picked when the program starts.
#if defined(__GNUC__) && defined(__x86_64__) && defined(__linux__)
#define ORVANE_SCALE_KERNEL __attribute__((target_clones("default", "avx2")))
#else
#define ORVANE_SCALE_KERNEL
#endif

namespace pixelconvert {

namespace {

using Byte = std::uint8_t;

constexpr int kWeightBits = 14;
constexpr std::int32_t kWeightOne = 1 << kWeightBits;
constexpr int kColumnBits = 7;                         // fraction bits between the passes
constexpr int kFinalShift = kWeightBits + kColumnBits;  // of the horizontal sums
// Rounding of the final values: to nearest for the B-spline; for box
// averages, which the toolkit truncates, a sixteenth of a level, enough to
// keep an exact whole average from dropping below itself.
constexpr std::int32_t kRoundSpline = 1 << (kFinalShift - 1);
constexpr std::int32_t kRoundBox = 1 << (kFinalShift - 4);
constexpr std::size_t kColumnPadding = 16;  // int16 values after a row, read with weight 0

double Cube(double x)
{
    return x <= 0.0 ? 0.0 : x * x * x;
}

// The cubic B-spline at distance x from a tap.
double Spline(double x)
{
    return (Cube(x + 2) - 4 * Cube(x + 1) + 6 * Cube(x) - 4 * Cube(x - 1)) / 6;
}

// Collects each output position's (input, weight) list into a window of
// consecutive inputs and Q14 weights that sum to exactly 16384.
class AxisBuilder {
public:
    AxisBuilder(std::int32_t inputs, std::int32_t outputs, std::int32_t taps, bool evenTaps)
        : inputs(inputs), window(std::min(taps, inputs))
    {
        axis.taps = evenTaps ? window + window % 2 : window;
        axis.start.resize(static_cast<std::size_t>(outputs));
        axis.weights.assign(static_cast<std::size_t>(outputs) * axis.taps, 0);
    }

    // tapIndex and weight pairs for output i; first is the lowest input used.
    void Set(std::int32_t i, std::int32_t first, const std::int32_t* index, const double* weight,
             int count)
    {
        const std::int32_t start = std::clamp(first, 0, inputs - window);
        axis.start[i] = start;
        double exact[64] = {};
        for (int k = 0; k < count; ++k) exact[index[k] - start] += weight[k];
        double total = 0;
        for (int k = 0; k < window; ++k) total += exact[k];
        std::int16_t* w = &axis.weights[static_cast<std::size_t>(i) * axis.taps];
        std::int32_t sum = 0;
        int largest = 0;
        for (int k = 0; k < window; ++k) {
            w[k] = static_cast<std::int16_t>(std::lround(exact[k] / total * kWeightOne));
            sum += w[k];
            if (w[k] > w[largest]) largest = k;
        }
        w[largest] = static_cast<std::int16_t>(w[largest] + kWeightOne - sum);
    }

    PictureScaler::Axis axis;

private:
    std::int32_t inputs;
    std::int32_t window;
};

// The box of inputs output i covers: the inputs whose centres lie in it,
// counting one whose centre is on the far border only when the border does
// not fall exactly between two inputs.
void BoxBounds(std::int64_t inputs, std::int64_t outputs, std::int64_t i, std::int32_t* first,
               std::int32_t* last)
{
    *first = static_cast<std::int32_t>(inputs * i / outputs);
    const std::int64_t end = inputs * (i + 1);
    *last = static_cast<std::int32_t>(end % outputs != 0 ? end / outputs : end / outputs - 1);
}

PictureScaler::Axis BoxAxis(std::int32_t inputs, std::int32_t outputs, bool evenTaps)
{
    std::int32_t taps = 1;
    for (std::int32_t i = 0; i < outputs; ++i) {
        std::int32_t first = 0;
        std::int32_t last = 0;
        BoxBounds(inputs, outputs, i, &first, &last);
        taps = std::max(taps, last - first + 1);
    }
    AxisBuilder builder(inputs, outputs, taps, evenTaps);
    std::int32_t index[64];
    double weight[64];
    for (std::int32_t i = 0; i < outputs; ++i) {
        std::int32_t first = 0;
        std::int32_t last = 0;
        BoxBounds(inputs, outputs, i, &first, &last);
        const int count = last - first + 1;
        for (int k = 0; k < count; ++k) {
            index[k] = first + k;
            weight[k] = 1.0;
        }
        builder.Set(i, first, index, weight, count);
    }
    return builder.axis;
}

PictureScaler::Axis SplineAxis(std::int32_t inputs, std::int32_t outputs, bool evenTaps)
{
    AxisBuilder builder(inputs, outputs, 4, evenTaps);
    const double step = outputs > 1 ? static_cast<double>(inputs - 1) / (outputs - 1) : 0.0;
    for (std::int32_t i = 0; i < outputs; ++i) {
        // Output 0 and the last output sit on the first and the last input;
        // a single output sits in the middle.
        const double at = outputs > 1 ? i * step : (inputs - 1) / 2.0;
        const std::int32_t whole = static_cast<std::int32_t>(at);
        const double fraction = at - whole;
        std::int32_t index[4];
        double weight[4];
        for (int k = -1; k <= 2; ++k) {
            index[k + 1] = std::clamp(whole + k, 0, inputs - 1);
            weight[k + 1] = Spline(k - fraction);
        }
        builder.Set(i, whole - 1, index, weight, 4);
    }
    return builder.axis;
}

// ---- Vertical pass: rows of bytes to 16-bit values with 7 fraction bits ----

void VerticalPlain(const Byte* const* rows, const std::int16_t* weights, std::int32_t taps,
                   std::size_t count, std::int16_t* out)
{
    for (std::size_t i = 0; i < count; ++i) {
        std::int32_t sum = 1 << (kColumnBits - 1);
        for (std::int32_t k = 0; k < taps; ++k) sum += weights[k] * rows[k][i];
        out[i] = static_cast<std::int16_t>(sum >> kColumnBits);
    }
}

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

ORVANE_SCALE_KERNEL
void VerticalFast(const Byte* const* rows, const std::int16_t* weights, std::int32_t taps,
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

// ---- Horizontal pass: 16-bit values to bytes -------------------------------

Byte FinalByte(std::int32_t sum)
{
    return static_cast<Byte>(std::clamp(sum >> kFinalShift, 0, 255));
}

void HorizontalPlain(const std::int16_t* column, const PictureScaler::Axis& axis,
                     std::int32_t round, std::int32_t width, Byte* out)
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

#if defined(ORVANE_SCALE_SSE2)

// One output pixel's sums R, G, B, 0 as 32-bit lanes: per pair of taps, one
// load of 8 values (R0 G0 B0 R1 G1 B1 . .) rearranged to R0 R1 G0 G1 B0 B1 and
// multiplied by the pair's weights with pmaddwd. The taps are even in number;
// the column is padded, so the load past the last pixel reads padding.
// kTaps is the axis's tap count, or 0 for any count (read from taps).
template <int kTaps>
inline __m128i PixelSums(const std::int16_t* in, const std::int16_t* w, std::int32_t taps,
                         __m128i round)
{
    __m128i sum = round;
    const std::int32_t count = kTaps > 0 ? kTaps : taps;
    for (std::int32_t k = 0; k < count; k += 2) {
        const __m128i values = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 3 * k));
        const __m128i pairs = _mm_unpacklo_epi16(values, _mm_srli_si128(values, 6));
        // The pair's two weights in each 32-bit lane; the fourth pair of
        // values (B1, R2) meets a weight of 0.
        const __m128i weights = _mm_and_si128(
            _mm_shuffle_epi32(_mm_cvtsi32_si128(*reinterpret_cast<const int*>(w + k)), 0),
            _mm_setr_epi32(-1, -1, -1, 0));
        sum = _mm_add_epi32(sum, _mm_madd_epi16(pairs, weights));
    }
    return _mm_srai_epi32(sum, kFinalShift);
}

// Four pixels of 32-bit R, G, B, 0 lanes to their 12 bytes at the bottom.
inline __m128i PackFour(__m128i a, __m128i b, __m128i c, __m128i d)
{
    const __m128i p = _mm_packus_epi16(_mm_packs_epi32(a, b), _mm_packs_epi32(c, d));
    const __m128i low = _mm_and_si128(p, _mm_set1_epi64x(0x0000000000FFFFFF));
    const __m128i high = _mm_and_si128(_mm_srli_epi64(p, 8), _mm_set1_epi64x(0x0000FFFFFF000000));
    const __m128i six = _mm_or_si128(low, high);
    return _mm_or_si128(_mm_move_epi64(six), _mm_slli_si128(_mm_srli_si128(six, 8), 6));
}

template <int kTaps>
void HorizontalSse2(const std::int16_t* column, const PictureScaler::Axis& axis,
                    std::int32_t round, std::int32_t width, Byte* out)
{
    const __m128i rounding = _mm_setr_epi32(round, round, round, 0);
    const std::int32_t taps = axis.taps;
    auto sums = [&](std::int32_t x) {
        return PixelSums<kTaps>(column + 3 * static_cast<std::size_t>(axis.start[x]),
                         &axis.weights[static_cast<std::size_t>(x) * taps], taps, rounding);
    };
    std::int32_t x = 0;
    // Four pixels per 16-byte store, whose last 4 bytes the next store
    // overwrites: only while 2 more pixels follow inside the row.
    for (; x + 6 <= width; x += 4) {
        const __m128i packed = PackFour(sums(x), sums(x + 1), sums(x + 2), sums(x + 3));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 3 * static_cast<std::size_t>(x)), packed);
    }
    for (; x < width; ++x) {
        alignas(16) std::int32_t lanes[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(lanes), sums(x));
        for (int c = 0; c < 3; ++c) out[3 * x + c] = static_cast<Byte>(std::clamp(lanes[c], 0, 255));
    }
}

void HorizontalFast(const std::int16_t* column, const PictureScaler::Axis& axis,
                    std::int32_t round, std::int32_t width, Byte* out)
{
    switch (axis.taps) {
    case 2: HorizontalSse2<2>(column, axis, round, width, out); break;
    case 4: HorizontalSse2<4>(column, axis, round, width, out); break;
    default: HorizontalSse2<0>(column, axis, round, width, out); break;
    }
}

#else

void HorizontalFast(const std::int16_t* column, const PictureScaler::Axis& axis,
                    std::int32_t round, std::int32_t width, Byte* out)
{
    HorizontalPlain(column, axis, round, width, out);
}

#endif

#if defined(ORVANE_SCALE_SSE2)

// The vertical pass with pmaddwd: the bytes of two rows interleaved as 16-bit
// pairs meet the pair of their weights, so each step sums two taps in exact
// 32-bit arithmetic, as VerticalPlain does. An odd last row is paired with
// zeros. The values the vector steps leave go to VerticalPlain.
inline __m128i WeightPair(const std::int16_t* weights, std::int32_t k, std::int32_t taps)
{
    const std::int32_t second = k + 1 < taps ? weights[k + 1] : 0;
    return _mm_set1_epi32(static_cast<std::int32_t>(
        static_cast<std::uint16_t>(weights[k]) | static_cast<std::uint32_t>(second) << 16));
}

void VerticalSse2(const Byte* const* rows, const std::int16_t* weights, std::int32_t taps,
                  std::size_t count, std::int16_t* out, std::size_t first = 0)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i round = _mm_set1_epi32(1 << (kColumnBits - 1));
    std::size_t i = first;
    for (; i + 8 <= count; i += 8) {
        __m128i low = round;
        __m128i high = round;
        for (std::int32_t k = 0; k < taps; k += 2) {
            const __m128i a = _mm_unpacklo_epi8(
                _mm_loadl_epi64(reinterpret_cast<const __m128i*>(rows[k] + i)), zero);
            const __m128i b =
                k + 1 < taps ? _mm_unpacklo_epi8(_mm_loadl_epi64(
                                                     reinterpret_cast<const __m128i*>(rows[k + 1] + i)),
                                                 zero)
                             : zero;
            const __m128i w = WeightPair(weights, k, taps);
            low = _mm_add_epi32(low, _mm_madd_epi16(_mm_unpacklo_epi16(a, b), w));
            high = _mm_add_epi32(high, _mm_madd_epi16(_mm_unpackhi_epi16(a, b), w));
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i),
                         _mm_packs_epi32(_mm_srai_epi32(low, kColumnBits),
                                         _mm_srai_epi32(high, kColumnBits)));
    }
    if (i < count) {
        const Byte* rest[64];
        for (std::int32_t k = 0; k < taps; ++k) rest[k] = rows[k] + i;
        VerticalPlain(rest, weights, taps, count - i, out + i);
    }
}

#if defined(ORVANE_SCALE_AVX2)

// The horizontal pass with a byte shuffle: per pair of taps, one load of 8
// values (R0 G0 B0 R1 G1 B1 R2 G2) shuffled to R0 R1 G0 G1 B0 B1 and zeros, so
// that pmaddwd sums the pair for each channel and the fourth lane sums nothing.
// Two output pixels per 256-bit step: pixel x in the low lane, x + 1 in the
// high lane, each tap pair's weights read from lanes (PictureScaler's
// horizontal lanes) laid out for exactly that.
ORVANE_AVX2 inline __m256i PixelPairSums(const std::int16_t* inLow, const std::int16_t* inHigh,
                                         const std::int32_t* lanes, std::int32_t pairs,
                                         __m256i order, __m256i round)
{
    __m256i sum = round;
    for (std::int32_t j = 0; j < pairs; ++j) {
        // Broadcast loads and a blend keep the shuffle port free for the
        // byte shuffle.
        const __m256i values = _mm256_blend_epi32(
            _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(inLow + 6 * j))),
            _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(inHigh + 6 * j))),
            0xF0);
        const __m256i weights = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(lanes + 8 * j));
        sum = _mm256_add_epi32(sum, _mm256_madd_epi16(_mm256_shuffle_epi8(values, order), weights));
    }
    return _mm256_srai_epi32(sum, kFinalShift);
}

template <int kPairs>
ORVANE_AVX2 void HorizontalAvx2(const std::int16_t* column, const PictureScaler::Axis& axis,
                                const std::int32_t* lanes, std::int32_t round, std::int32_t width,
                                Byte* out)
{
    const __m256i rounding = _mm256_setr_epi32(round, round, round, 0, round, round, round, 0);
    const __m256i order = _mm256_setr_epi8(0, 1, 6, 7, 2, 3, 8, 9, 4, 5, 10, 11, -1, -1, -1, -1,
                                           0, 1, 6, 7, 2, 3, 8, 9, 4, 5, 10, 11, -1, -1, -1, -1);
    // Four pixels' R, G, B, 0 bytes to their 12 bytes.
    const __m128i compact = _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
    const std::int32_t pairs = kPairs > 0 ? kPairs : axis.taps / 2;
    const std::int32_t* start = axis.start.data();
    auto in = [&](std::int32_t x) { return column + 3 * static_cast<std::size_t>(start[x]); };
    const __m256i compact8 = _mm256_broadcastsi128_si256(compact);
    const __m256i inOrder = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    std::int32_t x = 0;
    // Eight pixels per step, stored as two 16-byte stores of 4 pixels whose
    // last 4 bytes the next store overwrites: only while 2 more pixels follow.
    for (; x + 10 <= width; x += 8) {
        const std::int32_t* first = lanes + static_cast<std::size_t>(x / 2) * pairs * 8;
        const __m256i a = PixelPairSums(in(x), in(x + 1), first, pairs, order, rounding);
        const __m256i b = PixelPairSums(in(x + 2), in(x + 3), first + pairs * 8, pairs, order, rounding);
        const __m256i c = PixelPairSums(in(x + 4), in(x + 5), first + pairs * 16, pairs, order, rounding);
        const __m256i d = PixelPairSums(in(x + 6), in(x + 7), first + pairs * 24, pairs, order, rounding);
        // Bytes of pixels 0 2 4 6 in the low lane, 1 3 5 7 in the high one,
        // put in order, then 12 bytes of 4 pixels in each lane.
        const __m256i bytes = _mm256_packus_epi16(_mm256_packs_epi32(a, b), _mm256_packs_epi32(c, d));
        const __m256i packed =
            _mm256_shuffle_epi8(_mm256_permutevar8x32_epi32(bytes, inOrder), compact8);
        Byte* at = out + 3 * static_cast<std::size_t>(x);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(at), _mm256_castsi256_si128(packed));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(at + 12), _mm256_extracti128_si256(packed, 1));
    }
    for (; x + 6 <= width; x += 4) {
        const std::int32_t* first = lanes + static_cast<std::size_t>(x / 2) * pairs * 8;
        const __m256i a = PixelPairSums(in(x), in(x + 1), first, pairs, order, rounding);
        const __m256i b = PixelPairSums(in(x + 2), in(x + 3), first + pairs * 8, pairs, order, rounding);
        // 16-bit: pixels 0, 2 in the low lane, 1, 3 in the high; then bytes.
        const __m256i bytes = _mm256_packus_epi16(_mm256_packs_epi32(a, b), _mm256_setzero_si256());
        const __m128i ordered = _mm_unpacklo_epi32(_mm256_castsi256_si128(bytes),
                                                   _mm256_extracti128_si256(bytes, 1));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 3 * static_cast<std::size_t>(x)),
                         _mm_shuffle_epi8(ordered, compact));
    }
    for (; x < width; x += 2) {
        const std::int32_t* first = lanes + static_cast<std::size_t>(x / 2) * pairs * 8;
        // The pixel after the last one reads the last one's values again; its
        // weights are 0 and its sums are not stored.
        const std::int32_t next = x + 1 < width ? x + 1 : x;
        alignas(32) std::int32_t sums[8];
        _mm256_store_si256(reinterpret_cast<__m256i*>(sums),
                           PixelPairSums(in(x), in(next), first, pairs, order, rounding));
        for (int p = 0; p < 2 && x + p < width; ++p) {
            for (int c = 0; c < 3; ++c) {
                out[3 * (x + p) + c] = static_cast<Byte>(std::clamp(sums[4 * p + c], 0, 255));
            }
        }
    }
}

void HorizontalShuffled(const std::int16_t* column, const PictureScaler::Axis& axis,
                        const std::int32_t* lanes, std::int32_t round, std::int32_t width, Byte* out)
{
    switch (axis.taps) {
    case 2: HorizontalAvx2<1>(column, axis, lanes, round, width, out); break;
    case 4: HorizontalAvx2<2>(column, axis, lanes, round, width, out); break;
    default: HorizontalAvx2<0>(column, axis, lanes, round, width, out); break;
    }
}

// The vertical pass of VerticalSse2 on 16 values per step, with the weight
// pairs made once per row. kPairs is the number of tap pairs, or 0 for any.
template <int kPairs>
ORVANE_AVX2 void VerticalAvx2Pairs(const Byte* const* rows, const std::int16_t* weights,
                                   std::int32_t taps, std::size_t count, std::int16_t* out)
{
    const std::int32_t pairs = kPairs > 0 ? kPairs : (taps + 1) / 2;
    __m256i w[32];
    const Byte* a[32];
    const Byte* b[32];
    const bool odd = taps % 2 != 0;
    for (std::int32_t p = 0; p < pairs; ++p) {
        w[p] = _mm256_broadcastsi128_si256(WeightPair(weights, 2 * p, taps));
        a[p] = rows[2 * p];
        b[p] = 2 * p + 1 < taps ? rows[2 * p + 1] : nullptr;
    }
    const std::int32_t wholePairs = odd ? pairs - 1 : pairs;
    const __m256i round = _mm256_set1_epi32(1 << (kColumnBits - 1));
    const __m256i zero = _mm256_setzero_si256();
    std::size_t i = 0;
    for (; i + 16 <= count; i += 16) {
        __m256i low = round;   // values 0-3 and 8-11
        __m256i high = round;  // values 4-7 and 12-15
        for (std::int32_t p = 0; p < wholePairs; ++p) {
            const __m256i x = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a[p] + i)));
            const __m256i y = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(b[p] + i)));
            low = _mm256_add_epi32(low, _mm256_madd_epi16(_mm256_unpacklo_epi16(x, y), w[p]));
            high = _mm256_add_epi32(high, _mm256_madd_epi16(_mm256_unpackhi_epi16(x, y), w[p]));
        }
        if (odd) {
            // The odd last row alone, paired with zeros.
            const std::int32_t p = pairs - 1;
            const __m256i x = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a[p] + i)));
            low = _mm256_add_epi32(low, _mm256_madd_epi16(_mm256_unpacklo_epi16(x, zero), w[p]));
            high = _mm256_add_epi32(high, _mm256_madd_epi16(_mm256_unpackhi_epi16(x, zero), w[p]));
        }
        // The in-lane pack puts the values back in order.
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i),
                            _mm256_packs_epi32(_mm256_srai_epi32(low, kColumnBits),
                                               _mm256_srai_epi32(high, kColumnBits)));
    }
    if (i < count) VerticalSse2(rows, weights, taps, count, out, i);
}

// Box averages weigh every row they use alike, but for the one row that takes
// the rounding remainder: sum(w_k x_k) = w * sum(x_k) + w_r * x_r exactly. The
// bytes are summed in 16 bits first (at most 64 rows of 255), which takes
// fewer shuffles than pairing the rows.
struct UniformRows {
    const Byte* rows[64];
    std::int32_t count = 0;
    std::int16_t weight = 0;
    const Byte* remainder = nullptr;
    std::int16_t remainderWeight = 0;
};

// Whether the row's non-zero weights are all one value but for at most one.
bool AsUniformRows(const Byte* const* rows, const std::int16_t* weights, std::int32_t taps,
                   UniformRows* uniform)
{
    std::int16_t common = 0;
    for (std::int32_t k = taps - 1; k >= 0 && common == 0; --k) common = weights[k];
    if (common == 0) return false;
    uniform->weight = common;
    for (std::int32_t k = 0; k < taps; ++k) {
        if (weights[k] == 0) continue;
        if (weights[k] == common) {
            uniform->rows[uniform->count++] = rows[k];
        } else if (uniform->remainder == nullptr) {
            uniform->remainder = rows[k];
            uniform->remainderWeight = weights[k];
        } else {
            return false;
        }
    }
    return true;
}

ORVANE_AVX2 inline __m256i Widened(const Byte* row)
{
    return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row)));
}

template <int kCount>
ORVANE_AVX2 void VerticalAvx2Uniform(const UniformRows& uniform, std::size_t count, std::int16_t* out,
                                     std::size_t* done)
{
    const std::int32_t rows = kCount > 0 ? kCount : uniform.count;
    const __m256i weights = _mm256_set1_epi32(static_cast<std::int32_t>(
        static_cast<std::uint16_t>(uniform.weight) |
        static_cast<std::uint32_t>(static_cast<std::uint16_t>(uniform.remainderWeight)) << 16));
    const __m256i round = _mm256_set1_epi32(1 << (kColumnBits - 1));
    std::size_t i = 0;
    for (; i + 16 <= count; i += 16) {
        __m256i sum = Widened(uniform.rows[0] + i);
        for (std::int32_t k = 1; k < rows; ++k) sum = _mm256_add_epi16(sum, Widened(uniform.rows[k] + i));
        const __m256i rest = uniform.remainder != nullptr ? Widened(uniform.remainder + i) : _mm256_setzero_si256();
        const __m256i low = _mm256_add_epi32(round, _mm256_madd_epi16(_mm256_unpacklo_epi16(sum, rest), weights));
        const __m256i high = _mm256_add_epi32(round, _mm256_madd_epi16(_mm256_unpackhi_epi16(sum, rest), weights));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i),
                            _mm256_packs_epi32(_mm256_srai_epi32(low, kColumnBits),
                                               _mm256_srai_epi32(high, kColumnBits)));
    }
    *done = i;
}

void VerticalAvx2(const Byte* const* rows, const std::int16_t* weights, std::int32_t taps,
                  std::size_t count, std::int16_t* out)
{
    if (UniformRows uniform; AsUniformRows(rows, weights, taps, &uniform)) {
        std::size_t done = 0;
        switch (uniform.count) {
        case 1: VerticalAvx2Uniform<1>(uniform, count, out, &done); break;
        case 2: VerticalAvx2Uniform<2>(uniform, count, out, &done); break;
        case 3: VerticalAvx2Uniform<3>(uniform, count, out, &done); break;
        case 4: VerticalAvx2Uniform<4>(uniform, count, out, &done); break;
        default: VerticalAvx2Uniform<0>(uniform, count, out, &done); break;
        }
        if (done < count) VerticalSse2(rows, weights, taps, count, out, done);
        return;
    }
    switch ((taps + 1) / 2) {
    case 1: VerticalAvx2Pairs<1>(rows, weights, taps, count, out); break;
    case 2: VerticalAvx2Pairs<2>(rows, weights, taps, count, out); break;
    case 3: VerticalAvx2Pairs<3>(rows, weights, taps, count, out); break;
    default: VerticalAvx2Pairs<0>(rows, weights, taps, count, out); break;
    }
}

#endif  // ORVANE_SCALE_AVX2

#endif  // ORVANE_SCALE_SSE2

std::size_t Magnitude(std::ptrdiff_t stride)
{
    return static_cast<std::size_t>(stride < 0 ? -stride : stride);
}

}  // namespace

bool ScaleKernelsAvailable(ScaleKernels kernels)
{
    switch (kernels) {
    case ScaleKernels::Plain:
    case ScaleKernels::Fast:
    case ScaleKernels::Vectorised: return true;
    case ScaleKernels::Sse2:
#if defined(ORVANE_SCALE_SSE2)
        return true;
#else
        return false;
#endif
    case ScaleKernels::Avx2:
#if defined(ORVANE_SCALE_AVX2)
        return __builtin_cpu_supports("avx2");
#else
        return false;
#endif
    }
    return false;
}

ScaleKernels FastestScaleKernels()
{
    static const ScaleKernels fastest = ScaleKernelsAvailable(ScaleKernels::Avx2)   ? ScaleKernels::Avx2
                                        : ScaleKernelsAvailable(ScaleKernels::Sse2) ? ScaleKernels::Sse2
                                                                                    : ScaleKernels::Vectorised;
    return fastest;
}

bool ScaleAveragesBoxes(std::int32_t srcWidth, std::int32_t srcHeight, std::int32_t dstWidth,
                        std::int32_t dstHeight)
{
    return dstWidth < srcWidth && dstHeight < srcHeight;
}

void PictureScaler::Prepare(std::int32_t srcWidth, std::int32_t srcHeight, std::int32_t dstWidth,
                            std::int32_t dstHeight)
{
    if (srcWidth == preparedSrcWidth && srcHeight == preparedSrcHeight &&
        dstWidth == preparedDstWidth && dstHeight == preparedDstHeight) {
        return;
    }
    box = ScaleAveragesBoxes(srcWidth, srcHeight, dstWidth, dstHeight);
    // A side that keeps its size is copied along (one tap of the box of one
    // input): the B-spline at scale 1 would blur it.
    horizontal = box || srcWidth == dstWidth ? BoxAxis(srcWidth, dstWidth, true)
                                             : SplineAxis(srcWidth, dstWidth, true);
    vertical = box || srcHeight == dstHeight ? BoxAxis(srcHeight, dstHeight, false)
                                             : SplineAxis(srcHeight, dstHeight, false);
    // Per pair of output pixels and pair of taps: the first pixel's two
    // weights in four 32-bit lanes, then the second's (0 past the last pixel).
    const std::int32_t pairs = horizontal.taps / 2;
    horizontalLanes.assign(static_cast<std::size_t>((dstWidth + 1) / 2) * pairs * 8, 0);
    for (std::int32_t x = 0; x < dstWidth; ++x) {
        for (std::int32_t j = 0; j < pairs; ++j) {
            const std::int16_t* w = &horizontal.weights[static_cast<std::size_t>(x) * horizontal.taps + 2 * j];
            const std::int32_t lane = static_cast<std::int32_t>(
                static_cast<std::uint16_t>(w[0]) | static_cast<std::uint32_t>(static_cast<std::uint16_t>(w[1])) << 16);
            std::int32_t* at = &horizontalLanes[(static_cast<std::size_t>(x / 2) * pairs + j) * 8 + 4 * (x % 2)];
            std::fill_n(at, 4, lane);
        }
    }
    const std::size_t values = 3 * static_cast<std::size_t>(srcWidth);
    column.assign(values + kColumnPadding, 0);
    sums.assign(std::min<std::size_t>(values, 2048), 0);
    preparedSrcWidth = srcWidth;
    preparedSrcHeight = srcHeight;
    preparedDstWidth = dstWidth;
    preparedDstHeight = dstHeight;
}

bool PictureScaler::Scale(const std::uint8_t* src, std::int32_t srcWidth, std::int32_t srcHeight,
                          std::ptrdiff_t srcStride, std::uint8_t* dst, std::int32_t dstWidth,
                          std::int32_t dstHeight, std::ptrdiff_t dstStride, ScaleKernels kernels)
{
    if (src == nullptr || dst == nullptr) return false;
    if (srcWidth < 1 || srcHeight < 1 || dstWidth < 1 || dstHeight < 1) return false;
    // The box weights are built in lists of at most 64 taps per output.
    if (srcWidth / dstWidth >= 63 || srcHeight / dstHeight >= 63) return false;
    if (Magnitude(srcStride) < 3 * static_cast<std::size_t>(srcWidth)) return false;
    if (Magnitude(dstStride) < 3 * static_cast<std::size_t>(dstWidth)) return false;
    if (kernels == ScaleKernels::Fast) kernels = FastestScaleKernels();
    if (!ScaleKernelsAvailable(kernels)) return false;
    if (srcWidth == dstWidth && srcHeight == dstHeight) {
        // The same size: the picture itself, as the toolkit gives it.
        for (std::int32_t y = 0; y < dstHeight; ++y) {
            std::memcpy(dst + y * dstStride, src + y * srcStride, 3 * static_cast<std::size_t>(dstWidth));
        }
        return true;
    }
    Prepare(srcWidth, srcHeight, dstWidth, dstHeight);

    const std::int32_t round = box ? kRoundBox : kRoundSpline;
    const std::size_t values = 3 * static_cast<std::size_t>(srcWidth);
    const Byte* rows[64];
    for (std::int32_t y = 0; y < dstHeight; ++y) {
        const std::int32_t first = vertical.start[y];
        for (std::int32_t k = 0; k < vertical.taps; ++k) rows[k] = src + (first + k) * srcStride;
        const std::int16_t* weights = &vertical.weights[static_cast<std::size_t>(y) * vertical.taps];
        Byte* out = dst + y * dstStride;
        switch (kernels) {
        case ScaleKernels::Plain:
            VerticalPlain(rows, weights, vertical.taps, values, column.data());
            HorizontalPlain(column.data(), horizontal, round, dstWidth, out);
            break;
        case ScaleKernels::Vectorised:
            VerticalFast(rows, weights, vertical.taps, values, sums.data(), column.data());
            HorizontalFast(column.data(), horizontal, round, dstWidth, out);
            break;
#if defined(ORVANE_SCALE_SSE2)
        case ScaleKernels::Sse2:
            VerticalSse2(rows, weights, vertical.taps, values, column.data());
            HorizontalFast(column.data(), horizontal, round, dstWidth, out);
            break;
#endif
#if defined(ORVANE_SCALE_AVX2)
        case ScaleKernels::Avx2:
            VerticalAvx2(rows, weights, vertical.taps, values, column.data());
            HorizontalShuffled(column.data(), horizontal, horizontalLanes.data(), round, dstWidth,
                               out);
            break;
#endif
        default: break;
        }
    }
    return true;
}

}  // namespace pixelconvert
