// Camera modes and the pure rules that rank them.
#pragma once

#include "capture/Capture.h"

#include <cstdint>
#include <vector>

struct CameraMode {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t fpsNumerator = 0;
    std::int32_t fpsDenominator = 1;
    capture::Guid subtype;

    friend bool operator==(const CameraMode&, const CameraMode&) = default;
};

// One native media type of a device's first video stream.
struct NativeMode {
    std::uint32_t typeIndex = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t fpsNumerator = 0;
    std::int32_t fpsDenominator = 1;
    capture::Guid subtype;

    CameraMode Mode() const { return {width, height, fpsNumerator, fpsDenominator, subtype}; }
};

// (numerator + denominator / 2) / denominator, 0 without a positive denominator.
std::int32_t RoundedFrameRate(std::int32_t numerator, std::int32_t denominator);

// The uncompressed subtypes that convert most cheaply.
bool IsPreferredSubtype(const capture::Guid& subtype);

// How well a mode fits a request; a request below 1 means "any".
std::int32_t ScoreMode(const NativeMode& mode, std::int32_t width, std::int32_t height,
                       std::int32_t fps);

// Index of the best-scoring mode, the earlier one on ties; 0 for an empty list.
std::size_t ChooseMode(const std::vector<NativeMode>& modes, std::int32_t width,
                       std::int32_t height, std::int32_t fps);

// True when a is listed before b: larger area, then higher rounded rate, then
// preferred subtype.
bool ModeOrder(const CameraMode& a, const CameraMode& b);
