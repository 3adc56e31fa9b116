#pragma once
// Text layout: UTF-8 text into positioned glyphs inside a rectangle, with alignment,
// word wrapping (long words break where they must), explicit line breaks and line
// spacing. Pure CPU work on a Font; the Text component caches its result.
#include "ui/font.hpp"
#include "ui/rect_transform.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace Vantorel::Engine::UI {

enum class TextAnchor {
    UpperLeft = 0, UpperCenter = 1, UpperRight = 2,
    MiddleLeft = 3, MiddleCenter = 4, MiddleRight = 5,
    LowerLeft = 6, LowerCenter = 7, LowerRight = 8,
};

struct TextSettings {
    float fontSize = 36.0f;   // canvas units
    float lineSpacing = 1.0f; // multiple of the font's line height
    TextAnchor alignment = TextAnchor::UpperLeft;
    bool wrap = true;         // break lines to the rectangle's width
    bool truncate = false;    // drop the lines that do not fit the rectangle's height
    float pixelScale = 1.0f;  // screen pixels per canvas unit (glyphs rasterise at this size)
};

struct LaidOutGlyph {
    Rect rect;             // element space, canvas units
    int atlasX = 0, atlasY = 0, width = 0, height = 0; // atlas pixels; width 0 = placeholder box
    char32_t codepoint = 0;
    int line = 0;
};

struct TextLayout {
    std::vector<LaidOutGlyph> glyphs;
    std::vector<float> lineWidths; // canvas units
    int lineCount = 0;
    Rect bounds;          // the laid-out block (element space)
    float preferredWidth = 0;  // the widest line without wrapping
    float preferredHeight = 0; // the height of all the lines as wrapped
    bool truncated = false;
    bool placeholder = false;  // no font: boxes stand in for the glyphs
};

// Decodes UTF-8; malformed bytes become U+FFFD. Appends to `out`.
void DecodeUtf8(std::string_view text, std::u32string& out);

void LayoutText(Font* font, std::string_view utf8, const Rect& rect, const TextSettings& settings, TextLayout& out);

} // namespace Vantorel::Engine::UI
