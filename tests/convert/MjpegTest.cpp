// Motion-JPEG decoding: ffmpeg-made frames at 4:2:2 and 4:2:0, the same frames
// without Huffman tables, the standard tables themselves, and damaged data.
#include "PixelConvert/JpegDecoder.h"
#include "PixelConvert/JpegHuffman.h"
#include "PixelConvert/PixelConvert.h"
#include "TestData.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
using pixelconvert::HuffmanTables;

constexpr int kWidth = 70;
constexpr int kHeight = 46;

const char* const kJpegFixtures[] = {"frame-422-70x46.jpg", "frame-420-70x46.jpg"};

// The segments of a JPEG stream up to its first scan: marker, offset of the
// 0xFF in front of it, and the segment's bytes after the length field.
struct Segment {
    std::uint8_t marker;
    std::size_t offset;
    Bytes body;
};

// Walks the marker segments from offset 2, just past the start-of-image marker, while each
// position starts with 0xFF and holds a four-byte marker and length. It stops after the scan
// header (0xDA), because entropy-coded data follows it and is not in segment form. A stream whose
// header ends early gives only the segments before that point.
std::vector<Segment> HeaderSegments(const Bytes& jpeg)
{
    std::vector<Segment> segments;
    std::size_t pos = 2;
    while (pos + 4 <= jpeg.size() && jpeg[pos] == 0xFF) {
        const std::uint8_t marker = jpeg[pos + 1];
        // The big-endian length counts its own two bytes but not the marker, so the body is length
        // - 2 bytes and the next segment starts at pos + 2 + length.
        const std::size_t length = jpeg[pos + 2] << 8 | jpeg[pos + 3];
        segments.push_back(
            {marker, pos, Bytes(jpeg.begin() + pos + 4, jpeg.begin() + pos + 2 + length)});
        if (marker == 0xDA) break;
        pos += 2 + length;
    }
    return segments;
}

// Erases every DHT (0xC4) segment, marker and length included (4 + body bytes). It walks the
// segments from last to first so that each erase leaves the recorded offsets of the earlier
// segments valid.
Bytes WithoutHuffmanTables(const Bytes& jpeg)
{
    Bytes out = jpeg;
    const auto segments = HeaderSegments(jpeg);
    for (auto it = segments.rbegin(); it != segments.rend(); ++it) {
        if (it->marker != 0xC4) continue;
        out.erase(out.begin() + it->offset, out.begin() + it->offset + 4 + it->body.size());
    }
    return out;
}

// (class << 4 | id) -> counts and symbols of every table in the DHT segments.
std::map<int, Bytes> HuffmanTablesOf(const std::vector<Segment>& segments)
{
    // Each table in a DHT body is one class/id byte, 16 code-length counts and then as many
    // symbols as the counts add up to. The map stores counts and symbols under that class/id byte,
    // and a later table with the same key replaces an earlier one.
    std::map<int, Bytes> tables;
    for (const auto& segment : segments) {
        if (segment.marker != 0xC4) continue;
        std::size_t pos = 0;
        while (pos + 17 <= segment.body.size()) {
            int symbols = 0;
            for (int i = 1; i <= 16; ++i) symbols += segment.body[pos + i];
            tables[segment.body[pos]] =
                Bytes(segment.body.begin() + pos + 1, segment.body.begin() + pos + 17 + symbols);
            pos += 17 + symbols;
        }
    }
    return tables;
}

// The same call the KeptDecoder tests below treat as the decoder kept between frames.
pixelconvert::RgbImage Decode(const Bytes& jpeg)
{
    return pixelconvert::DecodeMjpegToRgb(jpeg.data(), jpeg.size());
}

// SetUp asserts more than 1000 bytes so that every cut in TruncatedGivesNoPicture lies inside the
// frame and size - 100 stays above the fixed cuts. A failed ASSERT in SetUp skips the test body.
class JpegFrames : public testing::TestWithParam<const char*> {
protected:
    void SetUp() override
    {
        jpeg = ReadFixture(GetParam());
        ASSERT_GT(jpeg.size(), 1000u);
    }
    Bytes jpeg;
};

TEST_P(JpegFrames, DecodeCloseToTheSource)
{
    const auto source = ReadFixture("source-70x46.rgb");
    ASSERT_EQ(source.size(), static_cast<std::size_t>(kWidth * kHeight * 3));
    const auto image = Decode(jpeg);
    ASSERT_EQ(image.width, kWidth);
    ASSERT_EQ(image.height, kHeight);
    ASSERT_EQ(image.pixels.size(), source.size());
    // Lossy, and sharp colour edges lose most to chroma subsampling: compare
    // the average error and the share of pixels far off.
    long total = 0;
    // Counts channel bytes off by more than 48 levels.
    std::size_t farOff = 0;
    for (std::size_t i = 0; i < source.size(); ++i) {
        const int difference = std::abs(image.pixels[i] - source[i]);
        total += difference;
        if (difference > 48) ++farOff;
    }
    // The mean error per channel byte must stay under 12 levels.
    EXPECT_LT(static_cast<double>(total) / source.size(), 12.0);
    // 70 * 46 * 3 = 9660 bytes, so fewer than 603 of them (9660 / 16, truncated) may be far off.
    EXPECT_LT(farOff, source.size() / 16);
}

TEST_P(JpegFrames, WithoutHuffmanTablesDecodesTheSame)
{
    const Bytes stripped = WithoutHuffmanTables(jpeg);
    // A shorter stream proves the fixture had at least one DHT segment to remove.
    ASSERT_LT(stripped.size(), jpeg.size());
    EXPECT_EQ(pixelconvert::FindHuffmanTables(jpeg.data(), jpeg.size()), HuffmanTables::Present);
    EXPECT_EQ(pixelconvert::FindHuffmanTables(stripped.data(), stripped.size()),
              HuffmanTables::Missing);

    const auto expected = Decode(jpeg);
    ASSERT_FALSE(expected.IsEmpty());
    // Decoding the stripped frame directly must give the same pixels, so DecodeMjpegToRgb supplies
    // missing tables itself.
    const auto direct = Decode(stripped);
    EXPECT_EQ(direct.width, kWidth);
    EXPECT_EQ(direct.pixels, expected.pixels);

    // WithStandardHuffmanTables returns a new stream and leaves the stripped one as it is.
    const Bytes completed =
        pixelconvert::WithStandardHuffmanTables(stripped.data(), stripped.size());
    EXPECT_EQ(pixelconvert::FindHuffmanTables(completed.data(), completed.size()),
              HuffmanTables::Present);
    EXPECT_EQ(Decode(completed).pixels, expected.pixels);
}

// The fixtures were encoded with the standard tables, so their DHT is an
// independent copy of them.
TEST_P(JpegFrames, StandardTablesAreTheOnesOfTheEncoder)
{
    const auto standard = pixelconvert::StandardHuffmanSegment();
    // The SOI in front lets HeaderSegments, which starts reading at offset 2, parse the segment on
    // its own.
    Bytes stream{0xFF, 0xD8};
    stream.insert(stream.end(), standard.begin(), standard.end());
    const auto ours = HuffmanTablesOf(HeaderSegments(stream));
    // Two DC and two AC tables. The map comparison then checks every count and symbol against the
    // encoder's copy.
    EXPECT_EQ(ours.size(), 4u);
    EXPECT_EQ(ours, HuffmanTablesOf(HeaderSegments(jpeg)));
    // 4 tables of 17 bytes (class/id plus counts), plus 12 + 12 + 162 + 162 symbols, make a
    // 416-byte body; with the marker and length bytes that is 420.
    EXPECT_EQ(standard.size(), 420u);
}

// The tables go in as one segment right in front of the frame header, the
// rest of the stream unchanged.
TEST_P(JpegFrames, TablesInsertedBeforeFrameHeader)
{
    const Bytes stripped = WithoutHuffmanTables(jpeg);
    // Zero means no frame header was found, because HeaderSegments never reports an offset below
    // 2.
    std::size_t frameHeader = 0;
    for (const auto& segment : HeaderSegments(stripped)) {
        // 0xC0 is the baseline frame header. If there were several, the last one's offset would be
        // kept.
        if (segment.marker == 0xC0) frameHeader = segment.offset;
    }
    ASSERT_GT(frameHeader, 0u);
    const auto standard = pixelconvert::StandardHuffmanSegment();
    Bytes expected(stripped.begin(), stripped.begin() + frameHeader);
    expected.insert(expected.end(), standard.begin(), standard.end());
    expected.insert(expected.end(), stripped.begin() + frameHeader, stripped.end());
    EXPECT_EQ(pixelconvert::WithStandardHuffmanTables(stripped.data(), stripped.size()), expected);
    // A stream that already has tables gets an empty result rather than a copy.
    EXPECT_TRUE(pixelconvert::WithStandardHuffmanTables(jpeg.data(), jpeg.size()).empty());
}

TEST_P(JpegFrames, TruncatedGivesNoPicture)
{
    // The cuts run from inside the SOI marker, through the headers, to the last scan bytes: size -
    // 4 still removes data in front of the final two bytes.
    const std::size_t cuts[] = {1, 2, 20, 200, jpeg.size() / 2, jpeg.size() - 100, jpeg.size() - 4};
    for (std::size_t cut : cuts) {
        // A buffer of exactly the cut length, so that a read past it is caught.
        const Bytes truncated(jpeg.begin(), jpeg.begin() + cut);
        EXPECT_TRUE(Decode(truncated).IsEmpty()) << "cut at " << cut;
        // Neither a cut inside the headers nor one in the scan may be reported as Missing; only
        // Present or Unreadable is accepted.
        EXPECT_NE(pixelconvert::FindHuffmanTables(truncated.data(), truncated.size()),
                  HuffmanTables::Missing);
    }
}

// Only the end-of-image marker (or its second byte) missing: the scan data is
// all there, so the picture is whole.
TEST_P(JpegFrames, MissingEndMarkerStillShows)
{
    const auto whole = Decode(jpeg);
    ASSERT_FALSE(whole.IsEmpty());
    // size - 2 drops both bytes of the end marker; size - 1 leaves its 0xFF alone at the end.
    for (std::size_t cut : {jpeg.size() - 2, jpeg.size() - 1}) {
        const Bytes truncated(jpeg.begin(), jpeg.begin() + cut);
        EXPECT_EQ(Decode(truncated).pixels, whole.pixels) << "cut at " << cut;
    }
}

TEST_P(JpegFrames, CorruptScanGivesNoPicture)
{
    const auto segments = HeaderSegments(jpeg);
    ASSERT_EQ(segments.back().marker, 0xDA);
    // The entropy-coded data starts right after the scan header: its offset plus 4 marker and
    // length bytes plus its body.
    const std::size_t scan = segments.back().offset + 4 + segments.back().body.size();
    for (unsigned seed = 1; seed <= 5; ++seed) {
        Bytes corrupt = jpeg;
        // The noise covers everything from there up to, but not including, the final two bytes.
        const Bytes noise = RandomBytes(jpeg.size() - 2 - scan, seed);
        std::copy(noise.begin(), noise.end(), corrupt.begin() + scan);
        EXPECT_TRUE(Decode(corrupt).IsEmpty()) << "seed " << seed;
    }
}

// A header that declares an absurd size is refused, however long the data.
TEST_P(JpegFrames, AbsurdSizeGivesNoPicture)
{
    for (const auto& segment : HeaderSegments(jpeg)) {
        if (segment.marker != 0xC0) continue;
        Bytes huge = jpeg;
        // Height and width follow the precision byte of the frame header.
        for (std::size_t i = 0; i < 4; ++i) huge[segment.offset + 5 + i] = 0xEA;
        EXPECT_TRUE(Decode(huge).IsEmpty());
        // Only the first frame header is changed; falling out of the loop means none was found.
        return;
    }
    FAIL() << "no frame header";
}

INSTANTIATE_TEST_SUITE_P(Fixtures, JpegFrames, testing::ValuesIn(kJpegFixtures),
                         [](const testing::TestParamInfo<const char*>& info) {
                             // Characters 6 to 8 of "frame-422-70x46.jpg" name the instances "422"
                             // and "420".
                             return std::string(info.param).substr(6, 3);
                         });

TEST(JpegData, RandomBytesGiveNoPicture)
{
    for (unsigned seed = 1; seed <= 8; ++seed) {
        Bytes bytes = RandomBytes(3000, seed);
        EXPECT_TRUE(Decode(bytes).IsEmpty());
        // Without a start-of-image marker the tables can be neither found nor ruled out.
        EXPECT_EQ(pixelconvert::FindHuffmanTables(bytes.data(), bytes.size()),
                  HuffmanTables::Unreadable);
        // Random bytes behind a start-of-image marker.
        bytes[0] = 0xFF;
        bytes[1] = 0xD8;
        EXPECT_TRUE(Decode(bytes).IsEmpty());
    }
    // A null pointer with a nonzero size, then a valid pointer with size zero, must both give an
    // empty image.
    EXPECT_TRUE(pixelconvert::DecodeMjpegToRgb(nullptr, 100).IsEmpty());
    const Bytes one{0xFF};
    EXPECT_TRUE(pixelconvert::DecodeMjpegToRgb(one.data(), 0).IsEmpty());
}

struct PictureSize {
    std::int32_t w, h;
    // The defaulted == lets EXPECT_EQ compare sizes in the reduction test.
    friend bool operator==(const PictureSize&, const PictureSize&) = default;
};

// The size check of DecodeJpegInto, on a decoder that reports what it is told.
class ScriptedDecoder : public pixelconvert::JpegDecoder {
public:
    std::int32_t width = 0;
    std::int32_t height = 0;
    // ReadSize's return value. The given width and height are written out even when it returns
    // false.
    bool sizeKnown = true;
    bool decodes = true;
    // Lets the tests prove Decode never ran when the size or the target was refused.
    int decodeCalls = 0;

    std::vector<pixelconvert::JpegScale> reductions;
    // The size last passed to Decode, compared in the reduction test with the size the target was
    // asked for.
    PictureSize decodedAt{0, 0};

    bool ReadSize(const std::uint8_t*, std::uint64_t, std::int32_t* w, std::int32_t* h) override
    {
        *w = width;
        *h = height;
        return sizeKnown;
    }
    std::span<const pixelconvert::JpegScale> Reductions() const override { return reductions; }
    bool Decode(const std::uint8_t*, std::uint64_t, std::uint8_t* rgb, std::int32_t w,
                std::int32_t h) override
    {
        ++decodeCalls;
        decodedAt = {w, h};
        // Writes all 3 * w * h bytes, so the buffer the target callback returns must hold the full
        // picture.
        std::fill(rgb, rgb + 3 * w * h, 0x7F);
        return decodes;
    }
};

struct SizeCase {
    const char* name;
    std::int32_t width;
    std::int32_t height;
    bool sizeKnown;
    bool decodes;
    // Whether DecodeJpegInto calls the target callback, and with it Decode, exactly once.
    bool targetAsked;
    bool result;
};

// Sides up to kMaxJpegSide pass, one more on either side is refused, as are 65535 on both sides, a
// zero width, a negative height and an unknown size; a failing Decode is asked for its target but
// still returns false.
const SizeCase kSizeCases[] = {
    {"Small", 3, 2, true, true, true, true},
    {"Largest", pixelconvert::kMaxJpegSide, 1, true, true, true, true},
    {"TooWide", pixelconvert::kMaxJpegSide + 1, 1, true, true, false, false},
    {"TooHigh", 1, pixelconvert::kMaxJpegSide + 1, true, true, false, false},
    {"Huge", 65535, 65535, true, true, false, false},
    {"ZeroWidth", 0, 10, true, true, false, false},
    {"NegativeHeight", 10, -10, true, true, false, false},
    {"NoSize", 3, 2, false, true, false, false},
    {"DecodeFails", 3, 2, true, false, true, false},
};

class DecodeSizes : public testing::TestWithParam<SizeCase> {};

TEST_P(DecodeSizes, RefusedBeforeAnythingIsAllocated)
{
    const SizeCase& c = GetParam();
    ScriptedDecoder decoder;
    decoder.width = c.width;
    decoder.height = c.height;
    decoder.sizeKnown = c.sizeKnown;
    decoder.decodes = c.decodes;
    Bytes target;
    bool asked = false;
    const Bytes data{0xFF, 0xD8};
    const bool result = pixelconvert::DecodeJpegInto(
        decoder, data.data(), data.size(), [&](std::int32_t w, std::int32_t h) {
            asked = true;
            EXPECT_EQ(w, c.width);
            EXPECT_EQ(h, c.height);
            // Converting the first factor to size_t makes the product size_t, so 3 * w * h does
            // not overflow int32 for large sides.
            target.resize(3 * static_cast<std::size_t>(w) * h);
            return target.data();
        });
    EXPECT_EQ(asked, c.targetAsked);
    EXPECT_EQ(decoder.decodeCalls, c.targetAsked ? 1 : 0);
    EXPECT_EQ(result, c.result);
}

INSTANTIATE_TEST_SUITE_P(Cases, DecodeSizes, testing::ValuesIn(kSizeCases),
                         [](const testing::TestParamInfo<SizeCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(DecodeSizes, TargetThatGivesUpStopsTheDecode)
{
    ScriptedDecoder decoder;
    decoder.width = 4;
    decoder.height = 4;
    const Bytes data{0xFF, 0xD8};
    // A target callback that returns null must end the call with false before Decode runs.
    EXPECT_FALSE(pixelconvert::DecodeJpegInto(decoder, data.data(), data.size(),
                                              [](std::int32_t, std::int32_t) { return nullptr; }));
    EXPECT_EQ(decoder.decodeCalls, 0);
}

// A decoder that can reduce a 64x48 picture to 1/2, 1/4, 3/4 and (not
// smaller, so never chosen) 8/8; accept takes sides of at least min.
TEST(ReducedDecode, SmallestReductionTheCallerAcceptsIsDecoded)
{
    struct Case {
        const char* what;
        std::int32_t minWidth, minHeight;  // -1: no filter
        PictureSize decoded;
    };
    const Case cases[] = {
        {"no filter", -1, -1, {64, 48}},       {"anything", 1, 1, {16, 12}},
        {"at least 20 wide", 20, 1, {32, 24}}, {"at least 40 high", 1, 40, {64, 48}},
        {"at least 33x24", 33, 24, {48, 36}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedDecoder decoder;
        decoder.width = 64;
        decoder.height = 48;
        // From 64x48 these give 32x24, 16x12, 48x36 and 64x48. Trace of "at least 33x24": 16x12
        // and 32x24 fail on the width, 48x36 passes and is the smallest accepted. With "at least
        // 40 high", no reduction reaches 40, so the full 64x48 is decoded.
        decoder.reductions = {{1, 2}, {1, 4}, {3, 4}, {8, 8}};
        // Left empty, as with the -1 cases, it accepts no reduction, and the full size is decoded.
        pixelconvert::ReducedSizeFilter accept;
        std::vector<PictureSize> offered;
        if (c.minWidth >= 0) {
            accept = [&](std::int32_t fullWidth, std::int32_t fullHeight, std::int32_t w,
                         std::int32_t h) {
                EXPECT_EQ(fullWidth, 64);
                EXPECT_EQ(fullHeight, 48);
                offered.push_back({w, h});
                return w >= c.minWidth && h >= c.minHeight;
            };
        }
        Bytes target;
        PictureSize asked{0, 0};
        const Bytes data{0xFF, 0xD8};
        ASSERT_TRUE(pixelconvert::DecodeJpegInto(
            decoder, data.data(), data.size(),
            [&](std::int32_t w, std::int32_t h) {
                asked = {w, h};
                target.resize(3 * static_cast<std::size_t>(w) * h);
                return target.data();
            },
            accept));
        EXPECT_EQ(asked, c.decoded);
        EXPECT_EQ(decoder.decodedAt, c.decoded);
        // The 8/8 entry is not smaller than 64x48, so it must never be offered to the filter.
        for (const PictureSize& size : offered)
            EXPECT_LT(size.w * size.h, 64 * 48) << "only smaller sizes";
    }
}

}  // namespace

namespace {

// A failed decode is reported through EXPECT_TRUE. The returned bytes are then whatever the target
// callback left, empty if it was never called.
Bytes DecodeWith(pixelconvert::JpegDecoder& decoder, const Bytes& jpeg)
{
    Bytes rgb;
    EXPECT_TRUE(pixelconvert::DecodeJpegInto(
        decoder, jpeg.data(), jpeg.size(), [&rgb](std::int32_t width, std::int32_t height) {
            rgb.resize(3 * static_cast<std::size_t>(width) * height);
            return rgb.data();
        }));
    return rgb;
}

// A picture decoded with a decoder of its own, for comparison.
Bytes FreshDecode(const Bytes& jpeg)
{
    // A new decoder on each call, with no state left from frames the kept decoder has seen.
    const auto decoder = pixelconvert::CreateJpegDecoder();
    EXPECT_TRUE(decoder);
    return decoder ? DecodeWith(*decoder, jpeg) : Bytes();
}

Bytes LeasedDecode(const pixelconvert::JpegDecoderLease& decoder, const Bytes& jpeg)
{
    EXPECT_TRUE(decoder);
    return decoder ? DecodeWith(*decoder, jpeg) : Bytes();
}

}  // namespace

// The decoder kept between frames starts again after a frame that stopped it
// in its headers or in its scan.
TEST(KeptDecoder, DecodesAfterDamagedFrames)
{
    const Bytes jpeg = ReadFixture("frame-420-70x46.jpg");
    const Bytes wanted = FreshDecode(jpeg);
    ASSERT_FALSE(wanted.empty());
    Bytes header = RandomBytes(3000, 11);
    header[0] = 0xFF;
    header[1] = 0xD8;
    Bytes scan = jpeg;
    // In entropy-coded data a 0xFF must be followed by a stuffed 0x00, so a run of 40 of them
    // cannot be read as scan data.
    for (std::size_t i = scan.size() / 2; i < scan.size() / 2 + 40; ++i) scan[i] = 0xFF;
    const Bytes truncated(jpeg.begin(), jpeg.begin() + jpeg.size() / 2);
    // Each damaged frame is followed at once by the clean one, so leftover state from each kind of
    // damage would show up on its own.
    for (const Bytes* damaged : std::vector<const Bytes*>{&header, &scan, &truncated}) {
        EXPECT_TRUE(Decode(*damaged).IsEmpty());
        const auto image = Decode(jpeg);
        EXPECT_EQ(image.pixels, wanted);
    }
}

// A second holder on the same thread, and a holder on another thread, get
// decoders of their own, which decode as well.
TEST(KeptDecoder, OtherHoldersGetDecodersOfTheirOwn)
{
    const Bytes jpeg = ReadFixture("frame-422-70x46.jpg");
    const Bytes wanted = FreshDecode(jpeg);
    ASSERT_FALSE(wanted.empty());
    const pixelconvert::JpegDecoderLease first;
    const pixelconvert::JpegDecoderLease second;
    ASSERT_TRUE(first && second);
    // Two leases held at once on one thread must point at different decoders.
    EXPECT_NE(&*first, &*second);
    EXPECT_EQ(LeasedDecode(first, jpeg), wanted);
    EXPECT_EQ(LeasedDecode(second, jpeg), wanted);
    Bytes fromThread;
    const pixelconvert::JpegDecoder* threadDecoder = nullptr;
    // The lease is taken and released inside the thread. Only the decoder's address is kept for
    // comparison, and the join makes fromThread and threadDecoder readable afterwards.
    std::thread([&] {
        const pixelconvert::JpegDecoderLease lease;
        threadDecoder = lease ? &*lease : nullptr;
        fromThread = LeasedDecode(lease, jpeg);
    }).join();
    EXPECT_NE(threadDecoder, &*first);
    EXPECT_EQ(fromThread, wanted);
}
