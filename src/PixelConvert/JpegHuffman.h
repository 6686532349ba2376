// Motion-JPEG frames of many webcams carry no Huffman tables (no DHT segment):
// they are meant to be decoded with the standard tables of baseline JPEG.
// These helpers find such frames and put the standard tables in, for decoders
// that do not assume them on their own.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace pixelconvert {

// The DHT segment, marker included, that defines the four standard tables:
// luminance DC (class 0, id 0), luminance AC (1, 0), chrominance DC (0, 1)
// and chrominance AC (1, 1).
std::span<const std::uint8_t> StandardHuffmanSegment();

enum class HuffmanTables {
    Present,     // a DHT segment comes before the first scan
    Missing,     // the headers up to the first scan are whole and have no DHT
    Unreadable,  // not a JPEG stream, or its headers run past the data
};

HuffmanTables FindHuffmanTables(const std::uint8_t* data, std::uint64_t length);

// A copy of the frame with StandardHuffmanSegment inserted in front of its
// first frame header (SOF), or of its first scan when it has none; empty
// unless FindHuffmanTables gives Missing.
std::vector<std::uint8_t> WithStandardHuffmanTables(const std::uint8_t* data, std::uint64_t length);

}  // namespace pixelconvert
