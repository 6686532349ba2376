// Shared by the fuzz targets: reading typed fields from the front of the
// input, and checks that stop the run (a libFuzzer crash, a failed replay).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace fuzz {

// A check of the program's documented behaviour; a failure aborts, which
// libFuzzer records as a crash and the replay test reports as a failure.
#define FUZZ_CHECK(condition)                                                                      \
    do {                                                                                           \
        if (!(condition)) {                                                                        \
            std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition);     \
            std::abort();                                                                          \
        }                                                                                          \
    } while (false)

// Takes little-endian fields off the front of the input; past its end every
// field reads as zero.
class Reader {
public:
    Reader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    template <typename T>
    T Take()
    {
        std::uint8_t bytes[sizeof(T)] = {};
        const std::size_t n = sizeof(T) < size_ ? sizeof(T) : size_;
        if (n > 0) std::memcpy(bytes, data_, n);
        data_ += n;
        size_ -= n;
        T value = 0;
        for (std::size_t i = sizeof(T); i > 0; --i) {
            value = static_cast<T>(static_cast<std::uint64_t>(value) << 8 | bytes[i - 1]);
        }
        return value;
    }

    const std::uint8_t* rest() const { return data_; }
    std::size_t restSize() const { return size_; }

private:
    const std::uint8_t* data_;
    std::size_t size_;
};

}  // namespace fuzz
