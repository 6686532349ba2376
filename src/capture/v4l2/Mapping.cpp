/*
 * Maps a driver buffer at the driver's offset, shared and readable and writable, keeps its pointer
 * and length, and unmaps it on destruction. When Create fails, it leaves mapping empty.
 */
#include "Mapping.h"

#include <cerrno>
#include <sys/mman.h>

namespace capture::v4l2 {

int Mapping::Create(int descriptor, std::size_t length, off_t offset,
                    std::unique_ptr<Mapping>* mapping)
{
    mapping->reset();
    void* data = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, descriptor, offset);
    if (data == MAP_FAILED) return errno;
    mapping->reset(new Mapping(static_cast<std::uint8_t*>(data), length));
    return 0;
}

Mapping::~Mapping()
{
    ::munmap(data_, length_);
}

}  // namespace capture::v4l2
