/*
 * Reads JPEG markers with bounds checks. ReadSegment decodes the marker found exactly at a
 * position into a Segment, and NextMarker scans forward for the next one, so callers alternate the
 * two to walk a stream.
 */
#include "PixelConvert/JpegMarkers.h"

namespace pixelconvert::jpeg {

bool ReadSegment(const Byte* data, std::uint64_t length, std::uint64_t pos, Segment* segment)
{
    if (data == nullptr || pos >= length || data[pos] != 0xFF) return false;
    while (pos < length && data[pos] == 0xFF) ++pos;
    // A 0x00 after the 0xFF run is stuffed scan data, not a marker.
    if (pos >= length || data[pos] == 0x00) return false;
    segment->marker = data[pos];
    segment->start = pos - 1;
    ++pos;
    if (StandsAlone(segment->marker)) {
        segment->body = segment->end = pos;
        return true;
    }
    if (length - pos < 2) return false;
    const std::uint64_t size = static_cast<std::uint64_t>(data[pos]) << 8 | data[pos + 1];
    // The length counts its own two bytes. For example, FF DB 00 43 gives body pos + 2 and end pos
    // + 0x43.
    if (size < 2 || length - pos < size) return false;
    segment->body = pos + 2;
    segment->end = pos + size;
    return true;
}

std::uint64_t NextMarker(const Byte* data, std::uint64_t length, std::uint64_t pos)
{
    // Stopping at pos + 1 < length keeps data[pos + 1] in range.
    for (; pos + 1 < length; ++pos) {
        if (data[pos] == 0xFF && data[pos + 1] != 0x00 && data[pos + 1] != 0xFF) return pos;
    }
    return length;
}

}  // namespace pixelconvert::jpeg
