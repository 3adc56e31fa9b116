/*
 * Looks up the authored level hashes by level type: a linear search takes the first entry of that
 * type, so a second entry for the same type is never read.
 */
#include "progression/grand_tour_config.hpp"

namespace Vantorel {
std::optional<std::string> GrandTourConfig::GetHash(LevelType t, int index) const {
    for (const auto& e : levelHashes)
        if (e.levelType == t) {
            // An index outside the list gives nothing.
            if (index < 0 || index >= static_cast<int>(e.levelHashes.size())) return std::nullopt;
            return e.levelHashes[static_cast<std::size_t>(index)];
        }
    return std::nullopt;
}
int GrandTourConfig::GetLevelsCount(LevelType t) const {
    for (const auto& e : levelHashes)
        if (e.levelType == t) return static_cast<int>(e.levelHashes.size());
    return 0;
}
} // namespace Vantorel
