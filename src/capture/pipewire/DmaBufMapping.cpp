/*
 * Maps a DMA buffer read-only from its start and brackets reads with the DMA_BUF sync ioctl.
 * Reading is a scope guard: its constructor sends the start flag and its destructor the end flag,
 * both together with the read flag.
 */
#include "DmaBufMapping.h"

#include <linux/dma-buf.h>
#include <sys/ioctl.h>
#include <sys/mman.h>

namespace capture::pipewire {

namespace {

void Sync(int fd, std::uint64_t flags)
{
    dma_buf_sync sync{};
    sync.flags = flags | DMA_BUF_SYNC_READ;
    // Not every exporter needs it; a failure leaves the read as it would be without.
    ioctl(fd, DMA_BUF_IOCTL_SYNC, &sync);
}

}  // namespace

std::unique_ptr<DmaBufMapping> DmaBufMapping::Map(int fd, std::size_t offset, std::size_t size)
{
    if (fd < 0 || size == 0) return nullptr;
    // The mapping starts at byte 0 and data_ is moved by offset. For example, offset 4096 and size
    // 100 map 4196 bytes, and data_ is base + 4096.
    const std::size_t length = offset + size;
    void* base = mmap(nullptr, length, PROT_READ, MAP_SHARED, fd, 0);
    if (base == MAP_FAILED) return nullptr;
    return std::unique_ptr<DmaBufMapping>(
        new DmaBufMapping(fd, base, length, static_cast<const std::uint8_t*>(base) + offset));
}

DmaBufMapping::~DmaBufMapping()
{
    // The whole mapped length is unmapped. The descriptor is not closed here.
    munmap(base_, length_);
}

DmaBufMapping::Reading::Reading(const DmaBufMapping& mapping) : fd_(mapping.fd_)
{
    Sync(fd_, DMA_BUF_SYNC_START);
}

DmaBufMapping::Reading::~Reading()
{
    Sync(fd_, DMA_BUF_SYNC_END);
}

}  // namespace capture::pipewire
