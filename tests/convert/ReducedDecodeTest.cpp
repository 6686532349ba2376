// libjpeg-turbo decoding a frame smaller than it is (scaled in the inverse
// DCT): what is painted from the smaller picture is about as faithful to the
// camera's picture as what is painted from the whole one, and a size that is
// not one of its scales is refused instead of half written. The decoder gives
// the very bytes tjDecompress2 gives, at every size.
#include "PixelConvert/JpegDecoder.h"
#include "PixelConvert/PictureScale.h"
#include "PhotoFrame.h"
#include "TestData.h"

#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// A tight RGB picture is compressed with TurboJPEG at quality 85 and the given subsampling. An
// empty result means compression failed. The library-allocated output is copied out, then freed
// along with the handle.
Bytes Jpeg(const Bytes& rgb, int width, int height, int subsampling)
{
    tjhandle handle = tjInitCompress();
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    const bool ok =
        handle != nullptr && tjCompress2(handle, rgb.data(), width, 3 * width, height, TJPF_RGB,
                                         &jpeg, &size, subsampling, 85, 0) == 0;
    Bytes out;
    if (ok) out.assign(jpeg, jpeg + size);
    tjFree(jpeg);
    if (handle != nullptr) tjDestroy(handle);
    return out;
}

Bytes Jpeg422(const Bytes& rgb, int width, int height)
{
    return Jpeg(rgb, width, height, TJSAMP_422);
}

struct Decoded {
    std::int32_t width = 0;
    std::int32_t height = 0;
    Bytes rgb;
};

// Decodes a JPEG with the size filter built from the minimums. With minWidth 0 the filter is left
// default-constructed, and the test below expects that to give the full size. The sink lambda
// sizes decoded.rgb to whatever size the decoder reports and hands back its buffer.
Decoded DecodeAtLeast(pixelconvert::JpegDecoder& decoder, const Bytes& jpeg, int minWidth,
                      int minHeight)
{
    Decoded decoded;
    pixelconvert::ReducedSizeFilter accept;
    if (minWidth > 0) {
        accept = [=](std::int32_t, std::int32_t, std::int32_t w, std::int32_t h) {
            return w >= minWidth && h >= minHeight;
        };
    }
    const bool ok = pixelconvert::DecodeJpegInto(
        decoder, jpeg.data(), jpeg.size(),
        [&](std::int32_t w, std::int32_t h) {
            decoded.width = w;
            decoded.height = h;
            decoded.rgb.resize(3 * static_cast<std::size_t>(w) * h);
            return decoded.rgb.data();
        },
        accept);
    EXPECT_TRUE(ok);
    return decoded;
}

// Scales a decoded picture to the shown size with the paint path's scaler.
Bytes Painted(const Decoded& picture, int width, int height)
{
    Bytes out(3 * static_cast<std::size_t>(width) * height);
    pixelconvert::PictureScaler scaler;
    EXPECT_TRUE(scaler.Scale(picture.rgb.data(), picture.width, picture.height, 3 * picture.width,
                             out.data(), width, height, 3 * width));
    return out;
}

TEST(ReducedDecode, PaintsWhatTheWholePictureWouldPaint)
{
    struct Case {
        int width, height;   // the frame
        int shownW, shownH;  // where it is painted
        int reducedW, reducedH;
    };
    // Each case expects the smallest scale that still covers the shown size. For 1280x720 at
    // 800x450, half (640) is too narrow, so it decodes whole. For 1920x1080, an eighth (240x135)
    // would cover 200x112, but the smallest offered is a quarter, 480x270.
    const Case cases[] = {
        {1920, 1080, 800, 450, 960, 540}, {1280, 720, 800, 450, 1280, 720},  // no halving covers it
        {1280, 720, 640, 360, 640, 360},  {640, 480, 300, 225, 320, 240},
        {1920, 1080, 333, 187, 480, 270}, {1920, 1080, 200, 112, 480, 270},  // no eighth
    };
    const auto decoder = pixelconvert::CreateJpegDecoder();
    ASSERT_TRUE(decoder);
    for (const Case& c : cases) {
        const std::string name = std::to_string(c.width) + "x" + std::to_string(c.height) +
                                 " shown at " + std::to_string(c.shownW) + "x" +
                                 std::to_string(c.shownH);
        SCOPED_TRACE(name);
        const Bytes photo = PhotoFrame(c.width, c.height);
        const Bytes jpeg = Jpeg422(photo, c.width, c.height);
        ASSERT_FALSE(jpeg.empty());
        const Decoded all = DecodeAtLeast(*decoder, jpeg, 0, 0);
        ASSERT_EQ(all.width, c.width);
        // The minimums are the shown size, so the decoder must choose a scale no smaller than
        // where the picture is painted.
        const Decoded reduced = DecodeAtLeast(*decoder, jpeg, c.shownW, c.shownH);
        ASSERT_EQ(reduced.width, c.reducedW);
        ASSERT_EQ(reduced.height, c.reducedH);
        const Bytes fromWhole = Painted(all, c.shownW, c.shownH);
        const Bytes fromReduced = Painted(reduced, c.shownW, c.shownH);
        // Measured against the photo painted at the same size: JPEG's own
        // loss is the scale, and the smaller picture may add half a level.
        const Decoded source{c.width, c.height, photo};
        // The photo scaled directly is the reference, so JPEG's own loss is counted in both
        // comparisons.
        const Bytes fromSource = Painted(source, c.shownW, c.shownH);
        const Difference whole = Compare(fromWhole.data(), fromSource.data(), fromSource.size());
        const Difference smaller =
            Compare(fromReduced.data(), fromSource.data(), fromSource.size());
        // The smaller decode may be at most half a level worse on average than the whole decode.
        EXPECT_LE(smaller.mean, whole.mean + 0.5);
        EXPECT_LE(smaller.p99, 4);
        const Difference apart = Compare(fromReduced.data(), fromWhole.data(), fromWhole.size());
        EXPECT_LE(apart.p99, 4);
        std::printf("  %-28s decoded at %dx%d: from the photo %.3f (whole %.3f), p99 %d; from the "
                    "whole %.3f, p99 %d\n",
                    name.c_str(), reduced.width, reduced.height, smaller.mean, whole.mean,
                    smaller.p99, apart.mean, apart.p99);
    }
}

TEST(ReducedDecode, SizeThatIsNotOneOfTheScalesIsRefused)
{
    const Bytes jpeg = Jpeg422(PhotoFrame(64, 48), 64, 48);
    const auto decoder = pixelconvert::CreateJpegDecoder();
    ASSERT_TRUE(decoder);
    for (const auto& [w, h] :
         {std::pair{32, 23}, std::pair{31, 24}, std::pair{65, 48}, std::pair{64, 47}}) {
        // The buffer is prefilled with 0xAB, so the count below proves that a refused decode wrote
        // nothing.
        Bytes rgb(3 * static_cast<std::size_t>(w) * h, 0xAB);
        // Each size is one off from half size (32x24) or full size (64x48).
        EXPECT_FALSE(decoder->Decode(jpeg.data(), jpeg.size(), rgb.data(), w, h)) << w << "x" << h;
        EXPECT_EQ(std::count(rgb.begin(), rgb.end(), 0xAB), static_cast<long>(rgb.size()));
    }
    Bytes half(3 * 32 * 24);
    // Exactly half of 64x48 is one of the scales and is accepted.
    EXPECT_TRUE(decoder->Decode(jpeg.data(), jpeg.size(), half.data(), 32, 24));
}

// The same bytes as libjpeg-turbo's own TurboJPEG decoder with its default
// flags (accurate inverse transform, smooth upsampling), whole and reduced.
TEST(ReducedDecode, SameBytesAsTjDecompress2)
{
    struct Frame {
        std::string name;
        Bytes jpeg;
    };
    // Four fixture files are joined by the same 200x120 photo at 4:4:4, 4:2:2, 4:2:0 and gray.
    std::vector<Frame> frames;
    for (const char* file : {"frame-422-70x46.jpg", "frame-420-70x46.jpg",
                             "mjpeg-variants/rst-clean.jpg", "mjpeg-variants/gray-clean.jpg"}) {
        frames.push_back({file, ReadFixture(file)});
    }
    const Bytes photo = PhotoFrame(200, 120);
    for (const auto& [subsampling, name] :
         {std::pair{TJSAMP_444, "444"}, std::pair{TJSAMP_422, "422"}, std::pair{TJSAMP_420, "420"},
          std::pair{TJSAMP_GRAY, "gray"}}) {
        frames.push_back({std::string("photo ") + name, Jpeg(photo, 200, 120, subsampling)});
    }
    const auto decoder = pixelconvert::CreateJpegDecoder();
    ASSERT_TRUE(decoder);
    tjhandle handle = tjInitDecompress();
    ASSERT_NE(handle, nullptr);
    for (const Frame& frame : frames) {
        SCOPED_TRACE(frame.name);
        std::int32_t width = 0;
        std::int32_t height = 0;
        ASSERT_TRUE(decoder->ReadSize(frame.jpeg.data(), frame.jpeg.size(), &width, &height));
        // The list of scales starts with the whole size, then adds the decoder's reductions;
        // exactly two reductions are expected.
        std::vector<pixelconvert::JpegScale> scales{{1, 1}};
        for (const auto scale : decoder->Reductions()) scales.push_back(scale);
        ASSERT_EQ(scales.size(), 3u) << "half and quarter";
        for (const auto scale : scales) {
            // Given these w and h, tjDecompress2 picks the matching scale itself, so both decoders
            // target the same size.
            const int w = pixelconvert::ScaledJpegSide(width, scale);
            const int h = pixelconvert::ScaledJpegSide(height, scale);
            Bytes ours(3 * static_cast<std::size_t>(w) * h);
            Bytes theirs(ours.size());
            EXPECT_TRUE(decoder->Decode(frame.jpeg.data(), frame.jpeg.size(), ours.data(), w, h));
            // A flags value of 0 keeps TurboJPEG's defaults, the accurate transform and smooth
            // upsampling.
            ASSERT_EQ(tjDecompress2(handle, frame.jpeg.data(), frame.jpeg.size(), theirs.data(), w,
                                    3 * w, h, TJPF_RGB, 0),
                      0);
            EXPECT_TRUE(ours == theirs) << w << "x" << h;
        }
    }
    tjDestroy(handle);
}

}  // namespace
