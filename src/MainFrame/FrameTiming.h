// When a frame the window showed was captured, read and painted, for whoever
// measures the time from camera to screen (bench/LatencyBench.cpp).
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

struct FrameTiming {
    using Clock = std::chrono::steady_clock;

    // The sample's capture time: 100 ns units on Clock (see
    // capture::CaptureClockTime); 0 when the camera gave none.
    std::int64_t captureTime = 0;
    Clock::time_point readStart;   // the tick began the read that brought it
    Clock::time_point readEnd;     // its picture was made
    Clock::time_point paintStart;  // the paint that showed it first
    Clock::time_point paintEnd;
};

// The value below which the given share (0 to 1) of the samples lie,
// interpolated between the two nearest ranks (the median of 1, 2, 3, 4 is
// 2.5); nothing for no samples.
std::optional<double> Percentile(std::vector<double> samples, double share);
