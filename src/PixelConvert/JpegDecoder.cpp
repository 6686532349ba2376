#include "PixelConvert/JpegDecoder.h"

#include "PixelConvert/PixelConvert.h"

#include <cstddef>
#include <thread>

namespace pixelconvert {

namespace {

struct KeptDecoder {
    std::mutex mutex;
    std::unique_ptr<JpegDecoder> decoder;
    std::thread::id thread;
};

// Never destroyed: a frame decoded while the program exits still finds it.
KeptDecoder& Kept()
{
    static KeptDecoder* const kept = new KeptDecoder;
    return *kept;
}

}  // namespace

JpegDecoderLease::JpegDecoderLease()
{
    KeptDecoder& kept = Kept();
    std::unique_lock<std::mutex> held(kept.mutex, std::try_to_lock);
    if (held.owns_lock()) {
        if (!kept.decoder) {
            kept.decoder = CreateJpegDecoder();
            kept.thread = std::this_thread::get_id();
        }
        if (kept.decoder && kept.thread == std::this_thread::get_id()) {
            decoder = kept.decoder.get();
            lock = std::move(held);
            return;
        }
    }
    own = CreateJpegDecoder();
    decoder = own.get();
}

JpegDecoderLease::~JpegDecoderLease() = default;

bool ReadJpegSize(JpegDecoder& decoder, const std::uint8_t* data, std::uint64_t length,
                  std::int32_t* width, std::int32_t* height)
{
    if (data == nullptr || length == 0) return false;
    if (!decoder.ReadSize(data, length, width, height)) return false;
    // A corrupt header can declare any size: refuse it before allocating.
    return *width >= 1 && *height >= 1 && *width <= kMaxJpegSide && *height <= kMaxJpegSide;
}

bool DecodeJpegInto(JpegDecoder& decoder, const std::uint8_t* data, std::uint64_t length,
                    const PictureTarget& target)
{
    std::int32_t width = 0;
    std::int32_t height = 0;
    if (!ReadJpegSize(decoder, data, length, &width, &height)) return false;
    std::uint8_t* rgb = target(width, height);
    if (rgb == nullptr) return false;
    return decoder.Decode(data, length, rgb, width, height);
}

RgbImage DecodeMjpegToRgb(const std::uint8_t* data, std::uint64_t length)
{
    const JpegDecoderLease decoder;
    if (!decoder) return {};
    RgbImage image;
    const bool decoded =
        DecodeJpegInto(*decoder, data, length, [&image](std::int32_t width, std::int32_t height) {
            image.width = width;
            image.height = height;
            image.pixels.resize(3 * static_cast<std::size_t>(width) *
                                static_cast<std::size_t>(height));
            return image.pixels.data();
        });
    if (!decoded) return {};
    return image;
}

}  // namespace pixelconvert
