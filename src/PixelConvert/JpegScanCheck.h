// Whether a motion-JPEG frame holds its whole picture, found without decoding
// it: the entropy-coded data is walked with the frame's Huffman tables (the
// standard ones where it has none), counting blocks. For decoders that fill
// what they cannot decode and report success (the Imaging Component), so
// that a frame cut short or damaged is refused instead of shown half grey.
#pragma once

#include <cstdint>

namespace pixelconvert {

struct JpegScanCheck {
    enum class Result {
        Whole,      // every block has valid codes, restart markers in order
        Damaged,    // the picture is not all there
        NotWalked,  // a kind the walk does not follow (progressive,
                    // arithmetic-coded, lossless, height given after the scan)
    };
    Result result = Result::NotWalked;
    // Whole only: whether an end-of-image marker follows the last scan, and
    // where it is or belongs (the data's length when it ends there). A whole
    // single-scan frame may lack it: the data ends after the scan, or
    // something else stands there.
    bool endMarker = false;
    std::uint64_t end = 0;
};

// Accepts what a decoder reads past without losing picture: bytes other than
// markers before a restart or end-of-image marker, anything after the end
// marker, a missing end marker after the last block of a single scan (what
// follows such a scan is not read).
JpegScanCheck CheckJpegScans(const std::uint8_t* data, std::uint64_t length);

}  // namespace pixelconvert
