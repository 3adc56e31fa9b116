/*
 * Parses the text forms of colours, vectors and numbers found in configuration values. ParseFloat
 * is the shared base for vectors and for "r,g,b" colours, and accepts a part only if all of it is
 * a number. Failure is reported in three ways: ParseHtmlColor returns nothing, the Utils functions
 * throw, and the colour converter logs and leaves transparent black, so one bad colour does not
 * stop its file from loading.
 */
#include "foundation/config_values.hpp"

#include <core/log.hpp>

#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace Vantorel {

namespace {
// Gives -1 for a character that is not a hex digit; callers must rule that out before doing
// arithmetic with the result.
int Hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}
struct NamedColor {
    const char* name;
    Color color;
};
constexpr NamedColor kNamed[] = {
    {"red", {1, 0, 0, 1}},         {"cyan", {0, 1, 1, 1}},          {"blue", {0, 0, 1, 1}},
    {"darkblue", {0, 0, 0.627f, 1}}, {"lightblue", {0.678f, 0.847f, 0.902f, 1}}, {"purple", {0.502f, 0, 0.502f, 1}},
    {"yellow", {1, 1, 0, 1}},      {"lime", {0, 1, 0, 1}},          {"fuchsia", {1, 0, 1, 1}},
    {"magenta", {1, 0, 1, 1}},     {"white", {1, 1, 1, 1}},         {"silver", {0.753f, 0.753f, 0.753f, 1}},
    {"grey", {0.502f, 0.502f, 0.502f, 1}}, {"gray", {0.502f, 0.502f, 0.502f, 1}}, {"black", {0, 0, 0, 1}},
    {"orange", {1, 0.647f, 0, 1}}, {"brown", {0.647f, 0.165f, 0.165f, 1}}, {"maroon", {0.502f, 0, 0, 1}},
    {"green", {0, 0.502f, 0, 1}},  {"olive", {0.502f, 0.502f, 0, 1}}, {"navy", {0, 0, 0.502f, 1}},
    {"teal", {0, 0.502f, 0.502f, 1}}, {"aqua", {0, 1, 1, 1}},
};

// Callers must go by the return value, not by out: "1x" stores 1 and still returns false. "inf"
// and "nan" pass, so a caller that needs finite numbers checks for itself, as ParseVector2 does.
bool ParseFloat(std::string_view s, float& out) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty()) return false;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out); // "." always, whatever the locale
    return ec == std::errc() && p == s.data() + s.size();
}
} // namespace

std::optional<Color> ParseHtmlColor(std::string_view text) {
    if (text.empty()) return std::nullopt;
    if (text.front() == '#') {
        std::string_view h = text.substr(1);
        // Checking every digit first means byte and nib below never see -1.
        for (char c : h)
            if (Hex(c) < 0) return std::nullopt;
        auto byte = [&](std::size_t i) { return (Hex(h[i]) * 16 + Hex(h[i + 1])) / 255.0f; };
        // Times 17 equals writing the digit twice: 8 becomes 136, which is 0x88, so "#f80" equals
        // "#ff8800".
        auto nib = [&](std::size_t i) { return Hex(h[i]) * 17 / 255.0f; };
        switch (h.size()) {
        case 3: return Color(nib(0), nib(1), nib(2), 1);
        case 4: return Color(nib(0), nib(1), nib(2), nib(3));
        case 6: return Color(byte(0), byte(2), byte(4), 1);
        case 8: return Color(byte(0), byte(2), byte(4), byte(6));
        default: return std::nullopt;
        }
    }
    for (const auto& n : kNamed)
        if (Engine::EqualsIgnoreCase(n.name, text)) return n.color;
    return std::nullopt;
}

} // namespace Vantorel

namespace Vantorel::Utils {

glm::vec2 StringToVector2(std::string_view text) {
    while (!text.empty() && text.front() == '(') text.remove_prefix(1);
    while (!text.empty() && text.back() == ')') text.remove_suffix(1);
    const auto comma = text.find(',');
    if (comma == std::string_view::npos) throw std::invalid_argument("a vector needs two numbers: " + std::string(text));
    float x = 0, y = 0;
    std::string_view second = text.substr(comma + 1);
    // A third part is dropped, so "(1, 2, 3)" reads as (1, 2).
    if (auto c2 = second.find(','); c2 != std::string_view::npos) second = second.substr(0, c2);
    if (!ParseFloat(text.substr(0, comma), x) || !ParseFloat(second, y))
        throw std::invalid_argument("not a vector: " + std::string(text));
    return {x, y};
}

// Signs and points are skipped like any other character: "-1.5" gives 15. Digits that together
// exceed the int range, such as "2147483648", throw std::out_of_range.
int GetDigitsFromString(std::string_view text) {
    std::string digits;
    for (char c : text)
        if (c >= '0' && c <= '9') digits.push_back(c);
    if (digits.empty()) throw std::invalid_argument("no digits in '" + std::string(text) + "'");
    int value = 0;
    auto [p, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (ec != std::errc()) throw std::out_of_range("number too large in '" + std::string(text) + "'");
    return value;
}

glm::vec3 DefaultTypesHelper::nanVector() {
    const float n = std::numeric_limits<float>::quiet_NaN();
    return {n, n, n};
}
// One NaN component is enough. Comparing with nanVector() by == would not work, since NaN is
// unequal even to itself.
bool DefaultTypesHelper::IsNan(const glm::vec3& v) { return std::isnan(v.x) || std::isnan(v.y) || std::isnan(v.z); }

} // namespace Vantorel::Utils

namespace Vantorel::Engine {

void JsonConverter<Vantorel::Color>::Read(const Json& j, Vantorel::Color& out, BindContext&) {
    // Set first, so that each early return below leaves this value.
    out = Vantorel::Color(0, 0, 0, 0);
    if (!j.is_string()) return;
    const std::string text = j.get<std::string>();
    if (auto c = Vantorel::ParseHtmlColor(text)) {
        out = *c;
        return;
    }
    // The parts are views into text, which must outlive them.
    std::vector<std::string_view> parts;
    std::string_view rest = text;
    for (;;) {
        const auto comma = rest.find(',');
        // With no comma left, the count is npos and substr takes the whole remainder.
        parts.push_back(rest.substr(0, comma));
        if (comma == std::string_view::npos) break;
        rest = rest.substr(comma + 1);
    }
    // Left unset because it is read only after all three parts have parsed. Parts past the third
    // are ignored: "1,0.5,0,0.2" still gets alpha 1.
    float rgb[3];
    std::string why;
    if (parts.size() < 3) why = "expected three numbers separated by commas";
    else
        for (int i = 0; i < 3 && why.empty(); ++i)
            if (!ParseFloat(parts[i], rgb[i])) why = "'" + std::string(parts[i]) + "' is not a number";
    if (!why.empty()) {
        Log::Error("Color: " + text + " can't be parsed: " + why);
        return;
    }
    out = Vantorel::Color(rgb[0], rgb[1], rgb[2], 1);
}

} // namespace Vantorel::Engine
