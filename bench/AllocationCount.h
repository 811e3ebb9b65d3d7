#pragma once
// Allocation counting for the benchmarks: every malloc of the process (all
// threads and libraries) is counted, and apart those of a frame's size
// (1 MiB and up).  Not in sanitizer builds, which bring their own allocator.
#include <atomic>

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
#define KAVORET_COUNT_ALLOCATIONS 1
#endif

namespace bench {

extern std::atomic<long> allocations;
extern std::atomic<long> largeAllocations;
// Allocations made so far by the calling thread.
long ThreadAllocations();

}  // namespace bench
