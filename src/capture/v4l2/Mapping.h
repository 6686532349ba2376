// One mapped driver buffer, unmapped when its owner lets go of it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <sys/types.h>

namespace capture::v4l2 {

class Mapping {
public:
    // Maps length bytes at the driver's offset; returns the error number.
    static int Create(int descriptor, std::size_t length, off_t offset,
                      std::unique_ptr<Mapping>* mapping);
    ~Mapping();
    Mapping(const Mapping&) = delete;
    Mapping& operator=(const Mapping&) = delete;

    std::uint8_t* Data() const { return data_; }
    std::size_t Length() const { return length_; }

private:
    Mapping(std::uint8_t* data, std::size_t length) : data_(data), length_(length) {}

    std::uint8_t* data_;
    std::size_t length_;
};

}  // namespace capture::v4l2
