// Test frames for the benchmarks: a photograph-like picture (smooth shading,
// edges and fine grain) in every camera format.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace bench {

using Bytes = std::vector<std::uint8_t>;

struct Size {
    int width;
    int height;
};

inline const Size kSizes[] = {{640, 480}, {1280, 720}, {1920, 1080}};
// Cameras' 3840x2160 modes (uncompressed at a few frames a second, motion
// JPEG at 30): measured on the rows that show what such a frame costs.
inline const Size kSize4k = {3840, 2160};
// A 3840x2160 frame takes tens of ms: each repetition runs about this long.
inline constexpr double kMinTime4k = 0.2;

// R, G, B bytes, rows packed, with the grain of a camera in dim light.
Bytes PhotoRgb(int width, int height);
// The same picture without grain, as a camera's denoised picture in good
// light: its JPEG is less than half as large and decodes faster.
Bytes CleanPhotoRgb(int width, int height);

// The picture in a camera format, rows packed (NV12: Y plane then UV rows).
Bytes ToRgb32(const Bytes& rgb, int width, int height);  // B, G, R, 255
Bytes ToRgb24(const Bytes& rgb, int width, int height);  // B, G, R
Bytes ToYuy2(const Bytes& rgb, int width, int height);
Bytes ToUyvy(const Bytes& rgb, int width, int height);
Bytes ToNv12(const Bytes& rgb, int width, int height);
// 4:2:2 JPEG at quality 85, made with libjpeg-turbo.
Bytes ToJpeg422(const Bytes& rgb, int width, int height);

std::string SizeName(Size size);

}  // namespace bench
