/*
 * Picks a weighted index from a number the caller supplies and hashes a text into a seed, both
 * from their arguments alone, so equal input gives equal results.
 */
#include "chunk_authoring/vorhex_helper.hpp"

#include <cmath>
#include <limits>
#include <string_view>

namespace Vantorel::ChunkAuthoring {

int VorhexHelper::GetRandomWeightedIndex(std::span<const float> weights, float uniform) {
    if (weights.empty()) return -1;
    for (std::size_t i = 0; i < weights.size(); ++i)
        if (weights[i] == std::numeric_limits<float>::infinity()) return static_cast<int>(i);
    double sum = 0;
    for (float w : weights)
        if (w > 0 && !std::isnan(w)) sum += w;
    if (sum <= 0) return -1;
    double cumulative = 0;
    int lastUsable = -1;
    for (std::size_t i = 0; i < weights.size(); ++i) {
        const float w = weights[i];
        if (!(w > 0)) continue; // skips NaN too
        // Weights 1, 0 and 3 reach 0.25 at index 0 and 1 at index 2, so uniform 0.2 picks 0 and
        // 0.5 picks 2.
        cumulative += w / sum;
        lastUsable = static_cast<int>(i);
        if (cumulative >= uniform) return lastUsable;
    }
    return lastUsable; // rounding left the sum a hair under 1
}

std::uint32_t HashSeed(std::uint32_t globalSeed, std::string_view text) {
    std::uint32_t h = 2166136261u ^ globalSeed;
    // Read as unsigned, so that bytes above 127 hash alike whether or not the platform's char is
    // signed.
    for (unsigned char c : text) {
        h ^= c;
        h *= 16777619u;
    }
    return h;
}

} // namespace Vantorel::ChunkAuthoring
