/*
 * Builds sprites from whole images, from atlases packed at run time, from generated shapes and
 * from image files or atlas indexes. Packing has two stages: Add queues copies of images, then
 * Pack places them in one shared texture, and only then can Get find them. Loading splits on '#':
 * a plain path decodes one image, while an atlas path goes through the resources to ReadAtlas and
 * picks one sprite from its map. Failures on the loading path end in the shared placeholder, so
 * Load gives its callers a sprite rather than null.
 */
#include "ui/sprite.hpp"

#include "core/json.hpp"
#include "core/log.hpp"
#include "io/resources.hpp"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <optional>

#if VANTOREL_UI_HAVE_STB
#include <stb_image.h>
#endif

namespace Vantorel::Engine::UI {

// Without a texture the two UV corners fall back to 0 and 1, so a quad still spans the full range.
// With one, x = 16 in a 64 px wide texture gives u = 0.25.
glm::vec2 Sprite::uvTopLeft() const {
    if (!texture || texture->width <= 0) return {0, 0};
    return {static_cast<float>(x) / texture->width, static_cast<float>(y) / texture->height};
}

glm::vec2 Sprite::uvBottomRight() const {
    if (!texture || texture->width <= 0) return {1, 1};
    return {static_cast<float>(x + width) / texture->width, static_cast<float>(y + height) / texture->height};
}

std::shared_ptr<Sprite> Sprite::FromImage(TexturePtr image, glm::vec4 border, std::string name) {
    auto s = std::make_shared<Sprite>();
    s->name = std::move(name);
    // The size is read before the pointer is moved into the sprite below; after the move, image
    // would be null. A null image gives a 0x0 sprite.
    s->width = image ? image->width : 0;
    s->height = image ? image->height : 0;
    s->texture = std::move(image);
    s->border = border;
    return s;
}

void SpriteAtlas::Add(const std::string& name, const Texture& image, glm::vec4 border) {
    // Pack clamps source coordinates to width - 1 and height - 1, so an image without pixels must
    // not reach the queue.
    if (!image.valid()) {
        Log::Errorf("Sprite atlas {}: image '{}' is empty or malformed", _name, name);
        return;
    }
    _pending.push_back({name, image, border});
}

// A failed Pack returns before touching the texture, the sprites or the queue, so it can be tried
// again with a larger limit. A successful one empties the queue; a later Pack makes a new texture
// for the newly queued images alone, and sprites from before keep the old one alive through their
// own pointers.
bool SpriteAtlas::Pack(int maxSize) {
    constexpr int pad = 2;
    std::vector<std::size_t> order(_pending.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    // Sorts indices, so places[i] still belongs to _pending[i]. With the tallest first, the first
    // image on a shelf sets its height; the stable sort keeps equal heights in queue order, which
    // makes the packing repeatable.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return _pending[a].image.height > _pending[b].image.height; });

    // Try growing square-ish sizes until everything fits on shelves.
    struct Place { int x, y; };
    std::vector<Place> places(_pending.size());
    int width = 64, height = 64;
    for (;;) {
        int x = 0, y = 0, shelf = 0;
        bool ok = true;
        for (std::size_t i : order) {
            // The cell includes padding on both sides: a 30x30 image takes 34x34, so two of them
            // do not share a 64 px wide shelf (68 > 64).
            const int w = _pending[i].image.width + pad * 2, h = _pending[i].image.height + pad * 2;
            // Wider than the whole atlas, so a new shelf would not help; only growing does.
            if (w > width) { ok = false; break; }
            if (x + w > width) { x = 0; y += shelf; shelf = 0; }
            if (y + h > height) { ok = false; break; }
            // Stores the corner of the image itself, inside its padding. The sprites below use it
            // directly, so their rectangles leave the padding out.
            places[i] = {x + pad, y + pad};
            x += w;
            shelf = std::max(shelf, h);
        }
        if (ok) break;
        // Doubles the sides in turn: 64x64, 128x64, 128x128, 256x128. Each attempt places every
        // image afresh, as shelves change with the width.
        if (width <= height) width *= 2; else height *= 2;
        // Sizes are powers of two, so a limit of 1000 stops at 512x512.
        if (width > maxSize || height > maxSize) {
            Log::Errorf("Sprite atlas {}: {} images do not fit in {}x{}", _name, _pending.size(), maxSize, maxSize);
            return false;
        }
    }
    auto tex = std::make_shared<Texture>(width, height);
    for (std::size_t i = 0; i < _pending.size(); ++i) {
        const Texture& src = _pending[i].image;
        const Place p = places[i];
        // Copy with the edge pixels repeated into the padding.
        for (int ty = -pad; ty < src.height + pad; ++ty) {
            // Rows -2 and -1 read row 0, and the two rows past the end read the last one; columns
            // work the same way.
            const int sy = std::clamp(ty, 0, src.height - 1);
            for (int tx = -pad; tx < src.width + pad; ++tx) {
                const int sx = std::clamp(tx, 0, src.width - 1);
                // Both offsets are in bytes, four to a pixel. The destination row uses the atlas
                // width, the source row the image's own.
                const std::size_t d = (static_cast<std::size_t>(p.y + ty) * width + (p.x + tx)) * 4;
                const std::size_t s = (static_cast<std::size_t>(sy) * src.width + sx) * 4;
                std::copy_n(&src.rgba[s], 4, &tex->rgba[d]);
            }
        }
    }
    tex->version++;
    _texture = tex;
    for (std::size_t i = 0; i < _pending.size(); ++i) {
        // Makes a new Sprite even for a name already in the map, so pointers handed out earlier
        // keep their old rectangle and texture. If a name was queued twice, the later image wins,
        // though both take up space.
        auto s = std::make_shared<Sprite>();
        s->name = _pending[i].name;
        s->texture = tex;
        s->x = places[i].x;
        s->y = places[i].y;
        s->width = _pending[i].image.width;
        s->height = _pending[i].image.height;
        s->border = _pending[i].border;
        _sprites[s->name] = s;
    }
    _pending.clear();
    return true;
}

// Null for an unknown name, and also for an image still waiting for Pack.
std::shared_ptr<Sprite> SpriteAtlas::Get(const std::string& name) const {
    auto it = _sprites.find(name);
    return it == _sprites.end() ? nullptr : it->second;
}

namespace Sprites {

namespace {
// Coverage of a pixel by a rounded shape, 4x4 supersampled.
template <class Inside>
std::shared_ptr<Texture> Rasterise(int w, int h, Inside inside) {
    // Calls inside with sample positions in pixels, at 1/8, 3/8, 5/8 and 7/8 across each pixel,
    // and turns the number of hits into alpha.
    auto img = std::make_shared<Texture>(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            int hits = 0;
            for (int sy = 0; sy < 4; ++sy)
                for (int sx = 0; sx < 4; ++sx)
                    hits += inside(x + (sx + 0.5f) / 4.0f, y + (sy + 0.5f) / 4.0f) ? 1 : 0;
            std::uint8_t* p = &img->rgba[(static_cast<std::size_t>(y) * w + x) * 4];
            // Colour stays white even where alpha is 0, so filtering at the edge does not mix in
            // black.
            p[0] = p[1] = p[2] = 255;
            // 16 hits give 255, 8 give 127.
            p[3] = static_cast<std::uint8_t>(hits * 255 / 16);
        }
    return img;
}
} // namespace

std::shared_ptr<Sprite> RoundedRect(int radius) {
    // Clamped before the lookup, so radius 0 and radius 1 share one cache entry and one name.
    radius = std::clamp(radius, 1, 256);
    static std::mutex m;
    static std::map<int, std::shared_ptr<Sprite>> cache;
    // Held while drawing too, so two threads asking for the same radius do not both build it. The
    // cache holds its sprites until the program ends.
    std::lock_guard lock(m);
    if (auto it = cache.find(radius); it != cache.end()) return it->second;
    // Two corners plus a 2 px middle to stretch: radius 8 gives 18 px.
    const int size = radius * 2 + 2;
    const float r = static_cast<float>(radius);
    auto img = Rasterise(size, size, [&](float x, float y) {
        // Takes the nearest point of the inner square and tests the distance to it. For radius 8
        // that square runs from 8 to 10: a sample at (9, 0.125) is 7.875 away and inside, while
        // (0.125, 0.125) is about 11.1 away and outside.
        const float cx = std::clamp(x, r, size - r), cy = std::clamp(y, r, size - r);
        const float dx = x - cx, dy = y - cy;
        return dx * dx + dy * dy <= r * r;
    });
    auto s = Sprite::FromImage(img, glm::vec4(r), "RoundedRect" + std::to_string(radius));
    cache[radius] = s;
    return s;
}

std::shared_ptr<Sprite> Circle(int diameter) {
    diameter = std::clamp(diameter, 2, 1024);
    static std::mutex m;
    static std::map<int, std::shared_ptr<Sprite>> cache;
    std::lock_guard lock(m);
    if (auto it = cache.find(diameter); it != cache.end()) return it->second;
    // A float, so odd sizes stay centred: diameter 5 has its centre at 2.5, the middle of the
    // third pixel.
    const float r = diameter * 0.5f;
    auto img = Rasterise(diameter, diameter, [&](float x, float y) { return (x - r) * (x - r) + (y - r) * (y - r) <= r * r; });
    auto s = Sprite::FromImage(img, glm::vec4(0.0f), "Circle" + std::to_string(diameter));
    cache[diameter] = s;
    return s;
}

std::shared_ptr<Sprite> Placeholder() {
    // Built on the first call, which C++ makes safe across threads. Callers all get the same
    // object, so changing it would change every placeholder.
    static const std::shared_ptr<Sprite> s = [] {
        auto img = std::make_shared<Texture>(2, 2);
        for (int i = 0; i < 4; ++i) {
            img->rgba[i * 4 + 0] = 255;
            img->rgba[i * 4 + 1] = 0;
            img->rgba[i * 4 + 2] = 255;
            img->rgba[i * 4 + 3] = 255;
        }
        img->linearFilter = false;
        return Sprite::FromImage(img, glm::vec4(0.0f), "Placeholder");
    }();
    return s;
}

std::shared_ptr<Texture> DecodePng(const std::vector<std::uint8_t>& bytes, const std::string& sourceName) {
#if VANTOREL_UI_HAVE_STB
    int w = 0, h = 0, n = 0;
    // The final 4 asks stb for RGBA whatever the file holds, which is why the copy below uses four
    // bytes per pixel and ignores n.
    stbi_uc* data = stbi_load_from_memory(bytes.data(), static_cast<int>(bytes.size()), &w, &h, &n, 4);
    if (!data) {
        Log::Errorf("Image {} could not be decoded: {}", sourceName, stbi_failure_reason() ? stbi_failure_reason() : "unknown format");
        return nullptr;
    }
    auto img = std::make_shared<Texture>(w, h);
    std::copy_n(data, static_cast<std::size_t>(w) * h * 4, img->rgba.data());
    // The pixels now live in img; the decoder's buffer has to go back through stb's own free.
    stbi_image_free(data);
    return img;
#else
    Log::Errorf("Image {} could not be decoded: this build has no PNG decoder", sourceName);
    return nullptr;
#endif
}

namespace {
// The sprites of one atlas, cached by the resources under the index's path (so clearing the
// resources' cache forgets it too).
struct AtlasSprites {
    std::shared_ptr<std::map<std::string, std::shared_ptr<Sprite>>> sprites;
};

std::shared_ptr<Sprite> LoadFromAtlas(std::string_view indexPath, std::string_view name) {
    static std::once_flag once;
    // The loader has to be registered before the first Load below; the flag keeps later calls and
    // other threads from registering it again.
    std::call_once(once, [] {
        Resources::RegisterLoader<AtlasSprites>([](std::string_view p) -> std::shared_ptr<AtlasSprites> {
            auto text = Resources::LoadText(p);
            if (!text) return nullptr; // LoadText logged the missing file
            auto sprites = ReadAtlas(p, *text);
            return sprites ? std::make_shared<AtlasSprites>(AtlasSprites{sprites}) : nullptr;
        });
    });
    auto atlas = Resources::Load<AtlasSprites>(indexPath);
    if (!atlas) return Placeholder();
    auto it = atlas->sprites->find(std::string(name));
    if (it == atlas->sprites->end()) {
        Log::Errorf("Sprite atlas {} has no sprite '{}'", indexPath, name);
        return Placeholder();
    }
    // The map's own sprite, not a copy: callers asking for the same name share it.
    return it->second;
}
} // namespace

std::shared_ptr<std::map<std::string, std::shared_ptr<Sprite>>> ReadAtlas(std::string_view indexPath, std::string_view indexJson) {
    // With exceptions turned off, bad JSON comes back as a discarded value, which the next test
    // catches.
    const Json j = Json::parse(indexJson, nullptr, false);
    if (j.is_discarded() || !j.is_object() || !j.contains("texture") || !j["texture"].is_string() || !j.contains("sprites") ||
        !j["sprites"].is_array()) {
        Log::Errorf("Sprite atlas {}: not an atlas index (an object with \"texture\" and \"sprites\")", indexPath);
        return nullptr;
    }
    // "Sprites/ui_atlas.json" gives "Sprites/"; a path without a slash gives an empty folder.
    const std::string folder = [&] {
        const auto slash = indexPath.rfind('/');
        return slash == std::string_view::npos ? std::string() : std::string(indexPath.substr(0, slash + 1));
    }();
    const std::string imagePath = folder + j["texture"].get<std::string>();
    auto bytes = Resources::LoadBytes(imagePath);
    // A missing image fails the whole atlas, whereas a bad entry below is only logged and skipped.
    if (!bytes) return nullptr;
    std::shared_ptr<const Texture> image = DecodePng(*bytes, imagePath);
    if (!image) return nullptr;
    auto out = std::make_shared<std::map<std::string, std::shared_ptr<Sprite>>>();
    for (const Json& e : j["sprites"]) {
        // Empty for a missing, fractional, negative or too large value. It reads a long long first
        // so that a big number is refused, not cut down to an int; the limit of 65536 also keeps x
        // + width from overflowing.
        auto integer = [&](const char* key) -> std::optional<int> {
            if (!e.is_object() || !e.contains(key) || !e[key].is_number_integer()) return std::nullopt;
            const auto v = e[key].get<long long>();
            if (v < 0 || v > 1 << 16) return std::nullopt;
            return static_cast<int>(v);
        };
        const auto x = integer("x"), y = integer("y"), w = integer("width"), h = integer("height");
        // The four values are tested before they are dereferenced. In a 64 px wide image, x 48
        // with width 16 ends exactly at the edge and passes; width 17 does not.
        if (!e.is_object() || !e.contains("name") || !e["name"].is_string() || !x || !y || !w || !h ||
            *x + *w > image->width || *y + *h > image->height) {
            Log::Errorf("Sprite atlas {}: entry {} is malformed or outside the {}x{} image", indexPath, e.dump(), image->width,
                        image->height);
            continue;
        }
        auto s = std::make_shared<Sprite>();
        // If two entries share a name, the later one replaces the earlier in the map.
        s->name = e["name"].get<std::string>();
        s->texture = image;
        s->x = *x, s->y = *y, s->width = *w, s->height = *h;
        // The border is optional. Without an array of four it stays zero, and a side that is not a
        // number keeps its zero.
        if (e.contains("border") && e["border"].is_array() && e["border"].size() == 4)
            for (int i = 0; i < 4; ++i)
                if (e["border"][i].is_number()) s->border[i] = e["border"][i].get<float>();
        (*out)[s->name] = s;
    }
    return out;
}

std::shared_ptr<Sprite> Load(std::string_view resourcePath) {
    // The first '#' splits the path: "a.json#coin" looks up "coin" in "a.json".
    if (const auto hash = resourcePath.find('#'); hash != std::string_view::npos)
        return LoadFromAtlas(resourcePath.substr(0, hash), resourcePath.substr(hash + 1));
    auto bytes = Resources::LoadBytes(resourcePath);
    if (!bytes) return Placeholder(); // LoadBytes logged the missing file
    // No cache at this level: each call for a plain image decodes it again into a new sprite.
    auto img = DecodePng(*bytes, std::string(resourcePath));
    if (!img) return Placeholder();
    return Sprite::FromImage(img, glm::vec4(0.0f), std::string(resourcePath));
}

void RegisterLoader() {
    static std::once_flag once;
    // Load answers a failure with the placeholder, so the resources see a successful load rather
    // than null.
    std::call_once(once, [] { Resources::RegisterLoader<Sprite>([](std::string_view p) { return Load(p); }); });
}

} // namespace Sprites
} // namespace Vantorel::Engine::UI
