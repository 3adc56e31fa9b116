#pragma once
// Counts heap allocations of the whole program (but for the stretches the benchmark marks
// as its own bookkeeping with BenchAllocations::Pause): include it in exactly one file of a
// benchmark program (it replaces the global operator new and delete).
#include <atomic>
#include <cstdlib>
#include <new>

namespace BenchAllocations {
inline std::atomic<long long> count{0};
// While above 0, this thread's allocations are the benchmark's own bookkeeping: not counted.
inline thread_local int paused = 0;
struct Pause {
    Pause() { ++paused; }
    ~Pause() { --paused; }
    Pause(const Pause&) = delete;
    Pause& operator=(const Pause&) = delete;
};
}

// g++ sees new'ed memory reach free() once these are inlined into their callers and warns;
// here that pairing is the point.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

void* operator new(std::size_t n) {
    if (BenchAllocations::paused == 0) BenchAllocations::count.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t n) { return operator new(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
