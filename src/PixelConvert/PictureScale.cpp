// The plane driver: prepares both axes' filters once per size pair, then runs
// the chosen kernel set row by row (a vertical pass into one row of 16-bit
// values, a horizontal pass from it into the output row).
#include "PixelConvert/PictureScale.h"

#include "ScaleRows.h"

#include <algorithm>
#include <cstring>

namespace pixelconvert {

using namespace scale;

namespace {

std::size_t Magnitude(std::ptrdiff_t stride)
{
    // Lets a stride of either direction be compared with the bytes its row needs.
    return static_cast<std::size_t>(stride < 0 ? -stride : stride);
}

// The horizontal pass that goes with the vectorised vertical one.
void HorizontalVectorised(const std::int16_t* column, const Axis& axis, std::int32_t round,
                          std::int32_t width, Byte* out)
{
#if defined(ORVANE_SCALE_SSE2)
    HorizontalSse2(column, axis, round, width, out);
#else
    HorizontalPlain(column, axis, round, width, out);
#endif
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
        // The build having AVX2 kernels is not enough; the processor is asked at run time.
        return __builtin_cpu_supports("avx2");
#else
        return false;
#endif
    }
    // Reached only for a value outside the enumeration.
    return false;
}

ScaleKernels FastestScaleKernels()
{
    // Worked out once, on the first call. The fallback is Vectorised, which every build has.
    static const ScaleKernels fastest =
        ScaleKernelsAvailable(ScaleKernels::Avx2)   ? ScaleKernels::Avx2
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
    // One group of 8 lanes per pair of output pixels and per whole pair of taps. Example: dstWidth
    // 5 with 4 taps gives 3 groups x 2 pairs x 8 = 48 lanes; the sixth pixel's half stays 0.
    horizontalLanes.assign(static_cast<std::size_t>((dstWidth + 1) / 2) * pairs * 8, 0);
    for (std::int32_t x = 0; x < dstWidth; ++x) {
        for (std::int32_t j = 0; j < pairs; ++j) {
            const std::int16_t* w =
                &horizontal.weights[static_cast<std::size_t>(x) * horizontal.taps + 2 * j];
            // Each weight goes through uint16 first, so a negative w[0] cannot sign-extend into
            // the upper half. Example: w[0] = -1 and w[1] = 2 pack to 0x0002FFFF.
            const std::int32_t lane = static_cast<std::int32_t>(
                static_cast<std::uint16_t>(w[0]) |
                static_cast<std::uint32_t>(static_cast<std::uint16_t>(w[1])) << 16);
            std::int32_t* at =
                &horizontalLanes[(static_cast<std::size_t>(x / 2) * pairs + j) * 8 + 4 * (x % 2)];
            std::fill_n(at, 4, lane);
        }
    }
    const std::size_t values = 3 * static_cast<std::size_t>(srcWidth);
    // The filtered row holds 3 values per source pixel plus kColumnPadding zeros after them.
    column.assign(values + kColumnPadding, 0);
    // The 32-bit sums buffer is capped at 2048 entries, whatever the width.
    sums.assign(std::min<std::size_t>(values, 2048), 0);
    preparedSrcWidth = srcWidth;
    preparedSrcHeight = srcHeight;
    preparedDstWidth = dstWidth;
    preparedDstHeight = dstHeight;
}

template <typename Out, typename Done>
bool PictureScaler::Run(const std::uint8_t* src, std::int32_t srcWidth, std::int32_t srcHeight,
                        std::ptrdiff_t srcStride, std::int32_t dstWidth, std::int32_t dstHeight,
                        ScaleKernels kernels, Out out, Done done)
{
    if (src == nullptr) return false;
    if (srcWidth < 1 || srcHeight < 1 || dstWidth < 1 || dstHeight < 1) return false;
    // The box weights are built in lists of at most 64 taps per output.
    if (srcWidth / dstWidth >= 63 || srcHeight / dstHeight >= 63) return false;
    if (Magnitude(srcStride) < 3 * static_cast<std::size_t>(srcWidth)) return false;
    // Fast becomes a concrete set here, so the switch below never sees it.
    if (kernels == ScaleKernels::Fast) kernels = FastestScaleKernels();
    if (!ScaleKernelsAvailable(kernels)) return false;
    // This path needs no filters and leaves the prepared state untouched.
    if (srcWidth == dstWidth && srcHeight == dstHeight) {
        // The same size: the picture itself, as the toolkit gives it.
        for (std::int32_t y = 0; y < dstHeight; ++y) {
            // With a negative stride, src is the top output row and later rows lie lower in
            // memory.
            std::memcpy(out(y), src + y * srcStride, 3 * static_cast<std::size_t>(dstWidth));
            done(y);
        }
        return true;
    }
    Prepare(srcWidth, srcHeight, dstWidth, dstHeight);

    // The box and spline weights call for different rounding before the final shift.
    const std::int32_t round = box ? kRoundBox : kRoundSpline;
    const std::size_t values = 3 * static_cast<std::size_t>(srcWidth);
    const Byte* rows[64];
    for (std::int32_t y = 0; y < dstHeight; ++y) {
        const std::int32_t first = vertical.start[y];
        // Each output row y reads vertical.taps consecutive source rows starting at
        // vertical.start[y].
        for (std::int32_t k = 0; k < vertical.taps; ++k) rows[k] = src + (first + k) * srcStride;
        const std::int16_t* weights =
            &vertical.weights[static_cast<std::size_t>(y) * vertical.taps];
        Byte* row = out(y);
        switch (kernels) {
        case ScaleKernels::Plain:
            VerticalPlain(rows, weights, vertical.taps, values, column.data());
            HorizontalPlain(column.data(), horizontal, round, dstWidth, row);
            break;
        case ScaleKernels::Vectorised:
            VerticalVectorised(rows, weights, vertical.taps, values, sums.data(), column.data());
            HorizontalVectorised(column.data(), horizontal, round, dstWidth, row);
            break;
#if defined(ORVANE_SCALE_SSE2)
        case ScaleKernels::Sse2:
            VerticalSse2(rows, weights, vertical.taps, values, column.data());
            HorizontalSse2(column.data(), horizontal, round, dstWidth, row);
            break;
#endif
#if defined(ORVANE_SCALE_AVX2)
        case ScaleKernels::Avx2:
            VerticalAvx2(rows, weights, vertical.taps, values, column.data());
            HorizontalAvx2(column.data(), horizontal, horizontalLanes.data(), round, dstWidth, row);
            break;
#endif
        // Sets not built in were already refused by ScaleKernelsAvailable, so no valid set lands
        // here.
        default: break;
        }
        // done(y) runs only after row y is complete, so a row sink never sees a partial row.
        done(y);
    }
    return true;
}

bool PictureScaler::Scale(const std::uint8_t* src, std::int32_t srcWidth, std::int32_t srcHeight,
                          std::ptrdiff_t srcStride, std::uint8_t* dst, std::int32_t dstWidth,
                          std::int32_t dstHeight, std::ptrdiff_t dstStride, ScaleKernels kernels)
{
    // The destination is checked here because Run only knows it through out(y). Testing dstWidth
    // first keeps a negative width out of the size_t product.
    if (dst == nullptr || dstWidth < 1) return false;
    if (Magnitude(dstStride) < 3 * static_cast<std::size_t>(dstWidth)) return false;
    // out(y) addresses row y of dst through the stride, and done(y) has nothing to do.
    return Run(
        src, srcWidth, srcHeight, srcStride, dstWidth, dstHeight, kernels,
        [dst, dstStride](std::int32_t y) { return dst + y * dstStride; }, [](std::int32_t) {});
}

bool PictureScaler::ScaleRows(const std::uint8_t* src, std::int32_t srcWidth,
                              std::int32_t srcHeight, std::ptrdiff_t srcStride,
                              std::int32_t dstWidth, std::int32_t dstHeight, const RowSink& row,
                              ScaleKernels kernels)
{
    // An empty std::function sink is refused before any work.
    if (!row || dstWidth < 1) return false;
    // The buffer is reused across calls with the same width. Every row is written into it in turn,
    // so the sink must copy the pixels before it returns.
    outputRow.resize(3 * static_cast<std::size_t>(dstWidth));
    Byte* const pixels = outputRow.data();
    return Run(
        src, srcWidth, srcHeight, srcStride, dstWidth, dstHeight, kernels,
        [pixels](std::int32_t) { return pixels; },
        [&row, pixels](std::int32_t y) { row(y, pixels); });
}

}  // namespace pixelconvert
