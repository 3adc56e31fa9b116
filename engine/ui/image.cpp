/*
 * Draws a sprite or a plain coloured rectangle as one quad, as a nine-patch or as a partly filled
 * shape, and tests points against the filled part. Populate picks the path from the type, the
 * sprite and its border, and hands the geometry to the MeshBuilder. Positions have y up while
 * texture v runs down, so each path pairs the upper edge with the smaller v of the sprite's
 * top-left corner. Radial fills are worked out on the square [-1,1]^2 and then stretched to the
 * rectangle; HitTest uses the same angles.
 */
#include "ui/image.hpp"

#include <algorithm>
#include <cmath>

namespace Vantorel::Engine::UI {

namespace {
constexpr float kPi = 3.14159265358979f;

// The largest rectangle of the sprite's proportions centred in r: a 200x100 sprite in 100x100 gets
// s = 0.5, so 100x50 with 25 free above and below. An empty size on either side gives r back and
// avoids dividing by zero.
Rect Fit(const Rect& r, glm::vec2 size) {
    if (size.x <= 0 || size.y <= 0 || r.width <= 0 || r.height <= 0) return r;
    const float s = std::min(r.width / size.x, r.height / size.y);
    const glm::vec2 sz = size * s;
    const glm::vec2 c = r.center();
    return Rect{c.x - sz.x * 0.5f, c.y - sz.y * 0.5f, sz.x, sz.y};
}

// Where a ray from the centre of the square [-1,1]^2 at `deg` leaves it.
glm::vec2 SquareEdge(float deg) {
    const float a = deg * kPi / 180.0f;
    const glm::vec2 d(std::cos(a), std::sin(a));
    // Dividing by the larger component puts it at 1 or -1: 30 degrees gives (0.866, 0.5) / 0.866 =
    // (1, 0.577). It is at least about 0.707, so never zero.
    const float m = std::max(std::abs(d.x), std::abs(d.y));
    return d / m;
}
} // namespace

void Image::Populate(MeshBuilder& mb, const Rect& rect) {
    const Sprite* s = sprite.Get().get();
    const Color c = finalColor();
    // Wholly clear: nothing to draw (it still takes clicks, a full-screen tap catcher costs
    // no pixels).
    if (c.a * mb.alpha() <= 0.0f) return;
    if (type == ImageType::Filled) {
        PopulateFilled(mb, rect, s, c);
        return;
    }
    // Sliced without a sprite or a border falls through to the plain quad, where preserveAspect
    // applies; the nine-patch ignores it.
    if (type == ImageType::Sliced && s && (s->border.x > 0 || s->border.y > 0 || s->border.z > 0 || s->border.w > 0)) {
        PopulateSliced(mb, rect, *s, c);
        return;
    }
    if (!s) {
        mb.Quad(rect, {0, 0}, {1, 1}, c, nullptr);
        return;
    }
    const Rect r = preserveAspect ? Fit(rect, s->size()) : rect;
    mb.Quad(r, s->uvTopLeft(), s->uvBottomRight(), c, s->texture);
}

void Image::PopulateSliced(MeshBuilder& mb, const Rect& rect, const Sprite& s, const Color& c) {
    const float ppu = std::max(1e-4f, s.pixelsPerUnit * pixelsPerUnitMultiplier);
    // border in canvas units: left, bottom, right, top
    float l = s.border.x / ppu, b = s.border.y / ppu, r = s.border.z / ppu, t = s.border.w / ppu;
    // Borders that do not fit shrink in proportion, so opposite corners meet instead of
    // overlapping: 30 and 10 in a width of 20 give k = 0.5, so 15 and 5. The middle column is then
    // empty and is skipped below.
    if (l + r > rect.width && l + r > 0) {
        const float k = rect.width / (l + r);
        l *= k;
        r *= k;
    }
    if (b + t > rect.height && b + t > 0) {
        const float k = rect.height / (b + t);
        b *= k;
        t *= k;
    }
    const glm::vec2 uv0 = s.uvTopLeft(), uv1 = s.uvBottomRight();
    // Borders are in pixels and uv spans the whole texture, so the divisor is the texture's size,
    // not the sprite's: 16 pixels of 256 are 0.0625.
    const float tw = s.texture ? static_cast<float>(s.texture->width) : static_cast<float>(s.width);
    const float th = s.texture ? static_cast<float>(s.texture->height) : static_cast<float>(s.height);
    // positions along x (left to right) and y (bottom to top), uv along u and v (v down)
    const float xs[4] = {rect.x, rect.x + l, rect.x + rect.width - r, rect.x + rect.width};
    const float ys[4] = {rect.y, rect.y + b, rect.y + rect.height - t, rect.y + rect.height};
    // These use the unshrunk border, so a squeezed corner still shows all of its picture.
    const float us[4] = {uv0.x, uv0.x + s.border.x / tw, uv1.x - s.border.z / tw, uv1.x};
    const float vs[4] = {uv1.y, uv1.y - s.border.y / th, uv0.y + s.border.w / th, uv0.y};
    for (int iy = 0; iy < 3; ++iy)
        for (int ix = 0; ix < 3; ++ix) {
            if (ix == 1 && iy == 1 && !fillCenter) continue;
            const Rect cell{xs[ix], ys[iy], xs[ix + 1] - xs[ix], ys[iy + 1] - ys[iy]};
            if (cell.width <= 0 || cell.height <= 0) continue;
            mb.Quad(cell, {us[ix], vs[iy + 1]}, {us[ix + 1], vs[iy]}, c, s.texture);
        }
}

void Image::PopulateFilled(MeshBuilder& mb, const Rect& rectIn, const Sprite* s, const Color& c) {
    const float amount = std::clamp(fillAmount, 0.0f, 1.0f);
    if (amount <= 0.0f) return;
    const Rect rect = (preserveAspect && s) ? Fit(rectIn, s->size()) : rectIn;
    const glm::vec2 uvTL = s ? s->uvTopLeft() : glm::vec2(0, 0);
    const glm::vec2 uvBR = s ? s->uvBottomRight() : glm::vec2(1, 1);
    const TexturePtr tex = s ? s->texture : nullptr;

    // Rectangle and uv are cut by the same share, so the picture is uncovered rather than
    // squeezed. A quarter from the right of a rectangle at x = 0, 200 wide, is drawn at x = 150,
    // 50 wide, with the last quarter of the u range.
    if (fillMethod == FillMethod::Horizontal || fillMethod == FillMethod::Vertical) {
        Rect r = rect;
        glm::vec2 a = uvTL, b = uvBR;
        if (fillMethod == FillMethod::Horizontal) {
            r.width = rect.width * amount;
            const float du = (uvBR.x - uvTL.x) * amount;
            if (fillOrigin == FillOrigin::Right) {
                r.x = rect.x + rect.width - r.width;
                a.x = uvBR.x - du;
            } else {
                b.x = uvTL.x + du;
            }
        } else {
            r.height = rect.height * amount;
            const float dv = (uvBR.y - uvTL.y) * amount;
            if (fillOrigin == FillOrigin::Top) {
                r.y = rect.y + rect.height - r.height;
                b.y = uvTL.y + dv;
            } else {
                a.y = uvBR.y - dv;
            }
        }
        mb.Quad(r, a, b, c, tex);
        return;
    }

    // Radial: a fan from the centre along the rectangle's edge.
    static constexpr float originAngle[4] = {-90.0f, 0.0f, 90.0f, 180.0f}; // Bottom, Right, Top, Left
    const float start = originAngle[static_cast<int>(fillOrigin) & 3];
    const float sweep = amount * 360.0f;
    const float dir = fillClockwise ? -1.0f : 1.0f;
    // At most six are used: the start, four corners and the end. A full circle ends on its
    // starting point, which closes the fan.
    glm::vec2 pts[8];
    int n = 0;
    pts[n++] = SquareEdge(start);
    float cornerDist[4];
    int corners[4];
    int nc = 0;
    for (int k = 0; k < 4; ++k) {
        const float ca = 45.0f + 90.0f * k;
        // Degrees from the start to this corner along the sweep; 720 keeps the fmod argument
        // positive. From Top (90) clockwise, the corner at 45 gives (45 - 90) * -1 = 45. With
        // amount 0.25 the sweep is 90, so this corner alone is kept and the points are (0,1),
        // (1,1), (1,0): the upper-right quarter.
        float d = std::fmod((ca - start) * dir + 720.0f, 360.0f);
        if (d > 1e-4f && d < sweep - 1e-4f) {
            cornerDist[nc] = d;
            corners[nc++] = k;
        }
    }
    for (int i = 0; i < nc; ++i) // at most four: insertion sort by distance along the sweep
        for (int j = i + 1; j < nc; ++j)
            if (cornerDist[j] < cornerDist[i]) {
                std::swap(cornerDist[i], cornerDist[j]);
                std::swap(corners[i], corners[j]);
            }
    // Corners must follow in sweep order, or the fan's triangles would overlap.
    for (int i = 0; i < nc; ++i) pts[n++] = SquareEdge(45.0f + 90.0f * corners[i]);
    pts[n++] = SquareEdge(start + dir * sweep);

    // Stretching the square sends its corners to the rectangle's corners, so 45 degrees means a
    // corner at any aspect ratio.
    auto toLocal = [&](glm::vec2 q) { return rect.min() + (q + 1.0f) * 0.5f * rect.size(); };
    auto toUv = [&](glm::vec2 q) {
        const glm::vec2 f = (q + 1.0f) * 0.5f; // 0..1, y up
        return glm::vec2(uvTL.x + (uvBR.x - uvTL.x) * f.x, uvBR.y + (uvTL.y - uvBR.y) * f.y);
    };
    const std::uint32_t centre = mb.Vertex(toLocal({0, 0}), toUv({0, 0}), c);
    std::uint32_t ids[8];
    for (int i = 0; i < n; ++i) ids[i] = mb.Vertex(toLocal(pts[i]), toUv(pts[i]), c);
    std::uint32_t idx[3 * 7];
    std::uint32_t count = 0;
    for (int i = 0; i + 1 < n; ++i) {
        idx[count++] = centre;
        idx[count++] = ids[i];
        idx[count++] = ids[i + 1];
    }
    mb.Triangles(idx, count, tex);
}

bool Image::HitTest(glm::vec2 local, const Rect& rect) const {
    if (type != ImageType::Filled) return true;
    const float amount = std::clamp(fillAmount, 0.0f, 1.0f);
    if (fillMethod == FillMethod::Horizontal) {
        const float f = rect.width > 0 ? (local.x - rect.x) / rect.width : 0;
        return fillOrigin == FillOrigin::Right ? f >= 1 - amount : f <= amount;
    }
    if (fillMethod == FillMethod::Vertical) {
        const float f = rect.height > 0 ? (local.y - rect.y) / rect.height : 0;
        return fillOrigin == FillOrigin::Top ? f >= 1 - amount : f <= amount;
    }
    static constexpr float originAngle[4] = {-90.0f, 0.0f, 90.0f, 180.0f};
    const glm::vec2 d = local - rect.center();
    // The centre has no angle; it counts as soon as anything is filled.
    if (d.x == 0 && d.y == 0) return amount > 0;
    // Dividing by the size brings the offset back to the square's angles: in a 200x100 rectangle
    // the upper-right corner is (100, 50), which becomes (0.5, 0.5), so 45 degrees. From Top
    // clockwise it is hit once amount reaches 0.125.
    const float a = std::atan2(d.y / std::max(rect.height, 1e-6f), d.x / std::max(rect.width, 1e-6f)) * 180.0f / kPi;
    const float dir = fillClockwise ? -1.0f : 1.0f;
    const float along = std::fmod((a - originAngle[static_cast<int>(fillOrigin) & 3]) * dir + 720.0f, 360.0f);
    return along <= amount * 360.0f;
}

// Adds to the color and raycastTarget that Graphic describes; tint is not among the described
// fields.
void Image::Describe(Fields<Image>& f) {
    f.Base<Graphic>();
    f.Field("sprite", &Image::sprite);
    f.Field("type", &Image::type);
    f.Field("fillMethod", &Image::fillMethod);
    f.Field("fillOrigin", &Image::fillOrigin);
    f.Field("fillAmount", &Image::fillAmount);
    f.Field("fillClockwise", &Image::fillClockwise);
    f.Field("fillCenter", &Image::fillCenter);
    f.Field("preserveAspect", &Image::preserveAspect);
    f.Field("pixelsPerUnitMultiplier", &Image::pixelsPerUnitMultiplier);
}

} // namespace Vantorel::Engine::UI
