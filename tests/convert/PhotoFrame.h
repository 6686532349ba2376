// A photograph-like test picture: smooth shading, soft and hard edges, fine
// stripes and grain. R, G, B bytes, rows packed.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

inline std::vector<std::uint8_t> PhotoFrame(int width, int height, unsigned seed = 7)
{
    std::vector<std::uint8_t> rgb(3 * static_cast<std::size_t>(width) * height);
    std::mt19937 random(seed);
    std::normal_distribution<double> grain(0.0, 4.0);
    auto byte = [](double value) {
        return static_cast<std::uint8_t>(std::clamp(std::lround(value), 0L, 255L));
    };
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const double u = static_cast<double>(x) / width;
            const double v = static_cast<double>(y) / height;
            double r = 90 + 120 * v + 40 * std::sin(7 * u + 3 * v);
            double g = 110 + 60 * std::cos(5 * u - 2 * v) + 30 * std::sin(23 * u * v);
            double b = 200 - 150 * v + 25 * std::sin(11 * u);
            const double d = std::hypot(u - 0.35, v - 0.55);
            if (d < 0.18) r += 80 * (1 - d / 0.18), g -= 40 * (1 - d / 0.18);
            if (u > 0.6 && u < 0.8 && v > 0.2 && v < 0.7) r = 40, g = 45 + 60 * v, b = 50;
            const double stripes = 20 * std::sin(90 * u) * std::sin(70 * v);
            const double n = grain(random);
            const std::size_t at = 3 * (static_cast<std::size_t>(y) * width + x);
            rgb[at] = byte(r + stripes + n);
            rgb[at + 1] = byte(g + stripes + n);
            rgb[at + 2] = byte(b + n);
        }
    }
    return rgb;
}
