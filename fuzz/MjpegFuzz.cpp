// Fuzz target of motion-JPEG decoding (DecodeMjpegToRgb, the decoder behind
// DecodeMjpeg) and of the Huffman-table helpers that frames without a DHT
// segment go through. The whole input is the frame, in a heap buffer of
// exactly its size.
//
// Beyond "no crash, no read or write outside the buffers", each input checks:
// - a decoded picture is 1 to kMaxJpegSide pixels each way, and has exactly
//   width * height * 3 bytes;
// - the timer's path (ConvertFrameToRgb for MJPEG) gives the same;
// - decoded at the smallest size the decoder makes, it stays within a buffer
//   of exactly that size and is no larger than the whole picture;
// - the result does not depend on the frame decoded before: it is the same
//   after a frame with the standard Huffman tables and after one with
//   tables of its own (ORVANE_FUZZ_PRIMING_DIR holds both);
// - a frame without tables gets exactly the standard segment inserted, the
//   copy then has tables, and when both decode they give the same picture
//   (the decoder assumes the standard tables itself);
// - the scan check (JpegScanCheck.h) stays within the frame, and an end
//   marker it reports is there.
#include "FuzzCheck.h"

#include "PixelConvert/JpegDecoder.h"
#include "PixelConvert/JpegHuffman.h"
#include "PixelConvert/JpegScanCheck.h"
#include "PixelConvert/PixelConvert.h"

#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace pixelconvert;

std::vector<std::uint8_t> Priming(const char* name)
{
    std::ifstream in(std::string(ORVANE_FUZZ_PRIMING_DIR) + "/" + name, std::ios::binary);
    std::vector<std::uint8_t> frame{std::istreambuf_iterator<char>(in),
                                    std::istreambuf_iterator<char>()};
    FUZZ_CHECK(!frame.empty());
    return frame;
}

// Decodes a frame that must decode, leaving its tables behind in any decoder
// that keeps state.
void Decode(const std::vector<std::uint8_t>& frame)
{
    FUZZ_CHECK(!DecodeMjpegToRgb(frame.data(), frame.size()).IsEmpty());
}

void CheckPicture(const RgbImage& image)
{
    if (image.IsEmpty()) return;
    FUZZ_CHECK(image.width >= 1 && image.width <= kMaxJpegSide);
    FUZZ_CHECK(image.height >= 1 && image.height <= kMaxJpegSide);
    FUZZ_CHECK(image.pixels.size() == 3ull * static_cast<std::uint64_t>(image.width) *
                                          static_cast<std::uint64_t>(image.height));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* input, std::size_t size)
{
    std::unique_ptr<std::uint8_t[]> frame(new std::uint8_t[size]);
    if (size > 0) std::memcpy(frame.get(), input, size);
    const std::uint8_t* data = frame.get();

    static const std::vector<std::uint8_t> standardTables = Priming("frame-420-32x24-dht");
    static const std::vector<std::uint8_t> ownTables = Priming("frame-420-48x32-optimal-dht");

    Decode(standardTables);
    const RgbImage picture = DecodeMjpegToRgb(data, size);
    CheckPicture(picture);
    Decode(ownTables);
    const RgbImage again = DecodeMjpegToRgb(data, size);
    FUZZ_CHECK(again.width == picture.width && again.height == picture.height);
    FUZZ_CHECK(again.pixels == picture.pixels);

    const RgbImage timed =
        ConvertFrameToRgb(pixelconvert::FrameFormat::Mjpeg, data, size, 640, 480, 0);
    FUZZ_CHECK(timed.width == picture.width && timed.height == picture.height);
    FUZZ_CHECK(timed.pixels == picture.pixels);

    // As small as the decoder goes (a window far smaller than the frame):
    // written within a buffer of exactly the size it asked for, never larger
    // than the whole picture.
    {
        const JpegDecoderLease decoder;
        FUZZ_CHECK(static_cast<bool>(decoder));
        std::vector<std::uint8_t> small;
        std::int32_t width = 0;
        std::int32_t height = 0;
        const bool decoded = DecodeJpegInto(
            *decoder, data, size,
            [&](std::int32_t w, std::int32_t h) {
                width = w;
                height = h;
                small.resize(3 * static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
                small.shrink_to_fit();
                return small.data();
            },
            [](std::int32_t, std::int32_t, std::int32_t, std::int32_t) { return true; });
        if (decoded && !picture.IsEmpty()) {
            FUZZ_CHECK(width >= 1 && height >= 1);
            FUZZ_CHECK(width <= picture.width && height <= picture.height);
        }
    }

    const JpegScanCheck check = CheckJpegScans(data, size);
    if (check.result == JpegScanCheck::Result::Whole) {
        FUZZ_CHECK(check.end <= size);
        if (check.endMarker)
            FUZZ_CHECK(check.end + 1 < size && data[check.end] == 0xFF &&
                       data[check.end + 1] == 0xD9);
    }

    const HuffmanTables tables = FindHuffmanTables(data, size);
    const std::vector<std::uint8_t> completed = WithStandardHuffmanTables(data, size);
    if (tables != HuffmanTables::Missing) {
        FUZZ_CHECK(completed.empty());
        return 0;
    }
    FUZZ_CHECK(completed.size() == size + StandardHuffmanSegment().size());
    FUZZ_CHECK(FindHuffmanTables(completed.data(), completed.size()) == HuffmanTables::Present);
    const RgbImage withTables = DecodeMjpegToRgb(completed.data(), completed.size());
    CheckPicture(withTables);
    if (!picture.IsEmpty() && !withTables.IsEmpty()) {
        FUZZ_CHECK(withTables.width == picture.width && withTables.height == picture.height);
        FUZZ_CHECK(withTables.pixels == picture.pixels);
    }
    return 0;
}
