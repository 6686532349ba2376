// Uncompressed frames converted at half and quarter size: the SIMD averaging
// against the plain loops byte for byte; what a reduced pixel is (a frame
// whose every box is one colour gives that colour exactly, and the average
// of a box is its average); and when the whole-frame path takes a reduction.
#include "PhotoFrame.h"
#include "PixelConvert/PictureScale.h"
#include "PixelConvert/PixelConvert.h"
#include "PixelConvert/ReducedConvert.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

namespace {

using pixelconvert::FrameFormat;
using pixelconvert::KernelSet;
using Bytes = std::vector<std::uint8_t>;

// Layout pairs a frame format with the name printed in the scoped traces when a check fails.
struct Layout {
    FrameFormat format;
    const char* name;
};

// These four formats take the reduced path in the tests below; Rgb24 and Mjpeg appear only as
// cases that ReducibleBy must refuse.
const Layout kLayouts[] = {{FrameFormat::Rgb32, "Rgb32"},
                           {FrameFormat::Nv12, "Nv12"},
                           {FrameFormat::Yuy2, "Yuy2"},
                           {FrameFormat::Uyvy, "Uyvy"}};

// Bytes in one tightly packed row: 4 per pixel for Rgb32, 2 for the packed Yuy2 and Uyvy layouts,
// and for Nv12 only the luma plane's 1 per pixel. For example, width 16 gives 64, 16 and 32.
std::int32_t RowBytes(FrameFormat format, std::int32_t width)
{
    return format == FrameFormat::Rgb32  ? 4 * width
           : format == FrameFormat::Nv12 ? width
                                         : 2 * width;
}

// The size comes from the stride's magnitude, so a bottom-up (negative) stride needs the same
// buffer. Nv12 adds a chroma plane half as tall with the same stride, so 16 bytes by 8 rows is 128
// + 64 = 192. Both factors are widened to 64 bits before multiplying, so large frames do not
// overflow int.
std::uint64_t FrameBytes(FrameFormat format, std::int32_t stride, std::int32_t height)
{
    const std::uint64_t rows = std::uint64_t(std::abs(stride)) * std::uint64_t(height);
    return format == FrameFormat::Nv12 ? rows * 3 / 2 : rows;
}

// Runs one kernel set's reduced conversion into a tight R, G, B buffer of width/factor by
// height/factor pixels. A refusal is recorded as a non-fatal failure, and the zero-filled buffer
// comes back unchanged.
Bytes Reduced(KernelSet set, FrameFormat format, const Bytes& frame, std::int32_t width,
              std::int32_t height, std::int32_t stride, std::int32_t factor)
{
    // Integer division drops any remainder, so width 70 by factor 4 sizes 17 columns.
    Bytes rgb(3 * std::size_t(width / factor) * std::size_t(height / factor));
    const std::uint8_t* data = frame.data();
    EXPECT_TRUE(pixelconvert::ConvertReducedWith(set, format, data, frame.size(), width, height,
                                                 stride, factor, rgb.data()));
    return rgb;
}

// For every layout, factor, width and padding, each SIMD kernel set the CPU has must produce
// exactly the Plain bytes.
TEST(ReducedConvert, EveryKernelSetGivesThePlainLoopsBytes)
{
    std::mt19937 random(7);
    for (const Layout& layout : kLayouts) {
        for (const std::int32_t factor : {2, 4}) {
            // Widths around the 16-byte steps and their tails, padded and
            // bottom-up rows, data starting off alignment.
            for (const std::int32_t units : {1, 3, 4, 5, 8, 9, 17, 33}) {
                for (const int padding : {0, 5}) {
                    // The width is 2 * factor * units, so the reduced width is always the even
                    // count 2 * units. Units from 1 to 33 give reduced widths from 2 to 66 pixels.
                    const std::int32_t width = 2 * factor * units;
                    // The height cycles through 2, 4 or 6 boxes as units % 3 is 0, 1 or 2. With
                    // factor 2 and units 4, that is 8 rows.
                    const std::int32_t height = 2 * factor * (1 + units % 3);
                    // Only Rgb32 is given a negative stride, and only when its rows are padded;
                    // the YUV layouts always run top-down.
                    const bool bottomUp = layout.format == FrameFormat::Rgb32 && padding != 0;
                    const std::int32_t magnitude = RowBytes(layout.format, width) + padding;
                    const std::int32_t stride = bottomUp ? -magnitude : magnitude;
                    Bytes frame(1 + FrameBytes(layout.format, stride, height));
                    // Random bytes make every channel of every box differ, so a kernel that
                    // averaged the wrong bytes would show.
                    for (auto& byte : frame) byte = static_cast<std::uint8_t>(random());
                    // After the first byte is dropped, shifted holds exactly FrameBytes bytes.
                    const Bytes shifted(frame.begin() + 1, frame.end());
                    SCOPED_TRACE(testing::Message()
                                 << layout.name << " by " << factor << ", " << width << "x"
                                 << height << " stride " << stride);
                    // The plain loops are the reference that every other kernel set is held to.
                    const Bytes plain = Reduced(KernelSet::Plain, layout.format, shifted, width,
                                                height, stride, factor);
                    for (const KernelSet set : {KernelSet::Sse2, KernelSet::Avx2}) {
                        // A kernel set the CPU lacks is skipped, so on such machines fewer sets
                        // are compared.
                        if (!pixelconvert::KernelSetAvailable(set)) continue;
                        EXPECT_EQ(
                            Reduced(set, layout.format, shifted, width, height, stride, factor),
                            plain);
                    }
                }
            }
        }
    }
}

// A frame made of boxes of factor x factor pixels, each of one Y (or B, G,
// R); chroma is shared by two boxes side by side (by four for NV12), as the
// reduced picture shares it between two pixels. Its reduction is the full
// conversion's pixel at each box.
Bytes BoxFrame(FrameFormat format, std::int32_t width, std::int32_t height, std::int32_t box,
               std::mt19937& random)
{
    // The stride is tight here; padding and bottom-up rows are covered by the kernel comparison
    // above.
    const std::int32_t stride = RowBytes(format, width);
    Bytes frame(FrameBytes(format, stride, height));
    const bool rgb = format == FrameFormat::Rgb32;
    // In 4:2:2 and Nv12 one chroma pair spans two pixels across, so chroma must stay constant over
    // 2 * box columns. Rgb32 has no shared chroma, so each of its channels follows the box alone.
    const std::int32_t chromaWide = rgb ? box : 2 * box;
    // Nv12 chroma also spans two rows, so its chroma blocks are 2 * box tall. The packed layouts
    // give each row its own chroma.
    const std::int32_t chromaTall = format == FrameFormat::Nv12 ? 2 * box : box;
    // This holds one random triple per pixel, but colour only reads the triples at block corners.
    std::vector<std::uint8_t> colours(3 * std::size_t(width) * std::size_t(height));
    for (auto& value : colours) value = static_cast<std::uint8_t>(random());
    // Each coordinate is snapped to the top-left of its box or chroma block, so every pixel of a
    // block gets the same value. For example, with Yuy2, box 4 and channel 1, (13, 6) snaps to (8,
    // 4), because chromaWide is 8 and chromaTall is 4.
    const auto colour = [&](std::int32_t x, std::int32_t y, int channel) {
        if (channel == 0 || rgb) {
            x -= x % box;
            y -= y % box;
        } else {
            x -= x % chromaWide;
            y -= y % chromaTall;
        }
        return colours[3 * (std::size_t(y) * width + x) + channel];
    };
    for (std::int32_t y = 0; y < height; ++y) {
        for (std::int32_t x = 0; x < width; ++x) {
            switch (format) {
            case FrameFormat::Rgb32:
                // Only the first three bytes of each Rgb32 pixel are written; the fourth stays
                // zero.
                for (int c = 0; c < 3; ++c) frame[y * stride + 4 * x + c] = colour(x, y, c);
                break;
            case FrameFormat::Nv12:
                frame[y * stride + x] = colour(x, y, 0);
                // The chroma plane starts after height luma rows. Each 2x2 luma block shares the
                // U, V pair at row y / 2 and byte 2 * (x / 2). All four pixels write it with the
                // same snapped value.
                frame[height * stride + (y / 2) * stride + (x / 2) * 2] = colour(x, y, 1);
                frame[height * stride + (y / 2) * stride + (x / 2) * 2 + 1] = colour(x, y, 2);
                break;
            case FrameFormat::Yuy2:
            case FrameFormat::Uyvy: {
                const bool yuy2 = format == FrameFormat::Yuy2;
                // A 4-byte group covers two pixels: Y0 U Y1 V for Yuy2 and U Y0 V Y1 for Uyvy. The
                // luma offset is 0 or 1, plus 2 for the odd pixel.
                std::uint8_t* group = &frame[y * stride + (x / 2) * 4];
                group[(yuy2 ? 0 : 1) + 2 * (x % 2)] = colour(x, y, 0);
                group[yuy2 ? 1 : 0] = colour(x, y, 1);
                group[yuy2 ? 3 : 2] = colour(x, y, 2);
                break;
            }
            // Any other format leaves the frame all zeros.
            default: break;
            }
        }
    }
    return frame;
}

// Each reduced pixel must equal the full conversion's pixel at its box's top-left corner, since
// the whole box has one colour.
TEST(ReducedConvert, ABoxOfOneColourGivesThatColour)
{
    std::mt19937 random(11);
    for (const Layout& layout : kLayouts) {
        for (const std::int32_t factor : {2, 4}) {
            SCOPED_TRACE(testing::Message() << layout.name << " by " << factor);
            // The frame is 40 boxes wide and 12 tall, even counts, so every chroma pair and Nv12
            // row pair is whole. With factor 4 that is 160x48.
            const std::int32_t width = 8 * factor * 5;
            const std::int32_t height = 4 * factor * 3;
            const Bytes frame = BoxFrame(layout.format, width, height, factor, random);
            const std::int32_t stride = RowBytes(layout.format, width);
            // The kernel set is whichever one the library picks on this machine.
            const Bytes reduced = Reduced(pixelconvert::ActiveKernelSet(), layout.format, frame,
                                          width, height, stride, factor);
            const pixelconvert::RgbImage full = pixelconvert::ConvertFrameToRgb(
                layout.format, frame.data(), frame.size(), width, height, stride);
            ASSERT_FALSE(full.IsEmpty());
            int wrong = 0;
            for (std::int32_t y = 0; y < height / factor; ++y) {
                for (std::int32_t x = 0; x < width / factor; ++x) {
                    for (int c = 0; c < 3; ++c) {
                        // Reduced pixel (x, y) is compared with full pixel (x * factor, y *
                        // factor). Mismatched channels are counted, so a failure reports one
                        // number instead of thousands.
                        wrong += reduced[3 * (y * (width / factor) + x) + c] !=
                                 full.pixels[3 * ((y * factor) * width + x * factor) + c];
                    }
                }
            }
            EXPECT_EQ(wrong, 0);
        }
    }
}

// A picture (R, G, B) as a camera would send it: BT.601 studio range, the
// chroma of each pair of pixels (and of each two rows for NV12) averaged.
Bytes Encode(FrameFormat format, const Bytes& rgb, std::int32_t width, std::int32_t height)
{
    // This reads channel c (R, G or B) of the tight source picture.
    const auto at = [&](std::int32_t x, std::int32_t y, int c) {
        return int(rgb[3 * (std::size_t(y) * width + x) + c]);
    };
    // Integer BT.601 studio-range luma, rounded by adding 128 before the shift. White gives 16 +
    // ((220 * 255 + 128) >> 8) = 16 + 219 = 235.
    const auto luma = [&](std::int32_t x, std::int32_t y) {
        return std::uint8_t(16 +
                            ((66 * at(x, y, 0) + 129 * at(x, y, 1) + 25 * at(x, y, 2) + 128) >> 8));
    };
    // Cb (v false) or Cr (v true) is summed over two neighbouring pixels and over the given number
    // of rows, then a rounded mean is taken. For two rows, four values plus 2 are divided by 4;
    // for one row, two values plus 1 are divided by 2.
    const auto chroma = [&](std::int32_t x, std::int32_t y, std::int32_t rows, bool v) {
        int sum = 0;
        for (std::int32_t r = 0; r < rows; ++r) {
            for (std::int32_t d = 0; d < 2; ++d) {
                const int red = at(x + d, y + r, 0), green = at(x + d, y + r, 1),
                          blue = at(x + d, y + r, 2);
                sum += v ? 128 + ((112 * red - 94 * green - 18 * blue + 128) >> 8)
                         : 128 + ((-38 * red - 74 * green + 112 * blue + 128) >> 8);
            }
        }
        return std::uint8_t((sum + rows) / (2 * rows));
    };
    const std::int32_t stride = RowBytes(format, width);
    Bytes frame(FrameBytes(format, stride, height));
    // x steps by two, so the width must be even. Each step writes a pixel pair, and the pair
    // shares chroma.
    for (std::int32_t y = 0; y < height; ++y) {
        for (std::int32_t x = 0; x < width; x += 2) {
            std::uint8_t* row = &frame[std::size_t(y) * stride];
            if (format == FrameFormat::Rgb32) {
                for (std::int32_t d = 0; d < 2; ++d) {
                    for (int c = 0; c < 3; ++c)
                        row[4 * (x + d) + c] = std::uint8_t(at(x + d, y, 2 - c));
                }
            } else if (format == FrameFormat::Nv12) {
                row[x] = luma(x, y);
                row[x + 1] = luma(x + 1, y);
                // Nv12 chroma is written on even rows only, averaging rows y and y + 1, so the
                // height must be even.
                if (y % 2 == 0) {
                    std::uint8_t* uv =
                        &frame[std::size_t(height) * stride + std::size_t(y / 2) * stride + x];
                    uv[0] = chroma(x, y, 2, false);
                    uv[1] = chroma(x, y, 2, true);
                }
            } else {
                // The group is written in Y0 U Y1 V order, the Yuy2 layout.
                std::uint8_t* group = row + 2 * x;
                group[0] = luma(x, y);
                group[1] = chroma(x, y, 1, false);
                group[2] = luma(x + 1, y);
                group[3] = chroma(x, y, 1, true);
            }
        }
    }
    return frame;
}

// The picture is scaled with PictureScaler, the same scaler used for painting. A refused scale is
// recorded as a failure.
Bytes Painted(const Bytes& rgb, std::int32_t width, std::int32_t height, std::int32_t toWidth,
              std::int32_t toHeight)
{
    Bytes out(3 * std::size_t(toWidth) * std::size_t(toHeight));
    pixelconvert::PictureScaler scaler;
    EXPECT_TRUE(scaler.Scale(rgb.data(), width, height, 3 * width, out.data(), toWidth, toHeight,
                             3 * toWidth));
    return out;
}

TEST(ReducedConvert, PaintsWhatTheWholeFrameWouldPaint)
{
    struct Case {
        std::int32_t width, height;   // the frame
        std::int32_t shownW, shownH;  // where it is painted
        std::int32_t factor;
    };
    // Each factor leaves the reduced picture at least as large as where it is shown: 960 ≥ 800,
    // 320 = 320 and 320 ≥ 300.
    const Case cases[] = {
        {1920, 1080, 800, 450, 2}, {1280, 720, 320, 180, 4}, {640, 480, 300, 225, 2}};
    for (const Case& c : cases) {
        const Bytes photo = PhotoFrame(c.width, c.height);
        for (const FrameFormat format :
             {FrameFormat::Rgb32, FrameFormat::Nv12, FrameFormat::Yuy2}) {
            SCOPED_TRACE(testing::Message() << int(format) << " " << c.width << "x" << c.height
                                            << " shown at " << c.shownW << "x" << c.shownH);
            // Every format encodes the same photo, so only the conversion path differs between the
            // two painted pictures.
            const Bytes frame = Encode(format, photo, c.width, c.height);
            const std::int32_t stride = RowBytes(format, c.width);
            const pixelconvert::RgbImage whole = pixelconvert::ConvertFrameToRgb(
                format, frame.data(), frame.size(), c.width, c.height, stride);
            ASSERT_FALSE(whole.IsEmpty());
            const Bytes reduced = Reduced(pixelconvert::ActiveKernelSet(), format, frame, c.width,
                                          c.height, stride, c.factor);
            const Bytes fromWhole = Painted(whole.pixels, c.width, c.height, c.shownW, c.shownH);
            const Bytes fromReduced =
                Painted(reduced, c.width / c.factor, c.height / c.factor, c.shownW, c.shownH);
            const Difference apart =
                Compare(fromReduced.data(), fromWhole.data(), fromWhole.size());
            double squares = 0;
            for (std::size_t i = 0; i < fromWhole.size(); ++i) {
                const double d = double(fromReduced[i]) - fromWhole[i];
                squares += d * d;
            }
            // PSNR comes from the mean squared error. The 1e-9 floor keeps log10 finite when the
            // pictures are identical. A mean square of 4 gives 10 * log10(65025 / 4) ≈ 42.1 dB, so
            // the 42 dB bound allows about two levels of RMS error.
            const double psnr =
                10 * std::log10(255.0 * 255.0 / std::max(squares / fromWhole.size(), 1e-9));
            // Invisible: above 42 dB, about a level apart on average, hardly a
            // pixel more than a few levels (the two ways place their boxes
            // differently; a hard edge can move by a pixel).
            EXPECT_GE(psnr, 42.0);
            EXPECT_LE(apart.mean, 1.5);
            EXPECT_LE(apart.p99, 5);
            // The figures are printed even when every check passes, so the margins can be watched.
            std::printf("  format %d %dx%d shown at %dx%d by %d: from the whole PSNR %.1f dB, "
                        "mean %.3f, p99 %d, max %d\n",
                        int(format), c.width, c.height, c.shownW, c.shownH, c.factor, psnr,
                        apart.mean, apart.p99, apart.max);
        }
    }
}

TEST(ReducedConvert, APixelIsTheAverageOfItsBox)
{
    // RGB32 keeps the channels as they are: a quarter pixel of a box of
    // 0 and 255 columns, and of one row of 200 in 0s, is their rounded mean
    // through pairs.
    const std::int32_t width = 16;
    const std::int32_t height = 8;
    // The frame starts at all zeros, so red and the fourth byte stay 0.
    Bytes frame(4 * width * height, 0);
    for (std::int32_t y = 0; y < height; ++y) {
        for (std::int32_t x = 0; x < width; ++x) {
            std::uint8_t* pixel = &frame[4 * (y * width + x)];
            pixel[0] = x % 2 == 0 ? 255 : 0;  // blue: half the columns
            pixel[1] = y % 4 == 1 ? 200 : 0;  // green: one row in four
        }
    }
    // Factor 4 turns the 16x8 frame into 4x2 reduced pixels, and reduced[0..2] is the first one.
    const Bytes reduced =
        Reduced(KernelSet::Plain, FrameFormat::Rgb32, frame, width, height, 4 * width, 4);
    // R, G, B: blue (255 + 0 + 1) / 2 = 128 at each pair; green: rows 0 and 1
    // give 100, rows 2 and 3 give 0, together 50.
    EXPECT_EQ(reduced[0], 0);
    EXPECT_EQ(reduced[1], 50);
    EXPECT_EQ(reduced[2], 128);
}

TEST(ReducedConvert, OnlyWholeChromaBoxesInTheBufferAreReduced)
{
    struct Case {
        FrameFormat format;
        std::int32_t width, height, factor;
        bool reducible;
    };
    // By the expected values: 1282 is not a multiple of 2 * 2 = 4, 482 is not a multiple of 2 * 4
    // = 8, Rgb24 and Mjpeg are refused formats, factor 3 is refused, and a 4x4 frame by 4 would
    // leave a single pixel.
    const Case cases[] = {
        {FrameFormat::Yuy2, 3840, 2160, 4, true}, {FrameFormat::Nv12, 1280, 720, 2, true},
        {FrameFormat::Yuy2, 1280, 720, 4, true},  {FrameFormat::Yuy2, 1282, 720, 2, false},
        {FrameFormat::Nv12, 640, 482, 4, false},  {FrameFormat::Rgb24, 640, 480, 2, false},
        {FrameFormat::Mjpeg, 640, 480, 2, false}, {FrameFormat::Rgb32, 640, 480, 3, false},
        {FrameFormat::Rgb32, 4, 4, 4, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(pixelconvert::ReducibleBy(c.format, c.width, c.height, c.factor), c.reducible)
            << c.width << "x" << c.height << " by " << c.factor;
    }
    // A buffer one byte short of the frame is not read at all.
    Bytes frame(2 * 64 * 32 - 1, 0);
    // The output is prefilled with 7 so that any write by the refused call would show.
    Bytes rgb(3 * 16 * 8, 7);
    // The stride of 128 is a tight Yuy2 row for width 64. The 64x32 frame needs 4096 bytes but is
    // given 4095.
    EXPECT_FALSE(pixelconvert::ConvertReduced(FrameFormat::Yuy2, frame.data(), frame.size(), 64, 32,
                                              128, 4, rgb.data()));
    EXPECT_EQ(rgb, Bytes(3 * 16 * 8, 7));
}

TEST(ReducedConvert, TheFramePathTakesTheSmallestReductionAccepted)
{
    const std::int32_t width = 64;
    const std::int32_t height = 48;
    // A uniform Yuy2 frame is used; only the chosen size matters here, not the pixels.
    Bytes frame(2 * width * height, 128);
    struct Case {
        std::int32_t smallestWidth;  // the filter takes widths down to this
        std::int32_t expectedWidth;
    };
    // The filter accepts widths from smallestWidth up. The path must pick the smallest accepted
    // size among 64, 32 and 16. Even when every width is accepted, it goes no lower than 16, a
    // quarter of 64.
    for (const Case c : {Case{64, 64}, Case{32, 32}, Case{16, 16}, Case{1, 16}}) {
        std::int32_t madeWidth = 0;
        std::int32_t madeHeight = 0;
        const bool made = pixelconvert::ConvertFrameWith(
            FrameFormat::Yuy2, frame.data(), frame.size(), width, height, 0,
            [&](std::int32_t w, std::int32_t h, const std::function<bool(std::uint8_t*)>& fill) {
                madeWidth = w;
                madeHeight = h;
                Bytes rgb(3 * std::size_t(w) * std::size_t(h));
                return fill(rgb.data());
            },
            [&](std::int32_t fullWidth, std::int32_t fullHeight, std::int32_t w, std::int32_t h) {
                EXPECT_EQ(fullWidth, width);
                EXPECT_EQ(fullHeight, height);
                // Every offered size must keep the frame's aspect ratio: w * 48 == h * 64.
                EXPECT_EQ(w * height, h * width);
                return w >= c.smallestWidth;
            });
        EXPECT_TRUE(made);
        EXPECT_EQ(madeWidth, c.expectedWidth);
        // The expected height follows from that ratio: width 16 gives 16 * 48 / 64 = 12.
        EXPECT_EQ(madeHeight, c.expectedWidth * height / width);
    }
}

}  // namespace
