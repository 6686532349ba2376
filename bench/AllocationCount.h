// Counts the calls that allocate heap memory in the whole process (the
// program, the toolkit and the libraries under it), for the allocations-per-
// frame counters of the paint benchmarks. Only with glibc, whose allocator's
// entry points a program can wrap; elsewhere the count stays 0.
#pragma once

#include <cstdint>

namespace bench {

// Allocating calls (malloc, calloc, realloc, the aligned ones) so far.
std::uint64_t AllocationCount();

// Whether AllocationCount counts anything in this build.
bool AllocationsCounted();

}  // namespace bench
