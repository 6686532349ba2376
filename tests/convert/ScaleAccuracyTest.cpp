// The paint path's scaling against the toolkit's wxImage::Scale HIGH on
// photograph-like frames: mean absolute difference at most 1.0 level and 99th
// percentile at most 4, for PictureScaler on plain buffers and for
// ScaleBitmap on bitmaps (which needs the display).
#include "PaintBitmap.h"
#include "PixelConvert/PictureScale.h"
#include "PhotoFrame.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <wx/image.h>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Source and destination sizes, covering downscales, upscales, odd sizes and one unchanged size.
struct ScaleCase {
    int srcWidth, srcHeight, dstWidth, dstHeight;
};

const ScaleCase kCases[] = {
    {1920, 1080, 800, 450}, {1280, 720, 800, 450}, {640, 480, 800, 600},   {640, 480, 600, 450},
    {640, 480, 800, 450},   {320, 240, 801, 451},  {1280, 720, 1600, 900}, {800, 600, 800, 450},
    {1920, 1080, 333, 187}, {640, 480, 640, 480},
};

// The wxImage is built without clearing, then filled from PhotoFrame. Both buffers are tight R, G,
// B, so the memcpy length matches.
wxImage Photo(const ScaleCase& c, unsigned seed)
{
    const Bytes photo = PhotoFrame(c.srcWidth, c.srcHeight, seed);
    wxImage image(c.srcWidth, c.srcHeight, false);
    std::memcpy(image.GetData(), photo.data(), photo.size());
    return image;
}

std::string Name(const ScaleCase& c)
{
    return std::to_string(c.srcWidth) + "x" + std::to_string(c.srcHeight) + " to " +
           std::to_string(c.dstWidth) + "x" + std::to_string(c.dstHeight);
}

TEST(ScaleAccuracy, PictureScalerIsCloseToTheToolkitsHighQuality)
{
    for (const ScaleCase& c : kCases) {
        // Two noise seeds keep a bound from passing on one particular grain pattern.
        for (const unsigned seed : {7u, 8u}) {
            SCOPED_TRACE(Name(c) + " seed " + std::to_string(seed));
            const wxImage image = Photo(c, seed);
            // The toolkit's high-quality scale is the reference picture.
            const wxImage wanted = image.Scale(c.dstWidth, c.dstHeight, wxIMAGE_QUALITY_HIGH);
            Bytes out(3 * static_cast<std::size_t>(c.dstWidth) * c.dstHeight);
            pixelconvert::PictureScaler scaler;
            ASSERT_TRUE(scaler.Scale(image.GetData(), c.srcWidth, c.srcHeight, 3 * c.srcWidth,
                                     out.data(), c.dstWidth, c.dstHeight, 3 * c.dstWidth));
            // Only R, G, B bytes are compared, 3 per pixel, with no alpha.
            const Difference d = Compare(out.data(), wanted.GetData(), out.size());
            EXPECT_LE(d.mean, 1.0);
            EXPECT_LE(d.p99, 4);
            std::printf("  %-22s seed %u: mean %.3f, p99 %d, max %d\n", Name(c).c_str(), seed,
                        d.mean, d.p99, d.max);
        }
    }
}

TEST(ScaleAccuracy, ScaleBitmapIsCloseToTheToolkitsHighQuality)
{
    for (const ScaleCase& c : kCases) {
        SCOPED_TRACE(Name(c));
        const wxImage image = Photo(c, 9);
        const wxImage wanted = image.Scale(c.dstWidth, c.dstHeight, wxIMAGE_QUALITY_HIGH);
        // The bitmap is made at the default depth (-1) before ScaleBitmap scales it to the
        // destination size.
        const wxBitmap scaled = ScaleBitmap(wxBitmap(image, -1), wxSize(c.dstWidth, c.dstHeight));
        ASSERT_TRUE(scaled.IsOk());
        ASSERT_EQ(scaled.GetSize(), wxSize(c.dstWidth, c.dstHeight));
        const wxImage got = scaled.ConvertToImage();
        // The length is taken from the requested size; the asserted bitmap size guarantees that
        // the converted image holds that many bytes.
        const Difference d = Compare(got.GetData(), wanted.GetData(),
                                     3 * static_cast<std::size_t>(c.dstWidth) * c.dstHeight);
        EXPECT_LE(d.mean, 1.0);
        EXPECT_LE(d.p99, 4);
    }
}

TEST(ScaleAccuracy, ScaleBitmapRefusesEmptySizesAndPictures)
{
    // An 8x8 picture is the input for the refusal checks below.
    const wxBitmap picture(wxImage(8, 8));
    // A zero width or height, or an invalid source bitmap, must return an invalid bitmap. A normal
    // 5x5 request on the same picture still succeeds.
    EXPECT_FALSE(ScaleBitmap(picture, wxSize(0, 5)).IsOk());
    EXPECT_FALSE(ScaleBitmap(picture, wxSize(5, 0)).IsOk());
    EXPECT_FALSE(ScaleBitmap(wxBitmap(), wxSize(5, 5)).IsOk());
    EXPECT_TRUE(ScaleBitmap(picture, wxSize(5, 5)).IsOk());
}

}  // namespace
