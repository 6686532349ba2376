// SIMD row kernels: SSE2 (every x86-64 processor) and AVX2 (picked at run
// time). Each gives the same bytes as the plain loops of PixelConvert.cpp;
// the units a vector step does not cover go to those loops.
//
// The YUV arithmetic is that of YuvToRgb, rearranged so that it stays exact
// in 16-bit lanes. With 298 = 256 + 42, 409 = 256 + 153, 516 = 512 + 4 and
// -100 = -256 + 156, -208 = -256 + 48, each channel's (sum >> 8) splits into
// a whole part and a remainder below 2^16 that an unsigned 16-bit shift takes:
//   R = y + v - 223 + ((42y + 153v + 96) >> 8)
//   G = y - u - v + 135 + ((42y + 156u + 48v + 224) >> 8)
//   B = y + 2u - 277 + ((42y + 4u + 224) >> 8)
// The remainders are at most 49821, 62954 and 11954; the whole parts stay
// within -510 and 765, and the saturating pack to bytes is the clamp.
#include "PixelConvert/ConvertRows.h"

#if defined(__GNUC__) && defined(__x86_64__)
#define ORVANE_SIMD_SSE2 1
#include <immintrin.h>
// GCC on 64-bit Windows does not align the stack for 32-byte spills
// (GCC bug 54412), so the AVX2 kernels are built for the other systems only.
#if !defined(_WIN32)
#define ORVANE_SIMD_AVX2 1
#endif
#endif

namespace pixelconvert::rows {

#if defined(ORVANE_SIMD_SSE2)

namespace {

// Byte i of a 16-byte interleaving mask: where byte i of 48 RGB bytes (one
// block of 16 pixels) comes from in the plane of the given channel, or 0x80
// (zero) when it belongs to another channel.
constexpr char InterleaveIndex(int block, int channel, int i)
{
    const int n = 16 * block + i;
    return n % 3 == channel ? static_cast<char>(n / 3) : static_cast<char>(0x80);
}

// A constant multiplier the compiler cannot see: it would otherwise turn each
// 16-bit multiplication into a chain of shifts and adds, several times the
// instructions of one pmullw.
inline __m128i Opaque(__m128i value)
{
    asm("" : "+x"(value));
    return value;
}

// ---- SSE2 -------------------------------------------------------------

struct Rgb16x8 {
    __m128i r;
    __m128i g;
    __m128i b;
};

// Eight pixels: y holds their Y as 16-bit lanes, c the chroma of their four
// pairs as U, V, U, V, ... 16-bit lanes.
inline Rgb16x8 YuvToRgb8(__m128i y, __m128i c)
{
    const __m128i u = _mm_shufflehi_epi16(_mm_shufflelo_epi16(c, 0xA0), 0xA0);
    const __m128i v = _mm_shufflehi_epi16(_mm_shufflelo_epi16(c, 0xF5), 0xF5);
    const __m128i t = _mm_mullo_epi16(y, Opaque(_mm_set1_epi16(42)));
    const __m128i rq =
        _mm_add_epi16(_mm_mullo_epi16(v, Opaque(_mm_set1_epi16(153))), _mm_set1_epi16(96));
    const __m128i gq = _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(u, Opaque(_mm_set1_epi16(156))),
                                                   _mm_mullo_epi16(v, Opaque(_mm_set1_epi16(48)))),
                                     _mm_set1_epi16(224));
    const __m128i bq = _mm_add_epi16(_mm_slli_epi16(u, 2), _mm_set1_epi16(224));
    const __m128i rl = _mm_add_epi16(y, _mm_sub_epi16(v, _mm_set1_epi16(223)));
    const __m128i gl = _mm_sub_epi16(_mm_add_epi16(y, _mm_set1_epi16(135)), _mm_add_epi16(u, v));
    const __m128i bl = _mm_add_epi16(y, _mm_sub_epi16(_mm_add_epi16(u, u), _mm_set1_epi16(277)));
    return {_mm_add_epi16(rl, _mm_srli_epi16(_mm_add_epi16(t, rq), 8)),
            _mm_add_epi16(gl, _mm_srli_epi16(_mm_add_epi16(t, gq), 8)),
            _mm_add_epi16(bl, _mm_srli_epi16(_mm_add_epi16(t, bq), 8))};
}

// Four pixels as R, G, B, 0 in 32-bit lanes to their 12 bytes at the bottom.
inline __m128i Pack4Rgb(__m128i p)
{
    const __m128i low = _mm_and_si128(p, _mm_set1_epi64x(0x0000000000FFFFFF));
    const __m128i high = _mm_and_si128(_mm_srli_epi64(p, 8), _mm_set1_epi64x(0x0000FFFFFF000000));
    const __m128i six = _mm_or_si128(low, high);  // 6 bytes in each 64-bit half
    return _mm_or_si128(_mm_move_epi64(six), _mm_slli_si128(_mm_srli_si128(six, 8), 6));
}

// 16 pixels from three planes of 16 bytes to 48 interleaved bytes.
inline void StoreRgb16Sse2(__m128i r, __m128i g, __m128i b, Byte* out)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i rgLow = _mm_unpacklo_epi8(r, g);
    const __m128i rgHigh = _mm_unpackhi_epi8(r, g);
    const __m128i b0Low = _mm_unpacklo_epi8(b, zero);
    const __m128i b0High = _mm_unpackhi_epi8(b, zero);
    const __m128i p0 = Pack4Rgb(_mm_unpacklo_epi16(rgLow, b0Low));
    const __m128i p1 = Pack4Rgb(_mm_unpackhi_epi16(rgLow, b0Low));
    const __m128i p2 = Pack4Rgb(_mm_unpacklo_epi16(rgHigh, b0High));
    const __m128i p3 = Pack4Rgb(_mm_unpackhi_epi16(rgHigh, b0High));
    auto* dst = reinterpret_cast<__m128i*>(out);
    _mm_storeu_si128(dst, _mm_or_si128(p0, _mm_slli_si128(p1, 12)));
    _mm_storeu_si128(dst + 1, _mm_or_si128(_mm_srli_si128(p1, 4), _mm_slli_si128(p2, 8)));
    _mm_storeu_si128(dst + 2, _mm_or_si128(_mm_srli_si128(p2, 8), _mm_slli_si128(p3, 4)));
}

inline void StoreYuv16Sse2(const Rgb16x8& a, const Rgb16x8& b, Byte* out)
{
    StoreRgb16Sse2(_mm_packus_epi16(a.r, b.r), _mm_packus_epi16(a.g, b.g),
                   _mm_packus_epi16(a.b, b.b), out);
}

// YUY2 (kLumaLow) or UYVY: eight pixels from 16 bytes.
template <bool kLumaLow>
inline Rgb16x8 PackedYuv8(const Byte* src)
{
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
    const __m128i low = _mm_and_si128(bytes, _mm_set1_epi16(0x00FF));
    const __m128i high = _mm_srli_epi16(bytes, 8);
    return kLumaLow ? YuvToRgb8(low, high) : YuvToRgb8(high, low);
}

template <bool kLumaLow>
void PackedYuvRowSse2(const Byte* src, std::size_t groups, Byte* out)
{
    std::size_t g = 0;
    for (; g + 8 <= groups; g += 8) {
        StoreYuv16Sse2(PackedYuv8<kLumaLow>(src + 4 * g), PackedYuv8<kLumaLow>(src + 4 * g + 16),
                       out + 6 * g);
    }
    if (g == groups) return;
    if (kLumaLow) {
        PlainYuy2Row(src + 4 * g, groups - g, out + 6 * g);
    } else {
        PlainUyvyRow(src + 4 * g, groups - g, out + 6 * g);
    }
}

void Yuy2RowSse2(const Byte* src, std::size_t groups, Byte* out)
{
    PackedYuvRowSse2<true>(src, groups, out);
}

void UyvyRowSse2(const Byte* src, std::size_t groups, Byte* out)
{
    PackedYuvRowSse2<false>(src, groups, out);
}

void Nv12RowSse2(const Byte* luma, const Byte* chroma, std::size_t pairs, Byte* out)
{
    const __m128i zero = _mm_setzero_si128();
    std::size_t p = 0;
    for (; p + 8 <= pairs; p += 8) {
        const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(luma + 2 * p));
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(chroma + 2 * p));
        StoreYuv16Sse2(YuvToRgb8(_mm_unpacklo_epi8(y, zero), _mm_unpacklo_epi8(c, zero)),
                       YuvToRgb8(_mm_unpackhi_epi8(y, zero), _mm_unpackhi_epi8(c, zero)),
                       out + 6 * p);
    }
    if (p < pairs) PlainNv12Row(luma + 2 * p, chroma + 2 * p, pairs - p, out + 6 * p);
}

// The byte swaps of RGB32 and RGB24 rows need a byte shuffle, which SSE2
// lacks; the plain loops are as fast as SSE2 code for them.
const RowKernels kSse2Kernels = {PlainRgb32Row, PlainRgb24Row, Yuy2RowSse2, UyvyRowSse2,
                                 Nv12RowSse2};

// ---- AVX2 -------------------------------------------------------------

#if defined(ORVANE_SIMD_AVX2)

#define ORVANE_AVX2 __attribute__((target("avx2")))

ORVANE_AVX2 inline __m256i Opaque(__m256i value)
{
    asm("" : "+x"(value));
    return value;
}

struct Rgb16x16 {
    __m256i r;
    __m256i g;
    __m256i b;
};

ORVANE_AVX2 inline Rgb16x16 YuvToRgb16(__m256i y, __m256i c)
{
    // Each pair's U and V into both of its pixels' lanes with shifts and
    // masks, which leave the shuffle unit to the stores.
    const __m256i low = _mm256_and_si256(c, _mm256_set1_epi32(0x0000FFFF));
    const __m256i u = _mm256_or_si256(low, _mm256_slli_epi32(low, 16));
    const __m256i v = _mm256_or_si256(_mm256_srli_epi32(c, 16),
                                      _mm256_andnot_si256(_mm256_set1_epi32(0x0000FFFF), c));
    const __m256i t = _mm256_mullo_epi16(y, Opaque(_mm256_set1_epi16(42)));
    const __m256i rq = _mm256_add_epi16(_mm256_mullo_epi16(v, Opaque(_mm256_set1_epi16(153))),
                                        _mm256_set1_epi16(96));
    const __m256i gq =
        _mm256_add_epi16(_mm256_add_epi16(_mm256_mullo_epi16(u, Opaque(_mm256_set1_epi16(156))),
                                          _mm256_mullo_epi16(v, Opaque(_mm256_set1_epi16(48)))),
                         _mm256_set1_epi16(224));
    const __m256i bq = _mm256_add_epi16(_mm256_slli_epi16(u, 2), _mm256_set1_epi16(224));
    const __m256i rl = _mm256_add_epi16(y, _mm256_sub_epi16(v, _mm256_set1_epi16(223)));
    const __m256i gl =
        _mm256_sub_epi16(_mm256_add_epi16(y, _mm256_set1_epi16(135)), _mm256_add_epi16(u, v));
    const __m256i bl =
        _mm256_add_epi16(y, _mm256_sub_epi16(_mm256_add_epi16(u, u), _mm256_set1_epi16(277)));
    return {_mm256_add_epi16(rl, _mm256_srli_epi16(_mm256_add_epi16(t, rq), 8)),
            _mm256_add_epi16(gl, _mm256_srli_epi16(_mm256_add_epi16(t, gq), 8)),
            _mm256_add_epi16(bl, _mm256_srli_epi16(_mm256_add_epi16(t, bq), 8))};
}

struct InterleaveMasks {
    __m256i m[3][3];  // [output block][channel]
};

// The masks as bytes, made by the compiler: building them at run time cost
// more than converting a 640-pixel row.
struct InterleaveTable {
    alignas(32) char bytes[3][3][32];
};

constexpr InterleaveTable MakeInterleaveTable()
{
    InterleaveTable table{};
    for (int block = 0; block < 3; ++block) {
        for (int channel = 0; channel < 3; ++channel) {
            for (int i = 0; i < 16; ++i) {
                table.bytes[block][channel][i] = InterleaveIndex(block, channel, i);
                table.bytes[block][channel][16 + i] = InterleaveIndex(block, channel, i);
            }
        }
    }
    return table;
}

constexpr InterleaveTable kInterleaveTable = MakeInterleaveTable();

ORVANE_AVX2 inline InterleaveMasks MakeInterleaveMasks()
{
    InterleaveMasks masks;
    for (int block = 0; block < 3; ++block) {
        for (int channel = 0; channel < 3; ++channel) {
            masks.m[block][channel] = _mm256_load_si256(
                reinterpret_cast<const __m256i*>(kInterleaveTable.bytes[block][channel]));
        }
    }
    return masks;
}

// 32 pixels in three planes of 32 bytes (pixels 0-15 in the low lane, 16-31 in
// the high lane) to 96 interleaved bytes.
ORVANE_AVX2 inline void StoreRgb32Avx2(__m256i r, __m256i g, __m256i b, const InterleaveMasks& k,
                                       Byte* out)
{
    __m256i o[3];
    for (int block = 0; block < 3; ++block) {
        o[block] = _mm256_or_si256(_mm256_or_si256(_mm256_shuffle_epi8(r, k.m[block][0]),
                                                   _mm256_shuffle_epi8(g, k.m[block][1])),
                                   _mm256_shuffle_epi8(b, k.m[block][2]));
    }
    auto* dst = reinterpret_cast<__m256i*>(out);
    _mm256_storeu_si256(dst, _mm256_permute2x128_si256(o[0], o[1], 0x20));
    _mm256_storeu_si256(dst + 1, _mm256_permute2x128_si256(o[2], o[0], 0x30));
    _mm256_storeu_si256(dst + 2, _mm256_permute2x128_si256(o[1], o[2], 0x31));
}

// YUY2 (kLumaLow) or UYVY: 16 pixels from 32 bytes, pixels 0-7 in the low lane.
template <bool kLumaLow>
ORVANE_AVX2 inline Rgb16x16 PackedYuv16(const Byte* src)
{
    const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src));
    const __m256i low = _mm256_and_si256(bytes, _mm256_set1_epi16(0x00FF));
    const __m256i high = _mm256_srli_epi16(bytes, 8);
    return kLumaLow ? YuvToRgb16(low, high) : YuvToRgb16(high, low);
}

// Packs pixels 0-15 (a) and 16-31 (b), each with 0-7 in its low lane, to
// bytes with 0-15 in the low lane.
ORVANE_AVX2 inline __m256i PackInOrder(__m256i a, __m256i b)
{
    return _mm256_permute4x64_epi64(_mm256_packus_epi16(a, b), 0xD8);
}

template <bool kLumaLow>
ORVANE_AVX2 void PackedYuvRowAvx2(const Byte* src, std::size_t groups, Byte* out)
{
    const InterleaveMasks masks = MakeInterleaveMasks();
    std::size_t g = 0;
    for (; g + 16 <= groups; g += 16) {
        const Rgb16x16 a = PackedYuv16<kLumaLow>(src + 4 * g);
        const Rgb16x16 b = PackedYuv16<kLumaLow>(src + 4 * g + 32);
        StoreRgb32Avx2(PackInOrder(a.r, b.r), PackInOrder(a.g, b.g), PackInOrder(a.b, b.b), masks,
                       out + 6 * g);
    }
    if (g < groups) PackedYuvRowSse2<kLumaLow>(src + 4 * g, groups - g, out + 6 * g);
}

ORVANE_AVX2 void Yuy2RowAvx2(const Byte* src, std::size_t groups, Byte* out)
{
    PackedYuvRowAvx2<true>(src, groups, out);
}

ORVANE_AVX2 void UyvyRowAvx2(const Byte* src, std::size_t groups, Byte* out)
{
    PackedYuvRowAvx2<false>(src, groups, out);
}

ORVANE_AVX2 void Nv12RowAvx2(const Byte* luma, const Byte* chroma, std::size_t pairs, Byte* out)
{
    const InterleaveMasks masks = MakeInterleaveMasks();
    const __m256i zero = _mm256_setzero_si256();
    std::size_t p = 0;
    for (; p + 16 <= pairs; p += 16) {
        const __m256i y = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(luma + 2 * p));
        const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(chroma + 2 * p));
        // Unpacking within lanes: a holds pixels 0-7 and 16-23, b 8-15 and 24-31,
        // so the saturating pack puts 0-15 in the low lane.
        const Rgb16x16 a = YuvToRgb16(_mm256_unpacklo_epi8(y, zero), _mm256_unpacklo_epi8(c, zero));
        const Rgb16x16 b = YuvToRgb16(_mm256_unpackhi_epi8(y, zero), _mm256_unpackhi_epi8(c, zero));
        StoreRgb32Avx2(_mm256_packus_epi16(a.r, b.r), _mm256_packus_epi16(a.g, b.g),
                       _mm256_packus_epi16(a.b, b.b), masks, out + 6 * p);
    }
    if (p < pairs) Nv12RowSse2(luma + 2 * p, chroma + 2 * p, pairs - p, out + 6 * p);
}

// Eight pixels' 24 bytes, gathered at the bottom of a register, stored.
ORVANE_AVX2 inline void Store24(__m256i packed, Byte* out)
{
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_castsi256_si128(packed));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 16), _mm256_extracti128_si256(packed, 1));
}

// A byte order for both lanes, made by the compiler.
struct SwapTable {
    alignas(32) char bytes[32];
};

constexpr SwapTable MakeSwapTable(const Byte (&order)[16])
{
    SwapTable table{};
    for (int i = 0; i < 16; ++i) table.bytes[i] = table.bytes[16 + i] = static_cast<char>(order[i]);
    return table;
}

ORVANE_AVX2 inline __m256i SwapMask(const SwapTable& table)
{
    return _mm256_load_si256(reinterpret_cast<const __m256i*>(table.bytes));
}

// Each lane's first four pixels swapped to R, G, B in its first 12 bytes, then
// the two lanes' 12 bytes gathered at the bottom.
ORVANE_AVX2 inline __m256i SwapLanes(__m256i pixels, __m256i mask)
{
    return _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(pixels, mask),
                                       _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 3, 7));
}

constexpr Byte kRgb32Order[16] = {2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, 0x80, 0x80, 0x80, 0x80};
constexpr Byte kRgb24Order[16] = {2, 1, 0, 5, 4, 3, 8, 7, 6, 11, 10, 9, 0x80, 0x80, 0x80, 0x80};
constexpr SwapTable kRgb32Swap = MakeSwapTable(kRgb32Order);
constexpr SwapTable kRgb24Swap = MakeSwapTable(kRgb24Order);

ORVANE_AVX2 void Rgb32RowAvx2(const Byte* src, std::size_t width, Byte* out)
{
    const __m256i mask = SwapMask(kRgb32Swap);
    std::size_t x = 0;
    for (; x + 8 <= width; x += 8) {
        const __m256i pixels = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + 4 * x));
        Store24(SwapLanes(pixels, mask), out + 3 * x);
    }
    if (x < width) PlainRgb32Row(src + 4 * x, width - x, out + 3 * x);
}

ORVANE_AVX2 void Rgb24RowAvx2(const Byte* src, std::size_t width, Byte* out)
{
    const __m256i mask = SwapMask(kRgb24Swap);
    std::size_t x = 0;
    // Eight pixels are read as bytes 0-15 and 12-27: the second load ends 4
    // bytes past them, so it stays inside the row while 10 pixels are left.
    for (; x + 10 <= width; x += 8) {
        const Byte* at = src + 3 * x;
        const __m256i pixels = _mm256_inserti128_si256(
            _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at))),
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 12)), 1);
        Store24(SwapLanes(pixels, mask), out + 3 * x);
    }
    if (x < width) PlainRgb24Row(src + 3 * x, width - x, out + 3 * x);
}

const RowKernels kAvx2Kernels = {Rgb32RowAvx2, Rgb24RowAvx2, Yuy2RowAvx2, UyvyRowAvx2, Nv12RowAvx2};

#endif  // ORVANE_SIMD_AVX2

}  // namespace

const RowKernels* Sse2Kernels()
{
    return &kSse2Kernels;
}

const RowKernels* Avx2Kernels()
{
#if defined(ORVANE_SIMD_AVX2)
    static const bool supported = __builtin_cpu_supports("avx2");
    return supported ? &kAvx2Kernels : nullptr;
#else
    return nullptr;
#endif
}

#else  // no SIMD kernels in this build

const RowKernels* Sse2Kernels()
{
    return nullptr;
}

const RowKernels* Avx2Kernels()
{
    return nullptr;
}

#endif

}  // namespace pixelconvert::rows
