/*
 * Draws a laid level as a side-view image and serves the command that writes it out as a PNG.
 * Drawing first walks the templates to find the bounds, which fix the canvas size and the mapping
 * from metres to pixels, and then paints from back to front: sky, chunk bands, and for each chunk
 * its ground and water, its objects and its label. Later painting covers earlier painting, so the
 * order of the passes is part of the result. Counts of coins, fuel and deadly objects are gathered
 * during the object pass. The command reports layout errors but still draws whatever could be
 * laid.
 */
#include "tools_chunks/level_preview.hpp"

#include <render/image_io.hpp>
#include <rendering/color_hex.hpp>

#include <algorithm>
#include <cmath>
#include <functional>

namespace Vantorel::Tools::Chunks {

using Engine::Json;

namespace {

struct Rgba {
    uint8_t r, g, b, a;
};
// A colour that cannot be parsed becomes magenta, which makes a bad value in a template show up in
// the picture.
Rgba Hex(const char* h) {
    auto c = Rendering::ParseHexColor(h).value_or(glm::vec4(1, 0, 1, 1));
    return {uint8_t(c.r * 255), uint8_t(c.g * 255), uint8_t(c.b * 255), uint8_t(c.a * 255)};
}

// 3x5 glyphs for slot labels.
const std::pair<char, const char*> kGlyphs[] = {
    {'0', "111101101101111"}, {'1', "010110010010111"}, {'2', "111001111100111"}, {'3', "111001111001111"},
    {'4', "101101111001001"}, {'5', "111100111001111"}, {'6', "111100111101111"}, {'7', "111001010010010"},
    {'8', "111101111101111"}, {'9', "111101111001111"}, {'.', "000000000000010"}, {'c', "000111100100111"},
    {'f', "011010111010010"}, {'S', "111100111001111"}, {'t', "010111010010011"}, {'a', "000011101101011"},
    {'r', "000110101100100"}, {'F', "111100111100100"}, {'i', "010000010010010"}, {'n', "000110101101101"},
    {'s', "000011110011110"}, {'h', "100100111101101"},
};

// Maps world metres, with y up, to pixels, with y down. The origin is the world point at the lower
// left corner. Drawing methods take pixel coordinates, except FillBelow, which takes world points.
class Canvas {
public:
    Canvas(int w, int h, float scale, glm::vec2 origin) : img(w, h), _scale(scale), _origin(origin) {}
    Engine::Image img;

    int X(float x) const { return static_cast<int>(std::lround((x - _origin.x) * _scale)); }
    // Flips the axis: with a height of 240, scale 10 and origin y 0, a world y of 3 gives row 239
    // - 30 = 209.
    int Y(float y) const { return img.height - 1 - static_cast<int>(std::lround((y - _origin.y) * _scale)); }
    float scale() const { return _scale; }

    // Clips to the image, so shapes may run over the edge. Colours are blended by alpha and the
    // result is opaque: white with alpha 40 over a value of 100 gives 124.
    void Put(int x, int y, Rgba c) {
        if (x < 0 || y < 0 || x >= img.width || y >= img.height) return;
        uint8_t* p = &img.rgba[(size_t(y) * img.width + x) * 4];
        const float a = c.a / 255.0f;
        p[0] = uint8_t(p[0] * (1 - a) + c.r * a);
        p[1] = uint8_t(p[1] * (1 - a) + c.g * a);
        p[2] = uint8_t(p[2] * (1 - a) + c.b * a);
        p[3] = 255;
    }
    // Both corners are included and may come in either order, which matters because a higher world
    // y gives a smaller row. Clamping the loops avoids visiting pixels outside the image.
    void Rect(int x0, int y0, int x1, int y1, Rgba c) {
        if (x0 > x1) std::swap(x0, x1);
        if (y0 > y1) std::swap(y0, y1);
        for (int y = std::max(0, y0); y <= std::min(img.height - 1, y1); ++y)
            for (int x = std::max(0, x0); x <= std::min(img.width - 1, x1); ++x) Put(x, y, c);
    }
    // The edge is the band between radius r - 1 and r: for r = 5 it holds squared distances 17 to
    // 25. A rim colour takes over that band, and hollow leaves the inside untouched.
    void Circle(int cx, int cy, int r, Rgba fill, std::optional<Rgba> rim = std::nullopt, bool hollow = false) {
        for (int y = -r; y <= r; ++y)
            for (int x = -r; x <= r; ++x) {
                const int d = x * x + y * y;
                if (d > r * r) continue;
                const bool edge = d > (r - 1) * (r - 1);
                if (edge && rim) Put(cx + x, cy + y, *rim);
                else if (!hollow) Put(cx + x, cy + y, fill);
                else if (edge) Put(cx + x, cy + y, fill);
            }
    }
    // Bresenham's line, with both end pixels included. A dash of 3 draws three pixels and then
    // skips three; 0 draws a solid line.
    void Line(int x0, int y0, int x1, int y1, Rgba c, int dash = 0) {
        const int dx = std::abs(x1 - x0), dy = -std::abs(y1 - y0);
        const int sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
        int err = dx + dy, n = 0;
        for (;;) {
            if (!dash || (n / dash) % 2 == 0) Put(x0, y0, c);
            ++n;
            if (x0 == x1 && y0 == y1) break;
            // Both tests use this one saved value, so a single pass can step in x and y together
            // and move diagonally.
            const int e2 = 2 * err;
            if (e2 >= dy) { err += dy; x0 += sx; }
            if (e2 <= dx) { err += dx; y0 += sy; }
        }
    }
    // Fills from a polyline (world coordinates, x increasing) down to `bottom`.
    void FillBelow(const std::vector<glm::vec2>& p, float bottom, Rgba body, Rgba top, int topPixels) {
        // One point has no segment to interpolate along, and the loop below would read past the
        // list.
        if (p.size() < 2) return;
        for (int px = std::max(0, X(p.front().x)); px <= std::min(img.width - 1, X(p.back().x)); ++px) {
            // Works back from the pixel column to world x, so each column is filled once, however
            // dense the polyline is.
            const float wx = _origin.x + px / _scale;
            // Finds the first segment whose right end reaches wx, and stays on the last segment if
            // none does.
            std::size_t i = 1;
            while (i + 1 < p.size() && p[i].x < wx) ++i;
            // Column rounding can put wx slightly outside the segment, so t is clamped. The lower
            // bound on the width avoids a division by zero where two points share an x.
            const float t = std::clamp((wx - p[i - 1].x) / std::max(1e-6f, p[i].x - p[i - 1].x), 0.0f, 1.0f);
            const float wy = p[i - 1].y + (p[i].y - p[i - 1].y) * t;
            const int y0 = Y(wy), y1 = Y(bottom);
            // The first topPixels rows from the surface take the top colour, and the rest down to
            // the bottom take the body colour.
            for (int y = y0; y <= y1; ++y) Put(px, y, y - y0 < topPixels ? top : body);
        }
    }
    // (x, y) is the top left corner and px the size of one glyph dot. Glyphs are three dots wide
    // with one dot of gap, so at px 2 a character takes 8 pixels. A character without a glyph
    // leaves a blank of the same width.
    void Text(int x, int y, const std::string& s, Rgba c, int px = 2) {
        for (char ch : s) {
            const char* g = nullptr;
            for (auto& [k, v] : kGlyphs)
                if (k == ch) g = v;
            if (g)
                for (int r = 0; r < 5; ++r)
                    for (int col = 0; col < 3; ++col)
                        if (g[r * 3 + col] == '1') Rect(x + col * px, y + r * px, x + col * px + px - 1, y + r * px + px - 1, c);
            x += 4 * px;
        }
    }

private:
    float _scale;
    glm::vec2 _origin;
};

glm::vec3 PositionOf(const Json& o) {
    const Json& p = o.value("position", Json::array({0, 0, 0}));
    // Positions may hold two or three numbers; a missing z becomes 0.
    return {p[0].get<float>(), p[1].get<float>(), p.size() > 2 ? p[2].get<float>() : 0.0f};
}
const Json* ComponentOf(const Json& o, const std::string& type) {
    if (!o.contains("components")) return nullptr;
    for (const Json& c : o["components"])
        if (c.value("type", "") == type) return &c;
    return nullptr;
}
// Accepts null and returns an empty object, so callers can chain it after ComponentOf and let
// their default values apply.
Json FieldsOf(const Json* c) { return c && c->contains("fields") ? (*c)["fields"] : Json::object(); }

// Every object of a template with its position in level space (parents' positions added:
// the chunk tool puts no rotation on objects that hold others).
void Walk(const Json& o, glm::vec2 base, const std::function<void(const Json&, glm::vec2)>& visit) {
    const glm::vec3 p = PositionOf(o);
    const glm::vec2 here = base + glm::vec2(p.x, p.y);
    // The parent is visited before its children, so within a pass children are painted over it.
    visit(o, here);
    if (o.contains("children"))
        for (const Json& c : o["children"]) Walk(c, here, visit);
}

// Shifts each point by base and uses its first two numbers only.
std::vector<glm::vec2> Points(const Json& a, glm::vec2 base) {
    std::vector<glm::vec2> out;
    for (const Json& q : a) out.push_back(base + glm::vec2(q[0].get<float>(), q[1].get<float>()));
    return out;
}

} // namespace

// counts may be null when the caller wants only the picture.
Engine::Image DrawLevelPreview(const LaidLevel& level, const PreviewOptions& options, PreviewCounts* counts) {
    PreviewCounts n;
    // Bounds of everything that will be drawn.
    glm::vec2 lo(0.0f), hi(10.0f);
    bool first = true;
    // Walk adds the root's own position, so it is subtracted here to cancel out. Children then
    // land at the chunk offset plus their local position, which is how LayLevel worked out the
    // joins.
    for (const auto& c : level.chunks)
        Walk(c.tmpl, c.offset - glm::vec2(PositionOf(c.tmpl)), [&](const Json& o, glm::vec2 at) {
            auto grow = [&](glm::vec2 q) {
                // The first point replaces the default box; otherwise the area from 0 to 10 would
                // be included in levels that lie elsewhere. The default remains only for a level
                // with no chunks.
                if (first) lo = hi = q, first = false;
                lo = glm::min(lo, q);
                hi = glm::max(hi, q);
            };
            // (A turned ground mesh is an air chunk's overhang: its slabs are drawn instead.)
            if (auto* tm = ComponentOf(o, "TrackMesh"); tm && o.value("layer", 0) != 14 && !o.contains("rotation"))
                for (auto q : Points(FieldsOf(tm).value("profile", Json::array()), at)) grow(q);
            if (auto* ws = ComponentOf(o, "WaterSurface"))
                for (auto q : Points(FieldsOf(ws).value("profile", Json::array()), at)) grow(q);
            grow(at);
        });
    const float margin = 6.0f;
    // Together with the next line this leaves 6 m at the sides, 8 m below and 12 m above the
    // content.
    lo -= glm::vec2(margin, margin + 2);
    hi += glm::vec2(margin, margin + 6);
    const float s = std::clamp(options.pixelsPerMetre, 1.0f, 40.0f);
    // The size limits crop instead of shrinking: at 40 pixels per metre, 16000 pixels show 400 m,
    // and anything further right is clipped.
    const int w = std::min(16000, static_cast<int>(std::ceil((hi.x - lo.x) * s)));
    const int h = std::max(240, std::min(4000, static_cast<int>(std::ceil((hi.y - lo.y) * s))));
    Canvas cv(w, h, s, lo);
    // Sky: a vertical gradient.
    const Rgba skyTop = Hex("#9ED3F0"), skyLow = Hex("#E8F6FF");
    for (int y = 0; y < h; ++y) {
        const float t = static_cast<float>(y) / static_cast<float>(h);
        const Rgba c{uint8_t(skyTop.r + (skyLow.r - skyTop.r) * t), uint8_t(skyTop.g + (skyLow.g - skyTop.g) * t),
                     uint8_t(skyTop.b + (skyLow.b - skyTop.b) * t), 255};
        cv.Rect(0, y, w - 1, y, c);
    }
    // Alternate chunks get a faint band so their extent reads at a glance.
    for (std::size_t i = 0; i < level.chunks.size(); ++i)
        if (i % 2) cv.Rect(cv.X(level.chunks[i].start.x), 0, cv.X(level.chunks[i].end.x), h - 1, {255, 255, 255, 40});
    // The coin radius follows the scale but stays visible when zoomed out: 4 pixels at scale 10,
    // and never below 2.
    const int ringPx = std::max(2, static_cast<int>(s * 0.45f));
    for (const auto& c : level.chunks) {
        ++n.chunks;
        const glm::vec2 base = c.offset - glm::vec2(PositionOf(c.tmpl));
        // Ground and water first, then what stands on them.
        Walk(c.tmpl, base, [&](const Json& o, glm::vec2 at) {
            if (const auto* ws = ComponentOf(o, "WaterSurface")) {
                // The water over its sea bed, and the surface line the boat rides.
                const auto prof = Points(FieldsOf(ws).value("profile", Json::array()), at);
                cv.FillBelow(prof, lo.y, {46, 134, 193, 170}, {93, 173, 226, 230}, 2);
                for (std::size_t i = 1; i < prof.size(); ++i)
                    cv.Line(cv.X(prof[i - 1].x), cv.Y(prof[i - 1].y), cv.X(prof[i].x), cv.Y(prof[i].y), {234, 246, 255, 255});
                // Returning here keeps an object with a water surface from also being painted as a
                // track mesh.
                return;
            }
            const auto* tm = ComponentOf(o, "TrackMesh");
            // Turned meshes are skipped just as in the bounds pass, because their profile points
            // are not rotated here and would land in the wrong place.
            if (!tm || o.contains("rotation")) return;
            const int layer = o.value("layer", 0);
            const Json f = FieldsOf(tm);
            auto prof = Points(f.value("profile", Json::array()), at);
            // Only layers 8 and 15 are filled; meshes on other layers stay invisible. A
            // bandThickness of 0.5 at scale 10 gives a 5 pixel surface band.
            if (layer == 8)
                cv.FillBelow(prof, lo.y, Hex(f.value("color", "#8A5A36").c_str()), Hex(f.value("surfaceColor", "#5DAA3A").c_str()),
                             std::max(2, static_cast<int>(f.value("bandThickness", 0.5f) * s)));
            else if (layer == 15)
                cv.FillBelow(prof, lo.y, {46, 134, 193, 150}, {93, 173, 226, 200}, 2);
        });
        // A separate walk, so that ground found late in the template cannot cover objects found
        // earlier. Each object takes the first matching branch, which makes the order matter: air
        // zones also have box sizes and must be tested before the general box case.
        Walk(c.tmpl, base, [&](const Json& o, glm::vec2 at) {
            const int layer = o.value("layer", 0);
            const int x = cv.X(at.x), y = cv.Y(at.y);
            if (ComponentOf(o, "CoinPickUp")) {
                ++n.coins;
                // The flag adds 0 or 1, so n.coins counts all coin places and this counts those
                // the slot switched on. Fuel is counted the same way.
                n.coinsFilled += c.coins;
                if (c.coins) cv.Circle(x, y, ringPx, Hex("#F5C518"), Rgba{255, 255, 255, 255});
                else cv.Circle(x, y, ringPx, Hex("#B8930F"), std::nullopt, true);
            } else if (ComponentOf(o, "FuelPickUp")) {
                ++n.fuel;
                n.fuelFilled += c.fuel;
                const int r = ringPx + 1;
                if (c.fuel) {
                    cv.Rect(x - r, y - r, x + r, y + r, Hex("#E74C3C"));
                    cv.Circle(x, y + 1, std::max(1, r / 2), Rgba{255, 255, 255, 255});
                } else {
                    // An unused fuel place is drawn as an outline the same size as the filled
                    // square, so both states mark the same spot.
                    cv.Line(x - r, y - r, x + r, y - r, Hex("#E74C3C"));
                    cv.Line(x - r, y + r, x + r, y + r, Hex("#E74C3C"));
                    cv.Line(x - r, y - r, x - r, y + r, Hex("#E74C3C"));
                    cv.Line(x + r, y - r, x + r, y + r, Hex("#E74C3C"));
                }
            } else if (const auto* pc = ComponentOf(o, "VorhexFollowPathContainer")) {
                // The path comes from the direct children in their stored order, and their
                // positions are relative to the container. It is drawn as a dashed open line.
                std::vector<glm::vec2> pts;
                for (const Json& k : o.value("children", Json::array()))
                    if (ComponentOf(k, "VorhexFollowPathPoint")) {
                        const glm::vec3 q = PositionOf(k);
                        pts.push_back(at + glm::vec2(q.x, q.y));
                    }
                (void)pc;
                for (std::size_t i = 1; i < pts.size(); ++i)
                    cv.Line(cv.X(pts[i - 1].x), cv.Y(pts[i - 1].y), cv.X(pts[i].x), cv.Y(pts[i].y), Hex("#8E1B1B"), 3);
            } else if (layer == 11) {
                ++n.deadly;
                // A sphere is centred on the object itself, while the box case below also applies
                // the collider's own centre.
                if (const auto* sc = ComponentOf(o, "SphereCollider")) {
                    const int r = std::max(2, static_cast<int>(FieldsOf(sc).value("radius", 0.5f) * s));
                    cv.Circle(x, y, r, Hex("#8E1B1B"), Hex("#1C1C1C"));
                } else {
                    // Without a BoxCollider the fields are empty and the defaults give a 1 by 1 m
                    // box on the object.
                    const Json f = FieldsOf(ComponentOf(o, "BoxCollider"));
                    const Json size = f.value("size", Json::array({1, 1, 1}));
                    const Json center = f.value("center", Json::array({0, 0, 0}));
                    const float hw = size[0].get<float>() / 2, hh = size[1].get<float>() / 2;
                    const float cx = at.x + center[0].get<float>(), cy = at.y + center[1].get<float>();
                    cv.Rect(cv.X(cx - hw), cv.Y(cy - hh), cv.X(cx + hw), cv.Y(cy + hh), Hex("#8E1B1B"));
                    // One slanted stroke per half metre along the top edge, each rising 0.4 m: a
                    // box 2 m wide gets four.
                    for (float sx = cx - hw; sx < cx + hw; sx += 0.5f) // teeth
                        cv.Line(cv.X(sx), cv.Y(cy + hh), cv.X(sx + 0.25f), cv.Y(cy + hh + 0.4f), Hex("#1C1C1C"));
                }
            } else if (layer == 8 && ComponentOf(o, "CapsuleCollider")) {
                const int r = std::max(2, static_cast<int>(FieldsOf(ComponentOf(o, "CapsuleCollider")).value("radius", 0.25f) * s));
                cv.Circle(x, y, r, Hex("#6B4226"), Hex("#C9A26B"));
            } else if (ComponentOf(o, "AirCurrent") || ComponentOf(o, "CounterAirFlow")) {
                // Air: a pale box with arrows the way the air pushes (up, down, or back).
                const Json f = FieldsOf(ComponentOf(o, "BoxCollider"));
                const Json size = f.value("size", Json::array({1, 1, 1}));
                const float hw = size[0].get<float>() / 2, hh = size[1].get<float>() / 2;
                // If both components are present, the counter flow decides the colours and the
                // arrow direction.
                const bool flow = ComponentOf(o, "CounterAirFlow") != nullptr;
                const Json force = FieldsOf(ComponentOf(o, "AirCurrent")).value("airForce", Json::array({0, 1}));
                // Only the sign of the vertical force is used, so arrow length says nothing about
                // strength. A missing airForce counts as upward.
                const float dy = flow ? 0.0f : (force[1].get<float>() >= 0 ? 1.0f : -1.0f);
                cv.Rect(cv.X(at.x - hw), cv.Y(at.y - hh), cv.X(at.x + hw), cv.Y(at.y + hh), flow ? Rgba{90, 120, 170, 60} : Rgba{255, 255, 255, 90});
                const Rgba ink = flow ? Rgba{60, 80, 130, 200} : Rgba{255, 255, 255, 230};
                // k takes -0.5, 0 and 0.5, giving three arrows: side by side for a vertical
                // current, stacked for a counter flow.
                for (float k = -0.5f; k <= 0.51f; k += 0.5f) {
                    const float ax = flow ? at.x : at.x + k * hw, ay = flow ? at.y + k * hh : at.y;
                    // The tip lies up to 2 m from the middle, or less in a small box, and the
                    // shaft starts equally far on the other side. With hw = 3 a counter flow arrow
                    // runs from x + 2 to x - 2.
                    const float ex = flow ? ax - std::min(2.0f, hw) : ax, ey = flow ? ay : ay + dy * std::min(2.0f, hh);
                    cv.Line(cv.X(flow ? ax + std::min(2.0f, hw) : ax), cv.Y(flow ? ay : ay - dy * std::min(2.0f, hh)), cv.X(ex), cv.Y(ey), ink);
                    // The two head strokes go back from the tip: for an upward arrow they end 0.6
                    // m below it, 0.5 m to the left and to the right.
                    cv.Line(cv.X(ex), cv.Y(ey), cv.X(ex + (flow ? 0.6f : -0.5f)), cv.Y(ey + (flow ? 0.5f : -dy * 0.6f)), ink);
                    cv.Line(cv.X(ex), cv.Y(ey), cv.X(ex + (flow ? 0.6f : 0.5f)), cv.Y(ey - (flow ? 0.5f : dy * 0.6f)), ink);
                }
            } else if (layer == 8 && ComponentOf(o, "BoxCollider")) {
                const Json f = FieldsOf(ComponentOf(o, "BoxCollider"));
                const Json size = f.value("size", Json::array({1, 1, 1}));
                const Json center = f.value("center", Json::array({0, 0, 0}));
                const float hw = size[0].get<float>() / 2, hh = size[1].get<float>() / 2;
                const float cx = at.x + center[0].get<float>(), cy = at.y + center[1].get<float>();
                const bool plank = ComponentOf(o, "HingeJoint") != nullptr;
                // Searching backwards from position 0 can match only at the start, so this is a
                // prefix test.
                const bool rock = o.value("name", "").rfind("Overhang", 0) == 0; // air chunks' canyon rock
                // A hinge takes precedence over the name, so a hinged box is coloured as a plank
                // whatever it is called.
                cv.Rect(cv.X(cx - hw), cv.Y(cy - hh), cv.X(cx + hw), cv.Y(cy + hh),
                        plank ? Hex("#9A6A3A") : rock ? Hex("#B5562B") : Hex("#7D7F86"));
            } else if (const auto* tp = ComponentOf(o, "TrashPile")) {
                const Json size = FieldsOf(ComponentOf(o, "BoxCollider")).value("size", Json::array({2, 1, 1}));
                const float hw = size[0].get<float>() / 2;
                (void)tp;
                // Only the width comes from the collider; the height is a fixed strip from 0.15 m
                // below to 0.35 m above the object.
                cv.Rect(cv.X(at.x - hw), cv.Y(at.y + 0.35f), cv.X(at.x + hw), cv.Y(at.y - 0.15f), Hex("#6E7B5A"));
            } else if (ComponentOf(o, "WinCollidable")) {
                // Stacks twelve half-metre blocks into a 6 m pole, alternating from white at the
                // bottom.
                for (int k = 0; k < 12; ++k)
                    cv.Rect(x - 2, cv.Y(at.y + k * 0.5f + 0.5f), x + 2, cv.Y(at.y + k * 0.5f), k % 2 ? Hex("#1C1C1C") : Hex("#FFFFFF"));
            }
        });
        // Border and label at the chunk's start.
        const int bx = cv.X(c.start.x);
        cv.Line(bx, 0, bx, h - 1, {40, 40, 60, 200}, 4);
        // Letters grow with the scale: at 10 pixels per metre a glyph dot is 4 pixels, with 2 as
        // the minimum.
        cv.Text(bx + 3, 4, c.slot, {30, 30, 50, 255}, std::max(2, static_cast<int>(s / 2.5f)));
    }
    // The loop marks starts only, so the end of the last chunk needs its own line.
    if (!level.chunks.empty()) {
        const int bx = cv.X(level.chunks.back().end.x);
        cv.Line(bx, 0, bx, h - 1, {40, 40, 60, 200}, 4);
    }
    if (counts) *counts = n;
    // The image is a member of a local object, so returning it would copy the pixels without the
    // explicit move.
    return std::move(cv.img);
}

// Returns 1 when the level cannot be laid at all or the picture cannot be saved, and 0 otherwise.
// Data goes to out as one JSON object per line, and messages go to err.
int LevelPreviewCommand(const LevelPreviewCommandOptions& o, std::ostream& out, std::ostream& err) {
    LaidLevel level;
    try {
        level = LayLevel(o.resources, o.type, o.hash);
    } catch (const std::exception& e) {
        err << "vantorel-tools level-preview: " << e.what() << "\n";
        return 1;
    }
    // These errors do not change the exit code; a caller that needs a complete level must look at
    // the errors count in the last output line.
    for (const auto& e : level.errors) err << "vantorel-tools level-preview: " << e << "\n";
    // Written before drawing, so the chunk positions are available even when saving the image
    // fails.
    for (const auto& c : level.chunks)
        out << Engine::JsonLine({{"chunk", c.resourcePath}, {"slot", c.slot}, {"start", {c.start.x, c.start.y}}, {"end", {c.end.x, c.end.y}}})
            << "\n";
    PreviewCounts n;
    Engine::Image img = DrawLevelPreview(level, {o.scale}, &n);
    if (!Engine::SavePng(img, o.out)) {
        err << "vantorel-tools level-preview: cannot write " << o.out.string() << "\n";
        return 1;
    }
    // The summary comes last and only after the file was saved, so its presence marks a finished
    // run. Slot counts here come from the drawn objects, not from the coinSlots total that
    // LayLevel gathers.
    out << Engine::JsonLine({{"result", "ok"}, {"out", o.out.string()}, {"width", img.width}, {"height", img.height},
                 {"chunks", n.chunks}, {"length", level.length()}, {"coinSlots", n.coins}, {"coinsFilled", n.coinsFilled},
                 {"fuelSlots", n.fuel}, {"fuelFilled", n.fuelFilled}, {"deadly", n.deadly}, {"errors", level.errors.size()}})
        << "\n";
    return 0;
}

} // namespace Vantorel::Tools::Chunks
