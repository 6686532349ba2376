// The x86 row kernels: SSE2 and AVX2 versions of both passes, each giving
// the plain kernels' bytes.
#include "ScaleRows.h"

#if defined(ORVANE_SCALE_SSE2)

#include <algorithm>

#include <immintrin.h>

#define ORVANE_AVX2 __attribute__((target("avx2")))

namespace pixelconvert::scale {

namespace {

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
void HorizontalSse2Taps(const std::int16_t* column, const Axis& axis, std::int32_t round,
                        std::int32_t width, Byte* out)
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
        for (int c = 0; c < 3; ++c)
            out[3 * x + c] = static_cast<Byte>(std::clamp(lanes[c], 0, 255));
    }
}

// The vertical pass with pmaddwd: the bytes of two rows interleaved as 16-bit
// pairs meet the pair of their weights, so each step sums two taps in exact
// 32-bit arithmetic, as VerticalPlain does. An odd last row is paired with
// zeros. The values the vector steps leave go to VerticalPlain.
inline __m128i WeightPair(const std::int16_t* weights, std::int32_t k, std::int32_t taps)
{
    const std::int32_t second = k + 1 < taps ? weights[k + 1] : 0;
    return _mm_set1_epi32(static_cast<std::int32_t>(static_cast<std::uint16_t>(weights[k]) |
                                                    static_cast<std::uint32_t>(second) << 16));
}

}  // namespace

void HorizontalSse2(const std::int16_t* column, const Axis& axis, std::int32_t round,
                    std::int32_t width, Byte* out)
{
    switch (axis.taps) {
    case 2: HorizontalSse2Taps<2>(column, axis, round, width, out); break;
    case 4: HorizontalSse2Taps<4>(column, axis, round, width, out); break;
    default: HorizontalSse2Taps<0>(column, axis, round, width, out); break;
    }
}

void VerticalSse2(const Byte* const* rows, const std::int16_t* weights, std::int32_t taps,
                  std::size_t count, std::int16_t* out, std::size_t first)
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
                k + 1 < taps
                    ? _mm_unpacklo_epi8(
                          _mm_loadl_epi64(reinterpret_cast<const __m128i*>(rows[k + 1] + i)), zero)
                    : zero;
            const __m128i w = WeightPair(weights, k, taps);
            low = _mm_add_epi32(low, _mm_madd_epi16(_mm_unpacklo_epi16(a, b), w));
            high = _mm_add_epi32(high, _mm_madd_epi16(_mm_unpackhi_epi16(a, b), w));
        }
        _mm_storeu_si128(
            reinterpret_cast<__m128i*>(out + i),
            _mm_packs_epi32(_mm_srai_epi32(low, kColumnBits), _mm_srai_epi32(high, kColumnBits)));
    }
    if (i < count) {
        const Byte* rest[64];
        for (std::int32_t k = 0; k < taps; ++k) rest[k] = rows[k] + i;
        VerticalPlain(rest, weights, taps, count - i, out + i);
    }
}

#if defined(ORVANE_SCALE_AVX2)

namespace {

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
            _mm256_broadcastsi128_si256(
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(inLow + 6 * j))),
            _mm256_broadcastsi128_si256(
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(inHigh + 6 * j))),
            0xF0);
        const __m256i weights = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(lanes + 8 * j));
        sum = _mm256_add_epi32(sum, _mm256_madd_epi16(_mm256_shuffle_epi8(values, order), weights));
    }
    return _mm256_srai_epi32(sum, kFinalShift);
}

template <int kPairs>
ORVANE_AVX2 void HorizontalAvx2Pairs(const std::int16_t* column, const Axis& axis,
                                     const std::int32_t* lanes, std::int32_t round,
                                     std::int32_t width, Byte* out)
{
    const __m256i rounding = _mm256_setr_epi32(round, round, round, 0, round, round, round, 0);
    const __m256i order = _mm256_setr_epi8(0, 1, 6, 7, 2, 3, 8, 9, 4, 5, 10, 11, -1, -1, -1, -1, 0,
                                           1, 6, 7, 2, 3, 8, 9, 4, 5, 10, 11, -1, -1, -1, -1);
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
        const __m256i b =
            PixelPairSums(in(x + 2), in(x + 3), first + pairs * 8, pairs, order, rounding);
        const __m256i c =
            PixelPairSums(in(x + 4), in(x + 5), first + pairs * 16, pairs, order, rounding);
        const __m256i d =
            PixelPairSums(in(x + 6), in(x + 7), first + pairs * 24, pairs, order, rounding);
        // Bytes of pixels 0 2 4 6 in the low lane, 1 3 5 7 in the high one,
        // put in order, then 12 bytes of 4 pixels in each lane.
        const __m256i bytes =
            _mm256_packus_epi16(_mm256_packs_epi32(a, b), _mm256_packs_epi32(c, d));
        const __m256i packed =
            _mm256_shuffle_epi8(_mm256_permutevar8x32_epi32(bytes, inOrder), compact8);
        Byte* at = out + 3 * static_cast<std::size_t>(x);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(at), _mm256_castsi256_si128(packed));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(at + 12), _mm256_extracti128_si256(packed, 1));
    }
    for (; x + 6 <= width; x += 4) {
        const std::int32_t* first = lanes + static_cast<std::size_t>(x / 2) * pairs * 8;
        const __m256i a = PixelPairSums(in(x), in(x + 1), first, pairs, order, rounding);
        const __m256i b =
            PixelPairSums(in(x + 2), in(x + 3), first + pairs * 8, pairs, order, rounding);
        // 16-bit: pixels 0, 2 in the low lane, 1, 3 in the high; then bytes.
        const __m256i bytes = _mm256_packus_epi16(_mm256_packs_epi32(a, b), _mm256_setzero_si256());
        const __m128i ordered =
            _mm_unpacklo_epi32(_mm256_castsi256_si128(bytes), _mm256_extracti128_si256(bytes, 1));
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
            const __m256i x =
                _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a[p] + i)));
            const __m256i y =
                _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(b[p] + i)));
            low = _mm256_add_epi32(low, _mm256_madd_epi16(_mm256_unpacklo_epi16(x, y), w[p]));
            high = _mm256_add_epi32(high, _mm256_madd_epi16(_mm256_unpackhi_epi16(x, y), w[p]));
        }
        if (odd) {
            // The odd last row alone, paired with zeros.
            const std::int32_t p = pairs - 1;
            const __m256i x =
                _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a[p] + i)));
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
ORVANE_AVX2 void VerticalAvx2Uniform(const UniformRows& uniform, std::size_t count,
                                     std::int16_t* out, std::size_t* done)
{
    const std::int32_t rows = kCount > 0 ? kCount : uniform.count;
    const __m256i weights = _mm256_set1_epi32(static_cast<std::int32_t>(
        static_cast<std::uint16_t>(uniform.weight) |
        static_cast<std::uint32_t>(static_cast<std::uint16_t>(uniform.remainderWeight)) << 16));
    const __m256i round = _mm256_set1_epi32(1 << (kColumnBits - 1));
    std::size_t i = 0;
    for (; i + 16 <= count; i += 16) {
        __m256i sum = Widened(uniform.rows[0] + i);
        for (std::int32_t k = 1; k < rows; ++k)
            sum = _mm256_add_epi16(sum, Widened(uniform.rows[k] + i));
        const __m256i rest =
            uniform.remainder != nullptr ? Widened(uniform.remainder + i) : _mm256_setzero_si256();
        const __m256i low =
            _mm256_add_epi32(round, _mm256_madd_epi16(_mm256_unpacklo_epi16(sum, rest), weights));
        const __m256i high =
            _mm256_add_epi32(round, _mm256_madd_epi16(_mm256_unpackhi_epi16(sum, rest), weights));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i),
                            _mm256_packs_epi32(_mm256_srai_epi32(low, kColumnBits),
                                               _mm256_srai_epi32(high, kColumnBits)));
    }
    *done = i;
}

}  // namespace

void HorizontalAvx2(const std::int16_t* column, const Axis& axis, const std::int32_t* lanes,
                    std::int32_t round, std::int32_t width, Byte* out)
{
    switch (axis.taps) {
    case 2: HorizontalAvx2Pairs<1>(column, axis, lanes, round, width, out); break;
    case 4: HorizontalAvx2Pairs<2>(column, axis, lanes, round, width, out); break;
    default: HorizontalAvx2Pairs<0>(column, axis, lanes, round, width, out); break;
    }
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

}  // namespace pixelconvert::scale

#endif  // ORVANE_SCALE_SSE2
