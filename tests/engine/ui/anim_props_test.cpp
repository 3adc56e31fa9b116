/*
 * Plays one clip through an Animator on a panel with a CanvasGroup and a child bar, then checks
 * the animated fields halfway, the vertex colours built from them, and the values after the clip
 * has ended.
 */
#include "ui_fixture.hpp"

#include "anim/animator.hpp"

namespace Vantorel::Engine::UI {
namespace {

using UiAnimation = UiFixture;

// A popup that fades and slides in through a group, a fill and a colour.
TEST_F(UiAnimation, ClipsAnimateUiProperties) {
    RectTransform& panel = Element("Panel");
    panel.Pin({0.5f, 0.5f}, {0, 0}, {400, 300});
    auto& group = panel.sceneObject().AddComponent<CanvasGroup>();
    Image& bar = Box("Bar", {0.5f, 0.5f}, {0, 0}, {300, 40}, &panel.sceneObject());
    bar.type = ImageType::Filled;
    bar.fillMethod = FillMethod::Horizontal;
    auto ctl = AnimatorController::FromJson(Json::parse(R"({
        "states": [{"name": "In", "clip": "In"}],
        "clips": [{"name": "In", "length": 1, "curves": [
            {"path": "", "property": "alpha", "keys": [[0, 0], [1, 1]]},
            {"path": "", "property": "anchoredPosition.y", "keys": [[0, -200], [1, 0]]},
            {"path": "Bar", "property": "fillAmount", "keys": [[0, 0], [1, 0.8]]},
            {"path": "Bar", "property": "color.g", "keys": [[0, 1], [1, 0]]},
            {"path": "Bar", "property": "alpha", "keys": [[0, 0.5], [1, 0.5]]}
        ]}]})"),
                                              "inline");
    ASSERT_TRUE(ctl);
    auto& animator = panel.sceneObject().AddComponent<Animator>();
    animator.SetController(ctl);
    clock.Step(30); // half a second
    EXPECT_NEAR(group.alpha, 0.5f, 0.03f) << "alpha goes to the CanvasGroup when there is one";
    // Halfway between -200 and 0. One frame is 1/60 s, which moves y by about 3.3, so the
    // tolerance of 4 forgives being a single frame off.
    EXPECT_NEAR(panel.anchoredPosition.y, -100, 4.0f);
    EXPECT_NEAR(bar.fillAmount, 0.4f, 0.02f);
    EXPECT_NEAR(bar.color.g, 0.5f, 0.03f);
    EXPECT_NEAR(bar.color.a, 0.5f, 1e-4f) << "without a group, alpha is the graphic's own";
    // The draw list shows it: the bar's vertices carry both alphas.
    UiDrawList list;
    BuildDrawList(list, {1920, 1080});
    ASSERT_FALSE(list.vertices.empty());
    // The bar is the only graphic, so the last vertex is its own: 255 * 0.5 * 0.5 is about 64.
    EXPECT_NEAR(list.vertices.back().a, 255 * 0.5f * group.alpha, 2.0f);
    // 70 frames in all pass the one-second end, where the values must hold at their last keys.
    clock.Step(40);
    EXPECT_NEAR(group.alpha, 1.0f, 1e-4f);
    EXPECT_NEAR(bar.fillAmount, 0.8f, 1e-4f);
}

} // namespace
} // namespace Vantorel::Engine::UI
