/*
 * Turns UTF-8 text into glyph rectangles in the space of the given rectangle, where y grows
 * upwards. The text is decoded to code points, split into lines, measured, and then placed line by
 * line. Measuring is done in whole-pixel font sizes and scaled back to canvas units at the end.
 * The same Shaper serves breaking and placing, so both see the same advances.
 */
#include "ui/text_layout.hpp"

#include <algorithm>
#include <cmath>

namespace Vantorel::Engine::UI {

void DecodeUtf8(std::string_view s, std::u32string& out) {
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const std::size_t n = s.size();
    std::size_t i = 0;
    while (i < n) {
        const unsigned char c = p[i];
        int len = 0;
        char32_t cp = 0;
        if (c < 0x80) { cp = c; len = 1; }
        else if ((c & 0xE0) == 0xC0) { cp = c & 0x1F; len = 2; }
        else if ((c & 0xF0) == 0xE0) { cp = c & 0x0F; len = 3; }
        else if ((c & 0xF8) == 0xF0) { cp = c & 0x07; len = 4; }
        else { out.push_back(0xFFFD); ++i; continue; }
        // A sequence cut off by the end of the text. Only its first byte is consumed, so the rest
        // is looked at again.
        if (i + len > n) { out.push_back(0xFFFD); ++i; continue; }
        bool ok = true;
        for (int k = 1; k < len; ++k) {
            if ((p[i + k] & 0xC0) != 0x80) { ok = false; break; }
            cp = (cp << 6) | (p[i + k] & 0x3F);
        }
        // overlong forms, surrogates and values past Unicode are malformed too
        static constexpr char32_t minFor[5] = {0, 0, 0x80, 0x800, 0x10000};
        // minFor is indexed by length: C0 80 decodes to 0 in two bytes, below 0x80, and is
        // refused.
        if (!ok || cp < minFor[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            out.push_back(0xFFFD);
            // Skips one byte, not the whole sequence, so valid text after a bad lead byte
            // survives: E2 82 41 gives two U+FFFD and then 'A'.
            ++i;
            continue;
        }
        out.push_back(cp);
        i += len;
    }
}

namespace {
// A half-open range of code points; the newline is left out, but trailing spaces may be in it.
struct Line {
    std::size_t start, end;
};

// Callers keep prev and set it to 0 at the start of a line, so kerning does not reach across a
// break.
struct Shaper {
    Font* font;
    int px;
    // Advance of a glyph in pixels, kerned against the previous glyph index.
    float Advance(char32_t cp, std::uint32_t& prev) {
        if (!font) {
            prev = 0;
            // Without a font each character is 0.6 of the size wide: ten at 20 px take 120 px.
            return px * 0.6f;
        }
        const GlyphInfo& g = font->Glyph(cp, px);
        const float a = g.advance + font->Kerning(prev, g.index, px);
        prev = g.index;
        return a;
    }
};

bool IsSpace(char32_t c) { return c == U' ' || c == U'\t'; } // no-break space does not break
} // namespace

void LayoutText(Font* font, std::string_view utf8, const Rect& rect, const TextSettings& st, TextLayout& out) {
    out.glyphs.clear();
    out.lineWidths.clear();
    out.lineCount = 0;
    out.truncated = false;
    out.placeholder = font == nullptr;
    out.bounds = Rect{rect.x, rect.y + rect.height, 0, 0};
    out.preferredWidth = out.preferredHeight = 0;

    // Reused between calls on a thread to save allocations, hence the clearing below; DecodeUtf8
    // appends.
    thread_local std::u32string cps;
    thread_local std::vector<Line> lines;
    cps.clear();
    lines.clear();
    DecodeUtf8(utf8, cps);

    const float pixelScale = st.pixelScale > 0 ? st.pixelScale : 1.0f;
    // Glyphs need a whole pixel size of at least 1. Size 15 at scale 1.5 is 22.5, rounded to 23; k
    // = 15/23 then undoes the rounding, so the text keeps its canvas size.
    const int px = std::max(1, static_cast<int>(std::lround(st.fontSize * pixelScale)));
    const float k = st.fontSize / px; // canvas units per pixel
    Shaper shaper{font, px};
    const float maxWidthPx = rect.width / k;
    const std::size_t n = cps.size();

    // Break into lines.
    {
        std::size_t i = 0, lineStart = 0, lastBreak = std::string::npos;
        float x = 0;
        std::uint32_t prev = 0;
        float paragraph = 0;
        while (i < n) {
            const char32_t cp = cps[i];
            if (cp == U'\n') {
                lines.push_back({lineStart, i});
                ++i;
                lineStart = i;
                x = 0;
                prev = 0;
                lastBreak = std::string::npos;
                continue;
            }
            const float adv = shaper.Advance(cp, prev);
            // Spaces may hang over the edge without wrapping. The test i > lineStart gives each
            // line at least one character; without it a glyph wider than the rectangle would loop
            // for ever. The 0.01 px absorbs rounding.
            if (st.wrap && !IsSpace(cp) && x + adv > maxWidthPx + 0.01f && i > lineStart) {
                // In "ab cd" with no room for 'd', the break after the space is 3: the line is [0,
                // 3) and measuring restarts at 'c'. With no break yet, the word is cut at i.
                const std::size_t end = (lastBreak != std::string::npos && lastBreak > lineStart) ? lastBreak : i;
                lines.push_back({lineStart, end});
                i = end;
                while (i < n && IsSpace(cps[i])) ++i;
                lineStart = i;
                x = 0;
                prev = 0;
                lastBreak = std::string::npos;
                continue;
            }
            x += adv;
            // The break lies after the character, so a hyphen stays on its line.
            if (IsSpace(cp) || cp == U'-') lastBreak = i + 1;
            ++i;
        }
        // Runs even for empty text or after a final newline, so there is at least one line and
        // lineCount - 1 below cannot wrap around.
        lines.push_back({lineStart, n});
        // The widest paragraph unwrapped.
        prev = 0;
        for (std::size_t j = 0; j < n; ++j) {
            if (cps[j] == U'\n') {
                out.preferredWidth = std::max(out.preferredWidth, paragraph * k);
                paragraph = 0;
                prev = 0;
                continue;
            }
            paragraph += shaper.Advance(cps[j], prev);
        }
        out.preferredWidth = std::max(out.preferredWidth, paragraph * k);
    }

    FontMetrics m;
    if (font) m = font->Metrics(px);
    else m = FontMetrics{px * 0.8f, -px * 0.2f, px * 1.2f};
    const float lineH = m.lineHeight * st.lineSpacing;
    const float glyphSpan = m.ascender - m.descender;

    std::size_t lineCount = lines.size();
    // Only the last line counts without its spacing: three fallback lines at 20 px need 2 * 24 +
    // 20 = 68 px. Computed before truncation, so it covers the dropped lines too.
    out.preferredHeight = ((lineCount - 1) * lineH + glyphSpan) * k;
    if (st.truncate) {
        const float availPx = rect.height / k;
        // The first line needs only the glyph span, each further one a full line height: 50 px
        // with the numbers above holds 1 + floor(30.01 / 24) = 2 lines.
        std::size_t fit = availPx + 0.01f >= glyphSpan ? 1 + static_cast<std::size_t>(std::floor((availPx - glyphSpan + 0.01f) / lineH)) : 0;
        if (fit < lineCount) {
            lineCount = fit;
            out.truncated = true;
        }
    }
    out.lineCount = static_cast<int>(lineCount);
    if (lineCount == 0) return;

    const float blockH = ((lineCount - 1) * lineH + glyphSpan) * k;
    // Relies on the numbering of TextAnchor: LowerCenter is 7, so row 2, column 1.
    const int row = static_cast<int>(st.alignment) / 3, col = static_cast<int>(st.alignment) % 3;
    float top = rect.y + rect.height;
    if (row == 1) top = rect.y + rect.height * 0.5f + blockH * 0.5f;
    else if (row == 2) top = rect.y + blockH;

    float minX = 1e30f, maxX = -1e30f;
    for (std::size_t li = 0; li < lineCount; ++li) {
        const Line& ln = lines[li];
        // Trailing spaces are dropped before measuring, or they would push centred and
        // right-aligned lines to the left.
        std::size_t end = ln.end;
        while (end > ln.start && IsSpace(cps[end - 1])) --end;
        // width of the line
        float w = 0;
        std::uint32_t prev = 0;
        for (std::size_t j = ln.start; j < end; ++j) w += shaper.Advance(cps[j], prev);
        const float wu = w * k;
        out.lineWidths.push_back(wu);
        float x = rect.x;
        if (col == 1) x = rect.x + (rect.width - wu) * 0.5f;
        else if (col == 2) x = rect.x + rect.width - wu;
        minX = std::min(minX, x);
        maxX = std::max(maxX, x + wu);
        // Each baseline lies one ascender below the top of its line, and y falls as li rises.
        const float baseline = top - (m.ascender + li * lineH) * k;
        float pen = 0;
        prev = 0;
        for (std::size_t j = ln.start; j < end; ++j) {
            const char32_t cp = cps[j];
            const std::uint32_t before = prev;
            const float adv = shaper.Advance(cp, prev);
            float kern = 0;
            // Advance has already moved prev on to this glyph, so the pair is before and prev.
            // Kerning has to shift the pen before the glyph is placed, the plain advance after it:
            // with advance 10 and kerning -1, the pen moves -1, the glyph is placed, then it moves
            // 10.
            if (font) kern = font->Kerning(before, prev, px);
            pen += kern;
            if (!IsSpace(cp)) {
                LaidOutGlyph g;
                g.codepoint = cp;
                g.line = static_cast<int>(li);
                if (font) {
                    const GlyphInfo& gi = font->Glyph(cp, px);
                    // A glyph without pixels adds no quad but still moves the pen.
                    if (gi.width > 0 && gi.height > 0) {
                        g.atlasX = gi.atlasX;
                        g.atlasY = gi.atlasY;
                        g.width = gi.width;
                        g.height = gi.height;
                        // The rectangle starts at its bottom edge: bearingY 14 with height 18
                        // reaches 4 px below the baseline.
                        g.rect = Rect{x + (pen + gi.bearingX) * k, baseline + (gi.bearingY - gi.height) * k, gi.width * k, gi.height * k};
                        out.glyphs.push_back(g);
                    }
                } else {
                    g.rect = Rect{x + (pen + px * 0.05f) * k, baseline, px * 0.5f * k, px * 0.7f * k};
                    out.glyphs.push_back(g);
                }
            }
            pen += adv - kern;
        }
    }
    out.bounds = Rect{minX, top - blockH, std::max(0.0f, maxX - minX), blockH};
}

} // namespace Vantorel::Engine::UI
