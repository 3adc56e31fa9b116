#pragma once
// What every harness shares: the entry points libFuzzer calls, a silenced log (a fuzzer
// provokes millions of refusals, each logged by the game) and the game's own content.
#include <core/log.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv);

namespace Vantorel::Fuzz {

// Drops what the last input logged (the capture keeps records until cleared).
inline void QuietLog() {
    static Engine::LogCapture capture(true);
    capture.Clear();
}

inline std::string_view Text(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

// The tree's assets folder, for harnesses that read the game's catalogues.
inline void UseGameAssets() {
#ifdef VANTOREL_FUZZ_ASSETS_DIR
    ::setenv("VANTOREL_ASSETS", VANTOREL_FUZZ_ASSETS_DIR, 0);
#endif
}

// A fault the parser let through that is not a crash (a refusal that should have
// happened, a callback not called): stops the fuzzer like a crash would.
[[noreturn]] inline void Finding() { __builtin_trap(); }

} // namespace Vantorel::Fuzz
