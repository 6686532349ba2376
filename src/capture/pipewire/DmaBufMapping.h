// A buffer the camera's node shares as a DMA buffer (it does when another
// program started the camera and asked for them), mapped for reading: the
// stream maps only memory and memfd buffers itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace capture::pipewire {

class DmaBufMapping {
public:
    // The first offset + size bytes of the buffer behind fd; null when it cannot be mapped.
    static std::unique_ptr<DmaBufMapping> Map(int fd, std::size_t offset, std::size_t size);
    ~DmaBufMapping();
    DmaBufMapping(const DmaBufMapping&) = delete;
    DmaBufMapping& operator=(const DmaBufMapping&) = delete;

    const std::uint8_t* data() const { return data_; }

    // Brackets a read so that the device's writes are seen (caches, fences).
    class Reading {
    public:
        explicit Reading(const DmaBufMapping& mapping);
        ~Reading();
        Reading(const Reading&) = delete;
        Reading& operator=(const Reading&) = delete;

    private:
        int fd_;
    };

private:
    DmaBufMapping(int fd, void* base, std::size_t length, const std::uint8_t* data)
        : fd_(fd), base_(base), length_(length), data_(data)
    {
    }

    int fd_;
    void* base_;
    std::size_t length_;
    const std::uint8_t* data_;
};

}  // namespace capture::pipewire
