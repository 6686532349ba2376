#include "AllocationCount.h"

#include <atomic>
#include <cstddef>

namespace {

std::atomic<std::uint64_t> allocations{0};
std::atomic<std::size_t> largest{0};

void Count(std::size_t bytes)
{
    allocations.fetch_add(1, std::memory_order_relaxed);
    std::size_t seen = largest.load(std::memory_order_relaxed);
    while (bytes > seen && !largest.compare_exchange_weak(seen, bytes, std::memory_order_relaxed)) {
    }
}

}  // namespace

#if defined(__GLIBC__)

// The program's own definitions take the place of the C library's for every
// caller in the process; glibc exports its allocator under these names too.
extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* pointer, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);

void* malloc(std::size_t size) noexcept
{
    Count(size);
    return __libc_malloc(size);
}

void* calloc(std::size_t count, std::size_t size) noexcept
{
    // An overflowing product fails in the C library; counted as what it asked.
    Count(count * size);
    return __libc_calloc(count, size);
}

void* realloc(void* pointer, std::size_t size) noexcept
{
    Count(size);
    return __libc_realloc(pointer, size);
}

void* memalign(std::size_t alignment, std::size_t size) noexcept
{
    Count(size);
    return __libc_memalign(alignment, size);
}

void* aligned_alloc(std::size_t alignment, std::size_t size) noexcept
{
    Count(size);
    return __libc_memalign(alignment, size);
}

int posix_memalign(void** pointer, std::size_t alignment, std::size_t size) noexcept
{
    Count(size);
    void* memory = __libc_memalign(alignment, size);
    if (memory == nullptr) return 12;  // ENOMEM
    *pointer = memory;
    return 0;
}
}

namespace bench {

bool AllocationsCounted()
{
    return true;
}

std::uint64_t AllocationCount()
{
    return allocations.load(std::memory_order_relaxed);
}

std::size_t LargestAllocation()
{
    return largest.load(std::memory_order_relaxed);
}

void ResetLargestAllocation()
{
    largest.store(0, std::memory_order_relaxed);
}

}  // namespace bench

#else

namespace bench {

bool AllocationsCounted()
{
    return false;
}

std::uint64_t AllocationCount()
{
    static_cast<void>(&Count);
    return 0;
}

std::size_t LargestAllocation()
{
    return 0;
}

void ResetLargestAllocation() {}

}  // namespace bench

#endif
