/*
 * Converts colours between floats, hex text and JSON, and blends two of them. Reading takes a hex
 * string or a list of numbers; writing gives eight hex digits, so channels are clamped to 0..1 and
 * rounded to byte steps on the way out.
 */
#include "ui/color.hpp"

#include <fmt/format.h>

namespace Vantorel::Engine::UI {

std::optional<Color> Color::FromHex(std::string_view hex) {
    if (!hex.empty() && hex[0] == '#') hex.remove_prefix(1);
    if (hex.size() != 6 && hex.size() != 8) return std::nullopt;
    // Alpha starts at 1, so six digits give an opaque colour.
    float v[4] = {1, 1, 1, 1};
    for (std::size_t i = 0; i < hex.size() / 2; ++i) {
        int byte = 0;
        for (int k = 0; k < 2; ++k) {
            char c = hex[i * 2 + k];
            int d = (c >= '0' && c <= '9') ? c - '0' : (c >= 'a' && c <= 'f') ? c - 'a' + 10 : (c >= 'A' && c <= 'F') ? c - 'A' + 10 : -1;
            if (d < 0) return std::nullopt;
            // For "80" this gives 8, then 8 * 16 + 0 = 128, stored as about 0.502.
            byte = byte * 16 + d;
        }
        v[i] = byte / 255.0f;
    }
    return Color{v[0], v[1], v[2], v[3]};
}

Color Color::Lerp(const Color& a, const Color& b, float t) {
    // Values outside 0..1 give an end colour, not one beyond it.
    t = t < 0 ? 0 : (t > 1 ? 1 : t);
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t};
}

} // namespace Vantorel::Engine::UI

namespace Vantorel::Engine {

void JsonConverter<UI::Color>::Read(const Json& j, UI::Color& out, BindContext& ctx) {
    if (j.is_string()) {
        auto c = UI::Color::FromHex(j.get<std::string>());
        // The next line reads *c, so this relies on Fail() not returning.
        if (!c) ctx.Fail("expected a colour like \"#RRGGBB\" or \"#RRGGBBAA\", got \"" + j.get<std::string>() + "\"");
        out = *c;
    } else if (j.is_array()) {
        if (j.size() < 3 || j.size() > 4) ctx.Fail("expected a colour of 3 or 4 numbers");
        for (std::size_t i = 0; i < j.size(); ++i) {
            if (!j[i].is_number()) ctx.Fail("expected a colour of numbers");
            // Numbers are taken unclamped, so a channel may exceed 1.
            out[static_cast<int>(i)] = j[i].get<float>();
        }
        if (j.size() == 3) out.a = 1;
    } else {
        ctx.Fail(std::string("expected a colour, got ") + JsonTypeName(j));
    }
}

Json JsonConverter<UI::Color>::Write(const UI::Color& c) {
    return fmt::format("#{:02X}{:02X}{:02X}{:02X}", UI::ToByte(c.r), UI::ToByte(c.g), UI::ToByte(c.b), UI::ToByte(c.a));
}

} // namespace Vantorel::Engine
