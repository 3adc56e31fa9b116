// Draws the widget gallery's draw list with a small CPU rasteriser into a PNG, to look at
// the UI without a GPU or a window: ui_snapshot OUT.png [WIDTH HEIGHT]. The real frames
// come from the renderer; this only checks what the toolkit hands it.
#include "scene/world.hpp"
#include "ui/ui_system.hpp"
#include "ui/widget_gallery.hpp"

#include <stb_image_write.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

using namespace Vantorel::Engine;
using namespace Vantorel::Engine::UI;

namespace {
// A float image, three channels per pixel, row by row from the top. There is no alpha channel
// because the background is opaque.
struct Canvas2D {
    int w, h;
    std::vector<float> rgb;
    // Mixes a colour with straight (not premultiplied) alpha over the pixel: 0.2 under 1.0 at
    // alpha 0.25 becomes 0.2 * 0.75 + 0.25 = 0.4. x and y are not checked; DrawTriangle keeps them
    // inside the image.
    void Blend(int x, int y, const float c[4]) {
        float* p = &rgb[(static_cast<std::size_t>(y) * w + x) * 3];
        for (int i = 0; i < 3; ++i) p[i] = p[i] * (1 - c[3]) + c[i] * c[3];
    }
};

// Gives RGBA in 0 to 1. Without a texture it gives white, so the vertex colour comes through the
// multiplication unchanged.
void Sample(const Texture* t, float u, float v, float out[4]) {
    if (!t) {
        out[0] = out[1] = out[2] = out[3] = 1;
        return;
    }
    // bilinear
    const float x = u * t->width - 0.5f, y = v * t->height - 0.5f;
    // Texel centres lie at half positions, hence the 0.5 taken off above: in a texture 4 wide, u =
    // 0.5 gives x = 1.5, midway between texels 1 and 2. floor is needed since x can be -0.5, which
    // a cast alone would turn into 0 and a negative fraction.
    const int x0 = static_cast<int>(std::floor(x)), y0 = static_cast<int>(std::floor(y));
    const float fx = x - x0, fy = y - y0;
    for (int i = 0; i < 4; ++i) out[i] = 0;
    for (int dy = 0; dy < 2; ++dy)
        for (int dx = 0; dx < 2; ++dx) {
            // Clamping repeats the border texels and keeps the index valid for coordinates outside
            // 0 to 1.
            const int sx = std::clamp(x0 + dx, 0, t->width - 1), sy = std::clamp(y0 + dy, 0, t->height - 1);
            const float wgt = (dx ? fx : 1 - fx) * (dy ? fy : 1 - fy);
            const std::uint8_t* p = &t->rgba[(static_cast<std::size_t>(sy) * t->width + sx) * 4];
            for (int i = 0; i < 4; ++i) out[i] += p[i] / 255.0f * wgt;
        }
}

// Visits the pixels of the triangle's bounding box, cut to the clip rectangle and the canvas, and
// blends those whose centre lies inside, with colour and texture coordinates interpolated by
// barycentric weights.
void DrawTriangle(Canvas2D& c, const UiVertex& a, const UiVertex& b, const UiVertex& d, const Texture* tex, const UiClipRect& clip) {
    float minX = std::min({a.x, b.x, d.x}), maxX = std::max({a.x, b.x, d.x});
    float minY = std::min({a.y, b.y, d.y}), maxY = std::max({a.y, b.y, d.y});
    if (clip.enabled) {
        minX = std::max(minX, clip.x);
        minY = std::max(minY, clip.y);
        maxX = std::min(maxX, clip.x + clip.width);
        maxY = std::min(maxY, clip.y + clip.height);
    }
    const int x0 = std::max(0, static_cast<int>(std::floor(minX))), x1 = std::min(c.w - 1, static_cast<int>(std::ceil(maxX)));
    const int y0 = std::max(0, static_cast<int>(std::floor(minY))), y1 = std::min(c.h - 1, static_cast<int>(std::ceil(maxY)));
    // Twice the signed area. Dividing by it makes the weights of inside points positive for either
    // winding, so both are drawn. Near-zero triangles leave before the division.
    const float area = (b.x - a.x) * (d.y - a.y) - (d.x - a.x) * (b.y - a.y);
    if (std::abs(area) < 1e-8f) return;
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) {
            const float px = x + 0.5f, py = y + 0.5f;
            // The box was rounded outwards to whole pixels, so centres just outside the clip
            // rectangle still have to be dropped.
            if (clip.enabled && (px < clip.x || px > clip.x + clip.width || py < clip.y || py > clip.y + clip.height)) continue;
            const float w0 = ((b.x - px) * (d.y - py) - (d.x - px) * (b.y - py)) / area;
            const float w1 = ((d.x - px) * (a.y - py) - (a.x - px) * (d.y - py)) / area;
            const float w2 = 1 - w0 - w1;
            if (w0 < 0 || w1 < 0 || w2 < 0) continue;
            float s[4];
            Sample(tex, a.u * w0 + b.u * w1 + d.u * w2, a.v * w0 + b.v * w1 + d.v * w2, s);
            // Vertex colours run from 0 to 255 and the sample from 0 to 1, so one division by 255
            // suffices.
            const float col[4] = {s[0] * (a.r * w0 + b.r * w1 + d.r * w2) / 255.0f, s[1] * (a.g * w0 + b.g * w1 + d.g * w2) / 255.0f,
                                  s[2] * (a.b * w0 + b.b * w1 + d.b * w2) / 255.0f, s[3] * (a.a * w0 + b.a * w1 + d.a * w2) / 255.0f};
            c.Blend(x, y, col);
        }
}
} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: ui_snapshot OUT.png [WIDTH HEIGHT]\n");
        return 2;
    }
    // The size is taken when both numbers are given; a width alone leaves 1920 by 1080. Text that
    // is not a number becomes 0 and is refused below.
    const int w = argc > 3 ? std::atoi(argv[2]) : 1920, h = argc > 3 ? std::atoi(argv[3]) : 1080;
    if (w <= 0 || h <= 0 || w > 8192 || h > 8192) {
        std::fprintf(stderr, "bad size\n");
        return 2;
    }
    World world;
    world.MakeCurrent();
    WidgetGallery g = BuildWidgetGallery(world);
    g.soundToggle->SetIsOn(true, false);
    UiDrawList list;
    BuildDrawList(list, {w, h});
    Canvas2D c{w, h, std::vector<float>(static_cast<std::size_t>(w) * h * 3)};
    // Fills each pixel before any batch, because the UI blends over what is there. Red runs from
    // 158 in the top row towards 232 at the bottom.
    for (int y = 0; y < h; ++y) // the forest sky behind
        for (int x = 0; x < w; ++x) {
            const float t = static_cast<float>(y) / h;
            float* p = &c.rgb[(static_cast<std::size_t>(y) * w + x) * 3];
            p[0] = (0x9E + (0xE8 - 0x9E) * t) / 255.0f;
            p[1] = (0xD3 + (0xF6 - 0xD3) * t) / 255.0f;
            p[2] = (0xF0 + (0xFF - 0xF0) * t) / 255.0f;
        }
    // Batches are drawn in list order, which matters because later triangles blend over earlier
    // ones. Each three indices form a triangle.
    for (const auto& b : list.batches)
        for (std::uint32_t i = 0; i < b.indexCount; i += 3) {
            const auto& idx = list.indices;
            DrawTriangle(c, list.vertices[idx[b.firstIndex + i]], list.vertices[idx[b.firstIndex + i + 1]],
                         list.vertices[idx[b.firstIndex + i + 2]], b.texture.get(), b.clip);
        }
    std::vector<std::uint8_t> out(static_cast<std::size_t>(w) * h * 3);
    // Clamps before the cast, as converting an out-of-range float to a byte is undefined; adding
    // 0.5 rounds, so 0.5 becomes 128.
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<std::uint8_t>(std::clamp(c.rgb[i], 0.0f, 1.0f) * 255 + 0.5f);
    if (!stbi_write_png(argv[1], w, h, 3, out.data(), w * 3)) {
        std::fprintf(stderr, "could not write %s\n", argv[1]);
        return 1;
    }
    std::printf("{\"snapshot\":\"%s\",\"vertices\":%zu,\"batches\":%zu}\n", argv[1], list.vertices.size(), list.batches.size());
    return 0;
}
