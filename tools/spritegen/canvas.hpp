#pragma once
// A small vector painter for the game's flat UI art: shapes are signed distance functions
// in pixels (negative inside), painted over each other with an anti-aliased edge one pixel
// wide. No randomness and no clock, so the same build paints the same pixels every time.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

namespace Vantorel::SpriteGen {

struct Vec2 {
    float x = 0, y = 0;
};
inline Vec2 operator+(Vec2 a, Vec2 b) { return {a.x + b.x, a.y + b.y}; }
inline Vec2 operator-(Vec2 a, Vec2 b) { return {a.x - b.x, a.y - b.y}; }
inline Vec2 operator*(Vec2 a, float s) { return {a.x * s, a.y * s}; }
inline float Dot(Vec2 a, Vec2 b) { return a.x * b.x + a.y * b.y; }
inline float Length(Vec2 a) { return std::sqrt(Dot(a, a)); }

// Straight (not premultiplied) colour, 0..1.
struct Colour {
    float r = 1, g = 1, b = 1, a = 1;
};
// "#RRGGBB" with an optional opacity.
Colour Hex(const char* hex, float alpha = 1.0f);
Colour Mix(Colour a, Colour b, float t);

using Shape = std::function<float(Vec2)>;    // signed distance in pixels
using Paint = std::function<Colour(Vec2)>;   // colour at a pixel

// ---- shapes -----------------------------------------------------------------------------
Shape Circle(Vec2 centre, float radius);
Shape Box(Vec2 centre, Vec2 halfSize, float cornerRadius = 0);
Shape Capsule(Vec2 a, Vec2 b, float radius);
Shape Polygon(std::vector<Vec2> points); // any simple polygon, either winding
// A star of `points` tips, the first pointing up.
Shape Star(Vec2 centre, float outer, float inner, int points = 5);
// The band |d| <= width / 2 around another shape's edge.
Shape Ring(Shape s, float width);
Shape Union(Shape a, Shape b);
Shape Subtract(Shape a, Shape b);  // a without b
Shape Intersect(Shape a, Shape b);
Shape Grow(Shape s, float by);     // rounder and larger (negative: smaller)
Shape Offset(Shape s, Vec2 by);

// ---- paints -----------------------------------------------------------------------------
Paint Solid(Colour c);
// From `top` at y0 to `bottom` at y1 (pixels), clamped outside.
Paint Vertical(Colour top, Colour bottom, float y0, float y1);

class Canvas {
public:
    Canvas(int width, int height) : _w(width), _h(height), _px(static_cast<std::size_t>(width) * height, Colour{0, 0, 0, 0}) {}
    int width() const { return _w; }
    int height() const { return _h; }

    // Paints `paint` where `shape` is, with `opacity`, over what is there.
    void Fill(const Shape& shape, const Paint& paint, float opacity = 1.0f);
    void Fill(const Shape& shape, Colour c) { Fill(shape, Solid(c)); }
    // The shape with an outline of `width` pixels outside its edge.
    void FillOutlined(const Shape& shape, const Paint& paint, Colour outline, float width);
    // A soft drop shadow: the shape grown by `spread`, moved by `offset`, its edge blurred
    // over `softness` pixels.
    void Shadow(const Shape& shape, Vec2 offset, float spread, float softness, Colour c);

    // 8-bit straight RGBA rows, top first. Transparent pixels next to the art take its
    // colour, so that a filtered edge fades the art out instead of darkening it.
    std::vector<std::uint8_t> Rgba() const;

private:
    void Blend(int x, int y, Colour c, float coverage);
    int _w, _h;
    std::vector<Colour> _px; // starts transparent
};

} // namespace Vantorel::SpriteGen
