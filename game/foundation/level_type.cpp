/*
 * Converts level types to and from text and reads them from JSON as a number or a name. ToString
 * holds the names; the lower-case form and the parser both work from it, so a renamed type changes
 * in all three.
 */
#include "foundation/level_type.hpp"

#include <algorithm>
#include <cctype>

namespace Vantorel {

std::string_view ToString(LevelType t) {
    switch (t) {
    case LevelType::Forest: return "Forest";
    case LevelType::Water: return "Water";
    case LevelType::Urban: return "Urban";
    case LevelType::Air: return "Air";
    }
    // Reached only by a value outside the enumerators, such as one cast from an integer.
    return "Forest";
}

std::string ToLowerString(LevelType t) {
    std::string s(ToString(t));
    // The unsigned char parameter matters: std::tolower is undefined for negative char values.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

std::optional<LevelType> ParseLevelType(std::string_view text) {
    for (LevelType t : kAllLevelTypes)
        if (Engine::EqualsIgnoreCase(ToString(t), text)) return t;
    return std::nullopt;
}

} // namespace Vantorel

namespace Vantorel::Engine {
void JsonConverter<Vantorel::LevelType>::Read(const Json& j, Vantorel::LevelType& out, BindContext& ctx) {
    if (j.is_number_integer()) {
        const auto v = j.get<long long>();
        // Checked before the cast; the bound 3 is Air and must grow with the enum.
        if (v < 0 || v > 3) ctx.Fail("no level type has the number " + std::to_string(v));
        out = static_cast<Vantorel::LevelType>(v);
    } else if (j.is_string()) {
        auto t = Vantorel::ParseLevelType(j.get<std::string>());
        if (!t) ctx.Fail("no level type is called '" + j.get<std::string>() + "'");
        out = *t;
    } else {
        ctx.Fail(std::string("expected a level type, got ") + JsonTypeName(j));
    }
}
} // namespace Vantorel::Engine
