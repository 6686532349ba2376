// The JPEG decoder of the Linux build: libjpeg-turbo's TurboJPEG API.
#include "PixelConvert/JpegDecoder.h"

#include <climits>
#include <new>
#include <vector>

#include <turbojpeg.h>

namespace pixelconvert {

namespace {

// libjpeg-turbo falls back to the standard Huffman tables by itself when a
// frame has none, so frames go in unchanged (JpegHuffman.h is for decoders
// that do not).
//
// Warnings (premature end of data, corrupt entropy data) stop the decoder and
// count as failures, so that a damaged frame never shows as a picture.
constexpr int kDecodeFlags = TJFLAG_STOPONWARNING | TJFLAG_LIMITSCANS;

class TurboJpegDecoder final : public JpegDecoder {
public:
    TurboJpegDecoder() : handle(tjInitDecompress())
    {
        // Half and quarter size only: the library has fast inverse
        // transforms for them, while its other scales cost as much as the
        // whole picture or more (7/8, 3/4, 5/8 at 1080p), and an eighth keeps
        // only each block's average, too coarse to shrink from.
        int count = 0;
        const tjscalingfactor* factors = tjGetScalingFactors(&count);
        for (int i = 0; factors != nullptr && i < count; ++i) {
            const tjscalingfactor f = factors[i];
            if (f.num == 1 && (f.denom == 2 || f.denom == 4)) {
                reductions.push_back(JpegScale{f.num, f.denom});
            }
        }
    }
    ~TurboJpegDecoder() override
    {
        if (handle != nullptr) tjDestroy(handle);
    }
    TurboJpegDecoder(const TurboJpegDecoder&) = delete;
    TurboJpegDecoder& operator=(const TurboJpegDecoder&) = delete;

    bool IsReady() const { return handle != nullptr; }

    bool ReadSize(const std::uint8_t* data, std::uint64_t length, std::int32_t* width,
                  std::int32_t* height) override
    {
        read = {};
        if (!Fits(data, length) || !Restart() || !ReadHeader(data, length, width, height)) return false;
        read = {data, length, *width, *height};
        return true;
    }

    std::span<const JpegScale> Reductions() const override { return reductions; }

    bool Decode(const std::uint8_t* data, std::uint64_t length, std::uint8_t* rgb,
                std::int32_t width, std::int32_t height) override
    {
        // The handle that has just read this frame's header (ReadSize right
        // before, as DecodeJpegInto does) holds this frame's tables only.
        const Header header = read;
        read = {};
        if (!Fits(data, length) || rgb == nullptr || width < 1 || height < 1 || width > INT_MAX / 3) {
            return false;
        }
        std::int32_t fullWidth = header.width;
        std::int32_t fullHeight = header.height;
        if (header.data != data || header.length != length) {
            if (!Restart() || !ReadHeader(data, length, &fullWidth, &fullHeight)) return false;
        }
        // The library picks the largest scale that fits the requested size:
        // it must be exactly that size, or rows would be left unwritten.
        if (!IsDecodedSize(fullWidth, fullHeight, width, height)) return false;
        return tjDecompress2(handle, data, static_cast<unsigned long>(length), rgb, width, width * 3,
                             height, TJPF_RGB, kDecodeFlags) == 0;
    }

private:
    bool ReadHeader(const std::uint8_t* data, std::uint64_t length, std::int32_t* width,
                    std::int32_t* height)
    {
        int w = 0;
        int h = 0;
        int subsampling = 0;
        int colorspace = 0;
        if (tjDecompressHeader3(handle, data, static_cast<unsigned long>(length), &w, &h,
                                &subsampling, &colorspace) != 0) {
            return false;
        }
        *width = w;
        *height = h;
        return true;
    }

    bool IsDecodedSize(std::int32_t fullWidth, std::int32_t fullHeight, std::int32_t width,
                       std::int32_t height) const
    {
        if (width == fullWidth && height == fullHeight) return true;
        for (const JpegScale scale : reductions) {
            if (ScaledJpegSide(fullWidth, scale) == width && ScaledJpegSide(fullHeight, scale) == height) {
                return true;
            }
        }
        return false;
    }

    // The decoder is kept from frame to frame, but each frame starts from a
    // new handle: a handle keeps the Huffman and quantization tables of the
    // frames it read (a frame without tables would be decoded with those of
    // the frame before instead of the standard ones), and a header that
    // failed half way leaves it unable to read the next one. A handle costs
    // well under a microsecond to make.
    bool Restart()
    {
        if (handle != nullptr) tjDestroy(handle);
        handle = tjInitDecompress();
        return handle != nullptr;
    }

    static bool Fits(const std::uint8_t* data, std::uint64_t length)
    {
        return data != nullptr && length > 0 && length <= ULONG_MAX;
    }

    // The frame whose header the handle read last, and its size.
    struct Header {
        const std::uint8_t* data = nullptr;
        std::uint64_t length = 0;
        std::int32_t width = 0;
        std::int32_t height = 0;
    };

    tjhandle handle;
    Header read;
    std::vector<JpegScale> reductions;  // the library's scales below 1
};

}  // namespace

std::unique_ptr<JpegDecoder> CreateJpegDecoder()
{
    std::unique_ptr<TurboJpegDecoder> decoder(new (std::nothrow) TurboJpegDecoder());
    if (!decoder || !decoder->IsReady()) return nullptr;
    return decoder;
}

}  // namespace pixelconvert
