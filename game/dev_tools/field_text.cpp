/*
 * Turns floats, ints and two-part vectors into panel text and back. The number parsers trim the
 * text, then need std::from_chars to use up all that is left, so bad input gives nothing rather
 * than a partial value.
 */
#include "dev_tools/field_text.hpp"

#include "foundation/config_values.hpp"

#include <charconv>
#include <cmath>
#include <exception>

namespace Vantorel::DevelopmentTool {
namespace {
std::string_view Trim(std::string_view t) {
    while (!t.empty() && (t.front() == ' ' || t.front() == '\t')) t.remove_prefix(1);
    while (!t.empty() && (t.back() == ' ' || t.back() == '\t')) t.remove_suffix(1);
    return t;
}
} // namespace

std::string FormatNumber(float value) {
    char buf[64];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
    // The shortest form of a float fits easily in 64 characters, so "0" is only a fallback.
    if (ec != std::errc()) return "0";
    return std::string(buf, end);
}

std::optional<float> ParseNumber(std::string_view text) {
    text = Trim(text);
    // from_chars takes a leading minus but not a plus, so "+5" needs this to read as 5.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    float v = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v, std::chars_format::general);
    // from_chars accepts "inf" and "nan", hence the isfinite test.
    if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(v)) return std::nullopt;
    return v;
}

std::optional<int> ParseWholeNumber(std::string_view text) {
    text = Trim(text);
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    int v = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return v;
}

std::string FormatVector2(glm::vec2 value) { return "(" + FormatNumber(value.x) + ", " + FormatNumber(value.y) + ")"; }

std::optional<glm::vec2> ParseVector2(std::string_view text) {
    try {
        // StringToVector2 strips parentheses only at the very ends, so outer spaces must go first;
        // its exceptions become an empty result below.
        const glm::vec2 v = Utils::Vector2Converter::StringToVector2(Trim(text));
        if (!std::isfinite(v.x) || !std::isfinite(v.y)) return std::nullopt;
        return v;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace Vantorel::DevelopmentTool
