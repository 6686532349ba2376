// Fuzz target of the five frame converters (PixelConvert.h). The input gives
// the format, width, height, stride and length; the frame is a heap buffer of
// exactly that length, so any read past it is caught by the sanitizers.
//
// Layout: format (1 byte, modulo 5), width, height, stride (int32 each),
// length (uint32; at most the bytes that follow), then the frame's bytes.
//
// Beyond "no crash, no read or write outside the buffers", each input checks:
// - a converter succeeds exactly when FrameFits holds;
// - on failure it writes nothing; on success the picture fits its
//   width * height * 3 bytes;
// - every available kernel set, ConvertToRgb and the named converter give
//   the same bytes;
// - ConvertFrameToRgb gives the same picture for the format.
#include "FuzzCheck.h"

#include "PixelConvert/PixelConvert.h"

#include <cstring>
#include <memory>
#include <vector>

namespace {

using namespace pixelconvert;

constexpr FrameFormat kFormats[] = {FrameFormat::Rgb32, FrameFormat::Rgb24, FrameFormat::Nv12,
                                    FrameFormat::Yuy2, FrameFormat::Uyvy};
constexpr KernelSet kSets[] = {KernelSet::Plain, KernelSet::Sse2, KernelSet::Avx2};
constexpr std::uint8_t kCanary = 0xA5;

using Converter = bool (*)(const std::uint8_t*, std::uint64_t, std::int32_t, std::int32_t,
                           std::int32_t, std::uint8_t*);

Converter Named(FrameFormat format)
{
    switch (format) {
    case FrameFormat::Rgb32: return Rgb32ToRgb;
    case FrameFormat::Rgb24: return Rgb24ToRgb;
    case FrameFormat::Nv12: return Nv12ToRgb;
    case FrameFormat::Yuy2: return Yuy2ToRgb;
    default: return UyvyToRgb;
    }
}

// The picture's buffer: exactly width * height * 3 bytes for a frame that
// fits (its size is then bounded by the frame's), else one byte, so that a
// converter that writes anything is caught; filled with the canary.
std::vector<std::uint8_t> OutputFor(bool fits, std::int32_t width, std::int32_t height)
{
    const std::uint64_t bytes =
        fits ? 3ull * static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) : 1;
    return std::vector<std::uint8_t>(bytes, kCanary);
}

bool Untouched(const std::vector<std::uint8_t>& out)
{
    for (std::uint8_t byte : out) {
        if (byte != kCanary) return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* input, std::size_t size)
{
    fuzz::Reader reader(input, size);
    const FrameFormat format = kFormats[reader.Take<std::uint8_t>() % 5];
    const auto width = reader.Take<std::int32_t>();
    const auto height = reader.Take<std::int32_t>();
    const auto stride = reader.Take<std::int32_t>();
    const std::uint64_t length =
        std::min<std::uint64_t>(reader.Take<std::uint32_t>(), reader.restSize());

    // Exactly `length` bytes on the heap; a zero length still gets its own
    // (empty) allocation, never a pointer into the input.
    std::unique_ptr<std::uint8_t[]> frame(new std::uint8_t[length]);
    if (length > 0) std::memcpy(frame.get(), reader.rest(), length);
    const std::uint8_t* data = frame.get();

    const bool fits = FrameFits(format, data, length, width, height, stride);
    if (fits) {
        // A frame that fits holds at least one byte per pixel (which also
        // bounds the picture buffer below).
        FUZZ_CHECK(static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) <=
                   length);
    }

    std::vector<std::uint8_t> reference = OutputFor(fits, width, height);
    FUZZ_CHECK(Named(format)(data, length, width, height, stride, reference.data()) == fits);
    if (!fits) FUZZ_CHECK(Untouched(reference));

    for (KernelSet set : kSets) {
        std::vector<std::uint8_t> out = OutputFor(fits, width, height);
        const bool converted =
            ConvertToRgbWith(set, format, data, length, width, height, stride, out.data());
        FUZZ_CHECK(converted == (fits && KernelSetAvailable(set)));
        if (converted) {
            FUZZ_CHECK(out == reference);
        } else {
            FUZZ_CHECK(Untouched(out));
        }
    }
    std::vector<std::uint8_t> dispatched = OutputFor(fits, width, height);
    FUZZ_CHECK(ConvertToRgb(format, data, length, width, height, stride, dispatched.data()) ==
               fits);
    FUZZ_CHECK(dispatched == reference);

    // The frame as the timer hands it over: a stride of 0 is derived.
    const RgbImage image = ConvertFrameToRgb(format, data, length, width, height, stride);
    const std::int32_t rowStride = FrameStride(format, width, stride);
    const bool expectImage = width >= 1 && height >= 1 &&
                             FrameFits(format, data, length, width, height, rowStride) &&
                             PictureSizeAllowed(width, height);
    FUZZ_CHECK(image.IsEmpty() == !expectImage);
    if (expectImage) {
        FUZZ_CHECK(image.width == width && image.height == height);
        if (stride != 0) FUZZ_CHECK(image.pixels == reference);
    }
    return 0;
}
