#pragma once
// Weighted choice used when scattering decorations over a chunk, and a small seeded
// generator whose draws are the same on every platform (baked chunks must not change
// when the tool runs again).
#include <cstdint>
#include <random>
#include <span>

namespace Vantorel::ChunkAuthoring {

struct VorhexHelper {
    // The first weight of +infinity wins at once. Otherwise, with `uniform` in [0, 1], the
    // first index whose cumulative share of the sum of the usable weights (> 0, not NaN)
    // reaches `uniform`. An empty list, or one without a usable weight, gives -1.
    static int GetRandomWeightedIndex(std::span<const float> weights, float uniform);
};

// mt19937 underneath; the conversion to floats is our own so that the values do not
// depend on the standard library's distributions.
class SeededRandom {
public:
    explicit SeededRandom(std::uint32_t seed) : _engine(seed) {}
    // [0, 1]
    float Value() { return static_cast<float>(_engine() >> 8) * (1.0f / 16777215.0f); }
    float Range(float min, float max) { return min + (max - min) * Value(); }
    // [0, count)
    int Index(int count) { return count <= 0 ? 0 : static_cast<int>(_engine() % static_cast<std::uint32_t>(count)); }

private:
    std::mt19937 _engine;
};

// FNV-1a of a text: per-chunk seeds derived from a global seed and the chunk's name.
std::uint32_t HashSeed(std::uint32_t globalSeed, std::string_view text);

} // namespace Vantorel::ChunkAuthoring
