#include "PixelConvert/PixelConvert.h"

#if defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>
#endif

#include "PixelConvert/ConvertRows.h"
#include "PixelConvert/ReducedConvert.h"

#include <climits>
#include <cstddef>

namespace pixelconvert {

using rows::Byte;
using rows::Magnitude;
using rows::RowKernels;

namespace {

// Bytes of one row of pixels, per pixel; NV12's chroma plane is counted in
// the length rule instead.
std::int64_t BytesPerPixel(FrameFormat format)
{
    switch (format) {
    case FrameFormat::Rgb32: return 4;
    case FrameFormat::Rgb24: return 3;
    case FrameFormat::Yuy2:
    case FrameFormat::Uyvy: return 2;
    default: return 1;
    }
}

bool IsUncompressed(FrameFormat format)
{
    return format == FrameFormat::Rgb32 || format == FrameFormat::Rgb24 ||
           format == FrameFormat::Nv12 || format == FrameFormat::Yuy2 ||
           format == FrameFormat::Uyvy;
}

// Only called after FrameFits, which rejects INT32_MIN.
// The x86-64 baseline (SSE2) has no byte shuffle, which the 3-byte RGB
// stores need to vectorise: kernels that store RGB also get an AVX2 clone,
// picked when the program starts.
#if defined(__GNUC__) && defined(__x86_64__) && defined(__linux__)
#define ORVANE_RGB_KERNEL __attribute__((target_clones("default", "avx2")))
#else
#define ORVANE_RGB_KERNEL
#endif

inline void StoreYuv(Byte* __restrict out, std::int32_t y, std::int32_t u, std::int32_t v)
{
    const std::int32_t luma = YuvLuma(y);
    out[0] = static_cast<Byte>(ClampByte(YuvRed(luma, v)));
    out[1] = static_cast<Byte>(ClampByte(YuvGreen(luma, u, v)));
    out[2] = static_cast<Byte>(ClampByte(YuvBlue(luma, u)));
}

}  // namespace

namespace {

void RgbRowToBgrxPlain(const std::uint8_t* __restrict rgb, std::uint8_t* __restrict bgrx,
                       std::int32_t width)
{
    for (std::int32_t x = 0; x < width; ++x) {
        bgrx[4 * x] = rgb[3 * x + 2];
        bgrx[4 * x + 1] = rgb[3 * x + 1];
        bgrx[4 * x + 2] = rgb[3 * x];
        bgrx[4 * x + 3] = 255;
    }
}

#if defined(__GNUC__) && defined(__x86_64__) && defined(__linux__)
#define ORVANE_BGRX_SSSE3 1
// Four pixels per byte shuffle; the compiler's own vectorising of the plain
// loop is several times slower.
__attribute__((target("ssse3"))) void RgbRowToBgrxSsse3(const std::uint8_t* rgb, std::uint8_t* bgrx,
                                                        std::int32_t width)
{
    const __m128i order = _mm_setr_epi8(2, 1, 0, -1, 5, 4, 3, -1, 8, 7, 6, -1, 11, 10, 9, -1);
    const __m128i opaque = _mm_set1_epi32(static_cast<int>(0xFF000000u));
    std::int32_t x = 0;
    // 16 bytes read for the 12 used: only while 2 more pixels follow.
    for (; x + 6 <= width; x += 4) {
        const __m128i in = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rgb + 3 * x));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(bgrx + 4 * x),
                         _mm_or_si128(_mm_shuffle_epi8(in, order), opaque));
    }
    RgbRowToBgrxPlain(rgb + 3 * x, bgrx + 4 * x, width - x);
}
#endif

}  // namespace

void RgbRowToBgrx(const std::uint8_t* rgb, std::uint8_t* bgrx, std::int32_t width)
{
#if defined(ORVANE_BGRX_SSSE3)
    static const bool ssse3 = __builtin_cpu_supports("ssse3");
    if (ssse3) {
        RgbRowToBgrxSsse3(rgb, bgrx, width);
        return;
    }
#endif
    RgbRowToBgrxPlain(rgb, bgrx, width);
}

// The plain row kernels: straight loops over independent pixels with no
// branches in the body, so that the compiler vectorises them where it can.
// They are the reference the SIMD kernels of SimdRows.cpp are tested against.
namespace rows {

ORVANE_RGB_KERNEL
void PlainRgb32Row(const Byte* __restrict src, std::size_t width, Byte* __restrict out)
{
    for (std::size_t x = 0; x < width; ++x) {
        out[3 * x + 0] = src[4 * x + 2];
        out[3 * x + 1] = src[4 * x + 1];
        out[3 * x + 2] = src[4 * x + 0];
    }
}

ORVANE_RGB_KERNEL
void PlainRgb24Row(const Byte* __restrict src, std::size_t width, Byte* __restrict out)
{
    for (std::size_t x = 0; x < width; ++x) {
        out[3 * x + 0] = src[3 * x + 2];
        out[3 * x + 1] = src[3 * x + 1];
        out[3 * x + 2] = src[3 * x + 0];
    }
}

namespace {

// YUV rows go through two kernels per chunk of pixels: one spreads the
// interleaved bytes into one Y, U and V byte per pixel, the other computes
// and stores the pixels. The vectoriser handles each of these, not the two in
// one loop (widening bytes loaded 4 apart). The chunk stays in the L1 cache,
// so memory is still walked once.
constexpr std::size_t kChunkPixels = 256;  // even: chunks never split a pair

struct YuvChunk {
    Byte y[kChunkPixels];
    Byte u[kChunkPixels];
    Byte v[kChunkPixels];
};

ORVANE_RGB_KERNEL
void YuvChunkToRgb(const YuvChunk& chunk, std::size_t count, Byte* __restrict out)
{
    const Byte* __restrict y = chunk.y;
    const Byte* __restrict u = chunk.u;
    const Byte* __restrict v = chunk.v;
    for (std::size_t x = 0; x < count; ++x) {
        const std::int32_t luma = YuvLuma(y[x]);
        out[3 * x + 0] = static_cast<Byte>(ClampByte(YuvRed(luma, v[x])));
        out[3 * x + 1] = static_cast<Byte>(ClampByte(YuvGreen(luma, u[x], v[x])));
        out[3 * x + 2] = static_cast<Byte>(ClampByte(YuvBlue(luma, u[x])));
    }
}

// Whole 4-byte groups of a YUY2 or UYVY row; the offsets name the bytes.
template <int kY0, int kU, int kY1, int kV>
void SpreadPackedYuv(const Byte* __restrict src, std::size_t groups, YuvChunk& chunk)
{
    Byte* __restrict y = chunk.y;
    Byte* __restrict u = chunk.u;
    Byte* __restrict v = chunk.v;
    for (std::size_t g = 0; g < groups; ++g) {
        y[2 * g] = src[4 * g + kY0];
        y[2 * g + 1] = src[4 * g + kY1];
        u[2 * g] = src[4 * g + kU];
        u[2 * g + 1] = src[4 * g + kU];
        v[2 * g] = src[4 * g + kV];
        v[2 * g + 1] = src[4 * g + kV];
    }
}

template <int kY0, int kU, int kY1, int kV>
void PackedYuvRow(const Byte* src, std::size_t groups, Byte* out)
{
    YuvChunk chunk;
    constexpr std::size_t kChunkGroups = kChunkPixels / 2;
    for (std::size_t first = 0; first < groups; first += kChunkGroups) {
        const std::size_t count = std::min(kChunkGroups, groups - first);
        SpreadPackedYuv<kY0, kU, kY1, kV>(src + 4 * first, count, chunk);
        YuvChunkToRgb(chunk, 2 * count, out + 6 * first);
    }
}

}  // namespace

void PlainYuy2Row(const Byte* src, std::size_t groups, Byte* out)
{
    PackedYuvRow<0, 1, 2, 3>(src, groups, out);
}

void PlainUyvyRow(const Byte* src, std::size_t groups, Byte* out)
{
    PackedYuvRow<1, 0, 3, 2>(src, groups, out);
}

namespace {

// Pixel pairs of an NV12 row that share one chroma pair.
void SpreadNv12(const Byte* __restrict luma, const Byte* __restrict chroma, std::size_t pairs,
                YuvChunk& chunk)
{
    Byte* __restrict y = chunk.y;
    Byte* __restrict u = chunk.u;
    Byte* __restrict v = chunk.v;
    for (std::size_t p = 0; p < pairs; ++p) {
        y[2 * p] = luma[2 * p];
        y[2 * p + 1] = luma[2 * p + 1];
        u[2 * p] = chroma[2 * p];
        u[2 * p + 1] = chroma[2 * p];
        v[2 * p] = chroma[2 * p + 1];
        v[2 * p + 1] = chroma[2 * p + 1];
    }
}

}  // namespace

void PlainNv12Row(const Byte* luma, const Byte* chroma, std::size_t pairs, Byte* out)
{
    YuvChunk chunk;
    constexpr std::size_t kChunkPairs = kChunkPixels / 2;
    for (std::size_t first = 0; first < pairs; first += kChunkPairs) {
        const std::size_t count = std::min(kChunkPairs, pairs - first);
        SpreadNv12(luma + 2 * first, chroma + 2 * first, count, chunk);
        YuvChunkToRgb(chunk, 2 * count, out + 6 * first);
    }
}

}  // namespace rows

namespace {

const RowKernels kPlainKernels = {rows::PlainRgb32Row, rows::PlainRgb24Row, rows::PlainYuy2Row,
                                  rows::PlainUyvyRow, rows::PlainNv12Row};

}  // namespace

const RowKernels* rows::KernelsOf(KernelSet set)
{
    switch (set) {
    case KernelSet::Plain: return &kPlainKernels;
    case KernelSet::Sse2: return rows::Sse2Kernels();
    case KernelSet::Avx2: return rows::Avx2Kernels();
    }
    return nullptr;
}

namespace {

// The fastest set this processor runs, picked once.
const RowKernels& ActiveKernels()
{
    static const RowKernels* const active = rows::KernelsOf(ActiveKernelSet());
    return *active;
}

bool ConvertRgb(const RowKernels& k, FrameFormat format, const Byte* data, std::uint64_t length,
                std::int32_t width, std::int32_t height, std::int32_t stride, Byte* rgb)
{
    if (!FrameFits(format, data, length, width, height, stride)) return false;
    const std::size_t m = Magnitude(stride);
    const std::size_t w = static_cast<std::size_t>(width);
    const std::size_t h = static_cast<std::size_t>(height);
    for (std::size_t i = 0; i < h; ++i) {
        // A negative stride means the first row in memory is the bottom one.
        const std::size_t row = stride < 0 ? h - 1 - i : i;
        const Byte* src = data + row * m;
        if (format == FrameFormat::Rgb32) {
            k.rgb32(src, w, rgb + i * w * 3);
        } else {
            k.rgb24(src, w, rgb + i * w * 3);
        }
    }
    return true;
}

template <int kY0, int kU, int kY1, int kV>
bool ConvertPackedYuv(const RowKernels& k, FrameFormat format, const Byte* data,
                      std::uint64_t length, std::int32_t width, std::int32_t height,
                      std::int32_t stride, Byte* rgb)
{
    if (!FrameFits(format, data, length, width, height, stride)) return false;
    const std::size_t m = Magnitude(stride);
    const std::size_t w = static_cast<std::size_t>(width);
    const std::size_t h = static_cast<std::size_t>(height);
    const std::size_t groups = w / 2;
    for (std::size_t i = 0; i < h; ++i) {
        const Byte* src = data + i * m;
        Byte* out = rgb + i * w * 3;
        (format == FrameFormat::Yuy2 ? k.yuy2 : k.uyvy)(src, groups, out);
        if (w % 2 == 0) continue;
        // Odd width: the last group gives one pixel. Its Y0 and U lie inside
        // the row; its V can lie past the end of the buffer (last row, stride
        // 2 * width), and is then reused from the group before.
        const std::size_t last = 4 * groups;
        std::int32_t v = 128;
        if (i * m + last + kV < length) {
            v = src[last + kV];
        } else if (groups > 0) {
            v = src[last - 4 + kV];
        }
        StoreYuv(out + 3 * (w - 1), src[last + kY0], src[last + kU], v);
    }
    return true;
}

// One byte of an NV12 chroma pair (component 0 = U, 1 = V) where it exists;
// otherwise the same byte of the chroma row above, then of the pair to the
// left in the first chroma row, then 128.
std::int32_t Nv12ChromaByte(const Byte* data, std::uint64_t length, std::uint64_t plane,
                            std::uint64_t m, std::uint64_t row, std::uint64_t pair, int component)
{
    for (;;) {
        const std::uint64_t offset = plane + row * m + 2 * pair + component;
        if (offset < length) return data[offset];
        if (row > 0) {
            --row;
        } else if (pair > 0) {
            --pair;
        } else {
            return 128;
        }
    }
}

bool ConvertNv12(const RowKernels& k, const Byte* data, std::uint64_t length, std::int32_t width,
                 std::int32_t height, std::int32_t stride, Byte* rgb)
{
    if (!FrameFits(FrameFormat::Nv12, data, length, width, height, stride)) return false;
    const std::size_t m = Magnitude(stride);
    const std::size_t w = static_cast<std::size_t>(width);
    const std::size_t h = static_cast<std::size_t>(height);
    const std::size_t plane = h * m;
    const std::size_t chromaBytes = w + w % 2;  // one pair per two pixels, rounded up
    for (std::size_t i = 0; i < h; ++i) {
        const Byte* luma = data + i * m;
        Byte* out = rgb + i * w * 3;
        const std::size_t chromaRow = i / 2;
        const std::uint64_t chromaStart = plane + chromaRow * m;
        if (chromaStart + chromaBytes <= length) {
            const Byte* chroma = data + chromaStart;
            k.nv12(luma, chroma, w / 2, out);
            if (w % 2 != 0) StoreYuv(out + 3 * (w - 1), luma[w - 1], chroma[w - 1], chroma[w]);
            continue;
        }
        // The chroma row runs past the buffer: only the last one or two rows
        // of a frame cut at the length the guard asks for.
        for (std::size_t x = 0; x < w; ++x) {
            StoreYuv(out + 3 * x, luma[x],
                     Nv12ChromaByte(data, length, plane, m, chromaRow, x / 2, 0),
                     Nv12ChromaByte(data, length, plane, m, chromaRow, x / 2, 1));
        }
    }
    return true;
}

}  // namespace

std::int32_t FrameStride(FrameFormat format, std::int32_t width, std::int32_t reportedStride)
{
    if (reportedStride != 0) return reportedStride;
    const std::int64_t derived = BytesPerPixel(format) * static_cast<std::int64_t>(width);
    if (derived > INT32_MAX || derived < INT32_MIN) return 0;
    return static_cast<std::int32_t>(derived);
}

bool FrameFits(FrameFormat format, const std::uint8_t* data, std::uint64_t length,
               std::int32_t width, std::int32_t height, std::int32_t stride)
{
    if (!IsUncompressed(format)) return false;
    if (data == nullptr || width < 1 || height < 1) return false;
    // The magnitude is a 32-bit value: that of INT32_MIN wraps to a negative
    // number, which no row fits in.
    if (stride == INT32_MIN) return false;
    const std::int64_t m = stride < 0 ? -static_cast<std::int64_t>(stride) : stride;
    // Compared wide so that a row size beyond 32 bits cannot wrap into a pass.
    if (m < BytesPerPixel(format) * static_cast<std::int64_t>(width)) return false;
    // Below 2^31 each, so 3 * m * height stays below 2^64.
    const std::uint64_t rows = static_cast<std::uint64_t>(m) * static_cast<std::uint64_t>(height);
    const std::uint64_t needed = format == FrameFormat::Nv12 ? 3 * rows / 2 : rows;
    return length >= needed;
}

namespace {

// The one switch from format to converter.
bool ConvertWith(const RowKernels& k, FrameFormat format, const std::uint8_t* data,
                 std::uint64_t length, std::int32_t width, std::int32_t height, std::int32_t stride,
                 std::uint8_t* rgb)
{
    switch (format) {
    case FrameFormat::Rgb32:
    case FrameFormat::Rgb24: return ConvertRgb(k, format, data, length, width, height, stride, rgb);
    case FrameFormat::Nv12: return ConvertNv12(k, data, length, width, height, stride, rgb);
    case FrameFormat::Yuy2:
        return ConvertPackedYuv<0, 1, 2, 3>(k, format, data, length, width, height, stride, rgb);
    case FrameFormat::Uyvy:
        return ConvertPackedYuv<1, 0, 3, 2>(k, format, data, length, width, height, stride, rgb);
    default: return false;
    }
}

}  // namespace

bool Rgb32ToRgb(const std::uint8_t* data, std::uint64_t length, std::int32_t width,
                std::int32_t height, std::int32_t stride, std::uint8_t* rgb)
{
    return ConvertWith(ActiveKernels(), FrameFormat::Rgb32, data, length, width, height, stride,
                       rgb);
}

bool Rgb24ToRgb(const std::uint8_t* data, std::uint64_t length, std::int32_t width,
                std::int32_t height, std::int32_t stride, std::uint8_t* rgb)
{
    return ConvertWith(ActiveKernels(), FrameFormat::Rgb24, data, length, width, height, stride,
                       rgb);
}

bool Nv12ToRgb(const std::uint8_t* data, std::uint64_t length, std::int32_t width,
               std::int32_t height, std::int32_t stride, std::uint8_t* rgb)
{
    return ConvertWith(ActiveKernels(), FrameFormat::Nv12, data, length, width, height, stride,
                       rgb);
}

bool Yuy2ToRgb(const std::uint8_t* data, std::uint64_t length, std::int32_t width,
               std::int32_t height, std::int32_t stride, std::uint8_t* rgb)
{
    return ConvertWith(ActiveKernels(), FrameFormat::Yuy2, data, length, width, height, stride,
                       rgb);
}

bool UyvyToRgb(const std::uint8_t* data, std::uint64_t length, std::int32_t width,
               std::int32_t height, std::int32_t stride, std::uint8_t* rgb)
{
    return ConvertWith(ActiveKernels(), FrameFormat::Uyvy, data, length, width, height, stride,
                       rgb);
}

bool ConvertToRgb(FrameFormat format, const std::uint8_t* data, std::uint64_t length,
                  std::int32_t width, std::int32_t height, std::int32_t stride, std::uint8_t* rgb)
{
    return ConvertWith(ActiveKernels(), format, data, length, width, height, stride, rgb);
}

bool KernelSetAvailable(KernelSet set)
{
    return rows::KernelsOf(set) != nullptr;
}

KernelSet ActiveKernelSet()
{
    if (KernelSetAvailable(KernelSet::Avx2)) return KernelSet::Avx2;
    if (KernelSetAvailable(KernelSet::Sse2)) return KernelSet::Sse2;
    return KernelSet::Plain;
}

bool ConvertToRgbWith(KernelSet set, FrameFormat format, const std::uint8_t* data,
                      std::uint64_t length, std::int32_t width, std::int32_t height,
                      std::int32_t stride, std::uint8_t* rgb)
{
    const RowKernels* k = rows::KernelsOf(set);
    return k != nullptr && ConvertWith(*k, format, data, length, width, height, stride, rgb);
}

bool PictureSizeAllowed(std::int32_t width, std::int32_t height)
{
    if (width < 1 || height < 1) return false;
    // Below 2^31 each: the product stays below 2^64.
    return 3 * static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) <= INT32_MAX;
}

bool ConvertFrameWith(FrameFormat format, const std::uint8_t* data, std::uint64_t length,
                      std::int32_t width, std::int32_t height, std::int32_t stride,
                      const PictureWriter& write, const ReducedSizeFilter& accept)
{
    if (width < 1 || height < 1 || format == FrameFormat::None) return false;
    if (format == FrameFormat::Mjpeg) {
        const JpegDecoderLease decoder;
        return decoder && DecodeJpegWith(*decoder, data, length, write, accept);
    }
    const std::int32_t rowStride = FrameStride(format, width, stride);
    if (!FrameFits(format, data, length, width, height, rowStride)) return false;
    if (!PictureSizeAllowed(width, height)) return false;
    // The smallest reduction accepted, as for motion JPEG.
    std::int32_t factor = 1;
    if (accept) {
        for (const std::int32_t f : {2, 4}) {
            if (ReducibleBy(format, width, height, f) &&
                accept(width, height, width / f, height / f))
                factor = f;
        }
    }
    if (factor > 1) {
        return write(width / factor, height / factor, [&](std::uint8_t* rgb) {
            return ConvertReduced(format, data, length, width, height, rowStride, factor, rgb);
        });
    }
    return write(width, height, [&](std::uint8_t* rgb) {
        return ConvertToRgb(format, data, length, width, height, rowStride, rgb);
    });
}

RgbImage ConvertFrameToRgb(FrameFormat format, const std::uint8_t* data, std::uint64_t length,
                           std::int32_t width, std::int32_t height, std::int32_t stride)
{
    RgbImage image;
    const bool converted = ConvertFrameWith(
        format, data, length, width, height, stride,
        [&image](std::int32_t w, std::int32_t h, const std::function<bool(std::uint8_t*)>& fill) {
            image.width = w;
            image.height = h;
            image.pixels.resize(3 * static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
            return fill(image.pixels.data());
        });
    if (!converted) return {};
    return image;
}

}  // namespace pixelconvert
