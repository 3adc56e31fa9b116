#pragma once
// Colour of UI graphics: straight RGBA in 0..1. Data files write it as "#RRGGBB",
// "#RRGGBBAA" or a list [r, g, b, a] (a defaults to 1).
#include "core/reflection.hpp"

#include <cstdint>
#include <string_view>

namespace Vantorel::Engine::UI {

struct Color {
    float r = 1, g = 1, b = 1, a = 1;

    constexpr Color() = default;
    constexpr Color(float r_, float g_, float b_, float a_ = 1.0f) : r(r_), g(g_), b(b_), a(a_) {}
    bool operator==(const Color&) const = default;
    Color operator*(const Color& o) const { return {r * o.r, g * o.g, b * o.b, a * o.a}; }
    Color WithAlpha(float alpha) const { return {r, g, b, alpha}; }
    float& operator[](int i) { return (&r)[i]; }
    float operator[](int i) const { return (&r)[i]; }

    // "#RRGGBB" / "#RRGGBBAA"; nothing on a malformed text.
    static std::optional<Color> FromHex(std::string_view hex);
    static Color Lerp(const Color& a, const Color& b, float t);

    static constexpr Color White() { return {1, 1, 1, 1}; }
    static constexpr Color Black() { return {0, 0, 0, 1}; }
    static constexpr Color Clear() { return {0, 0, 0, 0}; }
    static constexpr Color Magenta() { return {1, 0, 1, 1}; }
};

// 0..1 to a byte, rounded and clamped.
inline std::uint8_t ToByte(float v) {
    v = v < 0 ? 0 : (v > 1 ? 1 : v);
    return static_cast<std::uint8_t>(v * 255.0f + 0.5f);
}

} // namespace Vantorel::Engine::UI

namespace Vantorel::Engine {
template <>
struct JsonConverter<UI::Color> {
    static void Read(const Json& j, UI::Color& out, BindContext& ctx);
    static Json Write(const UI::Color& c);
};
} // namespace Vantorel::Engine
