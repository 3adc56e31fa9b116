#pragma once
// Font: a FreeType face with a glyph atlas. Glyphs are rasterised on first use at the
// pixel size they are shown at, into one growing CPU texture per font (white, coverage
// in alpha), so a screen of text draws from a single texture.
//
// Fonts are named like their files: "DejaVuSans", "DejaVuSans-Bold". A name is looked
// up as a resource ("Fonts/<name>.ttf"), then in $VANTOREL_FONT_DIR, then in the system's
// DejaVu folder; a path with a '/' that names a file is used as it is. A missing or broken
// font logs an error naming the file; Text then draws magenta boxes.
#include "ui/texture.hpp"

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace Vantorel::Engine::UI {

struct GlyphInfo {
    int atlasX = 0, atlasY = 0; // pixel rectangle in the atlas (origin top-left)
    int width = 0, height = 0;
    int bearingX = 0, bearingY = 0; // from the pen position to the bitmap's left and top, y up
    float advance = 0;              // pixels
    std::uint32_t index = 0;        // glyph index in the face
};

struct FontMetrics {
    float ascender = 0;  // pixels above the baseline
    float descender = 0; // pixels below it (negative)
    float lineHeight = 0;
};

class Font {
public:
    ~Font();
    Font(const Font&) = delete;
    Font& operator=(const Font&) = delete;

    // Cached by name; nothing (and an error naming the file) if it cannot be read.
    static std::shared_ptr<Font> Load(const std::string& nameOrPath);
    // A font from bytes in memory (tests, content packages).
    static std::shared_ptr<Font> FromBytes(std::vector<std::uint8_t> bytes, const std::string& name);
    static constexpr const char* DEFAULT_FONT = "DejaVuSans";
    static constexpr const char* BOLD_FONT = "DejaVuSans-Bold";

    const std::string& name() const { return _name; }
    const GlyphInfo& Glyph(char32_t codepoint, int pixelSize);
    float Kerning(std::uint32_t leftIndex, std::uint32_t rightIndex, int pixelSize);
    FontMetrics Metrics(int pixelSize);
    bool HasGlyph(char32_t codepoint) const;

    TexturePtr atlas() const { return _atlas; }
    // Rises when the atlas is rebuilt from nothing (cached glyph positions are then stale).
    std::uint32_t generation() const { return _generation; }

private:
    Font() = default;
    bool SetSize(int pixelSize);
    bool Reserve(int w, int h, int& x, int& y);

    std::string _name;
    std::vector<std::uint8_t> _bytes;
    void* _face = nullptr; // FT_Face
    int _currentSize = 0;
    std::unordered_map<std::uint64_t, GlyphInfo> _glyphs;
    std::shared_ptr<Texture> _atlas;
    int _shelfX = 1, _shelfY = 1, _shelfHeight = 0;
    std::uint32_t _generation = 0;
};

} // namespace Vantorel::Engine::UI
