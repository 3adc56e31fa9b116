/*
 * Finds font files, opens them with FreeType and rasterises glyphs on demand into one RGBA atlas
 * per font. Load turns a name into bytes and hands them to FromBytes, which opens the face and
 * makes the first atlas. On a cache miss Glyph selects the size, renders, asks Reserve for a place
 * and copies the coverage in. A face has one current size, so the size-dependent methods go
 * through SetSize first. When the atlas is full it is wiped and the generation rises, which makes
 * earlier glyph positions stale.
 */
#include "ui/font.hpp"

#include "core/log.hpp"
#include "io/resources.hpp"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>

namespace Vantorel::Engine::UI {

namespace {
constexpr int kAtlasWidth = 1024;
constexpr int kAtlasMaxHeight = 4096;

// The static is set once, so a failed start is remembered as null and not tried again. Nothing
// here shuts the library down, so fonts destroyed at exit can still close their faces.
FT_Library Library() {
    static FT_Library lib = [] {
        FT_Library l = nullptr;
        if (FT_Init_FreeType(&l) != 0) {
            Log::Error("FreeType could not be initialised");
            return static_cast<FT_Library>(nullptr);
        }
        return l;
    }();
    return lib;
}

std::mutex& CacheMutex() {
    static std::mutex m;
    return m;
}
std::map<std::string, std::weak_ptr<Font>>& Cache() {
    static std::map<std::string, std::weak_ptr<Font>> c;
    return c;
}
std::map<std::string, std::shared_ptr<Font>>& Kept() {
    static std::map<std::string, std::shared_ptr<Font>> k; // fonts stay loaded for the run
    return k;
}

// Empty atlas pixels are transparent white, so filtering at glyph edges never darkens.
void ClearToWhite(Texture& t, int fromRow) {
    for (std::size_t i = static_cast<std::size_t>(fromRow) * t.width * 4; i < t.rgba.size(); i += 4) {
        t.rgba[i] = t.rgba[i + 1] = t.rgba[i + 2] = 255;
        t.rgba[i + 3] = 0;
    }
}

std::optional<std::vector<std::uint8_t>> ReadFile(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    if (!in) return std::nullopt;
    return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}
} // namespace

// The body runs before the members are destroyed, so the face is closed while _bytes, which it
// reads from, still exists.
Font::~Font() {
    if (_face) FT_Done_Face(static_cast<FT_Face>(_face));
}

std::shared_ptr<Font> Font::Load(const std::string& nameOrPath) {
    // Held through the whole load, so two threads asking for the same name do not both read the
    // file.
    std::lock_guard lock(CacheMutex());
    if (auto it = Cache().find(nameOrPath); it != Cache().end())
        if (auto f = it->second.lock()) return f;

    std::optional<std::vector<std::uint8_t>> bytes;
    std::string tried;
    if (nameOrPath.find('/') != std::string::npos && std::filesystem::is_regular_file(nameOrPath)) {
        bytes = ReadFile(nameOrPath);
        tried = nameOrPath;
    }
    if (!bytes) {
        const std::string res = "Fonts/" + nameOrPath + ".ttf";
        if (auto located = Resources::Locate(res)) {
            bytes = ReadFile(*located);
            tried = located->string();
        }
    }
    if (!bytes) {
        std::vector<std::filesystem::path> dirs;
        // An empty variable is skipped, as an empty folder would make the lookup relative to the
        // working directory.
        if (const char* env = std::getenv("VANTOREL_FONT_DIR"); env && *env) dirs.emplace_back(env);
        dirs.emplace_back("/usr/share/fonts/truetype/dejavu");
        for (const auto& d : dirs) {
            const auto p = d / (nameOrPath + ".ttf");
            if (std::filesystem::is_regular_file(p)) {
                bytes = ReadFile(p);
                tried = p.string();
                break;
            }
        }
    }
    if (!bytes) {
        Log::Errorf("Font file {} not found (looked in the resources' Fonts/ and the system font folder)", nameOrPath);
        return nullptr;
    }
    auto font = FromBytes(std::move(*bytes), tried);
    if (font) {
        // Successes alone are stored, so a missing font is searched for and logged again at the
        // next call. The strong reference in Kept is what keeps the weak one from expiring.
        Cache()[nameOrPath] = font;
        Kept()[nameOrPath] = font;
    }
    return font;
}

std::shared_ptr<Font> Font::FromBytes(std::vector<std::uint8_t> bytes, const std::string& name) {
    FT_Library lib = Library();
    if (!lib) return nullptr;
    std::shared_ptr<Font> f(new Font());
    f->_name = name;
    // FreeType does not copy the buffer, so the bytes must be in their final place before the face
    // is opened and stay unchanged while it lives.
    f->_bytes = std::move(bytes);
    FT_Face face = nullptr;
    const FT_Error err = FT_New_Memory_Face(lib, f->_bytes.data(), static_cast<FT_Long>(f->_bytes.size()), 0, &face);
    if (err != 0 || !face) {
        Log::Errorf("Font file {} is not a font FreeType can read (error {})", name, static_cast<int>(err));
        return nullptr;
    }
    f->_face = face;
    FT_Select_Charmap(face, FT_ENCODING_UNICODE);
    f->_atlas = std::make_shared<Texture>(kAtlasWidth, 256);
    ClearToWhite(*f->_atlas, 0);
    return f;
}

bool Font::SetSize(int pixelSize) {
    if (pixelSize == _currentSize) return true;
    if (FT_Set_Pixel_Sizes(static_cast<FT_Face>(_face), 0, static_cast<FT_UInt>(pixelSize)) != 0) return false;
    _currentSize = pixelSize;
    return true;
}

// FreeType gives these in 1/64 pixel: 1856 becomes 29.0. All are zero if there is no face or the
// size is refused.
FontMetrics Font::Metrics(int pixelSize) {
    FontMetrics m;
    if (!_face || !SetSize(pixelSize)) return m;
    const FT_Size_Metrics& sm = static_cast<FT_Face>(_face)->size->metrics;
    m.ascender = sm.ascender / 64.0f;
    m.descender = sm.descender / 64.0f;
    m.lineHeight = sm.height / 64.0f;
    return m;
}

bool Font::HasGlyph(char32_t cp) const { return _face && FT_Get_Char_Index(static_cast<FT_Face>(_face), cp) != 0; }

// Takes glyph indices, not code points; index 0 is the missing glyph and gets no kerning.
float Font::Kerning(std::uint32_t left, std::uint32_t right, int pixelSize) {
    FT_Face face = static_cast<FT_Face>(_face);
    if (!face || !FT_HAS_KERNING(face) || left == 0 || right == 0 || !SetSize(pixelSize)) return 0;
    FT_Vector k{};
    if (FT_Get_Kerning(face, left, right, FT_KERNING_DEFAULT, &k) != 0) return 0;
    return k.x / 64.0f;
}

// Shelf packing: glyphs go left to right on a row as high as its tallest one, one pixel apart.
// With _shelfX = 1000 a glyph 30 wide needs 1031 > 1024, so a new row starts; if the old one was
// at y = 1 and 18 high, the next is at 1 + 18 + 1 = 20.
bool Font::Reserve(int w, int h, int& x, int& y) {
    constexpr int pad = 1;
    if (w + pad * 2 > _atlas->width) return false;
    if (_shelfX + w + pad > _atlas->width) {
        _shelfX = pad;
        _shelfY += _shelfHeight + pad;
        _shelfHeight = 0;
    }
    // Heights go 256, 512, 1024, 2048, 4096; another doubling would pass the limit, and the caller
    // must then start over.
    while (_shelfY + h + pad > _atlas->height) {
        if (_atlas->height * 2 > kAtlasMaxHeight) return false;
        // Grow downwards: existing glyphs keep their pixel positions.
        const int oldHeight = _atlas->height;
        _atlas->height *= 2;
        _atlas->rgba.resize(static_cast<std::size_t>(_atlas->width) * _atlas->height * 4, 0);
        ClearToWhite(*_atlas, oldHeight);
    }
    x = _shelfX;
    y = _shelfY;
    _shelfX += w + pad;
    _shelfHeight = std::max(_shelfHeight, h);
    return true;
}

// The reference stays good until a later call rebuilds the atlas and clears the map. A glyph that
// fails to load or render is cached too, with an empty rectangle, so it is not tried at each use.
const GlyphInfo& Font::Glyph(char32_t cp, int pixelSize) {
    const std::uint64_t key = (static_cast<std::uint64_t>(pixelSize) << 32) | static_cast<std::uint32_t>(cp);
    if (auto it = _glyphs.find(key); it != _glyphs.end()) return it->second;
    GlyphInfo info;
    FT_Face face = static_cast<FT_Face>(_face);
    if (face && SetSize(pixelSize)) {
        info.index = FT_Get_Char_Index(face, cp);
        // Light hinting keeps glyphs crisp vertically; the advance is the unhinted one, so
        // a text wraps the same way at every screen size.
        if (FT_Load_Glyph(face, info.index, FT_LOAD_TARGET_LIGHT) == 0 && FT_Render_Glyph(face->glyph, FT_RENDER_MODE_LIGHT) == 0) {
            const FT_GlyphSlot g = face->glyph;
            const FT_Bitmap& bm = g->bitmap;
            // 16.16 fixed point: 1179648 is 18.0 pixels.
            info.advance = static_cast<float>(g->linearHoriAdvance) / 65536.0f;
            info.bearingX = g->bitmap_left;
            info.bearingY = g->bitmap_top;
            info.width = static_cast<int>(bm.width);
            info.height = static_cast<int>(bm.rows);
            // A space has no bitmap: it keeps its advance and takes no atlas room.
            if (info.width > 0 && info.height > 0) {
                int x = 0, y = 0;
                if (!Reserve(info.width, info.height, x, y)) {
                    // Atlas full: start a fresh one; texts lay themselves out again.
                    Log::Warningf("Glyph atlas of font {} is full; rebuilding it", _name);
                    _glyphs.clear();
                    ClearToWhite(*_atlas, 0);
                    _shelfX = _shelfY = 1;
                    _shelfHeight = 0;
                    ++_generation;
                    // This fails only when the glyph is too big for an empty atlas; it is then
                    // cached with its advance and no size.
                    if (!Reserve(info.width, info.height, x, y)) {
                        info.width = info.height = 0;
                        return _glyphs[key] = info;
                    }
                }
                info.atlasX = x;
                info.atlasY = y;
                for (int row = 0; row < info.height; ++row) {
                    const std::uint8_t* src = bm.buffer + row * bm.pitch;
                    // Taken after Reserve, since growing the atlas may move its pixels in memory.
                    std::uint8_t* dst = &_atlas->rgba[(static_cast<std::size_t>(y + row) * _atlas->width + x) * 4];
                    for (int col = 0; col < info.width; ++col) {
                        dst[col * 4 + 0] = 255;
                        dst[col * 4 + 1] = 255;
                        dst[col * 4 + 2] = 255;
                        dst[col * 4 + 3] = src[col];
                    }
                }
                _atlas->version++;
            }
        }
    }
    return _glyphs[key] = info;
}

} // namespace Vantorel::Engine::UI
