#include "PixelConvert/JpegDecoder.h"

#include "PixelConvert/PixelConvert.h"

#include <cstddef>

namespace pixelconvert {

bool DecodeJpegInto(JpegDecoder& decoder, const std::uint8_t* data, std::uint64_t length,
                    const PictureTarget& target)
{
    if (data == nullptr || length == 0) return false;
    std::int32_t width = 0;
    std::int32_t height = 0;
    if (!decoder.ReadSize(data, length, &width, &height)) return false;
    // A corrupt header can declare any size: refuse it before allocating.
    if (width < 1 || height < 1 || width > kMaxJpegSide || height > kMaxJpegSide) return false;
    std::uint8_t* rgb = target(width, height);
    if (rgb == nullptr) return false;
    return decoder.Decode(data, length, rgb, width, height);
}

RgbImage DecodeMjpegToRgb(const std::uint8_t* data, std::uint64_t length)
{
    const std::unique_ptr<JpegDecoder> decoder = CreateJpegDecoder();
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
