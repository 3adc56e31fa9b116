#pragma once
// Counts heap allocations of the whole program: include it in exactly one file of a
// benchmark program (it replaces the global operator new and delete).
#include <atomic>
#include <cstdlib>
#include <new>

namespace BenchAllocations {
inline std::atomic<long long> count{0};
}

// g++ sees new'ed memory reach free() once these are inlined into their callers and warns;
// here that pairing is the point.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

void* operator new(std::size_t n) {
    BenchAllocations::count.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t n) { return operator new(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
