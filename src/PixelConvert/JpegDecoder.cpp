/*
 * Connects callers to a platform JpegDecoder and drives one frame's decode through it.
 * JpegDecoderLease lends the single kept decoder when it is free and on its creating thread, and
 * otherwise builds a private one. The decode path runs in a fixed order: ReadJpegSize bounds the
 * header size, ChooseDecodedSize picks a reduced size, and a PictureWriter calls Decode into room
 * it provides. DecodeJpegInto adapts a PictureTarget into that writer. DecodeMjpegToRgb leases a
 * decoder and collects the frame into an RgbImage.
 */
#include "PixelConvert/JpegDecoder.h"

#include "PixelConvert/PixelConvert.h"

#include <cstddef>
#include <thread>

namespace pixelconvert {

namespace {

// The mutex guards decoder and thread; thread records which thread created the decoder, because
// only that thread is ever lent it.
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
    // try_to_lock instead of waiting: while another lease holds the kept decoder, this lease falls
    // through at once to a private decoder rather than blocking.
    std::unique_lock<std::mutex> held(kept.mutex, std::try_to_lock);
    if (held.owns_lock()) {
        // If creation fails, decoder stays null and the next lease on any thread tries again and
        // records its own thread.
        if (!kept.decoder) {
            kept.decoder = CreateJpegDecoder();
            kept.thread = std::this_thread::get_id();
        }
        if (kept.decoder && kept.thread == std::this_thread::get_id()) {
            decoder = kept.decoder.get();
            // Moving the lock into the lease keeps the mutex held until the lease is destroyed, so
            // no other lease gets the kept decoder meanwhile; otherwise held unlocks when the
            // constructor returns.
            lock = std::move(held);
            return;
        }
    }
    // Freed with the lease; a null result leaves the lease testing false.
    own = CreateJpegDecoder();
    decoder = own.get();
}

// Members are destroyed in reverse order of declaration: the private decoder is freed first, then
// the lock releases the mutex.
JpegDecoderLease::~JpegDecoderLease() = default;

bool ReadJpegSize(JpegDecoder& decoder, const std::uint8_t* data, std::uint64_t length,
                  std::int32_t* width, std::int32_t* height)
{
    if (data == nullptr || length == 0) return false;
    if (!decoder.ReadSize(data, length, width, height)) return false;
    // A corrupt header can declare any size: refuse it before allocating.
    return *width >= 1 && *height >= 1 && *width <= kMaxJpegSide && *height <= kMaxJpegSide;
}

std::int32_t ScaledJpegSide(std::int32_t side, JpegScale scale)
{
    // Rounds up. For example, side 1001 at 1/8 gives (1001 + 7) / 8 = 126, and 1920 at 1/8 gives
    // 240. The 64-bit product keeps side * numerator from overflowing.
    if (side < 1 || scale.numerator < 1 || scale.denominator < 1) return 0;
    return static_cast<std::int32_t>(
        (std::int64_t{side} * scale.numerator + scale.denominator - 1) / scale.denominator);
}

void ChooseDecodedSize(const JpegDecoder& decoder, std::int32_t fullWidth, std::int32_t fullHeight,
                       const ReducedSizeFilter& accept, std::int32_t* width, std::int32_t* height)
{
    *width = fullWidth;
    *height = fullHeight;
    if (!accept) return;
    // Keeps the smallest accepted area, trying reductions in the decoder's order. For 1280x720
    // with 1/2 and 1/4 both accepted, the choice goes to 640x360 and then 320x180.
    for (const JpegScale scale : decoder.Reductions()) {
        const std::int32_t w = ScaledJpegSide(fullWidth, scale);
        const std::int32_t h = ScaledJpegSide(fullHeight, scale);
        if (w < 1 || h < 1 || w > fullWidth || h > fullHeight) continue;
        // A scale that does not shrink the current choice is skipped before accept is asked.
        if (std::int64_t{w} * h >= std::int64_t{*width} * *height) continue;
        if (accept(fullWidth, fullHeight, w, h)) {
            *width = w;
            *height = h;
        }
    }
}

bool DecodeJpegWith(JpegDecoder& decoder, const std::uint8_t* data, std::uint64_t length,
                    const PictureWriter& write, const ReducedSizeFilter& accept)
{
    std::int32_t fullWidth = 0;
    std::int32_t fullHeight = 0;
    if (!ReadJpegSize(decoder, data, length, &fullWidth, &fullHeight)) return false;
    std::int32_t width = 0;
    std::int32_t height = 0;
    ChooseDecodedSize(decoder, fullWidth, fullHeight, accept, &width, &height);
    // Decode runs only inside the writer's callback, once room for the chosen width x height
    // exists; the lambda reads that size by reference.
    return write(width, height, [&](std::uint8_t* rgb) {
        return decoder.Decode(data, length, rgb, width, height);
    });
}

bool DecodeJpegInto(JpegDecoder& decoder, const std::uint8_t* data, std::uint64_t length,
                    const PictureTarget& target, const ReducedSizeFilter& accept)
{
    return DecodeJpegWith(
        decoder, data, length,
        [&target](std::int32_t width, std::int32_t height,
                  const std::function<bool(std::uint8_t*)>& fill) {
            std::uint8_t* rgb = target(width, height);
            // A null buffer fails without Decode being called.
            return rgb != nullptr && fill(rgb);
        },
        accept);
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
            // Sides are at most kMaxJpegSide after ReadJpegSize, so the size_t product cannot
            // overflow.
            image.pixels.resize(3 * static_cast<std::size_t>(width) *
                                static_cast<std::size_t>(height));
            return image.pixels.data();
        });
    // A failed decode may leave partial pixels behind; returning an empty image drops them.
    if (!decoded) return {};
    return image;
}

}  // namespace pixelconvert
