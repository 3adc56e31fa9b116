/*
 * Draws a label by turning its string into a cached glyph layout and then into textured quads.
 * Both the size queries and Populate go through Update, which loads the font if its name changed
 * and redoes the layout only when an input differs. They share that one cache, so asking with a
 * different rectangle or scale replaces the layout held before.
 */
#include "ui/text.hpp"

#include "ui/canvas.hpp"

namespace Vantorel::Engine::UI {

Font* Text::fontAsset() {
    if (_loadedFont != font) {
        // Recorded before loading, so a font that fails is not tried again until the name changes.
        _loadedFont = font;
        _font = Font::Load(font);
        _fontFailed = !_font;
        // Another font could have the same generation number, so the comparison in Update would
        // not notice the swap by itself.
        _valid = false;
    }
    return _font.get();
}

const TextLayout& Text::layout() {
    RectTransform* rt = rectTransform();
    const Rect r = rt ? rt->rect() : Rect{};
    float scale = 1.0f;
    if (rt && rt->canvas()) scale = rt->canvas()->scaleFactor();
    return Update(r, scale);
}

const TextLayout& Text::Update(const Rect& rect, float pixelScale) {
    Font* f = fontAsset();
    TextSettings st;
    st.fontSize = fontSize;
    st.lineSpacing = lineSpacing;
    st.alignment = alignment;
    st.wrap = wrap;
    st.truncate = truncate;
    st.pixelScale = pixelScale;
    // Taken before the layout runs, to tell afterwards whether the atlas changed meanwhile.
    const std::uint32_t gen = f ? f->generation() : 0;
    const bool same = _valid && text == _lastText && rect == _lastRect && gen == _lastGeneration &&
                      st.fontSize == _lastSettings.fontSize && st.lineSpacing == _lastSettings.lineSpacing &&
                      st.alignment == _lastSettings.alignment && st.wrap == _lastSettings.wrap &&
                      st.truncate == _lastSettings.truncate && st.pixelScale == _lastSettings.pixelScale;
    if (!same) {
        LayoutText(f, text, rect, st, _layout);
        if (_lastText != text) _lastText = text;
        _lastSettings = st;
        _lastRect = rect;
        // Rasterising new glyphs may have rebuilt the atlas under the layout: once more.
        if (f && f->generation() != gen) LayoutText(f, text, rect, st, _layout);
        // The generation after the last pass; storing the earlier one would force a new layout on
        // the next call.
        _lastGeneration = f ? f->generation() : 0;
        _valid = true;
    }
    return _layout;
}

void Text::Populate(MeshBuilder& mb, const Rect& rect) {
    // Rasterise at the size the text is shown at on screen.
    const TextLayout& lay = Update(rect, mb.pixelScale());
    if (lay.glyphs.empty()) return;
    const Color c = finalColor();
    if (lay.placeholder || !_font) {
        // Missing fonts show as magenta boxes that still fade with the text's alpha.
        for (const auto& g : lay.glyphs) mb.Quad(g.rect, {0, 0}, {1, 1}, Color::Magenta().WithAlpha(c.a), nullptr);
        return;
    }
    // Fetched after Update, since laying out may rasterise glyphs and rebuild the atlas.
    const TexturePtr tex = _font->atlas();
    // Turns atlas pixels into UVs: x = 32 in a 256 px wide atlas becomes 0.125.
    const float iw = 1.0f / tex->width, ih = 1.0f / tex->height;
    auto emit = [&](glm::vec2 offset, const Color& col) {
        for (const auto& g : lay.glyphs) {
            Rect r = g.rect;
            r.x += offset.x;
            r.y += offset.y;
            mb.Quad(r, {g.atlasX * iw, g.atlasY * ih}, {(g.atlasX + g.width) * iw, (g.atlasY + g.height) * ih}, col, tex);
        }
    };
    if (outlineWidth > 0 && outlineColor.a > 0) {
        // The outline fades with the text: 0.85 at half alpha gives 0.425.
        const Color oc = outlineColor.WithAlpha(outlineColor.a * c.a);
        const float w = outlineWidth;
        static constexpr glm::vec2 dirs[4] = {{1, 1}, {-1, 1}, {1, -1}, {-1, -1}};
        // Width 2 puts copies at (±2, ±2). They go in before the fill so that it covers them.
        for (const auto& d : dirs) emit(d * w, oc);
    }
    emit({0, 0}, c);
}

void Text::Describe(Fields<Text>& f) {
    f.Base<Graphic>();
    f.Field("text", &Text::text);
    f.Field("font", &Text::font);
    f.Field("fontSize", &Text::fontSize);
    f.Field("alignment", &Text::alignment);
    f.Field("wrap", &Text::wrap);
    f.Field("truncate", &Text::truncate);
    f.Field("lineSpacing", &Text::lineSpacing);
    f.Field("outlineColor", &Text::outlineColor);
    f.Field("outlineWidth", &Text::outlineWidth);
}

} // namespace Vantorel::Engine::UI
