// A photograph-like test picture: smooth shading, soft and hard edges, fine
// stripes and grain. R, G, B bytes, rows packed. And how far apart two
// pictures are.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <vector>

// grainLevels: the standard deviation of the sensor-like noise, in levels.
inline std::vector<std::uint8_t> PhotoFrame(int width, int height, unsigned seed = 7,
                                            double grainLevels = 4.0)
{
    std::vector<std::uint8_t> rgb(3 * static_cast<std::size_t>(width) * height);
    std::mt19937 random(seed);
    std::normal_distribution<double> grain(0.0, grainLevels);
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

struct Difference {
    double mean = 0;
    int p99 = 0;
    int max = 0;
};

// The absolute differences of count bytes: mean, 99th percentile, largest.
inline Difference Compare(const std::uint8_t* a, const std::uint8_t* b, std::size_t count)
{
    std::array<std::size_t, 256> histogram{};
    double total = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const int d = std::abs(int(a[i]) - int(b[i]));
        ++histogram[d];
        total += d;
    }
    Difference result;
    result.mean = total / count;
    std::size_t seen = 0;
    bool found = false;
    for (int d = 0; d < 256; ++d) {
        seen += histogram[d];
        if (!found && seen >= count * 99 / 100) result.p99 = d, found = true;
        if (histogram[d] > 0) result.max = d;
    }
    return result;
}
