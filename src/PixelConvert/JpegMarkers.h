// Walking the marker segments of a JPEG stream, for the code that looks at
// frames before (or instead of) a decoder: every length is checked against
// the data before it is used.
#pragma once

#include <cstdint>

namespace pixelconvert::jpeg {

using Byte = std::uint8_t;

constexpr Byte kSoi = 0xD8;
constexpr Byte kEoi = 0xD9;
constexpr Byte kSos = 0xDA;
constexpr Byte kDht = 0xC4;
constexpr Byte kDri = 0xDD;
constexpr Byte kRst0 = 0xD0;
constexpr Byte kRst7 = 0xD7;

// SOF0 to SOF15: C0 to CF less DHT (C4), JPG (C8) and DAC (CC).
constexpr bool IsFrameHeader(Byte marker)
{
    return marker >= 0xC0 && marker <= 0xCF && marker != kDht && marker != 0xC8 && marker != 0xCC;
}

// TEM and RST0 to RST7, which have no length; so have SOI and EOI.
constexpr bool StandsAlone(Byte marker)
{
    return marker == 0x01 || (marker >= kRst0 && marker <= kRst7) || marker == kSoi ||
           marker == kEoi;
}

struct Segment {
    Byte marker = 0;
    std::uint64_t start = 0;  // the 0xFF right before the marker's code
    std::uint64_t body = 0;   // after the length field (after the code when it stands alone)
    std::uint64_t end = 0;    // the byte after the segment
};

// Reads the marker at pos (0xFF, any 0xFF fill bytes, its code) and, unless it
// stands alone, its length. False when there is no marker at pos or its
// segment is malformed or runs past the data.
bool ReadSegment(const Byte* data, std::uint64_t length, std::uint64_t pos, Segment* segment);

// Where the next marker is from pos on (its last 0xFF), passing over every
// other byte, stuffed 0xFF 0x00 pairs too; length when there is none.
std::uint64_t NextMarker(const Byte* data, std::uint64_t length, std::uint64_t pos);

}  // namespace pixelconvert::jpeg
