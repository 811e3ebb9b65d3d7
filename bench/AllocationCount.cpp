/*
 * Replaces the C allocation functions so that each malloc, calloc, realloc, memalign,
 * aligned_alloc and posix_memalign request adds one to the process-wide atomic counter and to a
 * per-thread counter before glibc's __libc_ functions do the work. Requests of 1 MiB (1 << 20
 * bytes) and up are also counted apart. free is passed straight through. When counting is off,
 * ThreadAllocations returns 0.
 */
#include "bench/AllocationCount.h"

#include <cerrno>
#include <cstddef>

namespace bench {
std::atomic<long> allocations{0};
std::atomic<long> largeAllocations{0};
}  // namespace bench

#ifdef KAVORET_COUNT_ALLOCATIONS
static thread_local long threadAllocations = 0;

long bench::ThreadAllocations() { return threadAllocations; }

extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);
void __libc_free(void*);

static void Count(size_t size)
{
    bench::allocations.fetch_add(1, std::memory_order_relaxed);
    ++threadAllocations;
    if (size >= (1u << 20))
        bench::largeAllocations.fetch_add(1, std::memory_order_relaxed);
}
void* malloc(size_t size)
{
    Count(size);
    return __libc_malloc(size);
}
void* calloc(size_t n, size_t size)
{
    Count(n * size);
    return __libc_calloc(n, size);
}
void* realloc(void* p, size_t size)
{
    Count(size);
    return __libc_realloc(p, size);
}
void free(void* p) { __libc_free(p); }
void* memalign(size_t alignment, size_t size)
{
    Count(size);
    return __libc_memalign(alignment, size);
}
void* aligned_alloc(size_t alignment, size_t size) { return memalign(alignment, size); }
int posix_memalign(void** out, size_t alignment, size_t size)
{
    // The alignment must be a power of two and a multiple of the pointer size; on a 64-bit build
    // 24 fails the first test and 4 the second, and both return EINVAL without counting.
    if (alignment % sizeof(void*) != 0 || (alignment & (alignment - 1)) != 0)
        return EINVAL;
    *out = memalign(alignment, size);
    return *out ? 0 : ENOMEM;
}
}
#else
long bench::ThreadAllocations() { return 0; }
#endif
