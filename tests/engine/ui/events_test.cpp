/*
 * Drives pointer input through the event system and checks what buttons, toggles, sliders and
 * scroll views make of it. Tests place controls under the fixture's canvas, then send down, move
 * and up calls or a Tap, and read click counters, control state and rect positions. Element
 * positions count y upwards from their anchor while pointer positions count y downwards on a
 * 1920x1080 screen, hence the many "1080 - y" terms. Input takes effect within the call itself;
 * the clock is stepped only where scrolling needs frames to pass. The last test builds its
 * controls from template data instead of code.
 */
#include "ui_fixture.hpp"

#include "ui/button.hpp"
#include "ui/scroll_rect.hpp"
#include "ui/slider.hpp"
#include "ui/toggle.hpp"

namespace Vantorel::Engine::UI {
namespace {

class Events : public UiFixture {
protected:
    // Two buttons overlapping around the screen centre; `upper` is drawn later (on top).
    void MakeOverlap() {
        // On screen Lower spans x 760 to 1160 and Upper 860 to 1260, both y 340 to 740. So x =
        // 1010 hits both, 780 only Lower and 1240 only Upper; the tests below rely on these three
        // spots.
        lowerImg = &Box("Lower", {0.5f, 0.5f}, {0, 0}, {400, 400});
        lower = &lowerImg->sceneObject().AddComponent<Button>();
        upperImg = &Box("Upper", {0.5f, 0.5f}, {100, 0}, {400, 400});
        upper = &upperImg->sceneObject().AddComponent<Button>();
        // The counters live in the fixture, so a test that taps in several rounds has to reset
        // them or expect running totals.
        lower->onClick().Subscribe([this] { ++lowerClicks; });
        upper->onClick().Subscribe([this] { ++upperClicks; });
    }
    Image* lowerImg = nullptr;
    Image* upperImg = nullptr;
    Button* lower = nullptr;
    Button* upper = nullptr;
    int lowerClicks = 0, upperClicks = 0;
};

TEST_F(Events, ClickReachesTheTopMostTargetOnly) {
    MakeOverlap();
    const glm::vec2 overlap(960 + 50, 540);
    Tap(events, overlap);
    EXPECT_EQ(upperClicks, 1);
    EXPECT_EQ(lowerClicks, 0);
    // Where only the lower one is, it gets the click.
    Tap(events, {960 - 180, 540});
    // The count goes from 0 to 1 here, which also shows that the first tap left nothing behind on
    // the lower button.
    EXPECT_EQ(lowerClicks, 1);
    // Nothing there: nothing happens.
    Tap(events, {10, 10});
    EXPECT_EQ(upperClicks + lowerClicks, 2);
}

// Taps the same overlap point under different settings of the upper button. A ray that is let
// through reaches the lower button, while one that is blocked ends at the upper one even if that
// cannot react.
TEST_F(Events, RaycastBlockingFollowsGroupsAndTargets) {
    MakeOverlap();
    const glm::vec2 overlap(960 + 50, 540);
    struct Case {
        const char* name;
        bool groupBlocks, groupInteractable, upperTarget;
        int upper, lower;
    } cases[] = {
        {"plain", true, true, true, 1, 0},
        {"group lets rays through", false, true, true, 0, 1},
        {"not a raycast target", true, true, false, 0, 1},
        // still blocks: the disabled button swallows the press, the one below never sees it
        {"group not interactable", true, false, true, 0, 0},
    };
    // The group sits on the upper object alone, so its flags cannot affect the lower button and a
    // changed lower count can only come from the ray passing through.
    auto& group = upperImg->sceneObject().AddComponent<CanvasGroup>();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        group.blocksRaycasts = c.groupBlocks;
        group.interactable = c.groupInteractable;
        // Each round sets all three switches, so no case inherits a setting from the one before
        // it.
        upperImg->raycastTarget = c.upperTarget;
        upperClicks = lowerClicks = 0;
        Tap(events, overlap);
        EXPECT_EQ(upperClicks, c.upper);
        EXPECT_EQ(lowerClicks, c.lower);
    }
}

TEST_F(Events, HigherSortOrderCanvasWinsAndInactiveObjectsAreSkipped) {
    MakeOverlap();
    Canvas& popup = CreateCanvas(world, "Popup");
    popup.sortOrder = 10;
    RectTransform& rt = CreateElement(world, "Dim", popup.sceneObject());
    // Stretched over the whole canvas, the dimmer covers the tap point, and being an Image it can
    // be hit by the ray.
    rt.StretchToParent();
    rt.sceneObject().AddComponent<Image>().color = Color(0, 0, 0, 0.5f);
    int popupClicks = 0;
    rt.sceneObject().AddComponent<Button>().onClick().Subscribe([&] { ++popupClicks; });
    // The popup canvas was created after, but even a lower canvas made later loses to it.
    canvas->sortOrder = 5;
    Tap(events, {960 + 50, 540});
    EXPECT_EQ(popupClicks, 1);
    EXPECT_EQ(upperClicks, 0);
    // With the popup inactive the same tap must fall through to the fixture's canvas, where Upper
    // is still on top of Lower.
    popup.sceneObject().SetActive(false);
    Tap(events, {960 + 50, 540});
    EXPECT_EQ(upperClicks, 1);
}

TEST_F(Events, ClickNeedsReleaseOverTheSameButton) {
    MakeOverlap();
    events.PointerDown(0, {960 - 180, 540});
    EXPECT_TRUE(lower->isPressed());
    // The tint is read straight after the press with no frame stepped, so the button has to
    // recolour inside the pointer call and not in a later update.
    EXPECT_EQ(lowerImg->tint, lower->colors.pressedColor);
    events.PointerUp(0, {10, 10});
    EXPECT_FALSE(lower->isPressed());
    EXPECT_EQ(lowerImg->tint, lower->colors.normalColor);
    EXPECT_EQ(lowerClicks, 0);
    // A cancelled touch never clicks.
    events.PointerDown(1, {960 - 180, 540});
    // The cancel comes over the very button that was pressed, where a normal release would have
    // clicked. Only the way the touch ended prevents it.
    events.PointerCancel(1);
    EXPECT_EQ(lowerClicks, 0);
    // Two fingers on two buttons at once.
    events.PointerDown(2, {960 - 180, 540});
    events.PointerDown(3, {960 + 280, 540});
    EXPECT_TRUE(lower->isPressed());
    EXPECT_TRUE(upper->isPressed());
    events.PointerUp(3, {960 + 280, 540});
    // Press state belongs to each pointer id: lifting finger 3 clicks Upper but must leave finger
    // 2 holding Lower.
    EXPECT_TRUE(lower->isPressed());
    events.PointerUp(2, {960 - 180, 540});
    EXPECT_EQ(lowerClicks, 1);
    EXPECT_EQ(upperClicks, 1);
}

// Held while a finger is over it, as the driving buttons are.
class HoldArea : public Component, public IPointerEnterHandler, public IPointerExitHandler {
public:
    // The counters catch what the flag alone would hide, such as a second enter sent while the
    // area is already held.
    void OnPointerEnter(PointerEventData&) override { held = true; ++enters; }
    void OnPointerExit(PointerEventData&) override { held = false; ++exits; }
    bool held = false;
    int enters = 0, exits = 0;
};

// Follows one finger through press, slide, leave, return and lift. Enter and exit go by what lies
// under the pointer, while a click still needs press and release on the same button, so sliding
// drives both areas without clicking either.
TEST_F(Events, EnterAndExitFollowTheFingerAcrossButtons) {
    MakeOverlap();
    auto& brake = lowerImg->sceneObject().AddComponent<HoldArea>();
    auto& gas = upperImg->sceneObject().AddComponent<HoldArea>();
    const float y = 540;
    events.PointerDown(0, {960 - 180, y});
    EXPECT_TRUE(brake.held);
    events.PointerMove(0, {960 - 170, y}); // still on it: no new events
    EXPECT_EQ(brake.enters, 1);
    events.PointerMove(0, {960 + 280, y}); // slides onto the other button
    EXPECT_FALSE(brake.held);
    EXPECT_TRUE(gas.held);
    events.PointerMove(0, {1900, 20}); // off every button
    EXPECT_FALSE(gas.held);
    events.PointerMove(0, {960 + 280, y});
    EXPECT_TRUE(gas.held);
    events.PointerUp(0, {960 + 280, y}); // the finger lifts
    EXPECT_FALSE(gas.held);
    // One enter for the slide from Lower and one for the return from the empty corner; the exits
    // come from leaving to that corner and from lifting.
    EXPECT_EQ(gas.enters, 2);
    EXPECT_EQ(gas.exits, 2);
    EXPECT_EQ(lowerClicks + upperClicks, 0) << "pressed on one, released on another";
    // The mouse hovers without pressing, and keeps hovering after a click.
    events.PointerMove(7, {960 - 180, y});
    EXPECT_TRUE(brake.held);
    events.PointerDown(7, {960 - 180, y});
    // The false argument keeps the pointer hovering after the release, as a mouse stays on screen.
    // With the default, used for fingers above, the release also sends the exit.
    events.PointerUp(7, {960 - 180, y}, false);
    EXPECT_TRUE(brake.held);
    EXPECT_EQ(lowerClicks, 1);
    // A pointer that went on hovering after its release gets its exit only when it is told to
    // leave.
    events.PointerLeave(7);
    EXPECT_FALSE(brake.held);
    // A cancelled touch leaves too.
    events.PointerDown(3, {960 - 180, y});
    events.PointerCancel(3);
    EXPECT_FALSE(brake.held);
}

// Asks for the interactable state right after each change to the groups or the hierarchy. No frame
// runs in between, so an answer remembered from an earlier call must not outlive the change.
TEST_F(Events, GroupsAddedMovedOrRemovedAboveAControlCountAtOnce) {
    MakeOverlap();
    EXPECT_TRUE(upper->IsInteractable());
    // A group on the canvas root, made after the control was first asked.
    auto& group = canvas->sceneObject().AddComponent<CanvasGroup>();
    group.interactable = false;
    EXPECT_FALSE(upper->IsInteractable());
    EXPECT_FALSE(lower->IsInteractable());
    // A group below it that ignores its parents lets the upper one through again.
    auto& own = upperImg->sceneObject().AddComponent<CanvasGroup>();
    own.ignoreParentGroups = true;
    EXPECT_TRUE(upper->IsInteractable());
    // A disabled group counts as absent, so its ignoreParentGroups flag goes too and the blocking
    // group on the canvas root applies again.
    own.SetEnabled(false);
    EXPECT_FALSE(upper->IsInteractable());
    // Out from under the canvas: no group above any more.
    upperImg->sceneObject().SetParent(nullptr);
    EXPECT_TRUE(upper->IsInteractable());
    // This ends the group's life at once, so the reference must not be used afterwards. Lower is
    // still under the canvas and shows that the block is lifted.
    world.DestroyImmediate(group);
    EXPECT_TRUE(lower->IsInteractable());
}

TEST_F(Events, ControlsServeTheGameInterfaces) {
    MakeOverlap();
    IClickControl& click = *upper;
    int viaInterface = 0;
    // Subscribes next to the fixture's own handler: an event takes several listeners, and adding
    // one does not replace another.
    click.onClick().Subscribe([&] { ++viaInterface; });
    click.SetInteractable(false);
    EXPECT_FALSE(click.interactable());
    // The tap lands on Upper alone, so the missing click is due to the disabled state and not to
    // another button in the way.
    Tap(events, {960 + 280, 540});
    EXPECT_EQ(viaInterface, 0);
    click.SetInteractable(true);
    Tap(events, {960 + 280, 540});
    EXPECT_EQ(viaInterface, 1);

    Image& box = Box("Toggle", {0, 0}, {100, 100}, {120, 120});
    Image& check = Box("Check", {0.5f, 0.5f}, {0, 0}, {60, 60}, &box.sceneObject());
    // The check mark lies over the centre of the box, just where the taps land. Taking it out of
    // the ray test leaves the box as the target.
    check.raycastTarget = false;
    auto& toggle = box.sceneObject().AddComponent<Toggle>();
    toggle.graphicOn.Reset(&check);
    IToggleControl& tc = toggle;
    std::vector<bool> seen;
    tc.onValueChanged().Subscribe([&](bool on) { seen.push_back(on); });
    // The second argument suppresses the event but not the visual update: the check mark shows,
    // yet nothing is added to seen. That is why the list at the end holds just the two taps, off
    // and then on.
    tc.SetIsOn(true, false); // quiet
    EXPECT_TRUE(check.enabled());
    Tap(events, {100, 1080 - 100});
    EXPECT_FALSE(tc.isOn());
    EXPECT_FALSE(check.enabled());
    Tap(events, {100, 1080 - 100});
    EXPECT_EQ(seen, (std::vector<bool>{false, true}));
}

TEST_F(Events, SliderFollowsPressAndDrag) {
    RectTransform& s = Element("Slider");
    // With its pivot in the corner the track runs from x = 100 to 1100 on screen, so a press at
    // 350 gives (350 - 100) / 1000 = 0.25 of the range, or 2.5.
    s.Pin({0, 0}, {100, 100}, {1000, 100}, glm::vec2(0, 0));
    s.sceneObject().AddComponent<Image>();
    RectTransform& fill = Element("Fill", &s.sceneObject());
    // With no size of its own the fill is shaped purely by its anchors, so the slider can show its
    // value by moving anchorMax.x between 0 and 1.
    fill.sizeDelta = {0, 0};
    fill.anchorMin = {0, 0};
    fill.anchorMax = {0, 1};
    auto& slider = s.sceneObject().AddComponent<Slider>();
    slider.fillRect.Reset(&fill);
    slider.minValue = 0;
    slider.maxValue = 10;
    std::vector<float> values;
    slider.onValueChanged().Subscribe([&](float v) { values.push_back(v); });
    const float y = 1080 - 150;
    events.PointerDown(0, {100 + 250, y});
    EXPECT_NEAR(slider.value(), 2.5f, 1e-4f);
    events.PointerMove(0, {100 + 750, y});
    EXPECT_NEAR(slider.value(), 7.5f, 1e-4f);
    // The pointer is far outside the track here, yet the drag goes on because the slider was the
    // one pressed.
    events.PointerMove(0, {5000, y}); // past the end: clamped
    EXPECT_NEAR(slider.value(), 10.0f, 1e-4f);
    events.PointerUp(0, {5000, y});
    EXPECT_NEAR(fill.anchorMax.x, 1.0f, 1e-5f);
    slider.SetValueWithoutNotify(3);
    // One entry each for the press and the two moves. Neither the release at an unchanged value
    // nor the silent set may add another.
    EXPECT_EQ(values.size(), 3u);
    EXPECT_NEAR(fill.anchorMax.x, 0.3f, 1e-5f);
    slider.wholeNumbers = true;
    // Whole-number mode rounds on setting, so 4.4 is stored as exactly 4.
    slider.SetValue(4.4f);
    EXPECT_EQ(slider.value(), 4.0f);
}

class Scroll : public UiFixture {
protected:
    void SetUp() override {
        // The base set-up has to come first, since the elements below are placed under the canvas
        // it provides.
        UiFixture::SetUp();
        RectTransform& v = Element("View");
        v.Pin({0, 0}, {0, 0}, {1000, 300}, glm::vec2(0, 0));
        v.sceneObject().AddComponent<Image>();
        v.sceneObject().AddComponent<RectMask>();
        RectTransform& c = Element("Content", &v.sceneObject());
        c.anchorMin = {0, 0};
        c.anchorMax = {0, 1};
        // Anchor and pivot both sit on the left edge, so anchoredPosition.x is 0 at the left end
        // and 1000 - 3000 = -2000 at the right end.
        c.pivot = {0, 0.5f};
        c.sizeDelta = {3000, 0};
        content = &c;
        // a button on the content, under the drag
        Image& b = Box("Card", {0, 0.5f}, {200, 0}, {200, 200}, &c.sceneObject());
        b.sceneObject().AddComponent<Button>().onClick().Subscribe([this] { ++cardClicks; });
        scroll = &v.sceneObject().AddComponent<ScrollRect>();
        scroll->content.Reset(&c);
        canvas->Layout();
    }
    // Drags along x in steps, one frame per step.
    void Drag(float fromX, float toX, int steps, bool release = true) {
        const float y = 1080 - 150;
        events.PointerDown(0, {fromX, y});
        for (int i = 1; i <= steps; ++i) {
            events.PointerMove(0, {fromX + (toX - fromX) * i / steps, y});
            // Scrolling speed is distance over time, so a frame has to pass between moves for the
            // view to measure a velocity.
            clock.Step();
        }
        // With release set to false the finger stays down, and the caller must send the PointerUp
        // for pointer 0 itself.
        if (release) events.PointerUp(0, {toX, y});
    }
    RectTransform* content = nullptr;
    ScrollRect* scroll = nullptr;
    int cardClicks = 0;
};

TEST_F(Scroll, DragMovesContentAndInertiaSettlesInsideBounds) {
    Drag(250, 250 - 600, 10); // a quick fling to the left, starting on the card
    EXPECT_EQ(cardClicks, 0) << "a drag is not a click";
    const float afterDrag = content->anchoredPosition.x;
    EXPECT_NEAR(afterDrag, -600, 1.0f);
    // 600 pixels in 10 frames is 60 per frame, about 3600 per second, so the limit of 1000 leaves
    // plenty of room for smoothing.
    EXPECT_LT(scroll->velocity.x, -1000.0f);
    clock.Step(10);
    EXPECT_LT(content->anchoredPosition.x, afterDrag - 50) << "inertia keeps it moving";
    clock.Run(5.0);
    // An exact comparison: the velocity has to end at zero and not merely fade towards it.
    EXPECT_EQ(scroll->velocity, glm::vec2(0.0f));
    EXPECT_NEAR(scroll->BoundsOffset().x, 0.0f, 0.5f);
    EXPECT_GE(content->anchoredPosition.x, -2000.0f - 0.5f); // content 3000 wide in a 1000 view
    EXPECT_LE(content->anchoredPosition.x, 0.5f);
}

TEST_F(Scroll, PullingPastTheEndStretchesAndSpringsBack) {
    // The finger is kept down so the stretched position can be read before the spring starts to
    // pull it back.
    Drag(500, 900, 8, false); // pull right at the left end
    const float pulled = content->anchoredPosition.x;
    EXPECT_GT(pulled, 0.0f);
    EXPECT_LT(pulled, 400.0f) << "rubber band resists";
    events.PointerUp(0, {900, 1080 - 150});
    clock.Run(3.0);
    EXPECT_NEAR(content->anchoredPosition.x, 0.0f, 0.5f);
    EXPECT_NEAR(scroll->horizontalNormalizedPosition(), 0.0f, 1e-3f);

    // Fling hard to the right end: it overshoots at most elastically and comes to rest there.
    Drag(900, 100, 4);
    // The drag itself covers only 800 of the 2000 pixels; inertia has to carry the content over
    // the rest.
    clock.Run(6.0);
    EXPECT_NEAR(content->anchoredPosition.x, -2000.0f, 0.5f);
    EXPECT_NEAR(scroll->horizontalNormalizedPosition(), 1.0f, 1e-3f);
}

TEST_F(Scroll, ClampedNeverLeavesBoundsAndNormalizedPositionSetsContent) {
    scroll->movementType = MovementType::Clamped;
    Drag(500, 900, 8);
    EXPECT_NEAR(content->anchoredPosition.x, 0.0f, 1e-3f);
    // Running on after the release shows that no leftover velocity pushes the content off its
    // bound later.
    clock.Step(30);
    EXPECT_NEAR(content->anchoredPosition.x, 0.0f, 1e-3f);
    scroll->SetHorizontalNormalizedPosition(0.5f);
    EXPECT_NEAR(content->anchoredPosition.x, -1000.0f, 1e-3f);
    // Back at the left end, content x equals screen x. Hidden then spans 1200 to 1400, beyond the
    // view's right edge at 1000, and the card is at 100 to 300.
    scroll->SetHorizontalNormalizedPosition(0.0f);
    // Content outside the view is clipped away from pointers too.
    Image& hidden = Box("Hidden", {0, 0.5f}, {1300, 0}, {200, 200}, &content->sceneObject());
    int hiddenClicks = 0;
    hidden.sceneObject().AddComponent<Button>().onClick().Subscribe([&] { ++hiddenClicks; });
    Tap(events, {1300, 1080 - 150});
    EXPECT_EQ(hiddenClicks, 0);
    EXPECT_FALSE(events.Raycast({1300, 1080 - 150}).has_value());
    Tap(events, {200, 1080 - 150});
    EXPECT_EQ(cardClicks, 1);
}

} // namespace
} // namespace Vantorel::Engine::UI

namespace Vantorel::Engine::UI {
namespace {

// A scroll view and a toggle written as a template: references between them are paths.
TEST_F(Events, ControlsComeFromTemplateData) {
    // The template names its components by type, so the types have to be registered before it is
    // instantiated.
    RegisterComponents();
    // Reference paths start below the template's root: "View/Content" leaves out "Screen".
    // ScrollRect's path points at a child that comes later in the data, so it can only be resolved
    // once the children exist.
    const Json data = Json::parse(R"({
      "name": "Screen",
      "components": [{"type": "RectTransform", "fields": {"anchorMin": [0, 0], "anchorMax": [1, 1], "sizeDelta": [0, 0]}}],
      "children": [
        {"name": "View", "components": [
            {"type": "RectTransform", "fields": {"anchorMin": [0, 0], "anchorMax": [0, 0], "pivot": [0, 0], "sizeDelta": [1000, 300]}},
            {"type": "Image", "fields": {"color": "#00000080"}},
            {"type": "RectMask"},
            {"type": "ScrollRect", "fields": {"content": "View/Content", "movementType": 2}}],
         "children": [{"name": "Content", "components": [
            {"type": "RectTransform", "fields": {"anchorMin": [0, 0], "anchorMax": [0, 1], "pivot": [0, 0.5], "sizeDelta": [2500, 0]}}]}]},
        {"name": "Toggle", "components": [
            {"type": "RectTransform", "fields": {"anchorMin": [1, 1], "anchorMax": [1, 1], "sizeDelta": [120, 120], "anchoredPosition": [-100, -100]}},
            {"type": "Image"},
            {"type": "Toggle", "fields": {"isOn": true, "graphic": "Toggle/Check", "interactable": true}}],
         "children": [{"name": "Check", "components": [
            {"type": "RectTransform", "fields": {"sizeDelta": [60, 60]}},
            {"type": "Image", "fields": {"color": "#5DAA3A", "raycastTarget": false}}]}]}
      ]})");
    // Capturing starts before Instantiate so that a warning raised while the template is read
    // would be counted.
    LogCapture log;
    SceneObject* screen = Instantiate(data, UnderCanvas());
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(log.Count(LogLevel::Warning), 0u);
    auto* scroll = screen->Find("View")->GetComponent<ScrollRect>();
    auto* toggle = screen->Find("Toggle")->GetComponent<Toggle>();
    ASSERT_TRUE(scroll && toggle);
    ASSERT_TRUE(scroll->content);
    EXPECT_EQ(scroll->movementType, MovementType::Clamped);
    EXPECT_TRUE(toggle->isOn());
    EXPECT_TRUE(screen->Find("Toggle/Check")->GetComponent<Image>()->enabled());

    const float y = 1080 - 150;
    events.PointerDown(0, {800, y});
    for (int i = 1; i <= 5; ++i) {
        events.PointerMove(0, {800.0f - 100 * i, y});
        clock.Step();
    }
    events.PointerUp(0, {300, y});
    // Content 2500 wide in a view of 1000 can travel 1500, so a 500 pixel drag stays inside the
    // bounds. It is read before another frame lets inertia add to it.
    EXPECT_NEAR(scroll->content->anchoredPosition.x, -500, 1.0f);
    // Anchored to the top right corner and moved by (-100, -100), the toggle has its centre at
    // (1820, 100) on screen.
    Tap(events, {1920 - 100, 100});
    EXPECT_FALSE(toggle->isOn());
    EXPECT_FALSE(screen->Find("Toggle/Check")->GetComponent<Image>()->enabled());
}

} // namespace
} // namespace Vantorel::Engine::UI
