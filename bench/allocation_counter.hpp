#pragma once
// Counts heap allocations of the whole program (but for the stretches the benchmark marks
// as its own bookkeeping with BenchAllocations::Pause): include it in exactly one file of a
// benchmark program (it replaces the global operator new and delete).
#include <atomic>
#include <cstdlib>
#include <new>

#include <dlfcn.h>
#include <execinfo.h>
#include <unistd.h>
#include <cstdio>

namespace BenchAllocations {
inline std::atomic<long long> count{0};
// While above 0, this thread's allocations are the benchmark's own bookkeeping: not counted.
inline thread_local int paused = 0;
// While at or above 0, each counted allocation writes its call stack there (module and
// offset per frame, "--" after each stack), for addr2line to name.
inline int traceFd = -1;
inline void Trace() {
    if (traceFd < 0) return;
    ++paused;
    void* frames[40];
    const int n = backtrace(frames, 40);
    char line[600];
    for (int i = 2; i < n; ++i) {
        Dl_info info{};
        if (dladdr(frames[i], &info) && info.dli_fname) {
            const int len = std::snprintf(line, sizeof line, "%s 0x%lx\n", info.dli_fname,
                                          (unsigned long)((char*)frames[i] - (char*)info.dli_fbase - 1));
            (void)!write(traceFd, line, len);
        }
    }
    (void)!write(traceFd, "--\n", 3);
    --paused;
}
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
    if (BenchAllocations::paused == 0) {
        BenchAllocations::count.fetch_add(1, std::memory_order_relaxed);
        BenchAllocations::Trace();
    }
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t n) { return operator new(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
