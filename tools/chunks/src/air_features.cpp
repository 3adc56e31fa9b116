/*
 * Checks the air features of a chunk source and turns them into template children.
 * CheckAirFeatures throws on the first feature that makes no sense; BakeAirFeatures repeats none
 * of those checks, so it needs a source that has passed them. Overhangs become a visible mesh plus
 * a row of box colliders, both cut from the same underside curve. Currents and counter-flows
 * become trigger boxes dressed with wind streaks, whose randomness comes from fixed seeds so that
 * baking again gives the same output.
 */
#include "tools_chunks/air_features.hpp"

#include "tools_chunks/chunk_source.hpp"

#include <foundation/layers.hpp>

#include <algorithm>
#include <cmath>

namespace Vantorel::Tools::Chunks {

using Engine::Json;

namespace {

constexpr float kSlabWidth = 0.5f;       // m: the overhang's collider, slab by slab
constexpr float kMinPassage = 2.5f;      // m between floor and rock: the aircraft is about 2 m tall
constexpr float kDefaultRockAbove = 12.0f;

[[noreturn]] void Fail(const ChunkSource& s, const std::string& what) { throw ChunkSourceError(s.file + ": " + what); }

// Rounds to three decimals, which also hides float noise in the written file. Tiny negatives round
// to -0.0, which the last line turns into plain 0: -0.0004 comes out as 0.
double R(double v) {
    const double r = std::round(v * 1000.0) / 1000.0;
    return r == 0 ? 0.0 : r;
}
Json V3(double x, double y, double z) { return Json::array({R(x), R(y), R(z)}); }
// Null `fields` leave the key out altogether rather than writing a null.
Json Comp(const char* type, Json fields = Json()) {
    Json c = {{"type", type}};
    if (!fields.is_null()) c["fields"] = std::move(fields);
    return c;
}
Json Primitive(const char* shape, Json size, Json offset, const char* color, Json rotation = Json()) {
    Json f = {{"shape", shape}, {"size", std::move(size)}, {"offset", std::move(offset)}};
    if (!rotation.is_null()) f["rotation"] = std::move(rotation);
    f["color"] = color;
    return Comp("PrimitiveVisual", std::move(f));
}

// Needs at least one point. An explicit `top` wins; otherwise undersides at 9, 6.5 and 9 give 9 +
// 12 = 21.
float TopOf(const OverhangSpec& o) {
    float high = o.points.front().y;
    for (auto p : o.points) high = std::max(high, p.y);
    return o.top ? *o.top : high + kDefaultRockAbove;
}

// Wind streaks that show a current or a flow: thin pale rods behind and in front of the
// flight line, with chevrons pointing the way the air moves.
void Streaks(Json& comps, float width, float height, glm::vec2 dir, const char* rod, const char* chevron, std::uint32_t seed) {
    const float len = std::hypot(dir.x, dir.y);
    // A zero direction would divide by zero, so it falls back to straight up.
    const glm::vec2 d = len > 0 ? dir / len : glm::vec2(0, 1);
    // A tie counts as vertical, so a force of (100, 100) gets upright streaks.
    const bool vertical = std::abs(d.y) >= std::abs(d.x);
    // The generator is local and its unsigned arithmetic wraps by definition, so a seed gives the
    // same streaks on each platform. Adding or reordering rnd calls changes the baked files.
    std::uint32_t state = seed * 2654435761u + 12345u;
    auto rnd = [&] {
        state = state * 1664525u + 1013904223u;
        // The top 24 bits fit a float exactly, so the result stays in 0 to just under 1.
        return float(state >> 8) / float(1u << 24);
    };
    // One streak per 0.9 m across the flow, between 2 and 14: a 4 m wide updraft gets int(4.44) =
    // 4, a 20 m one is held at 14.
    const int count = std::clamp(int((vertical ? width : height) / 0.9f), 2, 14);
    for (int i = 0; i < count; ++i) {
        // Streaks sit at the middle of equal lanes: four of them land at 0.125, 0.375, 0.625 and
        // 0.875 of the breadth.
        const float t = (i + 0.5f) / count;
        // Odd streaks lie at z 2.2 to 2.6 and even ones at -2.4 to -2.0, which leaves the flight
        // line at z 0 clear.
        const float z = (i % 2 ? 2.2f : -2.4f) + rnd() * 0.4f;
        const float along = (vertical ? height : width) * (0.45f + 0.35f * rnd());
        // The shift uses only the length the rod leaves free, so the rod stays inside the box. In
        // a 10 m high box a draw of 0.5 gives a 6.25 m rod, and a second 0.5 shifts it by 1.875 m.
        const float shift = ((vertical ? height : width) - along) * rnd();
        if (vertical) {
            // Positions are relative to the box's centre, because the object that owns these
            // components is placed there.
            const float x = -width / 2 + t * width, y0 = -height / 2 + shift;
            comps.push_back(Primitive("box", V3(0.06, along, 0.06), V3(x, y0 + along / 2, z), rod));
            // The cone sits 0.2 m past the rod's leading end and points up unless rotated, hence
            // the half turn for a downward flow.
            comps.push_back(Primitive("cone", V3(0.34, 0.45, 0), V3(x, d.y > 0 ? y0 + along + 0.2 : y0 - 0.2, z), chevron,
                                      d.y > 0 ? Json() : V3(180, 0, 0)));
        } else {
            const float y = -height / 2 + t * height, x0 = -width / 2 + shift;
            comps.push_back(Primitive("box", V3(along, 0.06, 0.06), V3(x0 + along / 2, y, z), rod));
            comps.push_back(Primitive("cone", V3(0.34, 0.45, 0), V3(d.x > 0 ? x0 + along + 0.2 : x0 - 0.2, y, z), chevron,
                                      V3(0, 0, d.x > 0 ? -90 : 90)));
        }
    }
}

} // namespace

// The curve must have at least one point, since its ends set the range that features may occupy.
void CheckAirFeatures(const ChunkSource& s) {
    const float x0 = s.curve.front().x, x1 = s.curve.back().x;
    auto inside = [&](float x, const std::string& what) {
        // The finite test is needed because NaN compares false with both bounds and would slip
        // through.
        if (!std::isfinite(x) || x < x0 || x > x1) Fail(s, what + " at x " + std::to_string(x) + " is outside the chunk");
    };
    const auto floor = SampleCurve(s);
    for (std::size_t i = 0; i < s.overhangs.size(); ++i) {
        const auto& o = s.overhangs[i];
        const std::string what = "overhang " + std::to_string(i);
        if (o.points.size() < 2) Fail(s, what + ": 'points' needs at least two points");
        for (std::size_t k = 0; k < o.points.size(); ++k) {
            const auto p = o.points[k];
            if (!std::isfinite(p.x) || !std::isfinite(p.y)) Fail(s, what + ": a point is not finite");
            inside(p.x, what);
            if (k > 0 && !(p.x > o.points[k - 1].x)) Fail(s, what + ": x must increase along its points");
        }
        if (!(std::isfinite(TopOf(o)) && TopOf(o) > o.points.front().y)) Fail(s, what + ": 'top' must lie above its points");
        // Probes the gap every 0.25 m. An underside at 6.5 over a floor at 4.5 leaves 2.0 m and is
        // refused; exactly 2.5 m passes.
        for (float x = o.points.front().x; x <= o.points.back().x; x += 0.25f) {
            const float gap = HeightOn(o.points, x) - HeightOn(floor, x);
            if (gap < kMinPassage)
                Fail(s, what + ": only " + std::to_string(gap) + " m above the floor at x " + std::to_string(x) +
                            " (an aircraft needs " + std::to_string(kMinPassage) + ")");
        }
    }
    // Shared by currents and counter-flows. The negated comparisons also refuse boxes of zero
    // width or height.
    auto box = [&](float from, float to, float bottom, float top, const std::string& what) {
        inside(from, what);
        inside(to, what);
        if (!(to > from)) Fail(s, what + ": 'to' must be beyond 'from'");
        if (!std::isfinite(bottom) || !std::isfinite(top) || !(top > bottom)) Fail(s, what + ": 'top' must be above 'bottom'");
    };
    for (std::size_t i = 0; i < s.currents.size(); ++i) {
        const auto& c = s.currents[i];
        const std::string what = "current " + std::to_string(i);
        box(c.from, c.to, c.bottom, c.top, what);
        if (!std::isfinite(c.force.x) || !std::isfinite(c.force.y) || (c.force.x == 0 && c.force.y == 0))
            Fail(s, what + ": 'force' must be a finite, non-zero [x, y]");
    }
    for (std::size_t i = 0; i < s.counterFlows.size(); ++i) {
        const auto& c = s.counterFlows[i];
        const std::string what = "counter-flow " + std::to_string(i);
        box(c.from, c.to, c.bottom, c.top, what);
        // Written as a negated range so that NaN fails too; 1 itself is allowed and 0.05 is not.
        if (!(c.speedModifier > 0.05f && c.speedModifier <= 1.0f))
            Fail(s, what + ": 'speedModifier' must be above 0.05 and at most 1 (a flow slows)");
    }
}

void BakeAirFeatures(const ChunkSource& s, const std::vector<glm::vec2>& floor, Json& children) {
    (void)floor;
    if (!s.overhangs.empty()) {
        Json rocks = Json::array();
        for (std::size_t i = 0; i < s.overhangs.size(); ++i) {
            const auto& o = s.overhangs[i];
            const float top = TopOf(o);
            // The look: a ground mesh turned upside down (180 degrees about X maps y to -y),
            // so its coloured band runs along the underside.
            std::vector<glm::vec2> pts = o.points;
            // Two points stay a straight edge; three or more are resampled every 0.5 m through a
            // throwaway source, whose `smooth` is true by default. The mesh and the slabs both
            // read `pts`, so what is seen and what is hit follow the same curve.
            if (pts.size() >= 3) {
                ChunkSource smooth;
                smooth.curve = pts;
                smooth.step = 0.5f;
                pts = SampleCurve(smooth);
            }
            Json profile = Json::array();
            // Point (16, 6.5) is stored as (16, -6.5), and a top of 22 as a bottom of -22; the
            // half turn brings both back to their real heights.
            for (auto p : pts) profile.push_back(Json::array({R(p.x), R(-p.y)}));
            // The mesh carries no collider of its own, because the slabs below do that work.
            Json look = {{"name", "Overhang " + std::to_string(i) + " Rock"},
                         {"layer", Layers::Ground}, // not the camera's see-through scenery
                         {"position", V3(0, 0, 0)},
                         {"rotation", V3(180, 0, 0)},
                         {"components", Json::array({Comp("TrackMesh", {{"profile", profile},
                                                                         {"bottom", R(-top)},
                                                                         {"depth", 6},
                                                                         {"zCenter", 0},
                                                                         {"color", "#B5562B"},
                                                                         {"surfaceColor", "#8F4322"},
                                                                         {"bandThickness", 0.4},
                                                                         {"collider", false}})})}};
            rocks.push_back(std::move(look));
            // What the aircraft meets: slabs down to the underside's mean height over each.
            int k = 0;
            // The 1 mm margin stops rounding in `x` from adding a sliver at the end. An underside
            // from x 10 to 22 gives 24 slabs.
            for (float x = pts.front().x; x < pts.back().x - 1e-3f; x += kSlabWidth, ++k) {
                // The last slab is cut short where the underside ends.
                const float xe = std::min(pts.back().x, x + kSlabWidth);
                const float under = 0.5f * (HeightOn(pts, x) + HeightOn(pts, xe));
                const float h = top - under;
                // The object sits on the underside and its box is centred h / 2 above, so it spans
                // from `under` to `top`: 9 and 22 give a 13 m box centred 6.5 m up.
                rocks.push_back({{"name", "Overhang " + std::to_string(i) + " Slab " + std::to_string(k)},
                                 {"layer", Layers::Ground},
                                 {"position", V3((x + xe) / 2, under, 0)},
                                 {"components", Json::array({Comp("BoxCollider", {{"center", V3(0, h / 2, 0)},
                                                                                  {"size", V3(xe - x, h, 6)},
                                                                                  {"material", {{"friction", 0.6}, {"bounciness", 0.0}}}})})}});
            }
        }
        children.push_back({{"name", "Overhangs"}, {"children", std::move(rocks)}});
    }
    if (!s.currents.empty() || !s.counterFlows.empty()) {
        Json air = Json::array();
        for (std::size_t i = 0; i < s.currents.size(); ++i) {
            const auto& c = s.currents[i];
            // The trigger is placed by its centre: from 12 to 16 and 0 to 10 gives a 4 x 10 box at
            // (14, 5).
            const float w = c.to - c.from, h = c.top - c.bottom;
            Json comps = Json::array({Comp("BoxCollider", {{"isTrigger", true}, {"size", V3(w, h, 6)}}),
                                      Comp("AirCurrent", {{"airForce", Json::array({R(c.force.x), R(c.force.y)})}})});
            // Sets only the name and colours; a purely horizontal force has y 0 and counts as up
            // here.
            const bool up = c.force.y >= 0;
            // The seed depends on the index alone, so inserting a current ahead of others changes
            // the streaks of those after it.
            Streaks(comps, w, h, c.force, up ? "#FFFFFF" : "#D6E4F0", up ? "#FFFFFF" : "#9DB4CC", std::uint32_t(i * 7 + 1));
            air.push_back({{"name", std::string(up ? "Updraft " : "Downdraft ") + std::to_string(i)},
                           {"layer", Layers::Trigger},
                           {"position", V3((c.from + c.to) / 2, (c.bottom + c.top) / 2, 0)},
                           {"components", std::move(comps)}});
        }
        for (std::size_t i = 0; i < s.counterFlows.size(); ++i) {
            const auto& c = s.counterFlows[i];
            const float w = c.to - c.from, h = c.top - c.bottom;
            Json comps = Json::array({Comp("BoxCollider", {{"isTrigger", true}, {"size", V3(w, h, 6)}}),
                                      Comp("CounterAirFlow", {{"speedModifier", R(c.speedModifier)}})});
            // Streaks point towards -x, against the direction in which a level is laid, whatever
            // the speed modifier.
            Streaks(comps, w, h, {-1, 0}, "#E8F1F8", "#B9CCDD", std::uint32_t(i * 13 + 5));
            air.push_back({{"name", "Counter-flow " + std::to_string(i)},
                           {"layer", Layers::Trigger},
                           {"position", V3((c.from + c.to) / 2, (c.bottom + c.top) / 2, 0)},
                           {"components", std::move(comps)}});
        }
        children.push_back({{"name", "Air"}, {"children", std::move(air)}});
    }
}

} // namespace Vantorel::Tools::Chunks
