#pragma once
// Text: a label drawn with a FreeType font. UTF-8 (Latin, Cyrillic and whatever else the
// font covers), alignment in its rectangle, word wrapping, line spacing, and an optional
// outline (four offset copies drawn beneath) for white text over the scene.
// The layout is cached and redone only when the text, its settings, its rectangle or the
// screen scale change.
#include "ui/graphic.hpp"
#include "ui/text_layout.hpp"

namespace Vantorel::Engine::UI {

class Text : public Graphic {
public:
    std::string text;
    std::string font = Font::DEFAULT_FONT;
    float fontSize = 36.0f;
    TextAnchor alignment = TextAnchor::UpperLeft;
    bool wrap = true;
    bool truncate = false;
    float lineSpacing = 1.0f;
    Color outlineColor{0.0f, 0.0f, 0.0f, 0.85f};
    float outlineWidth = 0.0f; // canvas units; 0 = no outline

    Text() { raycastTarget = false; }

    void SetText(std::string_view t) {
        if (text != t) text.assign(t.data(), t.size());
    }
    // The last layout, brought up to date for the element's rectangle.
    const TextLayout& layout();
    float preferredWidth() { return layout().preferredWidth; }
    float preferredHeight() { return layout().preferredHeight; }
    Font* fontAsset();

    void Populate(MeshBuilder& mb, const Rect& rect) override;

    static void Describe(Fields<Text>& f);

private:
    const TextLayout& Update(const Rect& rect, float pixelScale);
    TextLayout _layout;
    std::shared_ptr<Font> _font;
    std::string _loadedFont;
    bool _fontFailed = false;
    // inputs of the cached layout
    std::string _lastText;
    TextSettings _lastSettings;
    Rect _lastRect;
    std::uint32_t _lastGeneration = 0;
    bool _valid = false;
};

} // namespace Vantorel::Engine::UI
