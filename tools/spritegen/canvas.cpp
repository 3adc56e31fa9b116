/*
 * Builds shapes and paints as nested closures and samples them at each pixel centre of a float
 * canvas. The builders capture their inputs by value, so a combined shape owns its parts and
 * outlives the locals it was made from. Fill and Shadow turn a distance into a coverage and pass
 * it to Blend, which composites over what is already there, so the order of the paint calls
 * decides what lies on top. Rgba works on a copy, so exporting leaves the canvas ready for more
 * painting.
 */
#include "canvas.hpp"

#include <cstdlib>
#include <cstring>

namespace Vantorel::SpriteGen {

// Needs six digits, since the bytes are taken by position from the low end: "#FF8000" gives 1, 128
// / 255 and 0, while a three-digit form would land in green and blue only.
Colour Hex(const char* hex, float alpha) {
    if (*hex == '#') ++hex;
    const unsigned long v = std::strtoul(hex, nullptr, 16);
    return {((v >> 16) & 0xFF) / 255.0f, ((v >> 8) & 0xFF) / 255.0f, (v & 0xFF) / 255.0f, alpha};
}

Colour Mix(Colour a, Colour b, float t) {
    t = std::clamp(t, 0.0f, 1.0f);
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t};
}

Shape Circle(Vec2 c, float r) {
    return [=](Vec2 p) { return Length(p - c) - r; };
}

Shape Box(Vec2 c, Vec2 h, float r) {
    return [=](Vec2 p) {
        // Measured from a box shrunk by r, whose distance is then reduced by r, which rounds the
        // corners without changing the outer size. With h = {10, 10}, r = 2 and a point 13 to the
        // right of c: qx = 5, qy = -8, so the result is 5 + 0 - 2 = 3.
        const float qx = std::abs(p.x - c.x) - h.x + r, qy = std::abs(p.y - c.y) - h.y + r;
        const float ox = std::max(qx, 0.0f), oy = std::max(qy, 0.0f);
        return std::sqrt(ox * ox + oy * oy) + std::min(std::max(qx, qy), 0.0f) - r;
    };
}

Shape Capsule(Vec2 a, Vec2 b, float r) {
    return [=](Vec2 p) {
        const Vec2 pa = p - a, ba = b - a;
        // The floor keeps a == b from dividing by zero; the capsule is then a circle.
        const float h = std::clamp(Dot(pa, ba) / std::max(Dot(ba, ba), 1e-6f), 0.0f, 1.0f);
        return Length(pa - ba * h) - r;
    };
}

// Needs at least one point. Keeps the smallest squared distance to an edge and takes the root once
// at the end.
Shape Polygon(std::vector<Vec2> v) {
    return [v = std::move(v)](Vec2 p) {
        float d = Dot(p - v[0], p - v[0]);
        float s = 1.0f;
        for (std::size_t i = 0, j = v.size() - 1; i < v.size(); j = i, ++i) {
            const Vec2 e = v[j] - v[i], w = p - v[i];
            const float h = std::clamp(Dot(w, e) / std::max(Dot(e, e), 1e-6f), 0.0f, 1.0f);
            const Vec2 b = w - e * h;
            d = std::min(d, Dot(b, b));
            // Flips the sign for each edge that a horizontal ray from p crosses. One end is tested
            // with >= and the other with <, so a vertex level with p is not counted twice.
            const bool c1 = p.y >= v[i].y, c2 = p.y < v[j].y, c3 = e.x * w.y > e.y * w.x;
            if ((c1 && c2 && c3) || (!c1 && !c2 && !c3)) s = -s;
        }
        return s * std::sqrt(d);
    };
}

Shape Star(Vec2 c, float outer, float inner, int points) {
    std::vector<Vec2> v;
    for (int i = 0; i < points * 2; ++i) {
        // Starts at minus a quarter turn, which is up because y grows downwards. Five points give
        // ten vertices 36 degrees apart, outer and inner in turn.
        const float a = static_cast<float>(i) * 3.14159265f / points - 3.14159265f / 2;
        const float r = (i % 2 == 0) ? outer : inner;
        v.push_back({c.x + r * std::cos(a), c.y + r * std::sin(a)});
    }
    return Polygon(std::move(v));
}

Shape Ring(Shape s, float width) {
    return [=](Vec2 p) { return std::abs(s(p)) - width * 0.5f; };
}
Shape Union(Shape a, Shape b) {
    return [=](Vec2 p) { return std::min(a(p), b(p)); };
}
Shape Subtract(Shape a, Shape b) {
    // Negating b swaps its inside and outside. The sign stays right, but away from the edge max
    // can give less than the true distance, which matters when the result is grown.
    return [=](Vec2 p) { return std::max(a(p), -b(p)); };
}
Shape Intersect(Shape a, Shape b) {
    return [=](Vec2 p) { return std::max(a(p), b(p)); };
}
Shape Grow(Shape s, float by) {
    return [=](Vec2 p) { return s(p) - by; };
}
Shape Offset(Shape s, Vec2 by) {
    return [=](Vec2 p) { return s(p - by); };
}

Paint Solid(Colour c) {
    return [=](Vec2) { return c; };
}
Paint Vertical(Colour top, Colour bottom, float y0, float y1) {
    return [=](Vec2 p) { return Mix(top, bottom, (p.y - y0) / std::max(y1 - y0, 1e-3f)); };
}

// Source-over in straight colour, hence the division by outA: white at half coverage on an empty
// pixel stays white with alpha 0.5. The caller keeps x and y inside the canvas.
void Canvas::Blend(int x, int y, Colour c, float coverage) {
    Colour& d = _px[static_cast<std::size_t>(y) * _w + x];
    const float a = std::clamp(c.a * coverage, 0.0f, 1.0f);
    if (a <= 0) return;
    const float outA = a + d.a * (1 - a);
    if (outA <= 0) return;
    d.r = (c.r * a + d.r * d.a * (1 - a)) / outA;
    d.g = (c.g * a + d.g * d.a * (1 - a)) / outA;
    d.b = (c.b * a + d.b * d.a * (1 - a)) / outA;
    d.a = outA;
}

void Canvas::Fill(const Shape& shape, const Paint& paint, float opacity) {
    for (int y = 0; y < _h; ++y)
        for (int x = 0; x < _w; ++x) {
            const Vec2 p{x + 0.5f, y + 0.5f};
            const float d = shape(p);
            // A distance of -0.5 gives full coverage, 0 gives half and 0.5 none.
            const float coverage = std::clamp(0.5f - d, 0.0f, 1.0f);
            if (coverage > 0) Blend(x, y, paint(p), coverage * opacity);
        }
}

void Canvas::FillOutlined(const Shape& shape, const Paint& paint, Colour outline, float width) {
    // The outline is a full larger shape underneath, so a translucent paint would let it show
    // through.
    Fill(Grow(shape, width), outline);
    Fill(shape, paint);
}

void Canvas::Shadow(const Shape& shape, Vec2 offset, float spread, float softness, Colour c) {
    for (int y = 0; y < _h; ++y)
        for (int x = 0; x < _w; ++x) {
            const Vec2 p{x + 0.5f - offset.x, y + 0.5f - offset.y};
            const float d = shape(p) - spread;
            // With softness 4 the ramp runs from d = 2 to d = -2; at d = 1, t is 0.25 and the
            // smoothed coverage about 0.16.
            const float t = std::clamp(0.5f - d / std::max(softness, 1.0f), 0.0f, 1.0f);
            if (t > 0) Blend(x, y, c, t * t * (3 - 2 * t));
        }
}

std::vector<std::uint8_t> Canvas::Rgba() const {
    std::vector<Colour> px = _px;
    // Bleed colour outwards a few pixels into the transparent margin.
    for (int pass = 0; pass < 4; ++pass) {
        // Reads px and writes next, so each pass spreads colour by exactly one pixel in every
        // direction instead of smearing along the scan order.
        std::vector<Colour> next = px;
        for (int y = 0; y < _h; ++y)
            for (int x = 0; x < _w; ++x) {
                Colour& d = next[static_cast<std::size_t>(y) * _w + x];
                if (px[static_cast<std::size_t>(y) * _w + x].a > 0) continue;
                float r = 0, g = 0, b = 0, n = 0;
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx) {
                        const int nx = x + dx, ny = y + dy;
                        if (nx < 0 || ny < 0 || nx >= _w || ny >= _h) continue;
                        const Colour& s = px[static_cast<std::size_t>(ny) * _w + nx];
                        // Colour bled by an earlier pass has no alpha, so a channel above zero is
                        // what marks it as usable here.
                        if (s.a <= 0 && !(s.r > 0 || s.g > 0 || s.b > 0)) continue;
                        r += s.r, g += s.g, b += s.b, n += 1;
                    }
                // Alpha stays 0, so the visible outline does not change.
                if (n > 0) d = {r / n, g / n, b / n, 0.0f};
            }
        px.swap(next);
    }
    std::vector<std::uint8_t> out(px.size() * 4);
    auto q = [](float v) { return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); };
    for (std::size_t i = 0; i < px.size(); ++i) {
        out[i * 4 + 0] = q(px[i].r);
        out[i * 4 + 1] = q(px[i].g);
        out[i * 4 + 2] = q(px[i].b);
        out[i * 4 + 3] = q(px[i].a);
    }
    return out;
}

} // namespace Vantorel::SpriteGen
