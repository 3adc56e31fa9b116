/*
 * Turns hex colour text into RGBA floats from 0 to 1, with a strict parser and a wrapper that
 * falls back to magenta.
 */
#include "rendering/color_hex.hpp"

#include <core/log.hpp>

namespace Vantorel::Rendering {

namespace {
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}
} // namespace

std::optional<glm::vec4> ParseHexColor(std::string_view text) {
    if (!text.empty() && text[0] == '#') text.remove_prefix(1);
    if (text.size() != 6 && text.size() != 8) return std::nullopt;
    // Starts at all ones, so six digits leave alpha at 1.
    glm::vec4 c(1.0f);
    for (std::size_t i = 0; i < text.size() / 2; ++i) {
        const int hi = HexDigit(text[2 * i]), lo = HexDigit(text[2 * i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        // For #FF8000 the pairs give 255, 128 and 0, so 1.0, about 0.502 and 0.0.
        c[static_cast<int>(i)] = static_cast<float>(hi * 16 + lo) / 255.0f;
    }
    return c;
}

glm::vec4 HexColorOr(std::string_view text, std::string_view where) {
    if (auto c = ParseHexColor(text)) return *c;
    Engine::Log::Warningf("{}: '{}' is not a colour (#RRGGBB); drawn magenta", where, text);
    return {1.0f, 0.0f, 1.0f, 1.0f};
}

} // namespace Vantorel::Rendering
