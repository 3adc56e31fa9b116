/*
 * Checks where UI elements end up for given anchors, pivots, sizes and screen sizes, and what the
 * draw list makes of them. A test sets up elements on the fixture's canvas, runs Layout or
 * BuildDrawList, then compares corners, rects or batches with sums worked out by hand from a
 * 1920x1080 reference. Canvas units grow upwards from the bottom left while screen pixels grow
 * downwards from the top left, so vertical pixel expectations are subtracted from the screen
 * height. The screen size is static state of Canvas and has to be set before Layout; the draw-list
 * tests pass it to BuildDrawList instead and never call Layout themselves.
 */
#include "ui_fixture.hpp"

#include "scene/template.hpp"
#include "ui/text.hpp"
#include "ui/widget_gallery.hpp"

#include <cmath>

namespace Vantorel::Engine::UI {
namespace {

using Layout = UiFixture;

// Screen-space box (pixels, origin top-left) of an element after layout.
struct Box2 {
    float left, top, right, bottom;
};
// Folds the corners into an axis-aligned box. The extents start inverted at 1e9 and -1e9, so the
// first corner replaces them all and the corner order does not matter.
Box2 ScreenBox(const RectTransform& rt) {
    auto c = rt.screenCorners();
    Box2 b{1e9f, 1e9f, -1e9f, -1e9f};
    for (auto p : c) {
        b.left = std::min(b.left, p.x);
        b.right = std::max(b.right, p.x);
        b.top = std::min(b.top, p.y);
        b.bottom = std::max(b.bottom, p.y);
    }
    return b;
}

TEST_F(Layout, ScaleFollowsTheMatchedAxis) {
    struct Case {
        glm::ivec2 screen;
        float match;
        float scale;
    } cases[] = {
        {{1920, 1080}, 1.0f, 1.0f},
        {{1280, 720}, 1.0f, 720.0f / 1080.0f},
        {{2340, 1080}, 1.0f, 1.0f},            // a wide phone: height rules
        {{2340, 1080}, 0.0f, 2340.0f / 1920.0f}, // width rules
        {{960, 1080}, 0.5f, std::sqrt(0.5f)},  // halfway in log space
    };
    // The scale blends the width and height ratios against 1920x1080. For 960x1080 at match 0.5
    // the ratios are 0.5 and 1, and halfway between their logarithms is sqrt(0.5), about 0.707; a
    // plain average would give 0.75 and fail.
    for (const auto& c : cases) {
        Canvas::SetScreenSize(c.screen);
        canvas->matchWidthOrHeight = c.match;
        EXPECT_NEAR(canvas->scaleFactor(), c.scale, 1e-4f) << c.screen.x << "x" << c.screen.y << " match " << c.match;
    }
}

TEST_F(Layout, AnchoredElementsLandWhereExpectedOnTwoScreenSizes) {
    // The accelerate button: bottom right, 180 units, centre 120 units in from the corner.
    RectTransform& accel = Element("Accelerate");
    accel.Pin({1, 0}, {-120, 120}, {180, 180}, glm::vec2(0.5f));
    // A top bar stretched across with 20-unit margins, 100 high, hanging from the top.
    RectTransform& bar = Element("TopBar");
    bar.anchorMin = {0, 1};
    bar.anchorMax = {1, 1};
    bar.pivot = {0.5f, 1};
    // With the anchors spread over the full width, sizeDelta is added to the parent's width: 1920
    // - 40 = 1880, and the centred pivot splits the missing 40 into 20 per side. Vertically the
    // anchors coincide, so 100 is the height itself.
    bar.sizeDelta = {-40, 100};
    bar.anchoredPosition = {0, -20};
    // A child centred in the bar, offset 30 units right.
    RectTransform& icon = Element("Icon", &bar.sceneObject());
    icon.Pin({0.5f, 0.5f}, {30, 0}, {60, 60});

    // The last size is wider than the reference but equally high, so its scale stays 1 while the
    // right edge moves to 2400; a scale taken from the width would fail here.
    for (glm::ivec2 screen : {glm::ivec2(1920, 1080), glm::ivec2(1280, 720), glm::ivec2(2400, 1080)}) {
        SCOPED_TRACE(testing::Message() << screen.x << "x" << screen.y);
        Canvas::SetScreenSize(screen);
        canvas->Layout();
        const float s = screen.y / 1080.0f;
        const float W = static_cast<float>(screen.x), H = static_cast<float>(screen.y);

        Box2 a = ScreenBox(accel);
        // The centre lies 120 units from the corner and half the size is 90, so the edges are 210
        // and 30 units in. At 1280x720 the scale is 2/3, which gives left 1140, right 1260, top
        // 580 and bottom 700.
        EXPECT_NEAR(a.left, W - (120 + 90) * s, 0.01f);
        EXPECT_NEAR(a.right, W - (120 - 90) * s, 0.01f);
        EXPECT_NEAR(a.bottom, H - (120 - 90) * s, 0.01f);
        EXPECT_NEAR(a.top, H - (120 + 90) * s, 0.01f);

        Box2 b = ScreenBox(bar);
        EXPECT_NEAR(b.left, 20 * s, 0.01f);
        EXPECT_NEAR(b.right, W - 20 * s, 0.01f);
        EXPECT_NEAR(b.top, 20 * s, 0.01f);
        EXPECT_NEAR(b.bottom, 120 * s, 0.01f);

        Box2 i = ScreenBox(icon);
        EXPECT_NEAR((i.left + i.right) * 0.5f, W * 0.5f + 30 * s, 0.01f);
        // The bar's middle is 70 units below the top: the 20-unit gap plus half of its 100 height.
        EXPECT_NEAR((i.top + i.bottom) * 0.5f, 70 * s, 0.01f);
        EXPECT_NEAR(i.right - i.left, 60 * s, 0.01f);
    }
}

TEST_F(Layout, OffsetsRotationAndScaleComposeWithTheParent) {
    RectTransform& panel = Element("Panel");
    panel.StretchToParent();
    panel.SetOffsetMin({100, 50});
    panel.SetOffsetMax({-100, -50});
    EXPECT_EQ(panel.offsetMin(), glm::vec2(100, 50));
    EXPECT_EQ(panel.offsetMax(), glm::vec2(-100, -50));
    RectTransform& child = Element("Child", &panel.sceneObject());
    child.Pin({0, 0}, {0, 0}, {100, 40}, glm::vec2(0, 0));
    child.transform().SetLocalScale({2, 2, 1});
    canvas->Layout();
    // The offsets take 100 units off the left and right and 50 off the bottom and top: 1920 - 200
    // by 1080 - 100.
    EXPECT_EQ(panel.rect().size(), glm::vec2(1720, 980));
    auto c = child.canvasCorners();
    // Corner 0 is the lower left and corner 2 the one opposite, in canvas units. The child's pivot
    // sits on the panel's corner at (100, 50), and 100x40 doubled reaches 200 further right and 80
    // further up.
    EXPECT_NEAR(c[0].x, 100, 1e-3f);
    EXPECT_NEAR(c[0].y, 50, 1e-3f);
    EXPECT_NEAR(c[2].x, 300, 1e-3f); // scaled twice from its pivot
    EXPECT_NEAR(c[2].y, 130, 1e-3f);

    // A quarter turn about the pivot swaps the extents.
    child.transform().SetLocalScale({1, 1, 1});
    child.transform().SetLocalEulerAngles({0, 0, 90});
    canvas->Layout();
    c = child.canvasCorners();
    // Ninety degrees anticlockwise turn the far corner's offset (100, 40) into (-40, 100), so it
    // lands at (60, 150).
    EXPECT_NEAR(c[2].x, 100 - 40, 1e-3f);
    EXPECT_NEAR(c[2].y, 50 + 100, 1e-3f);
}

TEST_F(Layout, MovingTheTransformIsReadBackAsAnchoredPosition) {
    RectTransform& rt = Element("Moved");
    rt.Pin({0.5f, 0.5f}, {10, 20}, {50, 50});
    canvas->Layout();
    EXPECT_NEAR(rt.transform().localPosition().x, 960 + 10, 1e-4f);
    // Writes the transform directly, past anchoredPosition. The next Layout has to take this over
    // rather than restore the old (10, 20); subtracting the anchor point (960, 540) leaves (100,
    // -40).
    rt.transform().SetLocalPosition({960 + 100, 540 - 40, 0});
    canvas->Layout();
    EXPECT_NEAR(rt.anchoredPosition.x, 100, 1e-4f);
    EXPECT_NEAR(rt.anchoredPosition.y, -40, 1e-4f);
}

TEST_F(Layout, ElementsComeFromTemplateData) {
    // The template names its components by type string, so the types are registered before it is
    // instantiated.
    RegisterComponents();
    const Json data = Json::parse(R"({
        "name": "Label",
        "components": [
            {"type": "RectTransform", "fields": {"anchorMin": [0, 0], "anchorMax": [1, 0], "pivot": [0.5, 0],
                                                 "sizeDelta": [-40, 80], "anchoredPosition": [0, 10]}},
            {"type": "Text", "fields": {"text": "Привет", "fontSize": 40, "color": "#F5C518", "alignment": 4}}
        ]})");
    SceneObject* obj = Instantiate(data, UnderCanvas());
    ASSERT_NE(obj, nullptr);
    auto* text = obj->GetComponent<Text>();
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->text, "Привет");
    // The template gives the alignment as the number 4, which has to arrive as this enum value.
    EXPECT_EQ(text->alignment, TextAnchor::MiddleCenter);
    EXPECT_NEAR(text->color.r, 0xF5 / 255.0f, 1e-4f);
    canvas->Layout();
    // The anchors span the full width, so 1920 - 40 = 1880; they share one height, so 80 is taken
    // as it is.
    EXPECT_EQ(obj->GetComponent<RectTransform>()->rect().size(), glm::vec2(1880, 80));
}

TEST_F(Layout, DrawListCarriesGroupAlphaAndMaskClip) {
    RectTransform& view = Element("View");
    view.Pin({0, 0}, {0, 0}, {400, 200}, glm::vec2(0, 0));
    view.sceneObject().AddComponent<RectMask>();
    auto& group = view.sceneObject().AddComponent<CanvasGroup>();
    group.alpha = 0.5f;
    Image& img = Box("Inside", {0, 0}, {100, 100}, {100, 100}, &view.sceneObject());
    img.color = Color(1, 0, 0, 1);
    UiDrawList list;
    BuildDrawList(list, {1920, 1080});
    ASSERT_EQ(list.batches.size(), 1u);
    ASSERT_EQ(list.vertices.size(), 4u);
    // The group's 0.5 multiplies the image's alpha of 1, and 127.5 is rounded up to 128. The
    // colour channels are not dimmed.
    EXPECT_EQ(list.vertices[0].a, 128);
    EXPECT_EQ(list.vertices[0].r, 255);
    const UiClipRect& clip = list.batches[0].clip;
    EXPECT_TRUE(clip.enabled);
    EXPECT_NEAR(clip.x, 0, 1e-3f);
    // The clip is in pixels from the top, so a view 200 high on the bottom edge starts at 1080 -
    // 200 = 880.
    EXPECT_NEAR(clip.y, 1080 - 200, 1e-3f);
    EXPECT_NEAR(clip.width, 400, 1e-3f);
    EXPECT_NEAR(clip.height, 200, 1e-3f);

    group.alpha = 0.0f; // fully transparent groups draw nothing
    // The same list is passed again, so this also needs BuildDrawList to drop the earlier
    // vertices.
    BuildDrawList(list, {1920, 1080});
    EXPECT_TRUE(list.vertices.empty());
}

TEST_F(Layout, WidgetGalleryBuildsOnScreen) {
    // The gallery brings its own canvas, so the fixture's is removed first to keep it out of the
    // draw list. The canvas member must not be used after this.
    world.DestroyImmediate(canvas->sceneObject());
    // Has to exist before the gallery is built, so that errors from building count as well as
    // those from drawing.
    LogCapture log;
    WidgetGallery g = BuildWidgetGallery(world);
    ASSERT_TRUE(g.canvas && g.playButton && g.soundToggle && g.volumeSlider && g.cardScroll && g.radialFill && g.cyrillicText);
    UiDrawList list;
    for (glm::ivec2 screen : {glm::ivec2(1920, 1080), glm::ivec2(1280, 720)}) {
        BuildDrawList(list, screen);
        EXPECT_GT(list.vertices.size(), 100u);
        std::size_t inside = 0;
        for (const auto& v : list.vertices)
            if (v.x >= -1 && v.x <= screen.x + 1 && v.y >= -1 && v.y <= screen.y + 1) ++inside;
        // only the scroll view's hidden cards lie off screen
        EXPECT_GT(inside, list.vertices.size() * 8 / 10);
        for (const auto& b : list.batches) EXPECT_EQ(b.indexCount % 3, 0u);
    }
    EXPECT_EQ(log.Count(LogLevel::Error), 0u);
}

} // namespace
} // namespace Vantorel::Engine::UI

namespace Vantorel::Engine::UI {
namespace {

// Pieces that do not overlap may be reordered into fewer batches; overlapping ones keep
// their order.
TEST_F(Layout, BatchingKeepsOverlapOrder) {
    // Centred at (200, 200), this box covers 50 to 350 on both axes. Far, anchored to the top
    // right, covers 1570 to 1870 by 730 to 1030, so the two cannot touch.
    Image& back = Box("Back", {0, 0}, {200, 200}, {300, 300});
    back.color = Color(1, 0, 0, 1);
    RectTransform& label = Element("Label", &back.sceneObject());
    label.StretchToParent();
    label.sceneObject().AddComponent<Text>().text = "Go";
    Image& far = Box("Far", {1, 1}, {-200, -200}, {300, 300}); // nowhere near: joins the first batch
    far.color = Color(0, 1, 0, 1);
    UiDrawList list;
    BuildDrawList(list, {1920, 1080});
    ASSERT_EQ(list.batches.size(), 2u);
    EXPECT_FALSE(list.batches[0].texture);
    // A box is a quad of two triangles, hence six indices each.
    EXPECT_EQ(list.batches[0].indexCount, 12u); // both plain boxes
    EXPECT_TRUE(list.batches[1].texture);

    // Moved over the label, the green box must stay drawn after it.
    far.rectTransform()->Pin({0, 0}, {220, 200}, {300, 300}, glm::vec2(0.5f));
    BuildDrawList(list, {1920, 1080});
    // Far now covers 70 to 370 by 50 to 350, across the label. Merging it with the red box would
    // put it beneath the text, so it needs a third batch.
    ASSERT_EQ(list.batches.size(), 3u);
    EXPECT_FALSE(list.batches[2].texture);
    // Goes from the batch's first index to the vertex it names; full green identifies the Far box.
    EXPECT_EQ(list.vertices[list.indices[list.batches[2].firstIndex]].g, 255);
}

} // namespace
} // namespace Vantorel::Engine::UI
