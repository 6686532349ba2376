/*
 * Builds at compile time one DHT segment holding the four standard baseline Huffman tables, and
 * splices it into frames whose headers lack tables. ScanHeaders walks segments with
 * jpeg::ReadSegment from SOI toward the first scan. It stops at the first DHT (Present), the first
 * SOS (Missing) or any unreadable segment or early SOI/EOI (Unreadable). While walking, it notes
 * where the first frame header or scan begins. FindHuffmanTables reports only the verdict, and
 * WithStandardHuffmanTables copies the frame with the segment inserted at that noted point.
 */
#include "PixelConvert/JpegHuffman.h"

#include "PixelConvert/JpegMarkers.h"

#include <array>
#include <cstddef>

namespace pixelconvert {

namespace {

using Byte = std::uint8_t;

// The standard tables of baseline JPEG: for each, how many codes there are of
// each length from 1 to 16 bits, then the symbols in code order.
constexpr std::array<Byte, 16> kLumaDcCounts{0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0};
constexpr std::array<Byte, 12> kLumaDcSymbols{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};

constexpr std::array<Byte, 16> kChromaDcCounts{0, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0};
constexpr std::array<Byte, 12> kChromaDcSymbols{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};

constexpr std::array<Byte, 16> kLumaAcCounts{0, 2, 1, 3, 3, 2, 4, 3, 5, 5, 4, 4, 0, 0, 1, 0x7d};
constexpr std::array<Byte, 162> kLumaAcSymbols{
    0x01, 0x02, 0x03, 0x00, 0x04, 0x11, 0x05, 0x12, 0x21, 0x31, 0x41, 0x06, 0x13, 0x51, 0x61,
    0x07, 0x22, 0x71, 0x14, 0x32, 0x81, 0x91, 0xa1, 0x08, 0x23, 0x42, 0xb1, 0xc1, 0x15, 0x52,
    0xd1, 0xf0, 0x24, 0x33, 0x62, 0x72, 0x82, 0x09, 0x0a, 0x16, 0x17, 0x18, 0x19, 0x1a, 0x25,
    0x26, 0x27, 0x28, 0x29, 0x2a, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3a, 0x43, 0x44, 0x45,
    0x46, 0x47, 0x48, 0x49, 0x4a, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5a, 0x63, 0x64,
    0x65, 0x66, 0x67, 0x68, 0x69, 0x6a, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7a, 0x83,
    0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8a, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99,
    0x9a, 0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4, 0xb5, 0xb6,
    0xb7, 0xb8, 0xb9, 0xba, 0xc2, 0xc3, 0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca, 0xd2, 0xd3,
    0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda, 0xe1, 0xe2, 0xe3, 0xe4, 0xe5, 0xe6, 0xe7, 0xe8,
    0xe9, 0xea, 0xf1, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa};

constexpr std::array<Byte, 16> kChromaAcCounts{0, 2, 1, 2, 4, 4, 3, 4, 7, 5, 4, 4, 0, 1, 2, 0x77};
constexpr std::array<Byte, 162> kChromaAcSymbols{
    0x00, 0x01, 0x02, 0x03, 0x11, 0x04, 0x05, 0x21, 0x31, 0x06, 0x12, 0x41, 0x51, 0x07, 0x61,
    0x71, 0x13, 0x22, 0x32, 0x81, 0x08, 0x14, 0x42, 0x91, 0xa1, 0xb1, 0xc1, 0x09, 0x23, 0x33,
    0x52, 0xf0, 0x15, 0x62, 0x72, 0xd1, 0x0a, 0x16, 0x24, 0x34, 0xe1, 0x25, 0xf1, 0x17, 0x18,
    0x19, 0x1a, 0x26, 0x27, 0x28, 0x29, 0x2a, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3a, 0x43, 0x44,
    0x45, 0x46, 0x47, 0x48, 0x49, 0x4a, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5a, 0x63,
    0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6a, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7a,
    0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8a, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97,
    0x98, 0x99, 0x9a, 0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4,
    0xb5, 0xb6, 0xb7, 0xb8, 0xb9, 0xba, 0xc2, 0xc3, 0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca,
    0xd2, 0xd3, 0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda, 0xe2, 0xe3, 0xe4, 0xe5, 0xe6, 0xe7,
    0xe8, 0xe9, 0xea, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa};

// Marker, length, then per table its class/id byte, counts and symbols.
constexpr std::size_t kSegmentLength = 2 + 4 * (1 + 16) + 12 + 162 + 12 + 162;
// kSegmentLength counts its own 2-byte length field but not the marker, as JPEG segment lengths
// do: 2 + 68 + 348 = 418. kSegmentSize adds the two marker bytes, giving 420.
constexpr std::size_t kSegmentSize = 2 + kSegmentLength;

// Writes one table's class/id byte, its 16 counts and its symbols starting at at, and returns the
// index just past them. It is constexpr so that MakeSegment can run during compilation.
template <std::size_t kSymbols>
constexpr std::size_t PutTable(std::array<Byte, kSegmentSize>& segment, std::size_t at,
                               Byte classAndId, const std::array<Byte, 16>& counts,
                               const std::array<Byte, kSymbols>& symbols)
{
    segment[at++] = classAndId;
    for (Byte count : counts) segment[at++] = count;
    for (Byte symbol : symbols) segment[at++] = symbol;
    return at;
}

constexpr std::array<Byte, kSegmentSize> MakeSegment()
{
    std::array<Byte, kSegmentSize> segment{};
    segment[0] = 0xFF;
    segment[1] = 0xC4;
    // Big-endian length: 418 is written as 0x01, 0xA2.
    segment[2] = static_cast<Byte>(kSegmentLength >> 8);
    segment[3] = static_cast<Byte>(kSegmentLength & 0xFF);
    std::size_t at = 4;
    // The high nibble is the class (0 DC, 1 AC) and the low nibble the table id; luminance tables
    // take id 0 and chrominance tables id 1.
    at = PutTable(segment, at, 0x00, kLumaDcCounts, kLumaDcSymbols);
    at = PutTable(segment, at, 0x10, kLumaAcCounts, kLumaAcSymbols);
    at = PutTable(segment, at, 0x01, kChromaDcCounts, kChromaDcSymbols);
    // The returned index is not needed: the four tables end exactly at byte 420.
    PutTable(segment, at, 0x11, kChromaAcCounts, kChromaAcSymbols);
    return segment;
}

constexpr std::array<Byte, kSegmentSize> kStandardSegment = MakeSegment();

// Each table's counts must add up to its number of symbols.
template <std::size_t kSymbols>
constexpr bool CountsMatch(const std::array<Byte, 16>& counts, const std::array<Byte, kSymbols>&)
{
    std::size_t total = 0;
    for (Byte count : counts) total += count;
    return total == kSymbols;
}
// These fail the build if any table's counts do not add up to its symbol count, since the
// segment's tables would then not parse as their counts declare.
static_assert(CountsMatch(kLumaDcCounts, kLumaDcSymbols));
static_assert(CountsMatch(kChromaDcCounts, kChromaDcSymbols));
static_assert(CountsMatch(kLumaAcCounts, kLumaAcSymbols));
static_assert(CountsMatch(kChromaAcCounts, kChromaAcSymbols));

struct HeaderScan {
    HuffmanTables tables = HuffmanTables::Unreadable;
    // segment.start is the last 0xFF before the marker code, so any fill bytes in front of the
    // marker stay ahead of the inserted segment.
    std::uint64_t insertAt = 0;  // where the standard tables go when Missing
};

// Walks the segments from SOI to the first SOS.
HeaderScan ScanHeaders(const Byte* data, std::uint64_t length)
{
    HeaderScan scan;
    // At least 4 bytes are needed, starting with SOI; anything else stays Unreadable.
    if (data == nullptr || length < 4 || data[0] != 0xFF || data[1] != jpeg::kSoi) return scan;
    std::uint64_t pos = 2;
    bool haveInsertPoint = false;
    for (;;) {
        jpeg::Segment segment;
        // ReadSegment requires 0xFF exactly at pos, so stray bytes between segments, or a segment
        // that runs past the data, end the walk as Unreadable.
        if (!jpeg::ReadSegment(data, length, pos, &segment)) return scan;
        pos = segment.end;
        const Byte marker = segment.marker;
        if (marker == jpeg::kSoi || marker == jpeg::kEoi) return scan;
        // RST and TEM markers carry no body and are passed over.
        if (jpeg::StandsAlone(marker)) continue;
        if (marker == jpeg::kDht) {
            scan.tables = HuffmanTables::Present;
            // The first DHT is enough, even when it comes after the frame header.
            return scan;
        }
        // Only the first SOF or SOS sets the point. For FF D8 FF C0 …, insertAt is 2, right after
        // SOI.
        if (!haveInsertPoint && (jpeg::IsFrameHeader(marker) || marker == jpeg::kSos)) {
            scan.insertAt = segment.start;
            haveInsertPoint = true;
        }
        if (marker == jpeg::kSos) {
            scan.tables = HuffmanTables::Missing;
            return scan;
        }
    }
}

}  // namespace

// The span views a static constexpr array, so it stays valid for the whole program.
std::span<const std::uint8_t> StandardHuffmanSegment()
{
    return kStandardSegment;
}

HuffmanTables FindHuffmanTables(const std::uint8_t* data, std::uint64_t length)
{
    return ScanHeaders(data, length).tables;
}

std::vector<std::uint8_t> WithStandardHuffmanTables(const std::uint8_t* data, std::uint64_t length)
{
    const HeaderScan scan = ScanHeaders(data, length);
    // Both Present and Unreadable give an empty vector; FindHuffmanTables tells them apart.
    if (scan.tables != HuffmanTables::Missing) return {};
    std::vector<std::uint8_t> out;
    out.reserve(static_cast<std::size_t>(length) + kSegmentSize);
    // The bytes before insertAt, then the 420-byte segment, then the rest unchanged; every later
    // offset moves by 420.
    out.insert(out.end(), data, data + scan.insertAt);
    out.insert(out.end(), kStandardSegment.begin(), kStandardSegment.end());
    out.insert(out.end(), data + scan.insertAt, data + length);
    return out;
}

}  // namespace pixelconvert
