/*
 * Turns chunk sources into JSON scene templates, plus one catalogue that lists them by level type
 * and difficulty. BakeChunksCommand loads the sources, runs BakeChunk on them and BuildCatalogue
 * over the list, and hands the results to TemplateText and Emit, which write files or, in check
 * mode, compare them. Inside BakeChunk the sampled curve is the common base: the ground,
 * obstacles, pick-ups and scenery take their heights from it, and BakeStats collects counts that
 * also number the objects. Objects refer to one another by name paths such as "Bridge/Plank 0", so
 * a name and the strings pointing at it must change together.
 */
#include "tools_chunks/chunk_baker.hpp"

#include <chunk_authoring/vorhex_helper.hpp>
#include <foundation/layers.hpp>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <sstream>

namespace Vantorel::Tools::Chunks {

using Engine::Json;
using ChunkAuthoring::SeededRandom;
using ChunkAuthoring::VorhexHelper;

namespace {

double R(double v) {
    const double r = std::round(v * 1000.0) / 1000.0;
    return r == 0 ? 0.0 : r; // no "-0.0"
}
Json V2(glm::vec2 p) { return Json::array({R(p.x), R(p.y)}); }
Json V3(double x, double y, double z) { return Json::array({R(x), R(y), R(z)}); }

// A component without fields gets no "fields" key at all. The test is for null, so an empty object
// passed in would still be written.
Json Comp(const char* type, Json fields = Json()) {
    Json c = {{"type", type}};
    if (!fields.is_null()) c["fields"] = std::move(fields);
    return c;
}
// Layer 0 and an empty component list are left out of the result, so a reader has to take a
// missing key as that default. Position is written even when it is the origin.
Json Obj(const std::string& name, int layer, Json position, Json components = Json::array()) {
    Json o = {{"name", name}};
    if (layer != 0) o["layer"] = layer;
    o["position"] = std::move(position);
    if (!components.empty()) o["components"] = std::move(components);
    return o;
}
// What size holds depends on the shape. Boxes give three extents, cylinders and cones a diameter
// and a length, and spheres a diameter, with the spare places 0. The offset is the shape's centre,
// and the rotation is in degrees.
Json Primitive(const char* shape, Json size, Json offset, const char* color, Json rotation = Json()) {
    Json f = {{"shape", shape}, {"size", std::move(size)}, {"offset", std::move(offset)}};
    if (!rotation.is_null()) f["rotation"] = std::move(rotation);
    f["color"] = color;
    return Comp("PrimitiveVisual", std::move(f));
}
Json Material(double friction) { return {{"friction", R(friction)}, {"bounciness", 0.0}}; }

// The first pair of colours is for the ground that is driven on, the back pair for the strips
// before and behind it. Band is the thickness passed on for the top layer. The pointers refer to
// string literals, so copying a Look is cheap and nothing has to be freed.
struct Look {
    const char* body;
    const char* top;
    const char* backBody;
    const char* backTop;
    double friction;
    double band;
};
// BakeChunk calls this first, so an unknown surface ends the bake of that chunk before any of its
// JSON is built.
Look LookOf(const ChunkSource& s) {
    static const std::map<std::string, Look> looks = {
        {"grass", {"#8A5A36", "#5DAA3A", "#7A4E2E", "#4F9A33", 0.9, 0.5}},
        {"dirt", {"#6E4A2C", "#8A5A36", "#7A4E2E", "#4F9A33", 0.9, 0.4}},
        {"rock", {"#5F6168", "#7D7F86", "#6A6C72", "#4F9A33", 0.85, 0.4}},
        {"asphalt", {"#8C8F96", "#3A3D44", "#6B6E75", "#9A9EA5", 1.0, 0.3}}, // the pavement in front: a mid grey (kerb white reads as a blank sheet that wide)
        {"water", {"#2E86C1", "#5DADE2", "#2874A6", "#5DADE2", 0.9, 0.3}},
        {"canyon", {"#B5562B", "#D98C4A", "#A04A24", "#C97A3E", 0.9, 0.5}},
    };
    auto it = looks.find(s.surface);
    if (it == looks.end())
        throw ChunkSourceError(s.file + ": unknown surface '" + s.surface + "' (grass, dirt, rock, asphalt, water, canyon)");
    return it->second;
}

Json ProfileJson(const std::vector<glm::vec2>& p) {
    Json a = Json::array();
    for (auto q : p) a.push_back(V2(q));
    return a;
}

// Profile and bottom are heights in the chunk's frame, so bottom is a level and not a thickness.
// The mesh reaches half of depth to either side of zCenter: depth 6 about 0 covers z -3 to 3, the
// width of the road.
Json TrackMeshComp(const std::vector<glm::vec2>& profile, double bottom, double depth, double zCenter, const char* body,
                   const char* top, double band, bool collider) {
    return Comp("TrackMesh", {{"profile", ProfileJson(profile)},
                              {"bottom", R(bottom)},
                              {"depth", R(depth)},
                              {"zCenter", R(zCenter)},
                              {"color", body},
                              {"surfaceColor", top},
                              {"bandThickness", R(band)},
                              {"collider", collider}});
}

// Where things stand: the curve, or the deck of the bridge over its span.
struct Surface {
    // The curve is held by value, so a Surface stays as it was built even if the caller later
    // changes its own points.
    std::vector<glm::vec2> curve;
    std::optional<BridgeSpec> bridge;
    // Solid tops standing out of the water (ramps, platforms): from x0 at y0 to x1 at y1.
    struct Deck {
        float x0, y0, x1, y1;
    };
    // BakeChunk fills this from the ramps and platforms with the same heights that WaterPieces
    // uses for their meshes. If one side changes alone, coins and logs no longer sit on the
    // visible tops.
    std::vector<Deck> decks;
    // A straight line between the ground heights at the two ends of the span. With the ground at 2
    // where x is 10 and at 4 where x is 20, the deck at 15 is 3. Needs bridge to be set and its
    // ends to differ.
    float deck(float x) const {
        const float a = HeightOn(curve, bridge->from), b = HeightOn(curve, bridge->to);
        return a + (b - a) * (x - bridge->from) / (bridge->to - bridge->from);
    }
    // On the span the bridge wins outright, even over higher ground. Elsewhere the highest of the
    // curve and the decks counts. For a ramp from (10, -0.4) to (14, 2) in water at 0, x = 12
    // gives 0.8, while x = 10.5 gives -0.1 on the ramp and so returns the water's 0.
    float at(float x) const {
        if (bridge && x >= bridge->from && x <= bridge->to) return deck(x);
        float y = HeightOn(curve, x);
        for (const auto& d : decks)
            if (x >= d.x0 && x <= d.x1) y = std::max(y, d.y0 + (d.y1 - d.y0) * (x - d.x0) / (d.x1 - d.x0));
        return y;
    }
};

// How far below the water its sea bed lies, and where a ramp starts under the surface.
constexpr float kBedDepth = 4.0f;
// Used for the ramp's mesh and for its Deck entry, which have to start at the same depth.
constexpr float kRampFoot = 0.4f;

// Builds one deadly object standing at height y. The box trigger is made first because spikes and
// hazard blocks share it, and an unknown kind falls through to the hazard block.
Json SpikesObject(const std::string& name, const DeadlySpec& d, float y) {
    Json comps = Json::array();
    // Centred at half its height of 0.7, so the trigger starts at the ground. It spans the full 6
    // m of the track, leaving no way round.
    comps.push_back(Comp("BoxCollider", {{"isTrigger", true}, {"center", V3(0, 0.35, 0)}, {"size", V3(d.width, 0.7, 6)}}));
    comps.push_back(Comp("LoseCollidable"));
    if (d.kind == "mine") { // a spiked float riding on the water
        // Drops the box trigger made above, since the mine is hit as a sphere.
        comps.clear();
        comps.push_back(Comp("SphereCollider", {{"isTrigger", true}, {"radius", 0.65}}));
        comps.push_back(Comp("LoseCollidable"));
        comps.push_back(Primitive("sphere", V3(1.1, 0, 0), V3(0, 0, 0), "#8E1B1B"));
        comps.push_back(Primitive("cylinder", V3(1.14, 0.16, 0), V3(0, 0, 0), "#1C1C1C"));
        // Distance of the cones from the mine's centre. The factors 0.8 and 0.6 form a direction
        // of length 1 that leans 53 degrees from upright, which is why the tilted cones are turned
        // by 53 and all five stand equally far out.
        const double k = 0.62;
        comps.push_back(Primitive("cone", V3(0.22, 0.4, 0), V3(0, k, 0), "#1C1C1C"));
        comps.push_back(Primitive("cone", V3(0.22, 0.4, 0), V3(k * 0.8, k * 0.6, 0), "#1C1C1C", V3(0, 0, -53)));
        comps.push_back(Primitive("cone", V3(0.22, 0.4, 0), V3(-k * 0.8, k * 0.6, 0), "#1C1C1C", V3(0, 0, 53)));
        comps.push_back(Primitive("cone", V3(0.22, 0.4, 0), V3(0, k * 0.6, -k * 0.8), "#1C1C1C", V3(-53, 0, 0)));
        comps.push_back(Primitive("cone", V3(0.22, 0.4, 0), V3(0, k * 0.6, k * 0.8), "#1C1C1C", V3(53, 0, 0)));
        // The centre floats 0.3 above the water line, so a sphere of radius 0.55 shows more than
        // half of itself.
        return Obj(name, Layers::Deadly, V3(d.at, y + 0.3, 0), std::move(comps));
    }
    if (d.kind == "spikes") {
        comps.push_back(Primitive("box", V3(d.width, 0.15, 6), V3(0, 0.075, 0), "#1C1C1C"));
        // One column of cones per half metre, at least one. A width of 2 gives four columns, and
        // with three rows in depth that makes 12 cones.
        const int across = std::max(1, static_cast<int>(std::floor(d.width / 0.5f)));
        for (int i = 0; i < across; ++i) {
            // The middle of slot i: four columns on a width of 2 stand at -0.75, -0.25, 0.25 and
            // 0.75.
            const double x = -d.width / 2 + (i + 0.5) * d.width / across;
            for (double z : {-2.0, 0.0, 2.0}) comps.push_back(Primitive("cone", V3(0.35, 0.6, 0), V3(x, 0.45, z), "#8E1B1B"));
        }
    } else { // hazard block: black and yellow stripes
        // Stripes are about 0.4 wide and are stretched to fill the width exactly: 2 m gives five
        // of 0.4, 1.5 m gives four of 0.375. The minimum of two keeps both colours on a narrow
        // block.
        const int stripes = std::max(2, static_cast<int>(std::round(d.width / 0.4f)));
        for (int i = 0; i < stripes; ++i) {
            const double x = -d.width / 2 + (i + 0.5) * d.width / stripes;
            comps.push_back(Primitive("box", V3(d.width / stripes, 0.7, 6), V3(x, 0.35, 0), i % 2 ? "#1C1C1C" : "#F4D03F"));
        }
    }
    return Obj(name, Layers::Deadly, V3(d.at, y, 0), std::move(comps));
}

// What stands in the water: ramps out of it, platforms on the sea bed, floating trash.
void WaterPieces(const ChunkSource& s, const std::vector<glm::vec2>& curve, const Surface& surface, Json& children,
                 BakeStats& st) {
    // Shared by ramps and platforms, as the material of their mesh colliders.
    const Json slick = Material(0.05); // the boat's speed is set, not driven by friction
    if (!s.ramps.empty() || !s.platforms.empty()) {
        Json parts = Json::array();
        for (std::size_t i = 0; i < s.ramps.size(); ++i) {
            const auto& r = s.ramps[i];
            const float y0 = HeightOn(curve, r.at);
            // The top in chunk coordinates. A ramp at 12 with length 6 and height 1.5, in water at
            // 5, runs from (12, 4.6) to (18, 6.5).
            const std::vector<glm::vec2> top = {{r.at, y0 - kRampFoot}, {r.at + r.length, y0 + r.height}};
            Json comps = Json::array();
            // The underside lies 1.6 below the water, well above the sea bed, so the ramp hangs in
            // the water and has no piles. At 5.6 deep it ends 0.2 inside the 6 m track on both
            // sides.
            comps.push_back(TrackMeshComp(top, y0 - 1.6, 5.6, 0, "#B5651D", "#E0A458", 0.18, true));
            comps.push_back(Comp("MeshCollider", {{"material", slick}}));
            // The object stays at the origin because its profile already holds chunk coordinates.
            // The Lip child relies on this too, as its position is given in the same coordinates.
            Json o = Obj("Ramp " + std::to_string(i), Layers::Ground, V3(0, 0, 0), std::move(comps));
            // The lip, striped so it reads from afar.
            Json lip = Obj("Lip", Layers::Ground, V3(r.at + r.length - 0.15, y0 + r.height - 0.1, 0),
                           Json::array({Primitive("box", V3(0.3, 0.22, 5.7), V3(0, 0, 0), "#F4D03F"),
                                        Primitive("box", V3(0.32, 0.08, 5.72), V3(0, 0, 0), "#1C1C1C")}));
            o["children"] = Json::array({std::move(lip)});
            parts.push_back(std::move(o));
            ++st.ramps;
        }
        for (std::size_t i = 0; i < s.platforms.size(); ++i) {
            const auto& p = s.platforms[i];
            // Height is measured from the water at the platform's start, and the top is level from
            // there. BakeChunk's deck for this platform uses the same point.
            const float y = HeightOn(curve, p.from) + p.height;
            const std::vector<glm::vec2> top = {{p.from, y}, {p.to, y}};
            // The lower of the two ends counts, so on sloping water the block still reaches down
            // to the bed at both of them.
            const double bed = std::min(HeightOn(curve, p.from), HeightOn(curve, p.to)) - kBedDepth;
            Json comps = Json::array();
            comps.push_back(TrackMeshComp(top, bed, 5.6, 0, "#8E4E17", "#B5651D", 0.3, true));
            comps.push_back(Comp("MeshCollider", {{"material", slick}}));
            comps.push_back(Comp("ElevatedPlatform"));
            // Piles in front and behind, every two metres or so, on an object of their own: a
            // primitive beside the deck's mesh would take the renderer's mesh from it.
            Json pileComps = Json::array();
            // The minimum of two also keeps piles - 1, the divisor below, from becoming zero. A
            // platform 8 m long gets round(4) + 1 = 5 piles.
            const int piles = std::max(2, static_cast<int>(std::round((p.to - p.from) / 2.0f)) + 1);
            for (int k = 0; k < piles; ++k) {
                // The outermost piles stand 0.2 inside the ends. From 10 to 18 with five piles, x
                // is 10.2, 12.1, 14, 15.9 and 17.8.
                const double x = p.from + 0.2 + (p.to - p.from - 0.4) * k / (piles - 1);
                // A pile reaches from the bed to the deck's top and is placed by its middle, hence
                // bed + h / 2.
                const double h = y - bed;
                for (double z : {-2.9, 2.9}) pileComps.push_back(Primitive("box", V3(0.3, h, 0.3), V3(x, bed + h / 2, z), "#6B3A12"));
            }
            Json o = Obj("Platform " + std::to_string(i), Layers::Ground, V3(0, 0, 0), std::move(comps));
            o["children"] = Json::array({Obj("Piles", Layers::Ground, V3(0, 0, 0), std::move(pileComps))});
            parts.push_back(std::move(o));
            ++st.platforms;
        }
        children.push_back({{"name", "Water Obstacles"}, {"children", std::move(parts)}});
    }
    if (!s.trash.empty()) {
        // The heap's look is drawn from the chunk's own seed, so rebakes match.
        SeededRandom rng(ChunkAuthoring::HashSeed(kGlobalSeed, s.type + "/" + s.name + "/trash"));
        static const char* colors[] = {"#6E7B5A", "#56613F", "#8A9470", "#7FB3A0", "#C8C2A8"};
        Json piles = Json::array();
        for (std::size_t i = 0; i < s.trash.size(); ++i) {
            const auto& t = s.trash[i];
            // The pile's object sits at its middle, with the water height taken there, so the
            // pieces below are spread from -len / 2 to len / 2 around it.
            const float mid = (t.from + t.to) / 2, len = t.to - t.from;
            const float y = HeightOn(curve, mid);
            Json comps = Json::array();
            // 2.4 high about a centre at 0.2, so the trigger reaches from 1.0 below the water line
            // to 1.4 above it.
            comps.push_back(Comp("BoxCollider", {{"isTrigger", true}, {"center", V3(0, 0.2, 0)}, {"size", V3(len, 2.4, 6)}}));
            comps.push_back(Comp("TrashPile", {{"speedMultiplier", R(t.speedMultiplier)}}));
            // Two and a half pieces per metre, rounded down, and at least four: 6 m gives 15, 1 m
            // gives 4.
            const int pieces = std::max(4, static_cast<int>(len * 2.5f));
            for (int k = 0; k < pieces; ++k) {
                // The 0.2 margin keeps the centres of the pieces off the very ends of the pile.
                // The two declarators run in order, so x is drawn before z.
                const double x = rng.Range(-len / 2 + 0.2f, len / 2 - 0.2f), z = rng.Range(-2.6f, 2.6f);
                // Cutting the fraction off gives 0 to 4, the five colours. An upper bound of 5
                // could index past the array. The colour is drawn even for bottles, tyres and
                // heaps, which do not use it.
                const char* c = colors[static_cast<int>(rng.Range(0, 4.99f))];
                // The limits split 0 to 1 into parts of 0.45, 0.25, 0.15 and 0.15. The branches
                // take different numbers of draws (a crate seven, a bottle one, a tyre two, a heap
                // one), so a new draw or a moved limit changes the pieces after it in this chunk.
                const float kind = rng.Value();
                // Every draw is its own statement: the order of a call's arguments is the
                // compiler's choice, and the baked files must not depend on the compiler.
                // (The order below is the one the checked-in chunks were baked with.)
                if (kind < 0.45f) { // crates and bags
                    const double rz = rng.Range(-12, 12), ry = rng.Range(0, 360), rx = rng.Range(-12, 12);
                    const double lift = rng.Range(0.0f, 0.12f);
                    const double sz = rng.Range(0.4f, 0.9f), sy = rng.Range(0.2f, 0.4f), sx = rng.Range(0.4f, 0.9f);
                    comps.push_back(Primitive("box", V3(sx, sy, sz), V3(x, lift, z), c, V3(rx, ry, rz)));
                } else if (kind < 0.7f) // bottles
                    comps.push_back(Primitive("cylinder", V3(0.16, 0.5, 0), V3(x, 0.08, z), "#7FB3A0", V3(90, rng.Range(0, 360), 0)));
                else if (kind < 0.85f) { // tyres
                    // The draws go z first, then x, as for the crates.
                    const double rz = rng.Range(-10, 10), rx = rng.Range(-10, 10);
                    comps.push_back(Primitive("cylinder", V3(0.7, 0.22, 0), V3(x, 0.05, z), "#1C1C1C", V3(rx, 0, rz)));
                } else // a heap
                    comps.push_back(Primitive("sphere", V3(rng.Range(0.5f, 0.9f), 0, 0), V3(x, -0.1, z), "#56613F"));
            }
            piles.push_back(Obj("Trash Pile " + std::to_string(i), Layers::Trigger, V3(mid, y, 0), std::move(comps)));
            ++st.trash;
        }
        children.push_back({{"name", "Trash"}, {"children", std::move(piles)}});
    }
}

} // namespace

// This string names the baked file (with ".json" added), is reported by the command and is what
// the catalogue lists. All of them must come from here so that the catalogue points at files that
// exist.
std::string ChunkResourcePath(const ChunkSource& s) { return "Chunks/" + s.type + "/" + s.name; }

// Builds one chunk in memory and touches no file. The same source and seed give the same template,
// which the check mode relies on. Errors are thrown, and the caller then drops the whole run.
BakedChunk BakeChunk(const ChunkSource& s, std::uint32_t globalSeed) {
    const Look look = LookOf(s);
    BakedChunk out;
    BakeStats& st = out.stats;
    st.resourcePath = ChunkResourcePath(s);
    // For a water chunk this is the water line, not the bed. The curve needs at least one point,
    // because its ends are read straight away.
    const std::vector<glm::vec2> curve = SampleCurve(s);
    const glm::vec2 first = curve.front(), last = curve.back();
    // The horizontal distance between the ends, not the length along the slopes. Apron and tail
    // are not part of it.
    st.length = std::abs(last.x - first.x);
    Surface surface{curve, s.bridge, {}};
    // The decks have to be in place before logs, coins, fuel and the finish line ask surface.at
    // for a height.
    for (const auto& r : s.ramps) {
        const float y0 = HeightOn(curve, r.at);
        surface.decks.push_back({r.at, y0 - kRampFoot, r.at + r.length, y0 + r.height});
    }
    for (const auto& p : s.platforms) {
        const float y0 = HeightOn(curve, p.from);
        surface.decks.push_back({p.from, y0 + p.height, p.to, y0 + p.height});
    }
    {
        // What the wheels meet: the curve, with the bridge's deck over its span.
        std::vector<glm::vec2> driven;
        // Curve points inside the span are dropped, and the first of them brings in the deck's two
        // ends if the last kept point lies before the bridge. After that the last x is the span's
        // end, so further points add nothing. With a bridge from 10 to 20, points at 0, 5, 12, 15,
        // 22 become 0, 5, 10, 20, 22, and the ditch below does not count as a slope.
        for (auto p : curve)
            if (!s.bridge || p.x <= s.bridge->from || p.x >= s.bridge->to) driven.push_back(p);
            else if (driven.empty() || driven.back().x < s.bridge->from)
                driven.insert(driven.end(), {{s.bridge->from, surface.deck(s.bridge->from)}, {s.bridge->to, surface.deck(s.bridge->to)}});
        st.maxClimb = MaxSlopeDegrees(driven, +1);
        st.maxDrop = MaxSlopeDegrees(driven, -1);
    }
    float lowest = first.y;
    for (auto p : curve) lowest = std::min(lowest, p.y);
    // One flat underside for the road, apron, tail and side strips, so their lower edges line up.
    // Under water the bed takes 4 of the 8 metres, which leaves at least 4 of thickness.
    const double bottom = lowest - 8.0;

    Json children = Json::array();
    // These two mark the ends of the curve, without apron and tail. The Chunk component at the end
    // refers to them by the names "Start" and "End".
    children.push_back(Obj("Start", 0, V3(first.x, first.y, 0)));
    children.push_back(Obj("End", 0, V3(last.x, last.y, 0)));

    const bool water = s.surface == "water";
    // A copy, so that lowering it to the sea bed leaves curve at the water line for the heights
    // read later.
    std::vector<glm::vec2> ground = curve;
    if (water)
        for (auto& p : ground) p.y -= kBedDepth; // the sea bed under the water
    {
        // On water the look's colours go to the WaterSurface below, and the bed is given sand
        // tones of its own here.
        Json comps = Json::array();
        comps.push_back(water ? TrackMeshComp(ground, bottom, 6, 0, "#D4B483", "#E9D8A6", 0.4, true)
                              : TrackMeshComp(ground, bottom, 6, 0, look.body, look.top, look.band, true));
        comps.push_back(Comp("MeshCollider", {{"material", Material(look.friction)}}));
        children.push_back(Obj("Ground", Layers::Ground, V3(0, 0, 0), std::move(comps)));
    }
    if (water) {
        // The surface the boat rides, over the apron too; drawn with its waves and line.
        std::vector<glm::vec2> top = curve;
        // The apron continues level at the height of the curve's first point, so one extra point
        // in front is enough.
        if (s.apron > 0) top.insert(top.begin(), glm::vec2(first.x - s.apron, first.y));
        Json comps = Json::array();
        comps.push_back(Comp("WaterSurface", {{"profile", ProfileJson(top)}, {"bedDepth", R(kBedDepth)}, {"color", look.body},
                                              {"crestColor", look.top}}));
        children.push_back(Obj("Water", Layers::Water, V3(0, 0, 0), std::move(comps)));
        WaterPieces(s, curve, surface, children, st);
    }
    if (s.apron > 0) {
        // A flat piece before the start, from apron metres ahead up to the first point. On water
        // it is lowered by the bed depth so that it meets the sea bed.
        const std::vector<glm::vec2> apron = {{first.x - s.apron, first.y}, first};
        Json comps = Json::array();
        comps.push_back(TrackMeshComp(water ? std::vector<glm::vec2>{{apron[0].x, apron[0].y - kBedDepth}, {first.x, first.y - kBedDepth}} : apron,
                                      bottom, 6, 0, water ? "#D4B483" : look.body, water ? "#E9D8A6" : look.top, look.band, true));
        comps.push_back(Comp("MeshCollider", {{"material", Material(look.friction)}}));
        children.push_back(Obj("Apron", Layers::Ground, V3(0, 0, 0), std::move(comps)));
    }
    // The ground as far as it reaches: the apron before the curve and the tail after it.
    std::vector<glm::vec2> reach = curve;
    // Both additions are level with the end they join. Backdrop, back slab and decorations use
    // this longer line, and it keeps the surface height on water as well.
    if (s.apron > 0) reach.insert(reach.begin(), glm::vec2(first.x - s.apron, first.y));
    if (s.tail > 0) reach.push_back(glm::vec2(last.x + s.tail, last.y));
    if (s.tail > 0) {
        // Begins exactly at the curve's last point, so the run-out joins the road without a step.
        const std::vector<glm::vec2> tail = {last, {last.x + s.tail, last.y}};
        Json comps = Json::array();
        comps.push_back(TrackMeshComp(tail, bottom, 6, 0, look.body, look.top, look.band, true));
        comps.push_back(Comp("MeshCollider", {{"material", Material(look.friction)}}));
        children.push_back(Obj("Run-out", Layers::Ground, V3(0, 0, 0), std::move(comps)));
    }
    {
        // The strip of ground between the road and the camera, a little lower than the road.
        std::vector<glm::vec2> front = reach;
        for (auto& p : front) p.y -= 0.05f;
        // Both variants meet the road's front edge at z -3. Depth 17 about -11.5 ends at -20, and
        // depth 18 about -12 ends at -21.
        Json comps = Json::array();
        // With a meadow behind the road the strip is grass through (its face towards the
        // camera reads as more meadow) and ends a metre short of the nearest camera.
        if (s.backSlab > 0)
            comps.push_back(TrackMeshComp(front, bottom, 17, -11.5, look.backTop, look.backTop, look.band, false));
        else
            comps.push_back(TrackMeshComp(front, bottom, 18, -12, look.backBody, look.backTop, look.band, false));
        // Scenery without a collider, on the Decoration layer.
        children.push_back(Obj("Backdrop", Layers::Decoration, V3(0, 0, 0), std::move(comps)));
    }
    if (s.backSlab > 0) {
        // The meadow behind the road that the tall scenery stands on; it starts where the
        // road's ground ends (3 m behind the track's middle).
        std::vector<glm::vec2> back = reach;
        for (auto& p : back) p.y -= 0.05f;
        Json comps = Json::array();
        // The centre is set so that the near edge stays at z 3 whatever the depth: a slab of 20 is
        // centred at 13 and runs from 3 to 23.
        comps.push_back(TrackMeshComp(back, bottom, s.backSlab, 3.0 + s.backSlab / 2.0, look.backBody, look.backTop, look.band, false));
        children.push_back(Obj("Back Slab", Layers::Decoration, V3(0, 0, 0), std::move(comps)));
    }

    // Logs: small solid bumps across the track.
    if (!s.logs.empty()) {
        Json logs = Json::array();
        for (std::size_t i = 0; i < s.logs.size(); ++i) {
            const auto& l = s.logs[i];
            // The centre sits 0.7 of the radius above the surface, so the log is sunk by 0.3 of
            // it. A radius of 0.5 leaves a bump 0.85 high. Because surface.at is used, a log on a
            // bridge rests on the deck.
            Json o = Obj("Log " + std::to_string(i), Layers::Ground, V3(l.at, surface.at(l.at) + l.radius * 0.7, 0));
            o["rotation"] = V3(90, 0, 0); // the log's length (local Y) across the track (world Z)
            // Direction 1 lays the capsule along local Y, like the cylinders, so the rotation
            // above turns them together. The second cylinder is thinner but 0.04 longer, so its
            // lighter colour shows 2 cm out of both ends.
            o["components"] = Json::array(
                {Comp("CapsuleCollider", {{"material", Material(0.9)}, {"radius", R(l.radius)}, {"height", 6.0}, {"direction", 1}}),
                 Primitive("cylinder", V3(2 * l.radius, 6, 0), V3(0, 0, 0), "#6B4226"),
                 Primitive("cylinder", V3(2 * l.radius * 0.8, 6.04, 0), V3(0, 0, 0), "#C9A26B")});
            logs.push_back(std::move(o));
            ++st.logs;
        }
        children.push_back({{"name", "Obstacles"}, {"children", std::move(logs)}});
    }

    // Bridge: planks on hinges between two kinematic anchors; a hinge breaks past breakForce.
    // A long chain under a car stretches with the solver's defaults (it sagged ~3.4 m over
    // 22 m), so its hinges get more iterations and a firmer drift correction. The planks'
    // drag settles the chain after the car has gone (stiff hinges alone keep it swinging),
    // so that it can sleep and cost nothing until the next car; it is laid asleep, too.
    if (s.bridge) {
        // Merged into the hinges below, including the extra one that closes the chain, so that all
        // of them are equally firm.
        const Json stiff = {{"solverIterations", 100}, {"errorCorrection", 0.9}};
        const auto& b = *s.bridge;
        // Whole planks that fit the span. The 1e-3 saves a plank when float division gives 9.9999
        // instead of 10, and the minimum of two keeps a chain even on a very short span.
        const int n = std::max(2, static_cast<int>(std::floor((b.to - b.from) / b.plankWidth + 1e-3f)));
        // Planks are widened to fill the span without a rest: 10 m with a plank width of 1.5 gives
        // n = 6 and w = 1.667.
        const double w = (b.to - b.from) / n;
        Json parts = Json::array();
        // Makes a fixed end for the chain. The body is lowered by half its thickness so that its
        // top is flush with the deck, as with the planks. The two posts stand at z 3.2 and -3.2,
        // just outside the 6 m track.
        auto anchor = [&](const std::string& name, double x) {
            const double y = surface.deck(static_cast<float>(x)) - b.thickness / 2;
            return Obj(name, Layers::Ground, V3(x, y, 0),
                       Json::array({Comp("Rigidbody", {{"mass", 100.0}, {"useGravity", false}, {"isKinematic", true}}),
                                    Comp("BoxCollider", {{"size", V3(0.3, b.thickness, 6)}, {"material", Material(0.9)}}),
                                    Primitive("cylinder", V3(0.3, 1.6, 0), V3(0, 0.8, 3.2), "#6B4226"),
                                    Primitive("cylinder", V3(0.3, 1.6, 0), V3(0, 0.8, -3.2), "#6B4226")}));
        };
        parts.push_back(anchor("Joint Start", b.from));
        for (int i = 0; i < n; ++i) {
            const double x = b.from + (i + 0.5) * w;
            const double y = surface.deck(static_cast<float>(x)) - b.thickness / 2;
            // Each plank hangs on the one before it, the first on the start anchor. The path
            // begins with the group's name "Bridge" and has to match the names given to the parts
            // below.
            const std::string prev = i == 0 ? "Bridge/Joint Start" : "Bridge/Plank " + std::to_string(i - 1);
            Json comps = Json::array();
            comps.push_back(Comp("Rigidbody", {{"mass", R(b.plankMass)}, {"drag", 1.0}, {"angularDrag", 0.5},
                                               {"constraints", 56}, // kept in the track's plane
                                               {"sleepOnStart", true}})); // until the car comes
            // Four percent narrower than its share, so neighbouring planks leave a gap and have
            // room to tilt: with w = 1.667 the gap is about 0.07.
            comps.push_back(Comp("BoxCollider", {{"size", V3(w * 0.96, b.thickness, 6)}, {"material", Material(0.9)}}));
            comps.push_back(Primitive("box", V3(w * 0.96, b.thickness, 6), V3(0, 0, 0), i % 2 ? "#8A5A30" : "#9A6A3A"));
            // The joint sits at the plank's left edge in its own coordinates and turns about Z, so
            // the chain bends up and down along the track.
            Json hinge = {{"connectedBody", prev}, {"anchor", V3(-w / 2, 0, 0)}, {"axis", V3(0, 0, 1)}, {"breakForce", R(b.breakForce)}};
            hinge.update(stiff);
            comps.push_back(Comp("HingeJoint", std::move(hinge)));
            // The last plank carries a second hinge, at its right edge, to the end anchor. So n
            // planks have n + 1 hinges, and without this one the chain would hang from the start
            // alone.
            if (i == n - 1) {
                Json last = {{"connectedBody", "Bridge/Joint End"}, {"anchor", V3(w / 2, 0, 0)}, {"axis", V3(0, 0, 1)},
                             {"breakForce", R(b.breakForce)}};
                last.update(stiff);
                comps.push_back(Comp("HingeJoint", std::move(last)));
            }
            parts.push_back(Obj("Plank " + std::to_string(i), Layers::Ground, V3(x, y, 0), std::move(comps)));
            ++st.planks;
        }
        parts.push_back(anchor("Joint End", b.to));
        children.push_back({{"name", "Bridge"}, {"children", std::move(parts)}});
    }

    if (!s.deadly.empty()) {
        Json deadly = Json::array();
        for (std::size_t i = 0; i < s.deadly.size(); ++i) {
            const auto& d = s.deadly[i];
            // On the ground, also under a bridge: what waits for a car that falls.
            const char* label = d.kind == "spikes" ? "Spikes " : d.kind == "mine" ? "Mine " : "Hazard ";
            // The number is the index in the whole list, whatever the kind, so names stay unique:
            // "Spikes 0", "Mine 1", "Spikes 2".
            deadly.push_back(SpikesObject(label + std::to_string(i), d, HeightOn(curve, d.at)));
            ++st.deadly;
        }
        children.push_back({{"name", "Deadly"}, {"children", std::move(deadly)}});
    }

    // Moving obstacles: a path container, its points and the follower, siblings in one frame.
    if (!s.movers.empty()) {
        Json movers = Json::array();
        for (std::size_t i = 0; i < s.movers.size(); ++i) {
            const auto& m = s.movers[i];
            const std::string name = "Mover " + std::to_string(i);
            // The path as seen from the chunk's root. The point references and the follower are
            // built on it, so it must match the group's name "Movers" and the mover's own name.
            const std::string path = "Movers/" + name;
            Json kids = Json::array();
            Json refs = Json::array();
            for (std::size_t k = 0; k < m.points.size(); ++k) {
                const std::string pn = "Point " + std::to_string(k);
                // Points are given in chunk coordinates, which holds because the mover that
                // contains them stands at the origin.
                kids.push_back(Obj(pn, 0, V3(m.points[k].x, m.points[k].y, 0), Json::array({Comp("VorhexFollowPathPoint")})));
                refs.push_back(path + "/" + pn);
            }
            Json comps = Json::array();
            const double r = m.size / 2;
            if (m.kind == "spikeBall") {
                comps.push_back(Comp("SphereCollider", {{"isTrigger", true}, {"radius", R(r)}}));
                comps.push_back(Comp("LoseCollidable"));
                comps.push_back(Primitive("sphere", V3(m.size, 0, 0), V3(0, 0, 0), "#8E1B1B"));
                // The cones are 0.5 long and centred 0.2 outside the ball, so their bases sit 0.05
                // inside it and no gap shows.
                const double k = r + 0.2;
                comps.push_back(Primitive("cone", V3(0.3, 0.5, 0), V3(0, k, 0), "#1C1C1C"));
                comps.push_back(Primitive("cone", V3(0.3, 0.5, 0), V3(0, -k, 0), "#1C1C1C", V3(180, 0, 0)));
                comps.push_back(Primitive("cone", V3(0.3, 0.5, 0), V3(k, 0, 0), "#1C1C1C", V3(0, 0, -90)));
                comps.push_back(Primitive("cone", V3(0.3, 0.5, 0), V3(-k, 0, 0), "#1C1C1C", V3(0, 0, 90)));
                comps.push_back(Primitive("cone", V3(0.3, 0.5, 0), V3(0, 0, k), "#1C1C1C", V3(90, 0, 0)));
            } else {
                // The height is one and a half times the size and is centred on the path. Six
                // stripes of a quarter of the size fill it: size 2 gives a box 3 high, with
                // stripes of 0.5 centred from -1.25 to 1.25.
                comps.push_back(Comp("BoxCollider", {{"isTrigger", true}, {"size", V3(0.6, m.size * 1.5, 6)}}));
                comps.push_back(Comp("LoseCollidable"));
                for (int k = 0; k < 6; ++k)
                    comps.push_back(Primitive("box", V3(0.6, m.size * 0.25, 6), V3(0, -m.size * 0.75 + (k + 0.5) * m.size * 0.25, 0),
                                              k % 2 ? "#1C1C1C" : "#F4D03F"));
            }
            comps.push_back(Comp("VorhexFollowPathFollower", {{"path", path}, {"speed", R(m.speed)}, {"loopEndsWithoutLerp", m.loopEndsWithoutLerp}}));
            // The follower is placed on the first point, so a mover needs at least one.
            kids.push_back(Obj(m.kind == "spikeBall" ? "Spike Ball" : "Barrier", Layers::Deadly, V3(m.points[0].x, m.points[0].y, 0),
                               std::move(comps)));
            Json mover = Obj(name, 0, V3(0, 0, 0), Json::array({Comp("VorhexFollowPathContainer", {{"path", std::move(refs)}})}));
            mover["children"] = std::move(kids);
            movers.push_back(std::move(mover));
            ++st.movers;
            // A mover also counts as deadly, so the reported number can be higher than the number
            // of objects in the "Deadly" group.
            ++st.deadly;
        }
        children.push_back({{"name", "Movers"}, {"children", std::move(movers)}});
    }

    // Pick-up slots, then Chunk's bake: every slot below the chunk and the kinds they make.
    Json coinPaths = Json::array(), fuelPaths = Json::array();
    {
        Json slots = Json::array();
        for (const auto& row : s.coins)
            for (int k = 0; k < row.count; ++k) {
                const float x = row.from + row.spacing * static_cast<float>(k);
                // Runs from 0 at the first coin to 1 at the last. A lone coin takes 0.5, which
                // avoids dividing by zero and puts it at the top of the arc.
                const float t = row.count > 1 ? static_cast<float>(k) / static_cast<float>(row.count - 1) : 0.5f;
                // 4t(1 - t) is 0 at both ends and 1 in the middle, so arc is the extra height at
                // the peak. Five coins with an arc of 2 are raised by 0, 1.5, 2, 1.5 and 0. The
                // surface is read at each coin, so the row also follows bumps and decks.
                const float y = surface.at(x) + row.height + row.arc * 4 * t * (1 - t);
                // The counter runs on across rows, which keeps the names unique and leaves the
                // total in the stats.
                const std::string name = "Coin " + std::to_string(st.coins++);
                slots.push_back(Obj(name, 0, V3(x, y, 0), Json::array({Comp("CoinPickUp")})));
                // Must spell the path of the slot just added, since the Chunk component finds the
                // slots through this list.
                coinPaths.push_back("Slots/" + name);
            }
        for (const auto& f : s.fuel) {
            const std::string name = "Fuel " + std::to_string(st.fuel++);
            slots.push_back(Obj(name, 0, V3(f.at, surface.at(f.at) + f.height, 0), Json::array({Comp("FuelPickUp")})));
            fuelPaths.push_back("Slots/" + name);
        }
        children.push_back({{"name", "Slots"}, {"position", V3(0, 0, 0)}, {"children", std::move(slots)}});
    }

    // Decorations: one instance point every `every` metres, a template drawn by weight.
    st.seed = s.seed ? *s.seed : ChunkAuthoring::HashSeed(globalSeed, s.type + "/" + s.name);
    if (!s.decorations.empty()) {
        // One generator serves all entries in turn, so changing the spacing of one entry also
        // changes the scenery drawn for those after it.
        SeededRandom rng(st.seed);
        Json decor = Json::array();
        for (const auto& d : s.decorations) {
            std::vector<float> weights;
            // Kept in the order of the choices, because the index drawn from the weights is used
            // on d.choices.
            for (const auto& c : d.choices) weights.push_back(c.weight);
            // With a meadow behind the road the scenery goes on over the apron and the tail.
            const bool wide = s.backSlab > 0;
            const float x0 = wide ? reach.front().x : first.x, x1 = wide ? reach.back().x : last.x;
            // Starts half a step in: from 0 to 20 with a step of 5, the points are 2.5, 7.5, 12.5
            // and 17.5. The step must be above zero, or x would never reach x1.
            for (float x = x0 + d.every / 2; x < x1; x += d.every) {
                // The clamp keeps a strongly shifted piece over ground that exists.
                const float xj = std::clamp(x + rng.Range(-d.jitter, d.jitter), x0, x1);
                const float z = rng.Range(d.z.x, d.z.y);
                const float scale = rng.Range(d.scale.x, d.scale.y);
                const float turn = rng.Range(0, 360);
                const int pick = VorhexHelper::GetRandomWeightedIndex(weights, rng.Value());
                // Nothing is placed here, but the five draws of this point have been made, so the
                // following points are not affected.
                if (pick < 0) continue;
                const std::string& tp = d.choices[pick].templatePath;
                // "A/B/Tree" gives "Tree". Without a slash find_last_of returns npos, and adding 1
                // wraps to 0, which keeps the whole path.
                const std::string base = tp.substr(tp.find_last_of('/') + 1);
                Json o = {{"template", tp},
                          {"name", base + " " + std::to_string(st.decorations++)},
                          {"layer", Layers::Decoration},
                          {"position", V3(xj, HeightOn(reach, xj) - d.sink, z)},
                          {"rotation", V3(0, turn, 0)},
                          {"scale", V3(scale, scale, scale)}};
                decor.push_back(std::move(o));
            }
        }
        children.push_back({{"name", "Decorations"}, {"children", std::move(decor)}});
    }

    if (s.finishLine) {
        const float fx = *s.finishLine;
        Json comps = Json::array();
        // 30 high about a centre at 10, so it reaches from 5 below the ground to 25 above it and
        // also catches a car in mid-air.
        comps.push_back(Comp("BoxCollider", {{"isTrigger", true}, {"center", V3(0, 10, 0)}, {"size", V3(1, 30, 8)}}));
        comps.push_back(Comp("WinCollidable"));
        for (double z : {-3.4, 3.4}) comps.push_back(Primitive("cylinder", V3(0.3, 5.5, 0), V3(0, 2.75, z), "#FFFFFF"));
        // Eight squares of 0.85 make 6.8, the distance between the two poles, so the first centre
        // lies at -3.4 + 0.425 = -2.975. The sum k + row alternates the colours both ways, like a
        // chessboard.
        for (int k = 0; k < 8; ++k)
            for (int row = 0; row < 2; ++row)
                comps.push_back(Primitive("box", V3(0.2, 0.45, 0.85), V3(0, 5.05 + row * 0.45, -2.975 + k * 0.85),
                                          (k + row) % 2 ? "#1C1C1C" : "#FFFFFF"));
        children.push_back(Obj("Finish Line", Layers::Trigger, V3(fx, surface.at(fx), 0), std::move(comps)));
    }
    if (s.endWall) {
        Json comps = Json::array();
        // Centred half its thickness forward, so its face stands exactly at the end of the curve.
        // The collider reaches from 2 below the ground to 12 above, far higher than the visible
        // 2.4, so a jump does not clear it.
        comps.push_back(Comp("BoxCollider", {{"center", V3(0.5, 5, 0)}, {"size", V3(1, 14, 6)}, {"material", Material(0.6)}}));
        comps.push_back(Primitive("box", V3(1, 2.4, 6), V3(0.5, 1.2, 0), "#7D7F86"));
        if (s.tail > 0) {
            // Standing on the run-out: a barrier in black and yellow stripes.
            for (int k = 0; k < 6; ++k)
                comps.push_back(Primitive("box", V3(1.04, 0.8, 1.0), V3(0.5, 1.6, -2.5 + k), k % 2 ? "#1C1C1C" : "#F4D03F"));
        } else {
            // Slightly larger than the wall in x and z, so the stripe stands out by 1 cm and its
            // faces do not coincide with the wall's.
            comps.push_back(Primitive("box", V3(1.02, 0.5, 6.02), V3(0.5, 1.9, 0), "#F4D03F"));
        }
        children.push_back(Obj("End Wall", Layers::Ground, V3(last.x, last.y, 0), std::move(comps)));
    }

    // Has to come before children is moved into the template below.
    BakeAirFeatures(s, curve, children);

    // Bit 1 stands for coins and bit 2 for fuel: 0 is neither, 3 is both.
    const int pickUpType = (st.coins > 0 ? 1 : 0) | (st.fuel > 0 ? 2 : 0);
    // The plain curve goes into the chunk's data: on water it is the water line, and at a bridge
    // the ground below and not the deck.
    Json curveJson = ProfileJson(curve);
    out.tmpl = {{"name", s.name},
                {"position", V3(0, 0, 0)},
                {"components",
                 Json::array({Comp("Chunk", {{"coinSpawnPoints", coinPaths},
                                             {"fuelSpawnPoints", fuelPaths},
                                             {"pickUpType", pickUpType},
                                             {"_startPoint", "Start"},
                                             {"_endPoint", "End"}}),
                              Comp("DynamicOcclusionObject"),
                              Comp("ChunkCurveContainer", {{"chunkLength", R(st.length)}, {"chunkCurvePoints", curveJson}})})},
                {"children", std::move(children)}};
    return out;
}

// Groups the sources by level type in a fixed order, whatever the order they were loaded in. Paths
// come from ChunkResourcePath. If several sources of a type count as its start or its finish, the
// last one is listed.
Json BuildCatalogue(const std::vector<ChunkSource>& sources) {
    static const char* order[] = {"Forest", "Water", "Urban", "Air"};
    Json objects = Json::array();
    for (const char* type : order) {
        // A std::map, so the difficulties come out in ascending order.
        std::map<int, std::vector<std::string>> groups;
        std::string start, finish;
        for (const auto& s : sources) {
            if (s.type != type) continue;
            if (s.isStart()) start = ChunkResourcePath(s);
            else if (s.isFinish()) finish = ChunkResourcePath(s);
            else groups[s.difficulty].push_back(ChunkResourcePath(s));
        }
        // A type with no sources is left out. Once it has any, both ends are required, and the
        // throw stops the command before a file is written.
        if (groups.empty() && start.empty() && finish.empty()) continue;
        if (start.empty() || finish.empty())
            throw ChunkSourceError(std::string("content/chunks/") + type + ": a level type needs Start.json and Finish.json");
        Json list = Json::array();
        for (auto& [d, chunks] : groups) {
            // Natural order: D1_2 before D1_10.
            std::stable_sort(chunks.begin(), chunks.end(), [](const std::string& a, const std::string& b) {
                // Shorter paths go first and equal lengths sort by letters. This works because the
                // paths in a group share the same "Chunks/type/" start, so an extra digit makes
                // the path longer.
                return a.size() != b.size() ? a.size() < b.size() : a < b;
            });
            list.push_back({{"chunksDifficulty", d}, {"chunks", chunks}});
        }
        objects.push_back({{"levelType", type},
                           {"value",
                            {{"_chunksOfDifficulty", std::move(list)},
                             {"_startChunk", start},
                             {"_finishChunk", finish},
                             {"_coinPrefab", "Prefabs/Track/Coin"},
                             // The city's fuel is a kerbside charging post.
                             {"_fuelPrefab", type == std::string("Urban") ? "Prefabs/Track/ChargeStation"
                                                                           : "Prefabs/Track/FuelToken"}}}});
    }
    return {{"objects", std::move(objects)}};
}

namespace {
// Also true for an empty list. One nested list or string makes it false, and the list is then
// spread over several lines.
bool AllNumbers(const Json& a) {
    for (const Json& e : a)
        if (!e.is_number()) return false;
    return true;
}
// Two-space indents like dump(2), but lists of numbers stay on one line (points, sizes),
// which keeps the baked files small and their diffs readable.
void Write(const Json& j, std::string& out, int indent) {
    // Pad indents the closing bracket, inner the entries one level deeper.
    const std::string pad(static_cast<std::size_t>(indent) * 2, ' '), inner(static_cast<std::size_t>(indent + 1) * 2, ' ');
    if (j.is_array() && (j.empty() || AllNumbers(j))) {
        out += '[';
        for (std::size_t i = 0; i < j.size(); ++i) out += (i ? ", " : "") + j[i].dump();
        out += ']';
    } else if (j.is_array()) {
        out += "[\n";
        for (std::size_t i = 0; i < j.size(); ++i) {
            out += inner;
            Write(j[i], out, indent + 1);
            out += i + 1 < j.size() ? ",\n" : "\n";
        }
        out += pad + "]";
    } else if (j.is_object() && !j.empty()) {
        out += "{\n";
        std::size_t i = 0;
        for (auto it = j.begin(); it != j.end(); ++it, ++i) {
            // The key goes through dump too, which adds the quotes and escapes what needs it.
            out += inner + Json(it.key()).dump() + ": ";
            Write(it.value(), out, indent + 1);
            out += i + 1 < j.size() ? ",\n" : "\n";
        }
        out += pad + "}";
    } else {
        // Strings, numbers, booleans, null and the empty object end up here, the last as "{}".
        out += j.dump();
    }
}
} // namespace

// Emit compares this text byte for byte with the file, so any change in layout makes the existing
// files count as different.
std::string TemplateText(const Json& j) {
    std::string out;
    Write(j, out, 0);
    return out + "\n";
}

namespace {
// Binary mode keeps line endings as they are on disk, so the comparison in Emit sees the real
// bytes. A file that cannot be opened gives nullopt, which Emit treats as not there.
std::optional<std::string> ReadFile(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    if (!in) return std::nullopt;
    std::stringstream b;
    b << in.rdbuf();
    return b.str();
}
// Writes when different; "written", "unchanged" or "stale" (check mode).
std::string Emit(const std::filesystem::path& file, const std::string& text, bool check) {
    auto old = ReadFile(file);
    // Returning here leaves the file untouched, with its old modification time.
    if (old && *old == text) return "unchanged";
    // Check mode ends here, before a directory or file is created. A file that is not there is
    // reported as "missing".
    if (check) return old ? "stale" : "missing";
    std::filesystem::create_directories(file.parent_path());
    // The text goes to a file beside the target and is then renamed over it, so a failed write
    // throws while the old content is still in place.
    const auto tmp = file.string() + ".tmp";
    {
        // The surrounding block closes the stream, and so flushes its buffer, before the rename.
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out << text;
        if (!out) throw ChunkSourceError(tmp + ": cannot be written");
    }
    std::filesystem::rename(tmp, file);
    return "written";
}
} // namespace

// Runs the whole bake. It returns 1 when loading, baking or writing throws, or when a check finds
// differences, and 0 otherwise. Errors go to err, while out gets one JSON line per chunk, one for
// the catalogue and a closing summary.
int BakeChunksCommand(const BakeOptions& o, std::ostream& out, std::ostream& err) {
    std::vector<ChunkSource> sources;
    try {
        sources = LoadChunkSources(o.sources);
    } catch (const std::exception& e) {
        err << "vantorel-tools chunks: " << e.what() << "\n";
        return 1;
    }
    // Bake everything before writing anything: one bad source leaves the content as it was.
    std::vector<std::pair<BakedChunk, std::string>> baked;
    Json catalogue;
    try {
        for (const auto& s : sources) baked.emplace_back(BakeChunk(s, o.globalSeed), s.type);
        // Built in the same try block as the chunks, so a type without its start or finish also
        // stops the run before writing.
        catalogue = BuildCatalogue(sources);
    } catch (const std::exception& e) {
        err << "vantorel-tools chunks: " << e.what() << "\n";
        return 1;
    }
    int written = 0, stale = 0;
    try {
        for (const auto& [b, type] : baked) {
            const auto& st = b.stats;
            const std::string state = Emit(o.resources / (st.resourcePath + ".json"), TemplateText(b.tmpl), o.check);
            // The comparison yields true or false, which adds 1 or 0.
            written += state == "written";
            // Missing files count as stale. Emit returns these two states in check mode alone, so
            // stale stays 0 in a normal run.
            stale += state == "stale" || state == "missing";
            Json line = {{"chunk", st.resourcePath}, {"length", R(st.length)}, {"coins", st.coins}, {"fuel", st.fuel},
                         {"deadly", st.deadly}, {"movers", st.movers}, {"logs", st.logs}, {"planks", st.planks},
                         {"decorations", st.decorations}, {"ramps", st.ramps}, {"platforms", st.platforms}, {"trash", st.trash}, {"maxClimb", std::round(double(st.maxClimb) * 10) / 10}, {"maxDrop", std::round(double(st.maxDrop) * 10) / 10},
                         {"seed", st.seed}, {"file", state}};
            out << Engine::JsonLine(line) << "\n";
        }
        // Comes after the chunks, so the files it names have been written by then.
        const std::string state = Emit(o.resources / "GeneralChunkStorage.json", TemplateText(catalogue), o.check);
        written += state == "written";
        stale += state == "stale" || state == "missing";
        out << Engine::JsonLine({{"catalogue", "GeneralChunkStorage"}, {"file", state}}) << "\n";
    } catch (const std::exception& e) {
        // Files written before the error stay in place. A new run finds them unchanged and carries
        // on with the rest.
        err << "vantorel-tools chunks: " << e.what() << "\n";
        return 1;
    }
    out << Json({{"result", stale ? "stale" : "ok"}, {"chunks", baked.size()}, {"written", written}, {"stale", stale}}).dump()
        << "\n";
    return stale ? 1 : 0;
}

} // namespace Vantorel::Tools::Chunks
