// The bitmap functions: the same pictures as the plain-buffer converters, and
// empty bitmaps on failure. Needs a display.
#include "PixelConvert/FrameBitmap.h"
#include "PixelConvert/PixelConvert.h"
#include "TestData.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include <wx/image.h>

namespace {

using Bytes = std::vector<std::uint8_t>;
using Converter = std::function<wxBitmap(const Bytes&, int width, int height, int stride)>;

// wxImage data is packed 3-byte RGB with no row padding, so the copy compares directly with the
// plain converters' pixel vector.
Bytes PixelsOf(const wxBitmap& bitmap)
{
    const wxImage image = bitmap.ConvertToImage();
    const unsigned char* data = image.GetData();
    return Bytes(data, data + 3 * image.GetWidth() * image.GetHeight());
}

struct BitmapCase {
    const char* name;
    pixelconvert::FrameFormat format;
    Converter convert;
    int bytesPerPixel;
    bool nv12;
};

// Adapts a free converter function, given as a template argument, to the Converter signature by
// passing the vector's data and size as pointer and length, so one table can hold all five.
template <wxBitmap (*kConvert)(const std::uint8_t*, std::uint64_t, std::int32_t, std::int32_t,
                               std::int32_t)>
Converter Wrap()
{
    return [](const Bytes& bytes, int width, int height, int stride) {
        return kConvert(bytes.data(), bytes.size(), width, height, stride);
    };
}

// Each bitmap function, and the frame dispatch for its format, give the
// picture of the plain-buffer conversion; one byte less gives no bitmap.
TEST(FrameBitmap, ConvertersMatchThePlainPictures)
{
    const BitmapCase cases[] = {
        {"Rgb32", pixelconvert::FrameFormat::Rgb32, Wrap<ConvertRgb32>(), 4, false},
        {"Rgb24", pixelconvert::FrameFormat::Rgb24, Wrap<ConvertRgb24>(), 3, false},
        {"Nv12", pixelconvert::FrameFormat::Nv12, Wrap<ConvertNv12>(), 1, true},
        {"Yuy2", pixelconvert::FrameFormat::Yuy2, Wrap<ConvertYuy2>(), 2, false},
        {"Uyvy", pixelconvert::FrameFormat::Uyvy, Wrap<ConvertUyvy>(), 2, false},
    };
    const int width = 13;
    const int height = 7;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Negative stride with 4 padding bytes per row: for Rgb24 at width 13 it is -(39 + 4) =
        // -43, so rows = 43 * 7 = 301 bytes.
        const int stride = -(c.bytesPerPixel * width + 4);
        const std::size_t rows = static_cast<std::size_t>(-stride) * height;
        // NV12 adds a chroma plane of half the Y plane, so its buffer is 3 * rows / 2; each buffer
        // is exactly as long as the conversion accepts, which the one-byte-short checks below
        // depend on.
        Bytes bytes = RandomBytes(c.nv12 ? 3 * rows / 2 : rows, 9);
        // The plain-buffer conversion is the reference; asserting it is not empty stops two
        // failing conversions from matching by being equally empty.
        const auto expected = pixelconvert::ConvertFrameToRgb(c.format, bytes.data(), bytes.size(),
                                                              width, height, stride);
        ASSERT_FALSE(expected.IsEmpty());

        const wxBitmap bitmap = c.convert(bytes, width, height, stride);
        ASSERT_TRUE(bitmap.IsOk());
        EXPECT_EQ(bitmap.GetWidth(), width);
        EXPECT_EQ(bitmap.GetHeight(), height);
        EXPECT_EQ(PixelsOf(bitmap), expected.pixels);
        // The format dispatch must give the same picture as the dedicated function for the same
        // bytes and stride.
        EXPECT_EQ(
            PixelsOf(ConvertFrame(c.format, bytes.data(), bytes.size(), width, height, stride)),
            expected.pixels);

        // One byte short of the accepted length: both the dedicated function and the dispatch must
        // then return a bitmap that is not Ok.
        bytes.pop_back();
        EXPECT_FALSE(c.convert(bytes, width, height, stride).IsOk());
        EXPECT_FALSE(
            ConvertFrame(c.format, bytes.data(), bytes.size(), width, height, stride).IsOk());
    }
}

TEST(FrameBitmap, DecodeMjpegMatchesThePlainDecode)
{
    const auto jpeg = ReadFixture("frame-420-70x46.jpg");
    const auto expected = pixelconvert::DecodeMjpegToRgb(jpeg.data(), jpeg.size());
    ASSERT_FALSE(expected.IsEmpty());
    const wxBitmap bitmap = DecodeMjpeg(jpeg.data(), jpeg.size());
    ASSERT_TRUE(bitmap.IsOk());
    EXPECT_EQ(bitmap.GetWidth(), 70);
    EXPECT_EQ(bitmap.GetHeight(), 46);
    // The bitmap's size comes from the JPEG itself, 70x46, not from any caller argument.
    EXPECT_EQ(PixelsOf(bitmap), expected.pixels);
    // Through the dispatch the camera's size and stride do not matter.
    EXPECT_EQ(PixelsOf(ConvertFrame(pixelconvert::FrameFormat::Mjpeg, jpeg.data(), jpeg.size(), 640,
                                    480, 0)),
              expected.pixels);

    // Half the JPEG file, which DecodeMjpeg must reject.
    const Bytes truncated(jpeg.begin(), jpeg.begin() + jpeg.size() / 2);
    EXPECT_FALSE(DecodeMjpeg(truncated.data(), truncated.size()).IsOk());
    // A zero width gives no bitmap even for complete MJPEG data, although a 640x480 size with
    // stride 0 was accepted above.
    EXPECT_FALSE(
        ConvertFrame(pixelconvert::FrameFormat::Mjpeg, jpeg.data(), jpeg.size(), 0, 480, 0).IsOk());
    // FrameFormat::None gives no bitmap whatever the data.
    EXPECT_FALSE(
        ConvertFrame(pixelconvert::FrameFormat::None, jpeg.data(), jpeg.size(), 8, 8, 0).IsOk());
}

}  // namespace
