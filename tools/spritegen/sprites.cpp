// Recipes of the game's UI art, in the palette of the look-and-feel notes: gold coins with a
// white rim, red fuel cans with a white drop, one badge colour per level type, rounded
// button faces with a darker lip, and white glyphs with a dark outline that read over any
// scene.
#include "sprites.hpp"

#include <cmath>

namespace Vantorel::SpriteGen {
namespace {

constexpr float kPi = 3.14159265f;

// Slightly translucent, so a little of the background shows through the outline.
const Colour kInk = Hex("#1E1E24", 0.85f);   // outlines of glyphs and icons
const Colour kShadow = Hex("#000000", 0.35f);

// Starts from an empty canvas and a border of zeros; the recipes for stretchable art set their own
// border afterwards.
SpriteArt Art(std::string name, int w, int h) { return {std::move(name), Canvas(w, h), {0, 0, 0, 0}}; }

// An arc of a ring between two angles (radians, 0 = right, clockwise on screen since y is down).
Shape Arc(Vec2 c, float radius, float width, float from, float to) {
    // Built once here and captured by value, so the closure does not rebuild it for each pixel.
    Shape ring = Ring(Circle(c, radius), width);
    return [=](Vec2 p) {
        // atan2 gives -pi to pi, and the loop lifts the angle by full turns until it reaches
        // `from`. For a sweep from pi to 2 pi, a point straight above the centre has -pi / 2,
        // becomes 3 pi / 2 and counts as inside. The loop only adds, so `from` should not lie
        // below -pi.
        float a = std::atan2(p.y - c.y, p.x - c.x);
        while (a < from) a += 2 * kPi;
        const bool inside = a <= to;
        if (inside) return ring(p);
        // Outside the sweep: the distance to the nearer end cap.
        auto end = [&](float t) { return Vec2{c.x + radius * std::cos(t), c.y + radius * std::sin(t)}; };
        // Measuring from the two end points of the centre line, less half the width, gives the arc
        // round ends.
        return std::min(Length(p - end(from)), Length(p - end(to))) - width * 0.5f;
    };
}

SpriteArt CoinArt() {
    SpriteArt s = Art("coin", 128, 128);
    Canvas& c = s.canvas;
    const Vec2 m{64, 64};
    // Painted first, so only the part that sticks out below the coin stays visible. It reaches y =
    // 64 + 3 + 58 + 2 = 127, just inside the canvas.
    c.Shadow(Circle(m, 58), {0, 3}, 0, 4, kShadow);
    // The discs go from large to small, each hiding the middle of the one before: radii 60, 57 and
    // 50 leave a dark edge of 3 pixels and a white rim of 7.
    c.Fill(Circle(m, 60), Hex("#9C7400"));                  // dark edge
    c.Fill(Circle(m, 57), Hex("#FFFFFF"));                  // the white rim
    // The gradient runs from 14 to 114, the top and bottom of a disc of radius 50 around 64.
    c.Fill(Circle(m, 50), Vertical(Hex("#FFD84A"), Hex("#E0A800"), 14, 114));
    c.Fill(Ring(Circle(m, 41), 3), Hex("#C99400", 0.8f));   // minted inner ring
    // The same star as the next one, darker and 2 pixels lower, so that the bright star looks
    // raised.
    c.Fill(Offset(Grow(Star(m, 27, 12), 2), {0, 2}), Hex("#B07F00", 0.7f));
    c.Fill(Grow(Star(m, 27, 12), 2), Vertical(Hex("#FFF3B0"), Hex("#FFD23A"), 36, 92));
    // A glint on the upper left of the face.
    c.Fill(Intersect(Circle(m, 50), Subtract(Circle({52, 52}, 44), Circle({60, 60}, 44))), Hex("#FFFFFF", 0.45f));
    return s;
}

SpriteArt FuelArt() {
    SpriteArt s = Art("fuel", 128, 128);
    Canvas& c = s.canvas;
    // A jerrycan: body with a cut corner, a handle with its hole, a spout.
    Shape body = Intersect(Box({64, 72}, {38, 46}, 12), Polygon({{20, 48}, {46, 22}, {110, 22}, {110, 122}, {20, 122}}));
    body = Grow(Grow(body, -3), 3); // round the cut corner
    // The smaller box cuts the hole and leaves bars 10 pixels wide at the sides and 6 at the top.
    // The lower part of the handle overlaps the body, which is painted over it.
    Shape handle = Subtract(Box({70, 24}, {24, 10}, 8), Box({70, 24}, {14, 4}, 4));
    Shape spout = Capsule({38, 32}, {24, 14}, 6); // a short nozzle out of the cut corner
    // The shadow and the outline use this joined silhouette, so no dark line runs between the
    // parts.
    Shape all = Union(Union(body, handle), spout);
    c.Shadow(all, {0, 3}, 0, 4, kShadow);
    c.Fill(Grow(all, 3), Hex("#7B1E16"));
    // The parts go on from back to front. The body comes last and covers the ends of the spout and
    // the handle.
    c.Fill(spout, Hex("#B8B8B8"));
    c.Fill(handle, Hex("#C0392B"));
    c.Fill(body, Vertical(Hex("#F06A5B"), Hex("#C0392B"), 30, 120));
    // A band 3 pixels wide centred 9 pixels inside the body's edge, so it covers depths from 7.5
    // to 10.5.
    c.Fill(Ring(Grow(body, -9), 3), Hex("#A93226", 0.6f)); // the pressed rim of the side
    // The white drop.
    Shape drop = Union(Circle({64, 84}, 17), Polygon({{64, 44}, {79.5f, 77}, {48.5f, 77}}));
    // The base corners of the drop's triangle lie 17 pixels from the circle's centre, which is its
    // radius, so the two join without a step. This darker copy sits 2 pixels lower, under the
    // white one.
    c.Fill(Offset(drop, {0, 2}), Hex("#7B1E16", 0.5f));
    c.Fill(drop, Hex("#FFFFFF"));
    return s;
}

// A rounded badge in a level type's colours with a white glyph.
SpriteArt Badge(const std::string& name, Colour top, Colour bottom, const Shape& glyph) {
    // The glyph is used as it comes, so it has to be drawn in the coordinates of this 128 pixel
    // canvas.
    SpriteArt s = Art(name, 128, 128);
    Canvas& c = s.canvas;
    Shape badge = Box({64, 64}, {56, 56}, 26);
    c.Shadow(badge, {0, 3}, 0, 4, kShadow);
    // Only a rim 3 pixels wide stays visible once the coloured face is painted over it.
    c.Fill(Grow(badge, 3), Hex("#FFFFFF"));
    c.Fill(badge, Vertical(top, bottom, 8, 120));
    // A faint copy 3 pixels lower lifts the glyph off the face; it must come before the white one.
    c.Fill(Offset(glyph, {0, 3}), Hex("#000000", 0.25f));
    c.Fill(glyph, Hex("#FFFFFF"));
    return s;
}

// Three triangles, each wider and lower than the last, overlap so that no gap opens between the
// tiers. Growing them by 2 rounds their corners; the trunk joins afterwards and keeps its own
// size.
Shape TreeGlyph() {
    Shape t = Polygon({{64, 18}, {88, 52}, {40, 52}});
    t = Union(t, Polygon({{64, 34}, {96, 76}, {32, 76}}));
    t = Union(t, Polygon({{64, 52}, {102, 98}, {26, 98}}));
    return Union(Grow(t, 2), Box({64, 106}, {8, 10}, 2));
}

Shape BoatGlyph() {
    Shape hull = Polygon({{26, 80}, {102, 80}, {90, 96}, {38, 96}});
    // The mast covers x from 59.5 to 64.5. The sails, after growing by 1, end at 66 and 58, which
    // leaves a gap of 1.5 pixels on either side.
    Shape mast = Box({62, 52}, {2.5f, 30}, 1);
    Shape sail = Polygon({{67, 24}, {67, 74}, {96, 74}});
    Shape jib = Polygon({{57, 30}, {57, 74}, {34, 74}});
    // Measures the vertical distance to a sine curve, not the true one. The slope is at most 4 *
    // 0.25 = 1, so the edge stays close to one pixel wide.
    Shape wave = [](Vec2 p) { return std::abs(p.y - (108 + 4 * std::sin(p.x * 0.25f))) - 3.0f; };
    // The curve has no ends of its own, so the box cuts it to x from 20 to 108. Its height of 20
    // leaves the 14 pixels of the wave whole.
    wave = Intersect(wave, Box({64, 108}, {44, 10}));
    return Union(Union(Union(Grow(hull, 1.5f), mast), Union(Grow(sail, 1), Grow(jib, 1))), wave);
}

Shape CityGlyph() {
    Shape b1 = Box({40, 78}, {12, 30}, 2), b2 = Box({64, 64}, {12, 44}, 2), b3 = Box({88, 84}, {12, 24}, 2);
    Shape city = Union(Union(b1, b2), b3);
    city = Union(city, Box({64, 16}, {1.5f, 6}));   // the mast on the tall one
    // Starts as an empty function, which throws when called, so the first window replaces it
    // instead of being joined to it.
    Shape windows;
    for (int row = 0; row < 5; ++row)
        for (int col = 0; col < 2; ++col) {
            Shape w = Box({58.0f + col * 12, 34.0f + row * 14}, {3, 4}, 1);
            windows = windows ? Union(windows, w) : w;
        }
    for (int row = 0; row < 3; ++row) {
        windows = Union(windows, Box({40, 62.0f + row * 14}, {4, 4}, 1));
        windows = Union(windows, Box({88, 72.0f + row * 12}, {4, 3}, 1));
    }
    // The windows are holes, not paint: whatever lies under the glyph shows through them, on a
    // badge and on a card alike.
    return Subtract(city, windows);
}

Shape PlaneGlyph() {
    Shape body = Capsule({26, 64}, {98, 64}, 9);
    Shape nose = Circle({100, 64}, 8);
    // The root at y = 60 lies inside the fuselage, which reaches 9 pixels to each side of y = 64,
    // so no seam shows. The second wing mirrors this one about that line.
    Shape wing = Polygon({{54, 60}, {74, 60}, {62, 24}, {52, 24}});
    Shape wingLow = Polygon({{54, 68}, {74, 68}, {62, 104}, {52, 104}});
    Shape tail = Polygon({{22, 64}, {36, 62}, {28, 40}, {20, 40}});
    Shape prop = Box({110, 64}, {2.5f, 16}, 2);
    return Union(Union(Union(body, nose), Union(wing, wingLow)), Union(tail, prop));
}

SpriteArt LockArt() {
    SpriteArt s = Art("lock", 128, 128);
    Canvas& c = s.canvas;
    // The sweep from pi to 2 pi is the upper half of the ring, since y grows downwards. It ends at
    // x = 40 and x = 88, where the two straight legs, as wide as the ring, carry it on down.
    Shape shackle = Union(Arc({64, 50}, 24, 12, kPi, 2 * kPi), Union(Box({40, 62}, {6, 12}), Box({88, 62}, {6, 12})));
    Shape body = Box({64, 86}, {38, 30}, 10);
    Shape keyhole = Union(Circle({64, 80}, 8), Polygon({{58, 84}, {70, 84}, {67, 102}, {61, 102}}));
    c.Shadow(Union(shackle, body), {0, 3}, 0, 4, kShadow);
    c.Fill(Grow(Union(shackle, body), 3), Hex("#2B2B33"));
    c.Fill(shackle, Vertical(Hex("#E6E9ED"), Hex("#9AA1AB"), 24, 76));
    // Painted after the shackle, so that the legs seem to enter the body.
    c.Fill(body, Vertical(Hex("#FFD84A"), Hex("#D9A300"), 56, 116));
    // The band follows a box 7 pixels smaller on every side, so it runs parallel to the body's
    // edge.
    c.Fill(Ring(Box({64, 86}, {31, 23}, 6), 2.5f), Hex("#B07F00", 0.6f));
    c.Fill(keyhole, Hex("#3A2A00"));
    return s;
}

SpriteArt StarArt(const std::string& name, bool full) {
    SpriteArt s = Art(name, 128, 128);
    Canvas& c = s.canvas;
    // Both states use the same star, so one can replace the other without a shift. Growing by 4
    // rounds the tips; the outline grows it by 4 again, which puts the top at y = 68 - 62 = 6.
    Shape star = Grow(Star({64, 68}, 54, 24), 4);
    c.Shadow(star, {0, 3}, 0, 4, kShadow);
    if (full) {
        c.Fill(Grow(star, 4), Hex("#9C7400"));
        c.Fill(star, Vertical(Hex("#FFE680"), Hex("#F2B705"), 14, 120));
        // The triangle covers the upper left above a line from the top right corner to y = 72 on
        // the left side, so that part of the star is lightened.
        c.Fill(Intersect(star, Polygon({{0, 0}, {128, 0}, {0, 72}})), Hex("#FFFFFF", 0.25f));
    } else {
        c.Fill(Grow(star, 4), Hex("#2B2B33", 0.9f));
        c.Fill(star, Vertical(Hex("#8A9099"), Hex("#5A5F66"), 14, 120));
    }
    return s;
}

// A button face: a rounded slab with a darker lip below, sliced so it stretches to any size.
SpriteArt ButtonArt(const std::string& name, const char* colour, const char* dark) {
    SpriteArt s = Art(name, 96, 96);
    Canvas& c = s.canvas;
    // The slab ends at y = 84 and the lip, 6 pixels lower, at y = 90. The slab is painted over it,
    // so the 6 pixels below are what shows as the darker lip.
    Shape slab = Box({48, 44}, {44, 40}, 22);
    Shape lip = Box({48, 50}, {44, 40}, 22);
    c.Fill(Grow(lip, 2), Hex("#000000", 0.35f));
    c.Fill(lip, Hex(dark));
    // The top is a quarter of the way to white: a red value of 76 becomes 76 + 179 * 0.25, about
    // 121.
    c.Fill(slab, Vertical(Mix(Hex(colour), Hex("#FFFFFF"), 0.25f), Hex(colour), 4, 84));
    // Shrinking the slab by 5 keeps the sheen off its edge, and the box ends it at y = 36.
    c.Fill(Intersect(Grow(slab, -5), Box({48, 20}, {44, 16})), Hex("#FFFFFF", 0.18f)); // top sheen
    // The rounded corners start 4 pixels in and have a radius of 22, so sideways they end 26
    // pixels from the edge, less than each of these values. The curve then stays out of the part
    // that stretches.
    s.border = {32, 34, 32, 30};
    return s;
}

// A white glyph with a dark outline, for the round icon buttons.
SpriteArt GlyphArt(const std::string& name, const Shape& glyph) {
    // Glyphs for this canvas use a space of 96 pixels, not the 128 of the badges and skill icons,
    // so the two sets cannot be exchanged without moving and scaling.
    SpriteArt s = Art(name, 96, 96);
    Canvas& c = s.canvas;
    c.Shadow(glyph, {0, 2}, 2, 3, kShadow);
    // The ink reaches 4 pixels beyond the glyph, so a glyph needs at least that much room to the
    // canvas edge or its outline is cut off.
    c.Fill(Grow(glyph, 4), kInk);
    c.Fill(glyph, Hex("#FFFFFF"));
    return s;
}

// A plain bar with round ends and no head; callers join several to form one. The width is the full
// thickness, so half of it is the radius.
Shape Arrow(Vec2 from, Vec2 to, float width) { return Capsule(from, to, width * 0.5f); }

Shape GearGlyph() {
    Shape teeth;
    for (int i = 0; i < 8; ++i) {
        const float a = i * kPi / 4;
        const Vec2 d{std::cos(a), std::sin(a)};
        // Each tooth starts at 20, inside the disc of radius 24, and so joins it. It ends at 30 +
        // 6 = 36 from the centre.
        Shape t = Capsule(Vec2{48, 48} + d * 20, Vec2{48, 48} + d * 30, 6);
        teeth = teeth ? Union(teeth, t) : t;
    }
    // The hole is cut from the finished wheel, so it stays open whatever is joined before.
    return Subtract(Union(Circle({48, 48}, 24), teeth), Circle({48, 48}, 10));
}

// A driver card's background in a level type's colours: a tall rounded card, a lighter
// band behind the portrait and a soft pattern of the type's glyph; sliced to any card size.
SpriteArt CardArt(const std::string& name, Colour top, Colour bottom, const Shape& glyph) {
    SpriteArt s = Art(name, 192, 256);
    Canvas& c = s.canvas;
    Shape card = Box({96, 128}, {90, 122}, 28);
    // Leaves a white frame 4 pixels wide around the coloured card.
    c.Fill(Grow(card, 4), Hex("#FFFFFF"));
    c.Fill(card, Vertical(top, bottom, 6, 250));
    c.Fill(Intersect(card, Circle({96, 84}, 70)), Hex("#FFFFFF", 0.16f));
    // The glyphs are drawn for a 128 pixel canvas, so this moves their middle from {64, 64} to
    // {112, 184}, in the lower right of the card.
    c.Fill(Offset(glyph, {48, 120}), Hex("#FFFFFF", 0.10f));
    // The box runs past the card's lower edge; the Intersect trims it to the rounded corners.
    c.Fill(Intersect(card, Box({96, 236}, {90, 20})), Hex("#000000", 0.12f));
    // A corner ends 6 + 28 = 34 pixels from the edge, so 40 keeps the whole curve out of the
    // stretched part.
    s.border = {40, 40, 40, 40};
    return s;
}

// A pennant on a pole: the Grand Tour's stage marker.
SpriteArt FlagArt() {
    SpriteArt s = Art("flag", 96, 96);
    Canvas& c = s.canvas;
    Shape pole = Box({26, 50}, {4, 40}, 2);
    // The cloth starts at x = 30, exactly where the pole ends, and the joined outline below closes
    // around both.
    Shape cloth = Polygon({{30, 14}, {80, 28}, {30, 44}});
    c.Shadow(Union(pole, cloth), {0, 2}, 1, 3, kShadow);
    c.Fill(Grow(Union(pole, cloth), 3), kInk);
    c.Fill(pole, Hex("#D0D3D4"));
    c.Fill(cloth, Vertical(Hex("#FFFFFF"), Hex("#E0E0E0"), 14, 44));
    return s;
}

Shape BrushGlyph() {
    Shape handle = Capsule({30, 74}, {52, 48}, 6);
    Shape head = Box({62, 34}, {16, 12}, 6);
    // The tip at y = 44 lies inside the head, which ends at y = 46, so the drip hangs from it
    // without a gap.
    Shape drip = Union(Circle({70, 60}, 6), Polygon({{64, 58}, {76, 58}, {70, 44}}));
    return Union(Union(handle, head), drip);
}

// Two bars from a shared tip form the head and a third the shaft, which starts 4 pixels lower so
// that its round end does not blunt the point.
Shape UpGlyph() { return Union(Union(Arrow({48, 22}, {26, 46}, 12), Arrow({48, 22}, {70, 46}, 12)), Arrow({48, 26}, {48, 76}, 12)); }

// ---- skill icons ---------------------------------------------------------------------------
// A round medal per skill, coloured by what the skill works on (speed orange, coins gold,
// fuel red, safety blue, moves green, cold ice), with a white glyph: they read at the size
// of a card's corner and on the level's skill button.

const Colour kSpeedTop = Hex("#FFB347"), kSpeedBottom = Hex("#E0620D");
const Colour kCoinTop = Hex("#FFE066"), kCoinBottom = Hex("#D99A00");
const Colour kFuelTop = Hex("#F27A6B"), kFuelBottom = Hex("#B02A1E");
const Colour kSafeTop = Hex("#7FC4F5"), kSafeBottom = Hex("#2462A8");
const Colour kMoveTop = Hex("#8EDB6A"), kMoveBottom = Hex("#2F8A2A");
const Colour kColdTop = Hex("#C9F1FF"), kColdBottom = Hex("#4AA8D8");

// Shared by the skill icons, so a change here changes them all. Glyphs use the 128 pixel space
// around {64, 64} and are grown by 3 for the ink, so they need that much room inside the face of
// radius 56.
SpriteArt SkillArt(const std::string& name, Colour top, Colour bottom, const Shape& glyph) {
    SpriteArt s = Art(name, 128, 128);
    Canvas& c = s.canvas;
    const Vec2 m{64, 64};
    c.Shadow(Circle(m, 58), {0, 3}, 0, 4, kShadow);
    c.Fill(Circle(m, 61), Hex("#FFFFFF"));
    c.Fill(Circle(m, 56), Vertical(top, bottom, 10, 118));
    // The second circle is centred near the top and reaches down to y = 70, which gives the sheen
    // a curved lower edge.
    c.Fill(Intersect(Circle(m, 56), Circle({64, 8}, 62)), Hex("#FFFFFF", 0.14f)); // upper sheen
    c.Fill(Offset(Grow(glyph, 3), {0, 3}), Hex("#000000", 0.22f));
    // The ink also grows 3 pixels into any hole in the glyph, so a cut narrower than 6 pixels
    // shows as a solid dark line.
    c.Fill(Grow(glyph, 3), kInk);
    c.Fill(glyph, Hex("#FFFFFF"));
    return s;
}

// Points right: both bars run back to the left from the tip, one up and one down, by `size` pixels
// each way.
Shape Chevron(Vec2 tip, float size, float width) {
    return Union(Arrow({tip.x - size, tip.y - size}, tip, width), Arrow({tip.x - size, tip.y + size}, tip, width));
}
// Every offset is scaled by k, so the bolt keeps its form; it is 60 * k pixels high, or 54 at 0.9.
Shape Bolt(Vec2 c, float k) {
    return Polygon({{c.x + 6 * k, c.y - 30 * k}, {c.x - 16 * k, c.y + 4 * k}, {c.x - 1 * k, c.y + 4 * k},
                    {c.x - 6 * k, c.y + 30 * k}, {c.x + 16 * k, c.y - 6 * k}, {c.x + 1 * k, c.y - 6 * k}});
}
// The circle's centre sits a little below c and the tip 1.9 * r above it. With r = 19 and c.y = 66
// the drop runs from about y = 30 to y = 92, so c is not its middle.
Shape Drop(Vec2 c, float r) { return Union(Circle({c.x, c.y + r * 0.35f}, r), Polygon({{c.x, c.y - r * 1.9f}, {c.x + r * 0.92f, c.y}, {c.x - r * 0.92f, c.y}})); }
// A disc with a thin groove. At r = 22 the groove is about 3.5 pixels wide, so the ink of SkillArt
// fills it and draws the inner ring.
Shape CoinGlyph(Vec2 c, float r) { return Subtract(Circle(c, r), Ring(Circle(c, r * 0.62f), r * 0.16f)); }
Shape ShieldShape(Vec2 c, float k) {
    // The rounding scales with k too, so a small shield looks like the large one. The half width
    // comes to 29 * k.
    return Grow(Polygon({{c.x - 26 * k, c.y - 30 * k}, {c.x + 26 * k, c.y - 30 * k}, {c.x + 26 * k, c.y + 2 * k},
                         {c.x, c.y + 32 * k}, {c.x - 26 * k, c.y + 2 * k}}), 3 * k);
}
// A bar from x = 30 to x = 98 that stands for the floor; y is its middle, not its top.
Shape Ground(float y) { return Box({64, y}, {34, 3.5f}, 3); }

std::vector<SpriteArt> SkillIcons() {
    std::vector<SpriteArt> all;
    // Speed.
    all.push_back(SkillArt("SkillAcceleration", kSpeedTop, kSpeedBottom,
                           Union(Union(Chevron({58, 64}, 20, 11), Chevron({86, 64}, 20, 11)), Arrow({26, 64}, {34, 64}, 11))));
    all.push_back(SkillArt("SkillBoostZone", kSpeedTop, kSpeedBottom, Union(Bolt({64, 60}, 0.9f), Ground(100))));
    all.push_back(SkillArt("SkillLanding", kSpeedTop, kSpeedBottom,
                           Union(Union(Arrow({40, 28}, {40, 74}, 10), Chevron({40, 80}, 12, 10)), Union(Ground(96), Chevron({96, 78}, 12, 9)))));
    all.push_back(SkillArt("SkillSupercharger", kSpeedTop, kSpeedBottom,
                           Subtract(Union(Circle({64, 64}, 34), Ring(Circle({64, 64}, 40), 6)), Grow(Bolt({64, 64}, 0.8f), 1))));
    // The sweep covers 1.8 pi, or 324 degrees. The triangle sits at the gap in the upper right and
    // turns the arc into an arrow.
    all.push_back(SkillArt("SkillStunt", kMoveTop, kMoveBottom,
                           Union(Arc({64, 62}, 28, 10, -0.25f * kPi, 1.55f * kPi), Polygon({{82, 22}, {98, 46}, {72, 46}}))));
    // Coins.
    all.push_back(SkillArt("SkillMagnet", kCoinTop, kCoinBottom,
                           Union(Union(Arc({64, 58}, 24, 14, kPi, 2 * kPi), Union(Box({40, 72}, {7, 14}), Box({88, 72}, {7, 14}))),
                                 Union(Box({40, 92}, {7, 5}), Box({88, 92}, {7, 5})))));
    all.push_back(SkillArt("SkillMultiply", kCoinTop, kCoinBottom,
                           Union(Union(CoinGlyph({50, 70}, 22), CoinGlyph({80, 52}, 18)),
                                 Union(Arrow({84, 84}, {100, 100}, 8), Arrow({100, 84}, {84, 100}, 8)))));
    all.push_back(SkillArt("SkillCoinShower", kCoinTop, kCoinBottom,
                           Union(Union(CoinGlyph({40, 46}, 14), CoinGlyph({70, 34}, 14)), Union(CoinGlyph({88, 68}, 14), CoinGlyph({54, 84}, 14)))));
    // Fuel.
    all.push_back(SkillArt("SkillFuelCoin", kFuelTop, kFuelBottom, Union(Drop({48, 66}, 19), CoinGlyph({84, 80}, 17))));
    all.push_back(SkillArt("SkillLargeTank", kFuelTop, kFuelBottom,
                           Union(Subtract(Box({64, 70}, {30, 32}, 9), Drop({64, 72}, 10)), Box({64, 32}, {12, 6}, 3))));
    all.push_back(SkillArt("SkillLowFuel", kFuelTop, kFuelBottom, Union(Drop({46, 70}, 18), Bolt({86, 62}, 0.7f))));
    // The bolt is grown by 2 before it is cut out, which widens the slot that the ink later
    // narrows from both sides.
    all.push_back(SkillArt("SkillCharge", kFuelTop, kFuelBottom,
                           Union(Subtract(Box({60, 68}, {26, 36}, 6), Grow(Bolt({60, 68}, 0.62f), 2)), Arrow({86, 50}, {100, 40}, 7))));
    // Safety.
    all.push_back(SkillArt("SkillShield", kSafeTop, kSafeBottom, Subtract(ShieldShape({64, 62}, 1.0f), Box({64, 60}, {4, 18}, 2))));
    all.push_back(SkillArt("SkillProtection", kSafeTop, kSafeBottom,
                           Union(Ring(Circle({64, 64}, 36), 7), Subtract(ShieldShape({64, 64}, 0.62f), Star({64, 62}, 10, 4.5f)))));
    // The box keeps the upper half of the circle as a canopy that ends at y = 62, where the two
    // lines start on their way down to the load.
    all.push_back(SkillArt("SkillSoftLanding", kSafeTop, kSafeBottom,
                           Union(Union(Intersect(Circle({64, 62}, 34), Box({64, 44}, {36, 18})), Union(Arrow({34, 62}, {58, 94}, 4), Arrow({94, 62}, {70, 94}, 4))),
                                 Box({64, 98}, {10, 7}, 3))));
    // The lambda is called at once, so SkillArt receives the finished flake. Six arms stand 60
    // degrees apart.
    all.push_back(SkillArt("SkillFreeze", kColdTop, kColdBottom, [] {
        Shape flake;
        for (int i = 0; i < 6; ++i) {
            const float a = i * kPi / 3;
            // n is d turned by a quarter, so d + n and d - n point outwards at 45 degrees to
            // either side of the arm.
            const Vec2 d{std::cos(a), std::sin(a)}, n{-d.y, d.x};
            const Vec2 mid = Vec2{64, 64} + d * 22;
            Shape arm = Union(Arrow({64, 64}, Vec2{64, 64} + d * 36, 7),
                              Union(Arrow(mid, mid + (d + n) * 9, 6), Arrow(mid, mid + (d - n) * 9, 6)));
            flake = flake ? Union(flake, arm) : arm;
        }
        return flake;
    }()));
    // Moves.
    all.push_back(SkillArt("SkillJump", kMoveTop, kMoveBottom,
                           Union(Arrow({64, 86}, {64, 30}, 11),
                                 Union(Union(Arrow({64, 26}, {44, 46}, 11), Arrow({64, 26}, {84, 46}, 11)), Ground(100)))));
    all.push_back(SkillArt("SkillLeap", kMoveTop, kMoveBottom,
                           Union(Union(Arc({64, 84}, 34, 9, kPi, 1.85f * kPi), Polygon({{100, 66}, {104, 94}, {80, 84}})), Ground(100))));
    // Into the water: the wave kept inside the medal.
    all.push_back(SkillArt("SkillDive", kSafeTop, kSafeBottom,
                          Union(Union(Arrow({64, 24}, {64, 66}, 11), Union(Arrow({64, 72}, {46, 54}, 11), Arrow({64, 72}, {82, 54}, 11))),
                                Intersect([](Vec2 p) { return std::abs(p.y - (92 + 5 * std::sin(p.x * 0.2f))) - 4.0f; }, Box({64, 92}, {36, 12})))));
    return all;
}

} // namespace

// The order here is the order of the sprites in the index and the preview, and it settles ties
// when packing. The names become the part after '#' that the game looks up, so renaming one breaks
// its references.
std::vector<SpriteArt> PaintAll() {
    std::vector<SpriteArt> all;
    all.push_back(CoinArt());
    all.push_back(FuelArt());
    all.push_back(Badge("icon_forest", Hex("#7CC653"), Hex("#3E7D24"), TreeGlyph()));
    all.push_back(Badge("icon_water", Hex("#5DADE2"), Hex("#1F5F8B"), BoatGlyph()));
    all.push_back(Badge("icon_urban", Hex("#F5B971"), Hex("#7A6CA8"), CityGlyph()));
    all.push_back(Badge("icon_air", Hex("#8CC8F0"), Hex("#2A6FB0"), PlaneGlyph()));
    all.push_back(LockArt());
    all.push_back(StarArt("star_full", true));
    all.push_back(StarArt("star_empty", false));
    all.push_back(ButtonArt("button_green", "#4CAF50", "#2E7D32"));
    all.push_back(ButtonArt("button_orange", "#F39C12", "#B9770E"));
    all.push_back(ButtonArt("button_blue", "#3498DB", "#21618C"));
    all.push_back(ButtonArt("button_red", "#E74C3C", "#922B21"));
    all.push_back(ButtonArt("button_gray", "#95A5A6", "#5F6A6A"));
    all.push_back(GlyphArt("glyph_pause", Union(Box({36, 48}, {8, 26}, 3), Box({60, 48}, {8, 26}, 3))));
    all.push_back(GlyphArt("glyph_play", Grow(Polygon({{34, 24}, {74, 48}, {34, 72}}), 3)));
    all.push_back(GlyphArt("glyph_retry", Union(Arc({48, 50}, 24, 10, -0.35f * kPi, 1.35f * kPi),
                                                 Polygon({{62, 16}, {80, 34}, {56, 40}}))));
    // The door reaches y = 80 while the house ends at y = 78, so it is open at the bottom instead
    // of leaving a thin sill.
    all.push_back(GlyphArt("glyph_home", Subtract(Union(Polygon({{48, 16}, {80, 44}, {16, 44}}), Box({48, 58}, {24, 20}, 3)),
                                                 Box({48, 68}, {7, 12}, 2))));
    all.push_back(GlyphArt("glyph_settings", GearGlyph()));
    all.push_back(GlyphArt("glyph_back", Union(Arrow({30, 48}, {56, 22}, 12), Arrow({30, 48}, {56, 74}, 12))));
    all.push_back(GlyphArt("glyph_next", Union(Arrow({66, 48}, {40, 22}, 12), Arrow({66, 48}, {40, 74}, 12))));
    all.push_back(GlyphArt("glyph_check", Union(Arrow({22, 50}, {40, 68}, 12), Arrow({40, 68}, {74, 28}, 12))));
    all.push_back(GlyphArt("glyph_close", Union(Arrow({26, 26}, {70, 70}, 12), Arrow({70, 26}, {26, 70}, 12))));
    all.push_back(GlyphArt("glyph_paint", BrushGlyph()));
    all.push_back(GlyphArt("glyph_upgrade", UpGlyph()));
    all.push_back(FlagArt());
    // The same glyphs as on the badges, so a change to one shows in both places.
    all.push_back(CardArt("card_forest", Hex("#7CC653"), Hex("#2F6A1C"), TreeGlyph()));
    all.push_back(CardArt("card_water", Hex("#5DADE2"), Hex("#174A70"), BoatGlyph()));
    all.push_back(CardArt("card_urban", Hex("#F5B971"), Hex("#5E4F91"), CityGlyph()));
    all.push_back(CardArt("card_air", Hex("#8CC8F0"), Hex("#1F5A96"), PlaneGlyph()));
    // The returned vector lives until the loop ends, so its elements can be moved out, which
    // spares a copy of each canvas.
    for (SpriteArt& icon : SkillIcons()) all.push_back(std::move(icon));
    return all;
}

} // namespace Vantorel::SpriteGen
