// Resampling 3-byte-per-pixel pictures for painting, on plain buffers.
//
// The picture it makes is the toolkit's high-quality one: when both sides
// shrink, each output pixel is the average of the box of input pixels it
// covers (the boxes of neighbours share their border pixels); otherwise a
// cubic B-spline (a smooth, slightly blurring bell of 4 x 4 taps) is sampled
// at positions that map the corner pixels onto each other, edge pixels
// repeated. The filter is separable and runs in fixed point: a vertical pass
// to 16-bit values with 7 fraction bits, then a horizontal pass to bytes.
//
// A picture of the same size is copied unchanged, as the toolkit does, and
// so is each row or column along a side that keeps its size (the toolkit
// blurs it there with the B-spline at scale 1).
//
// The three channels are filtered alike, so any byte order works (R, G, B or
// B, G, R) as long as input and output share it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace pixelconvert {

// Every set gives the same bytes as Plain.
enum class ScaleKernels {
    Plain,       // one output value at a time: the reference
    Fast,        // the fastest set this processor runs
    Vectorised,  // loops the compiler vectorises, SSE2 horizontal pass
    Sse2,        // pmaddwd vertical pass, SSE2 horizontal pass
    Avx2,        // the same on 16 values per step, byte-shuffled horizontal pass
};

// Whether this build has the set and this processor runs it.
bool ScaleKernelsAvailable(ScaleKernels kernels);
ScaleKernels FastestScaleKernels();

class PictureScaler {
public:
    // Scales src (srcWidth x srcHeight pixels, rows srcStride bytes apart; a
    // negative stride walks up through memory) into dst (dstWidth x dstHeight,
    // rows dstStride bytes apart). False, with nothing written, when a size is
    // below 1, a stride's magnitude is below 3 bytes per pixel of its row, or
    // a pointer is null, or the kernel set is not available. The filters and
    // work rows are kept for the next call of the same sizes, so painting
    // frame after frame allocates nothing.
    bool Scale(const std::uint8_t* src, std::int32_t srcWidth, std::int32_t srcHeight,
               std::ptrdiff_t srcStride, std::uint8_t* dst, std::int32_t dstWidth,
               std::int32_t dstHeight, std::ptrdiff_t dstStride,
               ScaleKernels kernels = ScaleKernels::Fast);

    // Scale without a destination: each output row (dstWidth pixels, the
    // source's byte order) is handed to row(y, pixels) in turn, for writers of
    // another pixel layout. The pixels are valid during the call only.
    using RowSink = std::function<void(std::int32_t y, const std::uint8_t* pixels)>;
    bool ScaleRows(const std::uint8_t* src, std::int32_t srcWidth, std::int32_t srcHeight,
                   std::ptrdiff_t srcStride, std::int32_t dstWidth, std::int32_t dstHeight,
                   const RowSink& row, ScaleKernels kernels = ScaleKernels::Fast);

    // The taps of one axis: output position i reads inputs start[i] to
    // start[i] + taps - 1 with weights[i * taps + k] (Q14, summing to 16384).
    struct Axis {
        std::int32_t taps = 0;
        std::vector<std::int32_t> start;
        std::vector<std::int16_t> weights;
    };

private:
    // The common part: out(y) is where row y goes, done(y) follows it.
    template <typename Out, typename Done>
    bool Run(const std::uint8_t* src, std::int32_t srcWidth, std::int32_t srcHeight,
             std::ptrdiff_t srcStride, std::int32_t dstWidth, std::int32_t dstHeight,
             ScaleKernels kernels, Out out, Done done);

    void Prepare(std::int32_t srcWidth, std::int32_t srcHeight, std::int32_t dstWidth,
                 std::int32_t dstHeight);

    std::int32_t preparedSrcWidth = 0;
    std::int32_t preparedSrcHeight = 0;
    std::int32_t preparedDstWidth = 0;
    std::int32_t preparedDstHeight = 0;
    bool box = false;
    Axis horizontal;
    Axis vertical;
    std::vector<std::int32_t> horizontalLanes;  // the horizontal weights for 256-bit steps
    std::vector<std::int16_t> column;           // one vertically filtered row, padded
    std::vector<std::int32_t> sums;             // its 32-bit sums
    std::vector<std::uint8_t> outputRow;        // ScaleRows' row on its way out
};

// Whether scaling srcWidth x srcHeight to dstWidth x dstHeight averages boxes
// (both sides shrink) rather than sampling the B-spline.
bool ScaleAveragesBoxes(std::int32_t srcWidth, std::int32_t srcHeight, std::int32_t dstWidth,
                        std::int32_t dstHeight);

}  // namespace pixelconvert
