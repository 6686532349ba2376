// The JPEG decoder of the Linux build: libjpeg-turbo's TurboJPEG API.
#include "PixelConvert/JpegDecoder.h"

#include <climits>
#include <new>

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
    TurboJpegDecoder() : handle(tjInitDecompress()) {}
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
        if (!Fits(data, length) || !Restart()) return false;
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

    bool Decode(const std::uint8_t* data, std::uint64_t length, std::uint8_t* rgb,
                std::int32_t width, std::int32_t height) override
    {
        if (!Fits(data, length) || rgb == nullptr || width < 1 || height < 1) return false;
        if (width > INT_MAX / 3 || !Restart()) return false;
        // The requested size is the picture's own, so nothing is scaled.
        return tjDecompress2(handle, data, static_cast<unsigned long>(length), rgb, width, width * 3,
                             height, TJPF_RGB, kDecodeFlags) == 0;
    }

private:
    // The decoder is kept from frame to frame, but each call starts from a new
    // handle: a handle keeps the Huffman and quantization tables of the frames
    // it read (a frame without tables would be decoded with those of the frame
    // before instead of the standard ones), and a header that failed half way
    // leaves it unable to read the next one. A handle costs well under a
    // microsecond to make.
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

    tjhandle handle;
};

}  // namespace

std::unique_ptr<JpegDecoder> CreateJpegDecoder()
{
    std::unique_ptr<TurboJpegDecoder> decoder(new (std::nothrow) TurboJpegDecoder());
    if (!decoder || !decoder->IsReady()) return nullptr;
    return decoder;
}

}  // namespace pixelconvert
