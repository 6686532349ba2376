// The Imaging Component decoder beyond the shared decoding tests
// (tests/convert/MjpegTest.cpp, and the table of webcam frames whole and
// damaged in tests/convert/MjpegVariantTest.cpp, whose "imaging" column is
// this decoder's; both run on it in the Windows build): the threads it runs
// on, padded frames, and sizes other than the frame's own.
#include "PixelConvert/JpegDecoder.h"
#include "PixelConvert/JpegHuffman.h"
#include "PixelConvert/PixelConvert.h"
#include "WindowsTestSupport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes ReadFixture(const std::string& name)
{
    std::ifstream file(std::string(ORVANE_CONVERT_DATA_DIR) + "/" + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// The frame without its DHT segments, as many cameras send it.
Bytes WithoutHuffmanTables(const Bytes& jpeg)
{
    Bytes out(jpeg.begin(), jpeg.begin() + 2);
    std::size_t pos = 2;
    while (pos + 4 <= jpeg.size() && jpeg[pos] == 0xFF) {
        const std::uint8_t marker = jpeg[pos + 1];
        const std::size_t length = jpeg[pos + 2] << 8 | jpeg[pos + 3];
        if (marker == 0xDA) break;
        if (marker != 0xC4)
            out.insert(out.end(), jpeg.begin() + pos, jpeg.begin() + pos + 2 + length);
        pos += 2 + length;
    }
    out.insert(out.end(), jpeg.begin() + pos, jpeg.end());
    return out;
}

pixelconvert::RgbImage Decode(const Bytes& jpeg)
{
    return pixelconvert::DecodeMjpegToRgb(jpeg.data(), jpeg.size());
}

class WicFrames : public testing::TestWithParam<const char*> {
protected:
    void SetUp() override
    {
        jpeg = ReadFixture(GetParam());
        ASSERT_GT(jpeg.size(), 1000u);
        stripped = WithoutHuffmanTables(jpeg);
        ASSERT_EQ(pixelconvert::FindHuffmanTables(stripped.data(), stripped.size()),
                  pixelconvert::HuffmanTables::Missing);
        reference = Decode(jpeg);
        ASSERT_EQ(reference.width, 70);
        ASSERT_EQ(reference.height, 46);
    }
    Bytes jpeg;
    Bytes stripped;
    pixelconvert::RgbImage reference;
};

// The GUI thread has a single-threaded apartment, a helper thread may have
// none or the multithreaded one: the decoder works on each.
TEST_P(WicFrames, DecodesOnEveryKindOfThread)
{
    for (Apartment apartment :
         {Apartment::None, Apartment::SingleThreaded, Apartment::MultiThreaded}) {
        OnThreadWith(apartment, [&] {
            SCOPED_TRACE(static_cast<int>(apartment));
            const auto withTables = Decode(jpeg);
            const auto withoutTables = Decode(stripped);
            EXPECT_EQ(withTables.width, 70);
            EXPECT_EQ(withTables.pixels, reference.pixels);
            EXPECT_EQ(withoutTables.pixels, reference.pixels);
        });
    }
}

// Some cameras pad their frames after the end-of-image marker.
TEST_P(WicFrames, BytesAfterTheEndOfImageAreIgnored)
{
    for (const Bytes* frame : {&jpeg, &stripped}) {
        Bytes padded = *frame;
        padded.insert(padded.end(), 300, 0x00);
        EXPECT_EQ(Decode(padded).pixels, reference.pixels);
    }
}

// The frame header is read without the Imaging Component; the decoder then
// refuses any size but the picture's own.
TEST_P(WicFrames, DecodesOnlyAtThePicturesOwnSize)
{
    auto decoder = pixelconvert::CreateJpegDecoder();
    ASSERT_TRUE(decoder);
    std::int32_t width = 0;
    std::int32_t height = 0;
    ASSERT_TRUE(decoder->ReadSize(stripped.data(), stripped.size(), &width, &height));
    EXPECT_EQ(width, 70);
    EXPECT_EQ(height, 46);

    Bytes rgb(3 * 71 * 47);
    const struct {
        std::int32_t width;
        std::int32_t height;
        bool decodes;
    } cases[] = {{70, 46, true}, {71, 46, false}, {70, 47, false}, {69, 45, false}, {0, 46, false}};
    for (const auto& c : cases) {
        EXPECT_EQ(decoder->Decode(jpeg.data(), jpeg.size(), rgb.data(), c.width, c.height),
                  c.decodes)
            << c.width << "x" << c.height;
    }
}

// A marker that has no place inside a scan, or restart markers out of their
// order, mark the data as damaged.
TEST_P(WicFrames, MisplacedMarkersInTheScanGiveNoPicture)
{
    std::size_t scanData = 0;
    for (std::size_t pos = 2; pos + 4 <= jpeg.size() && jpeg[pos] == 0xFF;) {
        const std::size_t length = jpeg[pos + 2] << 8 | jpeg[pos + 3];
        if (jpeg[pos + 1] == 0xDA) {
            scanData = pos + 2 + length;
            break;
        }
        pos += 2 + length;
    }
    ASSERT_GT(scanData, 0u);
    const std::size_t middle = scanData + (jpeg.size() - scanData) / 2;
    for (std::uint8_t marker : {0xD8, 0xC0, 0xD3, 0x42}) {
        Bytes damaged = jpeg;
        damaged.insert(damaged.begin() + middle, {0xFF, marker});
        EXPECT_TRUE(Decode(damaged).IsEmpty()) << std::hex << int(marker);
    }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, WicFrames,
                         testing::Values("frame-422-70x46.jpg", "frame-420-70x46.jpg"),
                         [](const testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param).substr(6, 3);
                         });

}  // namespace
