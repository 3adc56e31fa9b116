#pragma once
// The shape in which the UI toolkit hands its frame to the renderer.
//
// The UI fills a UiDrawList each frame: 2D vertices in screen pixels (origin top-left,
// y down), uv, and a straight (non-premultiplied) RGBA colour, indexed as triangles and
// grouped into batches that share one texture and one clip rectangle. The renderer draws
// the list in a screen-space overlay pass after every camera, in batch order, with alpha
// blending and no depth test; each batch is one draw call.
//
// Textures are CPU images. The renderer uploads an image once and keeps the GL texture
// keyed by Image::id; bump Image::version whenever the pixels change so it re-uploads.
// A batch with no image samples plain white (untextured quads keep their vertex colour).
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace Vantorel::Engine {

// A CPU RGBA8 image, rows top to bottom, width*height*4 bytes.
struct Image {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgba;
    uint64_t id = NextId();   // unique per image for the process' life; the GL cache key
    uint32_t version = 0;     // bump after changing rgba (or size) so the renderer re-uploads
    bool linearFilter = true; // false: nearest-neighbour sampling (pixel-exact sprites)

    Image() = default;
    Image(int w, int h) : width(w), height(h), rgba(size_t(w) * size_t(h) * 4, 0) {}
    // A copy is a different image to the GPU cache.
    Image(const Image& o) : width(o.width), height(o.height), rgba(o.rgba), version(o.version), linearFilter(o.linearFilter) {}
    Image& operator=(const Image& o) {
        width = o.width; height = o.height; rgba = o.rgba; linearFilter = o.linearFilter;
        ++version;
        return *this;
    }
    Image(Image&&) = default;
    Image& operator=(Image&&) = default;

    bool valid() const { return width > 0 && height > 0 && rgba.size() == size_t(width) * size_t(height) * 4; }

    static uint64_t NextId() {
        static std::atomic<uint64_t> next{1};
        return next++;
    }
};

struct UiVertex {
    float x = 0, y = 0;         // screen position in pixels, origin top-left, y down
    float u = 0, v = 0;         // texture coordinates, (0,0) = first row of Image::rgba
    uint8_t r = 255, g = 255, b = 255, a = 255; // straight alpha
};

// Clip rectangle in screen pixels (origin top-left). A batch with clip.enabled == false
// draws unclipped.
struct UiClipRect {
    float x = 0, y = 0, width = 0, height = 0;
    bool enabled = false;
    bool operator==(const UiClipRect&) const = default;
};

struct UiBatch {
    std::shared_ptr<const Image> texture; // null: white
    UiClipRect clip;
    uint32_t firstIndex = 0;  // into UiDrawList::indices
    uint32_t indexCount = 0;  // a multiple of 3
};

struct UiDrawList {
    std::vector<UiVertex> vertices;
    std::vector<uint32_t> indices;
    std::vector<UiBatch> batches;
    // The pixel size the vertices were laid out for; the renderer maps it onto the
    // viewport (0 = the current screen size).
    int screenWidth = 0;
    int screenHeight = 0;

    void Clear() { vertices.clear(); indices.clear(); batches.clear(); }

    // Adds a quad (corners x0,y0 top-left .. x1,y1 bottom-right) with uv rectangle
    // u0,v0..u1,v1, merging into the last batch when texture and clip match.
    void AddQuad(float x0, float y0, float x1, float y1, float u0, float v0, float u1, float v1,
                 uint8_t r, uint8_t g, uint8_t b, uint8_t a,
                 const std::shared_ptr<const Image>& texture = nullptr, const UiClipRect& clip = {}) {
        uint32_t base = uint32_t(vertices.size());
        vertices.push_back({x0, y0, u0, v0, r, g, b, a});
        vertices.push_back({x1, y0, u1, v0, r, g, b, a});
        vertices.push_back({x1, y1, u1, v1, r, g, b, a});
        vertices.push_back({x0, y1, u0, v1, r, g, b, a});
        const uint32_t quad[6] = {base, base + 1, base + 2, base, base + 2, base + 3};
        AddIndices(quad, 6, texture, clip);
    }

    // Appends triangle indices (already offset into vertices) to the batch for texture/clip.
    void AddIndices(const uint32_t* idx, uint32_t count, const std::shared_ptr<const Image>& texture,
                    const UiClipRect& clip) {
        if (batches.empty() || batches.back().texture != texture || !(batches.back().clip == clip)) {
            batches.push_back({texture, clip, uint32_t(indices.size()), 0});
        }
        indices.insert(indices.end(), idx, idx + count);
        batches.back().indexCount += count;
    }
};

// What a UI canvas component implements so the renderer draws it: every frame, after the
// cameras, the renderer finds the enabled components of the world that implement this
// (World::FindObjectsOfType<IUiDrawSource>()), orders them by uiSortOrder() (lower first,
// ties in scene order), asks each for its list at the current screen size in pixels and
// draws the lists in that order. The list passed in is cleared by the renderer.
class IUiDrawSource {
public:
    virtual ~IUiDrawSource() = default;
    virtual void BuildUiDrawList(UiDrawList& out, int screenWidth, int screenHeight) = 0;
    virtual int uiSortOrder() const { return 0; }
};

} // namespace Vantorel::Engine
