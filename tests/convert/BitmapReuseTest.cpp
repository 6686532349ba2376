// Recycled bitmaps and the letterbox written straight into a bitmap: a held
// picture never changes and is never handed out again, a reused bitmap shows
// its new pixels even after it was drawn, and the letterbox has the pixels
// of the one drawn with a memory DC. Needs a display.
#include "PaintBitmap.h"
#include "PixelConvert/FrameBitmap.h"
#include "PixelConvert/PixelConvert.h"
#include "PhotoFrame.h"
#include "TestData.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <wx/dcmemory.h>
#include <wx/image.h>

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes PixelsOf(const wxImage& image)
{
    const unsigned char* data = image.GetData();
    return Bytes(data, data + 3 * image.GetWidth() * image.GetHeight());
}

Bytes PixelsOf(const wxBitmap& bitmap)
{
    return PixelsOf(bitmap.ConvertToImage());
}

// What drawing the bitmap shows, read back from a memory DC's bitmap: the
// toolkit draws from a surface it caches in the bitmap.
Bytes DrawnPixels(const wxBitmap& bitmap)
{
    // A target of the bitmap's scale, as a screen of that scale.
    wxBitmap target;
    const double scale = bitmap.GetScaleFactor();
    target.CreateWithDIPSize(
        wxSize(wxRound(bitmap.GetWidth() / scale), wxRound(bitmap.GetHeight() / scale)), scale, 24);
    {
        wxMemoryDC memory(target);
        memory.DrawBitmap(bitmap, 0, 0, false);
    }
    return PixelsOf(target);
}

Bytes Yuy2ToRgb(const Bytes& frame, int width, int height)
{
    Bytes rgb(3 * static_cast<std::size_t>(width) * height);
    EXPECT_TRUE(
        pixelconvert::Yuy2ToRgb(frame.data(), frame.size(), width, height, 2 * width, rgb.data()));
    return rgb;
}

struct FrameSize {
    int width, height;
};

// Widths with packed and with padded bitmap rows (3 * width not a multiple of 4).
const FrameSize kFrameSizes[] = {{64, 48}, {13, 7}, {641, 5}};

TEST(BitmapReuse, AHeldFrameKeepsItsPixelsAndIsNeverHandedOutAgain)
{
    for (const FrameSize s : kFrameSizes) {
        SCOPED_TRACE(std::to_string(s.width) + "x" + std::to_string(s.height));
        const std::size_t bytes = 2 * static_cast<std::size_t>(s.width) * s.height;
        std::vector<wxBitmap> held;
        std::vector<Bytes> expected;
        for (unsigned seed = 1; seed <= 6; ++seed) {
            const Bytes frame = RandomBytes(bytes, seed);
            held.push_back(ConvertYuy2(frame.data(), frame.size(), s.width, s.height, 2 * s.width));
            expected.push_back(Yuy2ToRgb(frame, s.width, s.height));
            ASSERT_TRUE(held.back().IsOk());
        }
        for (std::size_t i = 0; i < held.size(); ++i) {
            EXPECT_EQ(PixelsOf(held[i]), expected[i]) << i;
            for (std::size_t j = i + 1; j < held.size(); ++j) {
                EXPECT_FALSE(held[i].IsSameAs(held[j])) << i << " and " << j;
            }
        }
    }
}

TEST(BitmapReuse, AReusedFrameShowsItsNewPixelsAfterItWasDrawn)
{
    for (const FrameSize s : kFrameSizes) {
        SCOPED_TRACE(std::to_string(s.width) + "x" + std::to_string(s.height));
        const std::size_t bytes = 2 * static_cast<std::size_t>(s.width) * s.height;
        // Frames let go of right away, each drawn once: the toolkit keeps a
        // drawing surface in a bitmap, which must not show the old frame.
        for (unsigned seed = 10; seed < 16; ++seed) {
            const Bytes frame = RandomBytes(bytes, seed);
            const wxBitmap bitmap =
                ConvertYuy2(frame.data(), frame.size(), s.width, s.height, 2 * s.width);
            ASSERT_TRUE(bitmap.IsOk());
            const Bytes wanted = Yuy2ToRgb(frame, s.width, s.height);
            EXPECT_EQ(DrawnPixels(bitmap), wanted) << seed;
            EXPECT_EQ(PixelsOf(bitmap), wanted) << seed;
        }
    }
}

TEST(BitmapReuse, TheKeptDecoderDecodesAfterDamagedFrames)
{
    const Bytes jpeg = ReadFixture("frame-422-70x46.jpg");
    const pixelconvert::RgbImage wanted = pixelconvert::DecodeMjpegToRgb(jpeg.data(), jpeg.size());
    ASSERT_FALSE(wanted.IsEmpty());
    Bytes header = RandomBytes(3000, 4);
    header[0] = 0xFF;
    header[1] = 0xD8;
    const Bytes truncated(jpeg.begin(), jpeg.begin() + jpeg.size() / 2);
    for (const Bytes* damaged : std::vector<const Bytes*>{&header, &truncated}) {
        EXPECT_FALSE(DecodeMjpeg(damaged->data(), damaged->size()).IsOk());
        const wxBitmap bitmap = DecodeMjpeg(jpeg.data(), jpeg.size());
        ASSERT_TRUE(bitmap.IsOk());
        EXPECT_EQ(PixelsOf(bitmap), wanted.pixels);
    }
}

TEST(BitmapReuse, AHeldScaledPictureIsNeverHandedOutAgain)
{
    const Bytes first = PhotoFrame(64, 48, 1);
    const Bytes second = PhotoFrame(64, 48, 2);
    wxImage a(64, 48, false);
    wxImage b(64, 48, false);
    std::copy(first.begin(), first.end(), a.GetData());
    std::copy(second.begin(), second.end(), b.GetData());
    const wxBitmap scaledA = ScaleBitmap(wxBitmap(a, -1), wxSize(40, 30));
    const Bytes pixelsA = PixelsOf(scaledA);
    const wxBitmap scaledB = ScaleBitmap(wxBitmap(b, -1), wxSize(40, 30));
    ASSERT_TRUE(scaledA.IsOk() && scaledB.IsOk());
    EXPECT_FALSE(scaledA.IsSameAs(scaledB));
    EXPECT_EQ(PixelsOf(scaledA), pixelsA);
    EXPECT_NE(PixelsOf(scaledB), pixelsA);
}

// The letterbox as the paint handler drew it before: a black area and the
// scaled picture drawn into it with a memory DC.
wxBitmap LetterboxDrawn(const wxBitmap& picture, wxSize area, const wxRect& fit)
{
    wxBitmap composite(area.x, area.y, 24);
    {
        wxMemoryDC memory(composite);
        memory.SetBrush(*wxBLACK_BRUSH);
        memory.SetPen(*wxTRANSPARENT_PEN);
        memory.DrawRectangle(0, 0, area.x, area.y);
        if (!fit.IsEmpty()) {
            const wxBitmap scaled = ScaleBitmap(picture, fit.GetSize());
            if (scaled.IsOk()) memory.DrawBitmap(scaled, fit.x, fit.y, false);
        }
    }
    return composite;
}

struct LetterboxCase {
    const char* name;
    wxSize picture;
    wxSize area;
    wxRect fit;
    bool alpha;
};

TEST(BitmapReuse, LetterboxHasThePixelsOfTheDrawnOne)
{
    const LetterboxCase cases[] = {
        {"16:9 fills the area", {192, 108}, {80, 45}, {0, 0, 80, 45}, false},
        {"4:3 with side bars", {64, 48}, {80, 45}, {10, 0, 60, 45}, false},
        {"bars above and below", {64, 48}, {61, 90}, {0, 22, 61, 46}, false},
        {"odd sizes, bars on all sides", {37, 23}, {53, 41}, {3, 7, 47, 29}, false},
        {"the picture's own size", {40, 30}, {50, 30}, {5, 0, 40, 30}, false},
        {"one pixel", {9, 7}, {1, 1}, {0, 0, 1, 1}, false},
        {"nothing fits", {9, 7}, {20, 10}, {0, 0, 0, 0}, false},
        {"picture with alpha", {64, 48}, {80, 45}, {10, 0, 60, 45}, true},
    };
    for (const LetterboxCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes photo = PhotoFrame(c.picture.x, c.picture.y, 5);
        wxImage image(c.picture.x, c.picture.y, false);
        std::copy(photo.begin(), photo.end(), image.GetData());
        if (c.alpha) {
            image.InitAlpha();
            std::fill_n(image.GetAlpha(), c.picture.x * c.picture.y, 255);
        }
        const wxBitmap picture(image, -1);
        // Twice: the second letterbox may be the first one's bitmap again.
        for (int round = 0; round < 2; ++round) {
            const wxBitmap letterbox = LetterboxBitmap(picture, c.area, c.fit);
            ASSERT_TRUE(letterbox.IsOk());
            ASSERT_EQ(letterbox.GetSize(), c.area);
            EXPECT_EQ(DrawnPixels(letterbox), PixelsOf(LetterboxDrawn(picture, c.area, c.fit)));
        }
    }
    EXPECT_FALSE(LetterboxBitmap(wxBitmap(wxImage(8, 8)), wxSize(0, 5), wxRect(0, 0, 0, 0)).IsOk());
}

TEST(BitmapReuse, LetterboxCarriesItsScaleAndIsDrawnOneToOneAtIt)
{
    const Bytes photo = PhotoFrame(64, 48, 3);
    wxImage image(64, 48, false);
    std::copy(photo.begin(), photo.end(), image.GetData());
    const wxBitmap picture(image, -1);
    const wxSize area(80, 46);
    const wxRect fit(10, 0, 61, 46);
    const Bytes drawn = PixelsOf(LetterboxDrawn(picture, area, fit));
    // Scales in turn: a kept bitmap of another scale is not handed out.
    for (const double scale : {2.0, 2.0, 1.0, 2.0}) {
        SCOPED_TRACE(scale);
        const wxBitmap letterbox = LetterboxBitmap(picture, area, fit, scale);
        ASSERT_TRUE(letterbox.IsOk());
        EXPECT_EQ(letterbox.GetSize(), area);
        EXPECT_EQ(letterbox.GetScaleFactor(), scale);
        EXPECT_EQ(DrawnPixels(letterbox), drawn);
        const wxBitmap scaled = ScaleBitmap(picture, fit.GetSize(), scale);
        EXPECT_EQ(scaled.GetSize(), fit.GetSize());
        EXPECT_EQ(scaled.GetScaleFactor(), scale);
    }
}

}  // namespace

namespace {

// Stretch mode's picture: the pixels of the scaled picture (of the picture
// itself at its own size), made in a kept bitmap that the next frame reuses
// once the last one is let go, rather than in a new one at every paint.
TEST(BitmapReuse, StretchedPictureHasTheScaledPixelsInAKeptBitmap)
{
    const Bytes photo = PhotoFrame(64, 48, 4);
    wxImage image(64, 48, false);
    std::copy(photo.begin(), photo.end(), image.GetData());
    const wxBitmap picture(image, -1);
    for (const wxSize size : {wxSize(80, 45), wxSize(64, 48), wxSize(13, 70)}) {
        SCOPED_TRACE(testing::Message() << size.x << "x" << size.y);
        const wxObjectRefData* first = nullptr;
        for (int round = 0; round < 2; ++round) {
            const wxBitmap stretched = StretchedBitmap(picture, size);
            ASSERT_TRUE(stretched.IsOk());
            ASSERT_EQ(stretched.GetSize(), size);
            EXPECT_EQ(DrawnPixels(stretched), PixelsOf(ScaleBitmap(picture, size)));
#if defined(__WXGTK__)
            // Not the picture itself, whose drawing surface GTK would make anew.
            EXPECT_FALSE(stretched.IsSameAs(picture));
            if (round == 0) first = stretched.GetRefData();
            else EXPECT_EQ(stretched.GetRefData(), first) << "a new bitmap for the next frame";
#endif
        }
    }
    EXPECT_FALSE(StretchedBitmap(picture, wxSize(0, 5)).IsOk());
}

}  // namespace
