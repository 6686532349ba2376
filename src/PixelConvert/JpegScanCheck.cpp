#include "PixelConvert/JpegScanCheck.h"

#include "PixelConvert/JpegHuffman.h"
#include "PixelConvert/JpegMarkers.h"

#include <array>
#include <cstddef>

namespace pixelconvert {

namespace {

using Byte = std::uint8_t;
using Result = JpegScanCheck::Result;

using jpeg::kDht;
using jpeg::kDri;
using jpeg::kEoi;
using jpeg::kRst0;
using jpeg::kSoi;
using jpeg::kSos;
using jpeg::NextMarker;
constexpr int kLookBits = 9;  // codes this short are found in one look-up

// A Huffman table as codes of each length: the code of the first symbol of
// a length, how many there are, where their symbols start.
struct HuffmanTable {
    bool defined = false;
    std::array<std::int32_t, 17> firstCode{};
    std::array<std::int32_t, 17> count{};
    std::array<std::int32_t, 17> firstSymbol{};
    std::array<Byte, 256> symbols{};
    // Indexed by the next kLookBits bits: length << 8 | symbol, 0 when longer.
    std::array<std::uint16_t, 1 << kLookBits> look{};
};

// Reads one table of a DHT segment at pos; false when it does not make a
// prefix code (as a decoder's own check would find).
bool ReadTable(const Byte* data, std::uint64_t end, std::uint64_t& pos,
               std::array<HuffmanTable, 4>& dc, std::array<HuffmanTable, 4>& ac)
{
    if (end - pos < 17) return false;
    const Byte classAndId = data[pos];
    if ((classAndId >> 4) > 1 || (classAndId & 15) > 3) return false;
    HuffmanTable& table = ((classAndId >> 4) == 0 ? dc : ac)[classAndId & 15];
    table = HuffmanTable{};
    std::int32_t total = 0;
    for (int length = 1; length <= 16; ++length) total += data[pos + length];
    if (total > 256 || end - pos - 17 < static_cast<std::uint64_t>(total)) return false;
    std::int32_t code = 0;
    std::int32_t symbol = 0;
    for (int length = 1; length <= 16; ++length) {
        const std::int32_t count = data[pos + length];
        table.firstCode[length] = code;
        table.count[length] = count;
        table.firstSymbol[length] = symbol;
        for (std::int32_t i = 0; i < count; ++i, ++code, ++symbol) {
            // More codes than the length has (the all-ones code stays
            // unused): refused before the code indexes the look-up table.
            if (code >= (1 << length) - 1) return false;
            const Byte value = data[pos + 17 + symbol];
            table.symbols[static_cast<std::size_t>(symbol)] = value;
            if ((classAndId >> 4) == 0 && value > 15) return false;  // no DC difference that long
            if (length <= kLookBits) {
                const int shift = kLookBits - length;
                for (int fill = 0; fill < (1 << shift); ++fill) {
                    table.look[static_cast<std::size_t>(code << shift | fill)] =
                        static_cast<std::uint16_t>(length << 8 | value);
                }
            }
        }
        code <<= 1;
    }
    table.defined = true;
    pos += 17 + static_cast<std::uint64_t>(total);
    return true;
}

// The entropy-coded bits of a scan: stuffed 0xFF 0x00 is a 0xFF byte, and
// reading stops at a marker or the end of the data.
class BitReader {
public:
    BitReader(const Byte* data, std::uint64_t length, std::uint64_t pos)
        : data(data), length(length), pos(pos)
    {
    }

    // The next bits left-aligned, zeros past what there is.
    std::uint64_t Peek()
    {
        Fill();
        return buffer;
    }
    // False when fewer bits are left before the marker or the end.
    bool Skip(int count)
    {
        if (count > available) {
            Fill();
            if (count > available) return false;
        }
        buffer = count == 64 ? 0 : buffer << count;
        available -= count;
        return true;
    }
    int Available() const { return available; }

    // The next marker after the bits read (see jpeg::NextMarker).
    std::uint64_t NextMarker() const;

private:
    void Fill()
    {
        while (available <= 56 && pos < length) {
            Byte byte = data[pos];
            if (byte == 0xFF) {
                std::uint64_t next = pos + 1;
                while (next < length && data[next] == 0xFF) ++next;  // fill bytes
                if (next >= length || data[next] != 0x00)
                    return;  // a marker, or a lone 0xFF at the end
                pos = next + 1;
            } else {
                ++pos;
            }
            buffer |= static_cast<std::uint64_t>(byte) << (56 - available);
            available += 8;
        }
    }

    const Byte* data;
    std::uint64_t length;
    std::uint64_t pos;  // the next byte to read
    std::uint64_t buffer = 0;
    int available = 0;
};

std::uint64_t BitReader::NextMarker() const
{
    return jpeg::NextMarker(data, length, pos);
}

// Decodes one symbol; -1 for a code no table has or bits that run out.
int DecodeSymbol(BitReader& bits, const HuffmanTable& table)
{
    const std::uint64_t peek = bits.Peek();
    const std::uint16_t entry = table.look[peek >> (64 - kLookBits)];
    if (entry != 0) return bits.Skip(entry >> 8) ? (entry & 0xFF) : -1;
    for (int length = kLookBits + 1; length <= 16; ++length) {
        const auto code = static_cast<std::int32_t>(peek >> (64 - length));
        const std::int32_t index = code - table.firstCode[length];
        if (index >= 0 && index < table.count[length]) {
            return bits.Skip(length)
                       ? table.symbols[static_cast<std::size_t>(table.firstSymbol[length] + index)]
                       : -1;
        }
    }
    return -1;
}

// The coefficients of one 8x8 block: a DC difference, then AC run/size pairs
// up to the end of block or the 64th coefficient.
bool SkipBlock(BitReader& bits, const HuffmanTable& dc, const HuffmanTable& ac)
{
    const int size = DecodeSymbol(bits, dc);
    if (size < 0 || !bits.Skip(size)) return false;
    for (int k = 1; k < 64; ++k) {
        const int symbol = DecodeSymbol(bits, ac);
        if (symbol < 0) return false;
        const int run = symbol >> 4;
        const int bitsOfValue = symbol & 15;
        if (bitsOfValue != 0) {
            k += run;
            if (!bits.Skip(bitsOfValue)) return false;
        } else if (run == 15) {
            k += 15;
        } else {
            break;
        }
    }
    return true;
}

struct Component {
    Byte id = 0;
    int h = 1;
    int v = 1;
    bool scanned = false;
};

struct Frame {
    int width = 0;
    int height = 0;
    int count = 0;
    std::array<Component, 4> components{};
    int maxH = 1;
    int maxV = 1;
};

int CeilDiv(int a, int b)
{
    return (a + b - 1) / b;
}

class Walk {
public:
    Walk(const Byte* data, std::uint64_t length) : data(data), length(length)
    {
        // Frames without DHT use the standard tables (ids 0 and 1).
        const auto standard = StandardHuffmanSegment();
        std::uint64_t pos = 4;
        while (pos < standard.size()) ReadTable(standard.data(), standard.size(), pos, dc, ac);
    }

    JpegScanCheck Run()
    {
        if (length < 4 || data[0] != 0xFF || data[1] != kSoi) return Damaged();
        std::uint64_t pos = 2;
        int scans = 0;
        for (;;) {
            // The next marker: decoders pass over other bytes in front of it
            // (and warn), as between the scan data and a restart marker.
            jpeg::Segment segment;
            if (!jpeg::ReadSegment(data, length, NextMarker(data, length, pos), &segment))
                return Damaged();
            const Byte marker = segment.marker;
            pos = segment.end;
            if (marker == kEoi) {
                if (scans == 0 || !AllScanned()) return Damaged();
                return {Result::Whole, true, segment.start};
            }
            if (marker == kSoi) return Damaged();
            if (jpeg::StandsAlone(marker)) continue;
            if (marker < 0xC0) return Damaged();
            const std::uint64_t body = segment.body;
            const std::uint64_t end = segment.end;
            if (jpeg::IsFrameHeader(marker)) {
                if (frame.count != 0) return Damaged();  // a second frame header
                // Only Huffman-coded sequential frames are walked.
                if (marker != 0xC0 && marker != 0xC1) return {};
                if (!ReadFrame(body, end)) return Damaged();
                if (frame.height == 0) return {};  // height in a DNL segment
            } else if (marker == kDht) {
                std::uint64_t at = body;
                while (at < end) {
                    if (!ReadTable(data, end, at, dc, ac)) return Damaged();
                }
            } else if (marker == kDri) {
                if (end - body != 2) return Damaged();
                restartInterval = data[body] << 8 | data[body + 1];
            } else if (marker == 0xCC) {
                return {};  // arithmetic conditioning: not a Huffman frame
            } else if (marker == kSos) {
                if (frame.count == 0) return Damaged();
                ++scans;
                const Result scan = ReadScan(body, end, pos);
                if (scan != Result::Whole) return {scan, false, 0};
                // One scan with every component is the whole picture: what
                // follows it is not read. The end of the data after any
                // other scan may have cut scans off.
                if (scans == 1 && AllScanned()) {
                    return {Result::Whole, pos + 1 < length && data[pos + 1] == kEoi, pos};
                }
                if (pos >= length) return Damaged();
            }
            // Other segments (DQT, APPn, COM, DNL) are passed over.
        }
    }

private:
    static JpegScanCheck Damaged() { return {Result::Damaged, false, 0}; }

    bool AllScanned() const
    {
        for (int i = 0; i < frame.count; ++i) {
            if (!frame.components[static_cast<std::size_t>(i)].scanned) return false;
        }
        return true;
    }

    bool ReadFrame(std::uint64_t body, std::uint64_t end)
    {
        if (end - body < 6) return false;
        frame.height = data[body + 1] << 8 | data[body + 2];
        frame.width = data[body + 3] << 8 | data[body + 4];
        frame.count = data[body + 5];
        if (frame.width == 0 || frame.count < 1 || frame.count > 4) return false;
        if (end - body < 6 + 3 * static_cast<std::uint64_t>(frame.count)) return false;
        for (int i = 0; i < frame.count; ++i) {
            Component& c = frame.components[static_cast<std::size_t>(i)];
            const std::uint64_t at = body + 6 + 3 * static_cast<std::uint64_t>(i);
            c.id = data[at];
            c.h = data[at + 1] >> 4;
            c.v = data[at + 1] & 15;
            if (c.h < 1 || c.h > 4 || c.v < 1 || c.v > 4) return false;
            if (c.h > frame.maxH) frame.maxH = c.h;
            if (c.v > frame.maxV) frame.maxV = c.v;
        }
        return true;
    }

    // Reads the scan header in body..end and walks its entropy-coded data
    // from end; pos is left at the marker after it, or at length.
    Result ReadScan(std::uint64_t body, std::uint64_t end, std::uint64_t& pos)
    {
        if (end - body < 1) return Result::Damaged;
        const int count = data[body];
        if (count < 1 || count > frame.count ||
            end - body != 4 + 2 * static_cast<std::uint64_t>(count)) {
            return Result::Damaged;
        }
        struct Coded {
            const Component* component;
            const HuffmanTable* dc;
            const HuffmanTable* ac;
        };
        std::array<Coded, 4> coded{};
        int blocksPerMcu = 0;
        // The scan's components follow the frame's order, each once: one
        // named twice leaves another without data while its blocks may read
        // as well as the right one's, and decoders refuse such a scan
        // (libjpeg-turbo also most scans out of order).
        int next = 0;  // the first frame component the scan may name next
        for (int i = 0; i < count; ++i) {
            const Byte id = data[body + 1 + 2 * static_cast<std::uint64_t>(i)];
            const Byte tables = data[body + 2 + 2 * static_cast<std::uint64_t>(i)];
            Component* component = nullptr;
            while (next < frame.count && component == nullptr) {
                Component& candidate = frame.components[static_cast<std::size_t>(next++)];
                if (candidate.id == id) component = &candidate;
            }
            if (component == nullptr || (tables >> 4) > 3 || (tables & 15) > 3)
                return Result::Damaged;
            component->scanned = true;
            coded[static_cast<std::size_t>(i)] = {component, &dc[tables >> 4], &ac[tables & 15]};
            if (!dc[tables >> 4].defined || !ac[tables & 15].defined) return Result::Damaged;
            blocksPerMcu += count == 1 ? 1 : component->h * component->v;
        }
        const std::uint64_t spectrum = body + 1 + 2 * static_cast<std::uint64_t>(count);
        if (data[spectrum] != 0 || data[spectrum + 1] != 63 || data[spectrum + 2] != 0)
            return Result::Damaged;
        if (count > 1 && blocksPerMcu > 10) return Result::Damaged;

        // The scan's MCUs: one block each in a scan of one component, else
        // h x v blocks of each component per maxH x maxV block area.
        std::int64_t mcus = 0;
        if (count == 1) {
            const Component& c = *coded[0].component;
            const int w = CeilDiv(frame.width * c.h, frame.maxH);
            const int h = CeilDiv(frame.height * c.v, frame.maxV);
            mcus = std::int64_t{CeilDiv(w, 8)} * CeilDiv(h, 8);
        } else {
            mcus = std::int64_t{CeilDiv(frame.width, 8 * frame.maxH)} *
                   CeilDiv(frame.height, 8 * frame.maxV);
        }

        BitReader bits(data, length, end);
        int nextRestart = 0;
        for (std::int64_t mcu = 0; mcu < mcus; ++mcu) {
            if (restartInterval > 0 && mcu > 0 && mcu % restartInterval == 0) {
                // The interval's last byte is padded; stray bytes may follow.
                const std::uint64_t marker = bits.NextMarker();
                if (marker >= length) return Result::Damaged;
                if (data[marker + 1] != kRst0 + nextRestart) return Result::Damaged;
                nextRestart = (nextRestart + 1) & 7;
                bits = BitReader(data, length, marker + 2);
            }
            for (int i = 0; i < count; ++i) {
                const Coded& c = coded[static_cast<std::size_t>(i)];
                const int blocks = count == 1 ? 1 : c.component->h * c.component->v;
                for (int b = 0; b < blocks; ++b) {
                    if (!SkipBlock(bits, *c.dc, *c.ac)) return Result::Damaged;
                }
            }
        }
        pos = bits.NextMarker();
        return Result::Whole;
    }

    const Byte* data;
    std::uint64_t length;
    std::array<HuffmanTable, 4> dc{};
    std::array<HuffmanTable, 4> ac{};
    Frame frame;
    int restartInterval = 0;
};

}  // namespace

JpegScanCheck CheckJpegScans(const std::uint8_t* data, std::uint64_t length)
{
    if (data == nullptr) return {JpegScanCheck::Result::Damaged, false, 0};
    return Walk(data, length).Run();
}

}  // namespace pixelconvert
