// Reduced conversion: averaging kernels (plain loops, the reference, and
// SSE2) and the plane loops that feed the converters' row kernels with the
// averaged rows.
#include "PixelConvert/ReducedConvert.h"

#include "PixelConvert/ConvertRows.h"

#include <cstddef>
#include <vector>

#if defined(__GNUC__) && defined(__x86_64__)
#define ORVANE_REDUCE_SSE2 1
#include <emmintrin.h>
#endif

namespace pixelconvert {

namespace {

using rows::Byte;

// Each kernel writes n output units, each the rounding average of two
// neighbouring units of its input (or of two rows, element by element).
struct HalveKernels {
    void (*rows)(const Byte* a, const Byte* b, std::size_t n, Byte* out);  // n bytes
    void (*bytes)(const Byte* in, std::size_t n, Byte* out);  // 1-byte units: NV12 luma
    void (*pairs)(const Byte* in, std::size_t n, Byte* out);  // 2-byte units: NV12 chroma
    void (*quads)(const Byte* in, std::size_t n, Byte* out);  // 4-byte pixels: RGB32
    void (*yuy2)(const Byte* in, std::size_t n, Byte* out);   // 4-byte groups: Y0 U Y1 V
    void (*uyvy)(const Byte* in, std::size_t n, Byte* out);   // 4-byte groups: U Y0 V Y1
};

// Rounded half up, or down: the passes alternate, so that a box's average
// is not biased towards either (four rounded-up passes made a quarter picture
// a level brighter).
template <bool kUp>
inline Byte Average(Byte a, Byte b)
{
    return static_cast<Byte>((static_cast<unsigned>(a) + b + (kUp ? 1 : 0)) >> 1);
}

// ---- plain loops ------------------------------------------------------

template <bool kUp>
void PlainRows(const Byte* a, const Byte* b, std::size_t n, Byte* out)
{
    for (std::size_t i = 0; i < n; ++i) out[i] = Average<kUp>(a[i], b[i]);
}

template <bool kUp, std::size_t kUnit>
void PlainUnits(const Byte* in, std::size_t n, Byte* out)
{
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t c = 0; c < kUnit; ++c)
            out[kUnit * i + c] = Average<kUp>(in[2 * kUnit * i + c], in[2 * kUnit * i + kUnit + c]);
    }
}

// Two groups (four pixels) to one (two pixels): each new pixel's Y is the
// average of one group's two, the chroma that of both groups'. kY is the
// byte of a group's first Y (0 for YUY2, 1 for UYVY); its second is at
// kY + 2, the chroma at the other two bytes.
template <bool kUp, std::size_t kY>
void PlainGroups(const Byte* in, std::size_t n, Byte* out)
{
    constexpr std::size_t kC = 1 - kY;
    for (std::size_t i = 0; i < n; ++i) {
        const Byte* a = in + 8 * i;
        const Byte* b = a + 4;
        Byte* o = out + 4 * i;
        o[kY] = Average<kUp>(a[kY], a[kY + 2]);
        o[kY + 2] = Average<kUp>(b[kY], b[kY + 2]);
        o[kC] = Average<kUp>(a[kC], b[kC]);
        o[kC + 2] = Average<kUp>(a[kC + 2], b[kC + 2]);
    }
}

template <bool kUp>
constexpr HalveKernels kPlainHalve = {PlainRows<kUp>,     PlainUnits<kUp, 1>,  PlainUnits<kUp, 2>,
                                      PlainUnits<kUp, 4>, PlainGroups<kUp, 0>, PlainGroups<kUp, 1>};

// ---- SSE2 ---------------------------------------------------------------
// 16 output bytes a step; what is left of a row goes to the plain loops.

#if defined(ORVANE_REDUCE_SSE2)

inline __m128i Load(const Byte* p)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

inline void Store(Byte* p, __m128i v)
{
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}

// Bytes averaged, rounded up (pavgb) or down (less the bit the sum drops).
template <bool kUp>
inline __m128i Average8(__m128i a, __m128i b)
{
    const __m128i up = _mm_avg_epu8(a, b);
    if constexpr (kUp) return up;
    return _mm_sub_epi8(up, _mm_and_si128(_mm_xor_si128(a, b), _mm_set1_epi8(1)));
}

template <bool kUp>
inline __m128i Average16(__m128i a, __m128i b)
{
    const __m128i up = _mm_avg_epu16(a, b);
    if constexpr (kUp) return up;
    return _mm_sub_epi16(up, _mm_and_si128(_mm_xor_si128(a, b), _mm_set1_epi16(1)));
}

template <bool kUp>
void Sse2Rows(const Byte* a, const Byte* b, std::size_t n, Byte* out)
{
    std::size_t i = 0;
    for (; i + 16 <= n; i += 16) Store(out + i, Average8<kUp>(Load(a + i), Load(b + i)));
    PlainRows<kUp>(a + i, b + i, n - i, out + i);
}

template <bool kUp>
void Sse2Bytes(const Byte* in, std::size_t n, Byte* out)
{
    const __m128i low = _mm_set1_epi16(0x00ff);
    std::size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m128i x0 = Load(in + 2 * i);
        const __m128i x1 = Load(in + 2 * i + 16);
        const __m128i a0 = Average16<kUp>(_mm_and_si128(x0, low), _mm_srli_epi16(x0, 8));
        const __m128i a1 = Average16<kUp>(_mm_and_si128(x1, low), _mm_srli_epi16(x1, 8));
        Store(out + i, _mm_packus_epi16(a0, a1));
    }
    PlainUnits<kUp, 1>(in + 2 * i, n - i, out + i);
}

// The low 16 bits of each 32-bit lane of a and b, in order: sign-extended
// first, so that the saturating pack keeps every bit pattern.
inline __m128i PackLow16(__m128i a, __m128i b)
{
    a = _mm_srai_epi32(_mm_slli_epi32(a, 16), 16);
    b = _mm_srai_epi32(_mm_slli_epi32(b, 16), 16);
    return _mm_packs_epi32(a, b);
}

template <bool kUp>
void Sse2Pairs(const Byte* in, std::size_t n, Byte* out)
{
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m128i x0 = Load(in + 4 * i);
        const __m128i x1 = Load(in + 4 * i + 16);
        const __m128i a0 = Average8<kUp>(x0, _mm_srli_epi32(x0, 16));
        const __m128i a1 = Average8<kUp>(x1, _mm_srli_epi32(x1, 16));
        Store(out + 2 * i, PackLow16(a0, a1));
    }
    PlainUnits<kUp, 2>(in + 4 * i, n - i, out + 2 * i);
}

// The even and odd 4-byte units of eight.
inline void SplitUnits(const Byte* in, __m128i* even, __m128i* odd)
{
    const __m128 x0 = _mm_castsi128_ps(Load(in));
    const __m128 x1 = _mm_castsi128_ps(Load(in + 16));
    *even = _mm_castps_si128(_mm_shuffle_ps(x0, x1, _MM_SHUFFLE(2, 0, 2, 0)));
    *odd = _mm_castps_si128(_mm_shuffle_ps(x0, x1, _MM_SHUFFLE(3, 1, 3, 1)));
}

template <bool kUp>
void Sse2Quads(const Byte* in, std::size_t n, Byte* out)
{
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        __m128i even;
        __m128i odd;
        SplitUnits(in + 8 * i, &even, &odd);
        Store(out + 4 * i, Average8<kUp>(even, odd));
    }
    PlainUnits<kUp, 4>(in + 8 * i, n - i, out + 4 * i);
}

template <bool kUp, std::size_t kY>
void Sse2Groups(const Byte* in, std::size_t n, Byte* out)
{
    // The byte of each 32-bit lane a new Y goes to, and the chroma bytes.
    const __m128i yByte = _mm_set1_epi32(0xff << (8 * kY));
    const __m128i chroma = _mm_set1_epi32(kY == 0 ? static_cast<int>(0xff00ff00u) : 0x00ff00ff);
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        __m128i even;
        __m128i odd;
        SplitUnits(in + 8 * i, &even, &odd);
        // A group's two Y meet in byte kY once the group is shifted by 16 bits.
        const __m128i yEven = Average8<kUp>(even, _mm_srli_epi32(even, 16));
        const __m128i yOdd = Average8<kUp>(odd, _mm_srli_epi32(odd, 16));
        const __m128i c = Average8<kUp>(even, odd);
        const __m128i result =
            _mm_or_si128(_mm_or_si128(_mm_and_si128(yEven, yByte), _mm_and_si128(c, chroma)),
                         _mm_slli_epi32(_mm_and_si128(yOdd, yByte), 16));
        Store(out + 4 * i, result);
    }
    PlainGroups<kUp, kY>(in + 8 * i, n - i, out + 4 * i);
}

template <bool kUp>
constexpr HalveKernels kSse2Halve = {Sse2Rows<kUp>,  Sse2Bytes<kUp>,     Sse2Pairs<kUp>,
                                     Sse2Quads<kUp>, Sse2Groups<kUp, 0>, Sse2Groups<kUp, 1>};

#endif

// The kernels rounding up and those rounding down.
struct HalveSet {
    const HalveKernels* up;
    const HalveKernels* down;
};

bool HalveKernelsOf(KernelSet set, HalveSet* kernels)
{
    if (!KernelSetAvailable(set)) return false;
#if defined(ORVANE_REDUCE_SSE2)
    if (set != KernelSet::Plain) {
        *kernels = {&kSse2Halve<true>, &kSse2Halve<false>};
        return true;
    }
#endif
    *kernels = {&kPlainHalve<true>, &kPlainHalve<false>};
    return true;
}

// Which kernel of a set: HalveKernels' members by name.
using Halver = void (*)(const Byte*, std::size_t, Byte*);
using Member = Halver HalveKernels::*;

// ---- plane loops ----------------------------------------------------------

// Work rows for one frame's reduction.
class RowReducer {
public:
    // work: two rows of at least bytes each, kept from frame to frame.
    RowReducer(const HalveSet& k, std::size_t bytes, std::vector<Byte>* work)
        : k(k), bytes(bytes), a(work[0]), b(work[1])
    {
        if (a.size() < bytes) a.resize(bytes);
        if (b.size() < bytes) b.resize(bytes);
    }

    // The average of factor rows (rows[0] to rows[factor - 1], bytes each),
    // halved along the row once per factor of 2 with the kernel halve, in
    // units of unit bytes. The passes round up and down in turn. Valid until
    // the next call.
    const Byte* Reduce(const Byte* const* rows, std::int32_t factor, Member halve, std::size_t unit)
    {
        const std::size_t units = bytes / unit;
        if (factor == 2) {
            k.up->rows(rows[0], rows[1], bytes, a.data());
            (k.down->*halve)(a.data(), units / 2, b.data());
            return b.data();
        }
        k.up->rows(rows[0], rows[1], bytes, a.data());
        k.up->rows(rows[2], rows[3], bytes, b.data());
        k.down->rows(a.data(), b.data(), bytes, a.data());
        (k.up->*halve)(a.data(), units / 2, b.data());
        (k.down->*halve)(b.data(), units / 4, a.data());
        return a.data();
    }

private:
    const HalveSet& k;
    std::size_t bytes;
    std::vector<Byte>& a;
    std::vector<Byte>& b;
};

// The work rows of this thread's reductions: a frame allocates nothing once
// a frame of its width was reduced here.
std::vector<Byte>* WorkRows()
{
    thread_local std::vector<Byte> rows[4];
    return rows;
}

}  // namespace

bool ReducibleBy(FrameFormat format, std::int32_t width, std::int32_t height, std::int32_t factor)
{
    if (factor != 2 && factor != 4) return false;
    if (format != FrameFormat::Rgb32 && format != FrameFormat::Nv12 &&
        format != FrameFormat::Yuy2 && format != FrameFormat::Uyvy)
        return false;
    return width >= 2 * factor && height >= 2 * factor && width % (2 * factor) == 0 &&
           height % (2 * factor) == 0;
}

bool ConvertReducedWith(KernelSet set, FrameFormat format, const std::uint8_t* data,
                        std::uint64_t length, std::int32_t width, std::int32_t height,
                        std::int32_t stride, std::int32_t factor, std::uint8_t* rgb)
{
    const rows::RowKernels* k = rows::KernelsOf(set);
    HalveSet halve{};
    if (k == nullptr || !HalveKernelsOf(set, &halve) ||
        !ReducibleBy(format, width, height, factor) ||
        !FrameFits(format, data, length, width, height, stride))
        return false;
    const std::size_t m = rows::Magnitude(stride);
    const std::size_t f = static_cast<std::size_t>(factor);
    const std::size_t w = static_cast<std::size_t>(width);
    const std::size_t h = static_cast<std::size_t>(height);
    const std::size_t outWidth = w / f;
    const std::size_t outHeight = h / f;
    const Byte* rows[4] = {};

    if (format == FrameFormat::Nv12) {
        // Both planes shrink alike: factor luma rows and factor chroma rows
        // (twice as many picture rows) at a time.
        RowReducer luma(halve, w, WorkRows());
        RowReducer chroma(halve, w, WorkRows() + 2);
        const Byte* plane = data + h * m;
        const Byte* reducedChroma = nullptr;
        for (std::size_t y = 0; y < outHeight; ++y) {
            if (y % 2 == 0) {
                for (std::size_t r = 0; r < f; ++r) rows[r] = plane + ((y / 2) * f + r) * m;
                reducedChroma = chroma.Reduce(rows, factor, &HalveKernels::pairs, 2);
            }
            for (std::size_t r = 0; r < f; ++r) rows[r] = data + (y * f + r) * m;
            const Byte* reducedLuma = luma.Reduce(rows, factor, &HalveKernels::bytes, 1);
            k->nv12(reducedLuma, reducedChroma, outWidth / 2, rgb + 3 * y * outWidth);
        }
        return true;
    }

    const bool packed = format != FrameFormat::Rgb32;
    RowReducer reducer(halve, packed ? 2 * w : 4 * w, WorkRows());
    const Member halveRow = format == FrameFormat::Rgb32  ? &HalveKernels::quads
                            : format == FrameFormat::Yuy2 ? &HalveKernels::yuy2
                                                          : &HalveKernels::uyvy;
    for (std::size_t y = 0; y < outHeight; ++y) {
        for (std::size_t r = 0; r < f; ++r) {
            // A negative stride (RGB32) means the first row in memory is the bottom one.
            const std::size_t row = y * f + r;
            rows[r] = data + (stride < 0 ? h - 1 - row : row) * m;
        }
        const Byte* reduced = reducer.Reduce(rows, factor, halveRow, 4);
        Byte* out = rgb + 3 * y * outWidth;
        if (!packed) {
            k->rgb32(reduced, outWidth, out);
        } else {
            (format == FrameFormat::Yuy2 ? k->yuy2 : k->uyvy)(reduced, outWidth / 2, out);
        }
    }
    return true;
}

bool ConvertReduced(FrameFormat format, const std::uint8_t* data, std::uint64_t length,
                    std::int32_t width, std::int32_t height, std::int32_t stride,
                    std::int32_t factor, std::uint8_t* rgb)
{
    return ConvertReducedWith(ActiveKernelSet(), format, data, length, width, height, stride,
                              factor, rgb);
}

}  // namespace pixelconvert
