#pragma once
// The four kinds of level. Every loop over all types runs in this order.
#include <core/reflection.hpp>

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace Vantorel {

enum class LevelType { Forest = 0, Water = 1, Urban = 2, Air = 3 };

inline constexpr std::array<LevelType, 4> kAllLevelTypes{LevelType::Forest, LevelType::Water, LevelType::Urban,
                                                         LevelType::Air};

// "Forest", "Water", "Urban", "Air": preference keys, localization keys and debug texts.
std::string_view ToString(LevelType t);
// "forest", ...: what the backend wants where it takes a text.
std::string ToLowerString(LevelType t);
// Either form, any case.
std::optional<LevelType> ParseLevelType(std::string_view text);

} // namespace Vantorel

namespace Vantorel::Engine {
// In data files a level type is its number or its name.
template <>
struct JsonConverter<Vantorel::LevelType> {
    static void Read(const Json& j, Vantorel::LevelType& out, BindContext& ctx);
    static Json Write(const Vantorel::LevelType& t) { return static_cast<int>(t); }
};
} // namespace Vantorel::Engine
