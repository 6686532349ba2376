// The reference both benchmark sets measure DecodeMjpeg against:
// libjpeg-turbo alone decoding one JPEG into a reused buffer.
#pragma once

#include <benchmark/benchmark.h>
#include <turbojpeg.h>

#include <cstdint>
#include <vector>

inline void TjDecompressLoop(benchmark::State& state, const std::vector<std::uint8_t>& jpeg,
                             int width, int height)
{
    std::vector<std::uint8_t> rgb(3 * static_cast<std::size_t>(width) * height);
    tjhandle handle = tjInitDecompress();
    for (auto _ : state) {
        if (tjDecompress2(handle, jpeg.data(), jpeg.size(), rgb.data(), width, 3 * width, height,
                          TJPF_RGB, 0) != 0) {
            state.SkipWithError("decoding failed");
            break;
        }
        benchmark::DoNotOptimize(rgb.data());
        benchmark::ClobberMemory();
    }
    tjDestroy(handle);
}
