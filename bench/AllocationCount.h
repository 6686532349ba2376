// Counts the calls that allocate heap memory in the whole process (the
// program, the toolkit and the libraries under it), for the allocations-per-
// frame counters of the paint benchmarks. Only with glibc, whose allocator's
// entry points a program can wrap; elsewhere the count stays 0.
#pragma once

#include <cstddef>
#include <cstdint>

namespace bench {

// Allocating calls (malloc, calloc, realloc, the aligned ones) so far.
std::uint64_t AllocationCount();

// Whether AllocationCount counts anything in this build.
bool AllocationsCounted();

// The largest single allocation (bytes) since the last ResetLargestAllocation:
// a frame-sized buffer allocated per frame shows here, where the count alone
// cannot tell it from small ones.
std::size_t LargestAllocation();
void ResetLargestAllocation();

}  // namespace bench
