/*
 * Writes interleaved float samples in one pass: a 44-byte header, its sizes worked out beforehand
 * from the sample count, then the samples, clamped and stored low byte first.
 */
#pragma once
// 16-bit stereo PCM WAV files of what the loopback device rendered.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace Vantorel::Sim {

inline bool WriteStereoWav(const std::string& path, const std::vector<float>& stereo, int rate) {
    std::ofstream f(path, std::ios::binary);
    if (!f) return false;
    auto le = [&](std::uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) f.put(char((v >> (8 * i)) & 0xFF));
    };
    const std::uint32_t data = std::uint32_t(stereo.size() * 2);
    f.write("RIFF", 4);
    le(36 + data, 4);
    f.write("WAVEfmt ", 8);
    le(16, 4);
    le(1, 2); // PCM
    le(2, 2);
    le(std::uint32_t(rate), 4);
    le(std::uint32_t(rate * 4), 4);
    le(4, 2);
    le(16, 2);
    f.write("data", 4);
    le(data, 4);
    for (float s : stereo) le(std::uint32_t(std::uint16_t(std::int16_t(std::lround(std::clamp(s, -1.0f, 1.0f) * 32767.0f)))), 2);
    // Flushed before the check so that a failure to write the last buffered bytes also returns
    // false.
    f.flush();
    return bool(f);
}

} // namespace Vantorel::Sim
