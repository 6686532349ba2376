// The JPEG decoder of the Windows build: the Windows Imaging Component.
#include "PixelConvert/JpegDecoder.h"
#include "PixelConvert/JpegHuffman.h"
#include "PixelConvert/JpegMarkers.h"
#include "PixelConvert/JpegScanCheck.h"
#include "windows/ComPtr.h"

#include <windows.h>
#include <objbase.h>
#include <wincodec.h>

#include <climits>
#include <new>
#include <utility>
#include <vector>

namespace pixelconvert {

namespace {

using com::ComPtr;
using Byte = std::uint8_t;

using jpeg::kEoi;
using jpeg::kRst0;
using jpeg::kRst7;
using jpeg::kSoi;
using jpeg::kSos;

// Segments that may stand between the scans of a multi-scan picture: DHT,
// DAC, DQT, DNL, DRI, APPn and COM.
bool MayFollowScan(Byte marker)
{
    return marker == 0xC4 || marker == 0xCC || marker == 0xDB || marker == 0xDC || marker == 0xDD ||
           (marker >= 0xE0 && marker <= 0xEF) || marker == 0xFE;
}

// The picture size from the first frame header.
bool FrameSize(const Byte* data, std::uint64_t length, std::int32_t* width, std::int32_t* height)
{
    if (data == nullptr || length < 4 || data[0] != 0xFF || data[1] != kSoi) return false;
    std::uint64_t pos = 2;
    for (;;) {
        jpeg::Segment segment;
        if (!jpeg::ReadSegment(data, length, pos, &segment)) return false;
        pos = segment.end;
        const Byte marker = segment.marker;
        if (marker == kSoi || marker == kEoi || marker == kSos) return false;
        if (jpeg::IsFrameHeader(marker)) {
            // Precision, then height and width, big-endian.
            if (segment.end - segment.body < 5) return false;
            *height = data[segment.body + 1] << 8 | data[segment.body + 2];
            *width = data[segment.body + 3] << 8 | data[segment.body + 4];
            return true;
        }
    }
}

// For frames the scan check does not walk (progressive, arithmetic-coded):
// the stream must run from SOI through whole segments and scans to an EOI,
// with nothing in the entropy-coded data but stuffed bytes and restart
// markers in their order. Bytes after the EOI (some cameras pad their
// frames) are ignored. Without the walk, a frame cut short without its EOI
// cannot be told from a whole one that lacks only the EOI, so both are
// refused.
bool IsWholeStream(const Byte* data, std::uint64_t length)
{
    if (data == nullptr || length < 4 || data[0] != 0xFF || data[1] != kSoi) return false;
    std::uint64_t pos = 2;
    bool inScan = false;
    Byte nextRestart = kRst0;
    while (pos < length) {
        if (inScan) {
            if (data[pos] != 0xFF) {
                ++pos;
                continue;
            }
            ++pos;
            while (pos < length && data[pos] == 0xFF) ++pos;  // fill bytes
            if (pos >= length) return false;
            const Byte code = data[pos++];
            if (code == 0x00) continue;  // a stuffed 0xFF data byte
            if (code >= kRst0 && code <= kRst7) {
                if (code != nextRestart) return false;
                nextRestart = code == kRst7 ? kRst0 : static_cast<Byte>(code + 1);
                continue;
            }
            if (code == kEoi) return true;
            if (code != kSos && !MayFollowScan(code)) return false;
            inScan = false;
            pos -= 2;  // back to the 0xFF: handled as a segment below
            continue;
        }
        jpeg::Segment segment;
        if (!jpeg::ReadSegment(data, length, pos, &segment)) return false;
        pos = segment.end;
        const Byte marker = segment.marker;
        if (marker == 0x01) continue;
        if (jpeg::StandsAlone(marker)) return false;
        if (marker == kSos) {
            inScan = true;
            nextRestart = kRst0;
        }
    }
    return false;
}

// Joins the calling thread to COM for the decoder's lifetime when it is not
// already; a thread with a single-threaded apartment (the GUI thread) keeps it.
class ComApartment {
public:
    ComApartment() : joined(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) {}
    ~ComApartment()
    {
        if (joined) CoUninitialize();
    }
    ComApartment(const ComApartment&) = delete;
    ComApartment& operator=(const ComApartment&) = delete;

private:
    bool joined;
};

HRESULT CreateFactory(ComPtr<IWICImagingFactory>& factory)
{
    HRESULT hr = CoCreateInstance(CLSID_WICImagingFactory2, nullptr, CLSCTX_INPROC_SERVER,
                                  IID_IWICImagingFactory, factory.PutVoid());
    // Systems before Windows 8 know only the first factory.
    if (FAILED(hr)) {
        hr = CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                              IID_IWICImagingFactory, factory.PutVoid());
    }
    return hr;
}

class WicJpegDecoder final : public JpegDecoder {
public:
    bool ReadSize(const std::uint8_t* data, std::uint64_t length, std::int32_t* width,
                  std::int32_t* height) override
    {
        if (width == nullptr || height == nullptr) return false;
        return FrameSize(data, length, width, height);
    }

    bool Decode(const std::uint8_t* data, std::uint64_t length, std::uint8_t* rgb,
                std::int32_t width, std::int32_t height) override
    {
        if (data == nullptr || length == 0 || rgb == nullptr || width < 1 || height < 1)
            return false;
        if (width > kMaxJpegSide || height > kMaxJpegSide) return false;
        // The Imaging Component fills what it cannot decode and reports
        // success, so the frame's blocks are counted first (JpegScanCheck.h):
        // a frame cut short, with a bad code or with restart markers out of
        // order is refused here. Stray bytes before markers and padding pass,
        // as in libjpeg-turbo. A frame whose scan is whole but lacks its end
        // marker gets one: whether the Imaging Component would take the frame
        // without it is not known.
        const JpegScanCheck check = CheckJpegScans(data, length);
        if (check.result == JpegScanCheck::Result::Damaged) return false;
        if (check.result == JpegScanCheck::Result::NotWalked && !IsWholeStream(data, length))
            return false;
        std::vector<std::uint8_t> ended;
        if (check.result == JpegScanCheck::Result::Whole && !check.endMarker) {
            ended.assign(data, data + check.end);
            ended.push_back(0xFF);
            ended.push_back(kEoi);
        }
        const std::uint8_t* whole = ended.empty() ? data : ended.data();
        const std::uint64_t wholeLength = ended.empty() ? length : ended.size();

        // Many cameras leave the standard Huffman tables out; the Imaging
        // Component is not known to assume them, so they are put in. The copy
        // outlives the stream that reads it in place.
        std::vector<std::uint8_t> completed;
        const std::uint8_t* frameData = whole;
        std::uint64_t frameLength = wholeLength;
        switch (FindHuffmanTables(whole, wholeLength)) {
        case HuffmanTables::Unreadable: return false;
        case HuffmanTables::Present: break;
        case HuffmanTables::Missing:
            completed = WithStandardHuffmanTables(whole, wholeLength);
            if (completed.empty()) return false;
            frameData = completed.data();
            frameLength = completed.size();
            break;
        }
        if (frameLength > MAXDWORD) return false;

        // Declared in this order so that they are released in the reverse one.
        ComPtr<IWICImagingFactory> factory;
        ComPtr<IWICStream> stream;
        ComPtr<IWICBitmapDecoder> decoder;
        ComPtr<IWICBitmapFrameDecode> frame;
        ComPtr<IWICFormatConverter> converter;
        if (FAILED(CreateFactory(factory)) || !factory) return false;
        if (FAILED(factory->CreateStream(stream.Put())) || !stream) return false;
        // The stream only reads the bytes.
        if (FAILED(stream->InitializeFromMemory(const_cast<BYTE*>(frameData),
                                                static_cast<DWORD>(frameLength)))) {
            return false;
        }
        if (FAILED(factory->CreateDecoderFromStream(
                stream.Get(), nullptr, WICDecodeMetadataCacheOnDemand, decoder.Put())) ||
            !decoder) {
            return false;
        }
        if (FAILED(decoder->GetFrame(0, frame.Put())) || !frame) return false;
        if (FAILED(factory->CreateFormatConverter(converter.Put())) || !converter) return false;
        if (FAILED(converter->Initialize(frame.Get(), GUID_WICPixelFormat24bppBGR,
                                         WICBitmapDitherTypeNone, nullptr, 0.0,
                                         WICBitmapPaletteTypeCustom))) {
            return false;
        }
        UINT decodedWidth = 0;
        UINT decodedHeight = 0;
        if (FAILED(converter->GetSize(&decodedWidth, &decodedHeight))) return false;
        if (decodedWidth != static_cast<UINT>(width) ||
            decodedHeight != static_cast<UINT>(height)) {
            return false;
        }
        // At most 3 * 8192 * 8192 bytes: fits in a UINT.
        const UINT rowBytes = 3 * decodedWidth;
        const UINT size = rowBytes * decodedHeight;
        if (FAILED(converter->CopyPixels(nullptr, rowBytes, size, rgb))) return false;
        // B, G, R to R, G, B.
        for (UINT i = 0; i < size; i += 3) std::swap(rgb[i], rgb[i + 2]);
        return true;
    }

private:
    ComApartment apartment;
};

}  // namespace

std::unique_ptr<JpegDecoder> CreateJpegDecoder()
{
    return std::unique_ptr<JpegDecoder>(new (std::nothrow) WicJpegDecoder());
}

}  // namespace pixelconvert
