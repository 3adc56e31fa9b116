/*
 * Checks the geometry that images put into the draw list, and how sprites are packed, loaded and
 * refused. The drawing tests change an Image's fields, rebuild the list and measure its vertices
 * and triangles in screen pixels, while the hit test casts rays at the same kind of shape. The
 * sprite tests pack generated textures into an atlas, then load sprites by name from the game's
 * own atlas. Failures are judged by both the returned value and the captured log, since loading
 * falls back to a placeholder where the parsing and decoding calls return null.
 */
#include "ui_fixture.hpp"

namespace Vantorel::Engine::UI {
namespace {

using Images = UiFixture;

// The screen-space bounding box of a draw list's vertices.
struct Bounds {
    // Starts inside out so that the first vertex sets all four sides. An empty list leaves it that
    // way, so emptiness has to be tested on the list itself.
    float x0 = 1e9f, y0 = 1e9f, x1 = -1e9f, y1 = -1e9f;
};
Bounds Of(const UiDrawList& l) {
    Bounds b;
    for (const auto& v : l.vertices) {
        b.x0 = std::min(b.x0, v.x);
        b.y0 = std::min(b.y0, v.y);
        b.x1 = std::max(b.x1, v.x);
        b.y1 = std::max(b.y1, v.y);
    }
    return b;
}
float Area(const UiDrawList& l) {
    float a = 0;
    // Writing the bound as i + 2 < size keeps an empty list from wrapping the unsigned size below
    // zero.
    for (std::size_t i = 0; i + 2 < l.indices.size(); i += 3) {
        const auto& p = l.vertices[l.indices[i]];
        const auto& q = l.vertices[l.indices[i + 1]];
        const auto& r = l.vertices[l.indices[i + 2]];
        // Half the cross product of two edges is the triangle's area. The absolute value makes
        // winding irrelevant, and since overlapping triangles count twice, the sum also exposes
        // geometry drawn over itself.
        a += std::abs((q.x - p.x) * (r.y - p.y) - (r.x - p.x) * (q.y - p.y)) * 0.5f;
    }
    return a;
}

// Checks bounds and area together because neither is enough alone: 0.125 and 0.25 from the top
// share the same box, but the first is a triangle of 100 * 100 / 2 = 5000 and the second a square
// of 10000.
TEST_F(Images, RadialFillSweepsFromItsOrigin) {
    // 200x200 centred at (960, 540) on screen.
    Image& img = Box("Dial", {0.5f, 0.5f}, {0, 0}, {200, 200});
    img.type = ImageType::Filled;
    img.fillMethod = FillMethod::Radial360;
    struct Case {
        FillOrigin origin;
        bool clockwise;
        float amount;
        Bounds expect; // screen pixels
        float area;
    } cases[] = {
        {FillOrigin::Top, true, 0.25f, {960, 440, 1060, 540}, 10000},    // upper-right quarter
        {FillOrigin::Top, false, 0.25f, {860, 440, 960, 540}, 10000},    // upper-left quarter
        {FillOrigin::Bottom, true, 0.5f, {860, 440, 960, 640}, 20000},   // left half
        {FillOrigin::Right, false, 0.5f, {860, 440, 1060, 540}, 20000},  // upper half
        {FillOrigin::Top, true, 1.0f, {860, 440, 1060, 640}, 40000},     // all
        {FillOrigin::Top, true, 0.125f, {960, 440, 1060, 540}, 5000},    // to the corner
    };
    UiDrawList list;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "origin " << static_cast<int>(c.origin) << " cw " << c.clockwise << " " << c.amount);
        img.fillOrigin = c.origin;
        img.fillClockwise = c.clockwise;
        img.fillAmount = c.amount;
        BuildDrawList(list, {1920, 1080});
        Bounds b = Of(list);
        EXPECT_NEAR(b.x0, c.expect.x0, 0.01f);
        EXPECT_NEAR(b.y0, c.expect.y0, 0.01f);
        EXPECT_NEAR(b.x1, c.expect.x1, 0.01f);
        EXPECT_NEAR(b.y1, c.expect.y1, 0.01f);
        EXPECT_NEAR(Area(list), c.area, 1.0f);
    }
    // An empty dial must add no vertices at all, not triangles of zero size.
    img.fillAmount = 0;
    BuildDrawList(list, {1920, 1080});
    EXPECT_TRUE(list.vertices.empty());
}

TEST_F(Images, RadialFillHitTestMatchesWhatIsDrawn) {
    Image& img = Box("Dial", {0.5f, 0.5f}, {0, 0}, {200, 200});
    img.type = ImageType::Filled;
    img.fillMethod = FillMethod::Radial360;
    img.fillOrigin = FillOrigin::Top;
    img.fillAmount = 0.25f;
    // With the centre at (960, 540), this point is 45 degrees clockwise from the top, inside the
    // 90 degrees that are filled. The next two lie at 315 and 135 degrees, within the image's
    // rectangle but outside the fill.
    EXPECT_TRUE(events.Raycast({1000, 500}).has_value());  // upper right
    EXPECT_FALSE(events.Raycast({920, 500}).has_value());  // upper left: not filled
    EXPECT_FALSE(events.Raycast({1000, 580}).has_value()); // lower right
}

TEST_F(Images, HorizontalFillAndSlicedBorders) {
    Image& img = Box("Bar", {0.5f, 0.5f}, {0, 0}, {400, 100});
    img.type = ImageType::Filled;
    img.fillMethod = FillMethod::Horizontal;
    img.fillOrigin = FillOrigin::Left;
    img.fillAmount = 0.3f;
    UiDrawList list;
    BuildDrawList(list, {1920, 1080});
    Bounds b = Of(list);
    EXPECT_NEAR(b.x0, 760, 0.01f);
    // The bar starts at 960 - 200 = 760 and 30 percent of its 400 pixels is 120.
    EXPECT_NEAR(b.x1, 760 + 120, 0.01f);
    ASSERT_EQ(list.vertices.size(), 4u);
    // The texture coordinate is cut at the same fraction as the shape, so filling reveals the
    // sprite instead of squeezing it.
    EXPECT_NEAR(list.vertices[1].u, 0.3f, 1e-5f);

    // Sliced: the corners keep the sprite's 16-pixel border.
    img.type = ImageType::Sliced;
    img.SetSprite(Sprites::RoundedRect(16));
    BuildDrawList(list, {1920, 1080});
    // Nine cells with four vertices each: neighbouring cells do not share corners.
    EXPECT_EQ(list.vertices.size(), 9u * 4u);
    const UiVertex& first = list.vertices[0]; // lower-left cell's upper-left corner
    EXPECT_NEAR(first.x, 760, 0.01f);
    // The bar's lower edge is at 540 + 50 = 590, and the upper side of the bottom row lies one
    // border above it.
    EXPECT_NEAR(first.y, 590 - 16, 0.01f);
    // Smaller than its borders: the borders shrink to fit instead of overlapping.
    img.rectTransform()->sizeDelta = {20, 20};
    BuildDrawList(list, {1920, 1080});
    Bounds s = Of(list);
    EXPECT_NEAR(s.x1 - s.x0, 20, 0.01f);
}

TEST_F(Images, SpriteAtlasPacksWithoutOverlapAndKeepsPixels) {
    SpriteAtlas atlas("icons");
    std::vector<std::pair<std::string, glm::ivec2>> sizes = {{"a", {30, 20}}, {"b", {64, 64}}, {"c", {10, 90}}, {"d", {120, 8}}, {"e", {33, 33}}};
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        Texture img(sizes[i].second.x, sizes[i].second.y);
        for (std::size_t p = 0; p < img.rgba.size(); p += 4) {
            // Each image gets its own red value from 0 to 160 in steps of 40, so a pixel
            // overwritten by another sprite can be recognised.
            img.rgba[p] = static_cast<std::uint8_t>(i * 40);
            img.rgba[p + 3] = 255;
        }
        atlas.Add(sizes[i].first, img);
    }
    ASSERT_TRUE(atlas.Pack(1024));
    auto tex = atlas.texture();
    ASSERT_TRUE(tex);
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        auto s = atlas.Get(sizes[i].first);
        ASSERT_TRUE(s);
        EXPECT_EQ(s->texture, tex);
        EXPECT_EQ(s->width, sizes[i].second.x);
        // every pixel of the sprite's rectangle is its own colour
        for (int y = s->y; y < s->y + s->height; ++y)
            for (int x = s->x; x < s->x + s->width; ++x) ASSERT_EQ(tex->rgba[(static_cast<std::size_t>(y) * tex->width + x) * 4], i * 40);
        // Comparing only with earlier sprites covers every pair once and skips comparing a sprite
        // with itself.
        for (std::size_t j = 0; j < i; ++j) {
            auto o = atlas.Get(sizes[j].first);
            // Two rectangles are apart if one ends where the other begins, or before, on either
            // axis. Touching edges are allowed.
            const bool apart = s->x + s->width <= o->x || o->x + o->width <= s->x || s->y + s->height <= o->y || o->y + o->height <= s->y;
            EXPECT_TRUE(apart) << sizes[i].first << " overlaps " << sizes[j].first;
        }
    }
    SpriteAtlas tooBig("big");
    // A 300 pixel image cannot fit a limit of 256, so packing has to fail and name the atlas in
    // the log.
    tooBig.Add("huge", Texture(300, 300));
    LogCapture log;
    EXPECT_FALSE(tooBig.Pack(256));
    EXPECT_TRUE(log.Contains(LogLevel::Error, "big"));
}

TEST_F(Images, MissingSpriteFileIsMagentaWithAnError) {
    LogCapture log;
    auto s = Sprites::Load("UI/NoSuchSprite.png");
    ASSERT_TRUE(s);
    // A failed Load still returns something drawable, so callers tell failure by comparing with
    // the placeholder, not by testing for null.
    EXPECT_EQ(s, Sprites::Placeholder());
    EXPECT_TRUE(log.Contains(LogLevel::Error, "NoSuchSprite"));
    auto broken = Sprites::DecodePng({1, 2, 3, 4}, "broken.png");
    EXPECT_EQ(broken, nullptr);
    EXPECT_TRUE(log.Contains(LogLevel::Error, "broken.png"));
}

} // namespace
} // namespace Vantorel::Engine::UI

namespace Vantorel::Engine::UI {
namespace {

// Needs the game's real atlas on disk with coin, lock and button_green in it; renaming one of
// those or resizing coin breaks this test. The part after # picks the sprite within the file.
TEST_F(Images, AtlasSpritesLoadByNameAndBadEntriesAreRefused) {
    // The game's own atlas: a sprite by name is its rectangle of the one shared image.
    auto coin = Sprites::Load("Sprites/ui_atlas.json#coin");
    auto lock = Sprites::Load("Sprites/ui_atlas.json#lock");
    ASSERT_NE(coin, Sprites::Placeholder());
    EXPECT_EQ(coin->width, 128);
    // Both sprites point at the same texture object, so the atlas image is shared and not loaded
    // once per sprite.
    EXPECT_EQ(coin->texture, lock->texture);
    EXPECT_NE(coin->uvTopLeft(), lock->uvTopLeft());
    auto button = Sprites::Load("Sprites/ui_atlas.json#button_green");
    EXPECT_GT(button->border.x, 0.0f); // button faces are sliced

    LogCapture log;
    EXPECT_EQ(Sprites::Load("Sprites/ui_atlas.json#no_such_sprite"), Sprites::Placeholder());
    EXPECT_TRUE(log.Contains(LogLevel::Error, "no_such_sprite"));
    EXPECT_EQ(Sprites::Load("Sprites/no_such_atlas.json#coin"), Sprites::Placeholder());
    // Here "sprites" is a number instead of a list, so the whole atlas is refused with null.
    EXPECT_EQ(Sprites::ReadAtlas("Sprites/x.json", "{\"sprites\": 3}"), nullptr);
    EXPECT_TRUE(log.Contains(LogLevel::Error, "Sprites/x.json"));
    // One good entry, one reaching outside the image, one with a negative size: only the good one stays.
    auto sprites = Sprites::ReadAtlas("Sprites/x.json", R"({"texture": "ui_atlas.png", "sprites": [
        {"name": "a", "x": 0, "y": 0, "width": 8, "height": 8},
        {"name": "b", "x": 100000, "y": 0, "width": 8, "height": 8},
        {"name": "c", "x": 0, "y": 0, "width": -8, "height": 8}]})");
    // A bad entry costs only itself: b starts at x = 100000, past the image's edge, and c is -8
    // wide, yet a survives and the result is not null.
    ASSERT_NE(sprites, nullptr);
    EXPECT_EQ(sprites->size(), 1u);
    EXPECT_TRUE(sprites->count("a"));
}

} // namespace
} // namespace Vantorel::Engine::UI
