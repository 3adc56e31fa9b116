#pragma once
// Value forms shared by configuration records: per-level values, colours, and the text
// helpers the level hash and the tuning panel use.
#include "foundation/config_manager.hpp"

#include <core/reflection.hpp>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include <string>
#include <string_view>
#include <vector>

namespace Vantorel {

// One value per vehicle level, from level 1; the last value holds for every higher level.
template <class T>
struct UpgradableValue {
    std::vector<T> valuesList;
    UpgradableValue() = default;
    UpgradableValue(std::initializer_list<T> values) : valuesList(values) {}
    // Level below 1 or an empty list has no value: callers rely on complete files. Here
    // they get T{} rather than undefined behaviour.
    T GetValue(int level) const {
        if (valuesList.empty()) return T{};
        long index = static_cast<long>(level) - 1;
        if (index < 0) index = 0;
        if (index >= static_cast<long>(valuesList.size())) index = static_cast<long>(valuesList.size()) - 1;
        return valuesList[static_cast<std::size_t>(index)];
    }
};

// The JSON form of an upgradable record whose flat form is T.
template <class T>
class BaseJson : public INamedConfig {
public:
    T GetConfig(int level) const {
        T config{};
        PopulateConfig(config, level);
        return config;
    }

protected:
    virtual void PopulateConfig(T& config, int level) const = 0;
};

struct Color {
    float r = 0, g = 0, b = 0, a = 0;
    constexpr Color() = default;
    constexpr Color(float r, float g, float b, float a = 1.0f) : r(r), g(g), b(b), a(a) {}
    operator glm::vec4() const { return {r, g, b, a}; }
    bool operator==(const Color&) const = default;
};

// "#RGB", "#RRGGBB", "#RRGGBBAA" (and "#RGBA") or a colour name ("red", "cyan", ...).
std::optional<Color> ParseHtmlColor(std::string_view text);

} // namespace Vantorel

namespace Vantorel::Utils {

// "(1.5, -2)" -> (1.5, -2); "." is the decimal mark whatever the locale.
glm::vec2 StringToVector2(std::string_view text);
struct Vector2Converter {
    static glm::vec2 StringToVector2(std::string_view text) { return Utils::StringToVector2(text); }
};

// Every decimal digit of the text, in order, read as one number ("12f" -> 12, "a1b2" -> 12).
// Throws std::invalid_argument when the text has no digit.
int GetDigitsFromString(std::string_view text);
struct StringParse {
    static int GetDigitsFromString(std::string_view text) { return Utils::GetDigitsFromString(text); }
};

struct DefaultTypesHelper {
    static glm::vec3 nanVector();
    static bool IsNan(const glm::vec3& v);
};

} // namespace Vantorel::Utils

namespace Vantorel::Engine {

// An upgradable value is written as a list of values or a single number; null and every
// other token give an empty list. Reading only.
template <class T>
struct JsonConverter<Vantorel::UpgradableValue<T>> {
    static void Read(const Json& j, Vantorel::UpgradableValue<T>& out, BindContext& ctx) {
        out.valuesList.clear();
        if (j.is_array()) {
            for (const auto& e : j) {
                T v{};
                ReadJson(e, v, ctx);
                out.valuesList.push_back(v);
            }
        } else if (j.is_number()) {
            if constexpr (std::is_integral_v<T>) out.valuesList.push_back(static_cast<T>(j.get<double>()));
            else out.valuesList.push_back(j.get<T>());
        }
    }
    static Json Write(const Vantorel::UpgradableValue<T>&) {
        throw std::logic_error("Writing an upgradable value is not implemented");
    }
};

// A colour is a text: an HTML colour, else "r,g,b" with each 0 to 1 (alpha 1). A text that
// is neither logs "Color: <text> can't be parsed: <why>" and gives (0, 0, 0, 0), as does any
// token that is not a text. Reading only.
template <>
struct JsonConverter<Vantorel::Color> {
    static void Read(const Json& j, Vantorel::Color& out, BindContext& ctx);
    static Json Write(const Vantorel::Color&) { throw std::logic_error("Writing a colour is not implemented"); }
};

} // namespace Vantorel::Engine
