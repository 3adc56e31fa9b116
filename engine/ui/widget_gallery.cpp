/*
 * Builds a demonstration screen in code and wires its widgets to a status line. BuildWidgetGallery
 * lays out a centred panel from the top down, then adds the status line and two corner buttons
 * directly under the canvas. Small helpers attach the images, labels and buttons. Widgets that
 * drive other parts, such as the slider and its handle, get references to them once those parts
 * exist. Listeners are subscribed last, after the status text they write to has been created. The
 * returned struct holds plain pointers to components in the World's objects, so it must not be
 * used after those objects are gone.
 */
#include "ui/widget_gallery.hpp"

#include "scene/world.hpp"
#include "ui/canvas_group.hpp"
#include "ui/ui_system.hpp"

#include <fmt/format.h>

namespace Vantorel::Engine::UI {

namespace {
// FromHex results are dereferenced unchecked, so each literal must parse. This one carries an
// alpha of 0xE0/255, about 0.88, which is why the ring's hole further down overrides it.
const Color kPanel = *Color::FromHex("#1E2430E0");
const Color kAccent = *Color::FromHex("#F5C518");
const Color kBlue = *Color::FromHex("#2E86C1");
const Color kGreen = *Color::FromHex("#5DAA3A");
const Color kRed = *Color::FromHex("#E74C3C");

// A null sprite leaves the image's own default in place, while `type` is assigned either way.
Image& AddImage(RectTransform& rt, const Color& c, std::shared_ptr<Sprite> sprite = nullptr, ImageType type = ImageType::Sliced) {
    Image& img = rt.sceneObject().AddComponent<Image>();
    img.color = c;
    if (sprite) img.SetSprite(std::move(sprite));
    img.type = type;
    return img;
}

// The label is a child stretched over `parent`, so `align` places the text within the parent's
// whole rectangle.
Text& AddLabel(World& w, SceneObject& parent, const std::string& s, float size, TextAnchor align = TextAnchor::MiddleCenter,
               bool bold = false) {
    RectTransform& rt = CreateElement(w, "Label", parent);
    rt.StretchToParent();
    Text& t = rt.sceneObject().AddComponent<Text>();
    t.text = s;
    t.fontSize = size;
    t.alignment = align;
    t.font = bold ? Font::BOLD_FONT : Font::DEFAULT_FONT;
    t.outlineWidth = 2.0f;
    return t;
}

// The image and the Button share one object and the caption is its child. A missing pivot is
// passed on to Pin as nullopt.
Button& MakeButton(World& w, SceneObject& parent, const std::string& name, const std::string& label, glm::vec2 anchor,
                   glm::vec2 pos, glm::vec2 size, const Color& c, std::optional<glm::vec2> pivot = std::nullopt) {
    RectTransform& rt = CreateElement(w, name, parent);
    rt.Pin(anchor, pos, size, pivot);
    AddImage(rt, c, Sprites::RoundedRect(24));
    Button& b = rt.sceneObject().AddComponent<Button>();
    AddLabel(w, rt.sceneObject(), label, 44, TextAnchor::MiddleCenter, true);
    return b;
}
} // namespace

WidgetGallery BuildWidgetGallery(World& w, int cards) {
    WidgetGallery g;
    g.canvas = &CreateCanvas(w, "WidgetGallery");
    SceneObject& root = g.canvas->sceneObject();

    // Panel
    RectTransform& panel = CreateElement(w, "Panel", root);
    // On a canvas 1080 units high the centre lies at 540 + 70 = 610, so the panel spans 210 to
    // 1010. Its lower edge just meets the top of the corner buttons.
    panel.Pin({0.5f, 0.5f}, {0, 70}, {1500, 800});
    AddImage(panel, kPanel, Sprites::RoundedRect(32));
    SceneObject& p = panel.sceneObject();

    // Title and text
    {
        RectTransform& rt = CreateElement(w, "Title", p);
        rt.anchorMin = {0, 1};
        rt.anchorMax = {1, 1};
        rt.pivot = {0.5f, 1};
        // With anchors at both sides, sizeDelta is added to the parent's width: 1500 - 80 = 1420,
        // which leaves 40 units on each side.
        rt.sizeDelta = {-80, 90};
        rt.anchoredPosition = {0, -30};
        g.title = &rt.sceneObject().AddComponent<Text>();
        g.title->text = "Vantorel: every widget";
        g.title->font = Font::BOLD_FONT;
        g.title->fontSize = 64;
        g.title->alignment = TextAnchor::MiddleLeft;
        g.title->outlineWidth = 2.5f;
    }
    {
        RectTransform& rt = CreateElement(w, "Cyrillic", p);
        rt.anchorMin = {0, 1};
        rt.anchorMax = {0.55f, 1};
        rt.pivot = {0, 1};
        // The width is 0.55 * 1500 - 40 = 785. Starting at x = 40, the text ends at 825, clear of
        // the radial fill, which begins at 975.
        rt.sizeDelta = {-40, 200};
        rt.anchoredPosition = {40, -130};
        g.cyrillicText = &rt.sceneObject().AddComponent<Text>();
        g.cyrillicText->text = "Привет, водитель! Съешь же ещё этих мягких французских булок, да выпей чаю. "
                               "Latin and Cyrillic wrap in one rectangle.";
        g.cyrillicText->fontSize = 38;
        g.cyrillicText->outlineWidth = 2.0f;
    }

    // Buttons
    g.playButton = &MakeButton(w, p, "PlayButton", "Play", {0, 1}, {40, -350}, {300, 130}, kGreen);
    // x = 370 is the first button's 40 plus its width of 300 and a gap of 30.
    g.garageButton = &MakeButton(w, p, "GarageButton", "Гараж", {0, 1}, {370, -350}, {300, 130}, kBlue);

    // Toggle
    {
        RectTransform& rt = CreateElement(w, "SoundToggle", p);
        rt.Pin({0, 1}, {40, -505}, {520, 120}, glm::vec2(0, 1));
        SceneObject& t = rt.sceneObject();
        RectTransform& box = CreateElement(w, "Box", t);
        box.Pin({0, 0.5f}, {0, 0}, {100, 100});
        Image& boxImg = AddImage(box, Color::White(), Sprites::RoundedRect(18));
        RectTransform& check = CreateElement(w, "Check", box.sceneObject());
        check.StretchToParent();
        // Insets of 18 on every side leave a 64-unit check inside the 100-unit box.
        check.SetOffsetMin({18, 18});
        check.SetOffsetMax({-18, -18});
        Image& checkImg = AddImage(check, kGreen, Sprites::RoundedRect(10));
        checkImg.raycastTarget = false;
        RectTransform& lab = CreateElement(w, "LabelArea", t);
        lab.anchorMin = {0, 0};
        lab.anchorMax = {1, 1};
        // The label area is 520 - 130 = 390 wide, and the shift of 65, half of 130, moves all the
        // spare room to the left. It therefore runs from 130 to 520, 30 units past the box.
        lab.sizeDelta = {-130, 0};
        lab.anchoredPosition = {65, 0};
        AddLabel(w, lab.sceneObject(), "Sound / Звук", 40, TextAnchor::MiddleLeft);
        g.soundToggle = &t.AddComponent<Toggle>();
        g.soundToggle->targetGraphic.Reset(&boxImg);
        g.soundToggle->graphicOn.Reset(&checkImg);
        // The starting state is set before anything subscribes to the toggle, so the status line
        // keeps its opening text.
        g.soundToggle->SetIsOn(true, false);
    }

    // Slider
    {
        RectTransform& rt = CreateElement(w, "VolumeSlider", p);
        rt.Pin({0, 1}, {40, -645}, {640, 120}, glm::vec2(0, 1));
        SceneObject& s = rt.sceneObject();
        Image& hit = AddImage(rt, Color::Clear()); // the whole row takes presses
        (void)hit;
        RectTransform& track = CreateElement(w, "Track", s);
        track.anchorMin = {0, 0.5f};
        track.anchorMax = {1, 0.5f};
        track.sizeDelta = {-60, 24};
        // Track, fill and handle all turn raycastTarget off, leaving the clear row image as the
        // slider's one press target: 120 units tall against the track's 24.
        AddImage(track, *Color::FromHex("#3A3D44"), Sprites::RoundedRect(12)).raycastTarget = false;
        RectTransform& fill = CreateElement(w, "Fill", track.sceneObject());
        fill.anchorMin = {0, 0};
        fill.anchorMax = {0.5f, 1};
        // A zero sizeDelta makes the fill match its anchors exactly, so anchorMax.x alone is its
        // share of the track: 0.5 gives 290 of 580 units.
        fill.sizeDelta = {0, 0};
        AddImage(fill, kAccent, Sprites::RoundedRect(12)).raycastTarget = false;
        RectTransform& handle = CreateElement(w, "Handle", track.sceneObject());
        handle.Pin({0.5f, 0.5f}, {0, 0}, {80, 80});
        AddImage(handle, Color::White(), Sprites::Circle(80), ImageType::Simple).raycastTarget = false;
        g.volumeSlider = &s.AddComponent<Slider>();
        g.volumeSlider->fillRect.Reset(&fill);
        g.volumeSlider->handleRect.Reset(&handle);
        // Set after both rects are attached, and without notifying listeners.
        g.volumeSlider->SetValueWithoutNotify(0.75f);
    }

    // Radial fill
    {
        RectTransform& rt = CreateElement(w, "RadialFill", p);
        rt.Pin({1, 1}, {-375, -230}, {300, 300}, glm::vec2(0.5f));
        AddImage(rt, *Color::FromHex("#3A3D44"), Sprites::Circle(256), ImageType::Simple);
        RectTransform& f = CreateElement(w, "Fill", rt.sceneObject());
        f.StretchToParent();
        g.radialFill = &AddImage(f, kAccent, Sprites::Circle(256), ImageType::Filled);
        g.radialFill->fillMethod = FillMethod::Radial360;
        g.radialFill->fillOrigin = FillOrigin::Top;
        // 0.65 of a full turn is 234 degrees. The "65%" label below is a fixed string, so change
        // the two together.
        g.radialFill->fillAmount = 0.65f;
        g.radialFill->raycastTarget = false;
        RectTransform& hole = CreateElement(w, "Hole", rt.sceneObject());
        hole.StretchToParent();
        // Insets of 50 leave a 200-unit disc over the 300-unit one, turning the fill into a ring
        // 50 units thick. The disc must be opaque and come after the fill, or the accent colour
        // would show through the middle.
        hole.SetOffsetMin({50, 50});
        hole.SetOffsetMax({-50, -50});
        AddImage(hole, kPanel.WithAlpha(1), Sprites::Circle(256), ImageType::Simple).raycastTarget = false;
        AddLabel(w, hole.sceneObject(), "65%", 56, TextAnchor::MiddleCenter, true);
    }

    // Horizontal scroll view of cards
    {
        RectTransform& view = CreateElement(w, "CardScroll", p);
        view.anchorMin = {0.5f, 0};
        view.anchorMax = {1, 0};
        view.pivot = {0.5f, 0};
        // Anchored to the panel's right half, the view is 750 - 80 = 670 wide and spans x = 790 to
        // 1460.
        view.sizeDelta = {-80, 300};
        view.anchoredPosition = {0, 40};
        AddImage(view, Color(0, 0, 0, 0.35f), Sprites::RoundedRect(20));
        view.sceneObject().AddComponent<RectMask>();
        RectTransform& content = CreateElement(w, "Content", view.sceneObject());
        content.anchorMin = {0, 0};
        content.anchorMax = {0, 1};
        content.pivot = {0, 0.5f};
        const float cardW = 200, gap = 30;
        // One leading gap plus a card and a gap for each card: 10 cards give 30 + 10 * 230 = 2330,
        // far wider than the view, so there is something to scroll. With no cards the width is 30
        // and the loop is skipped.
        content.sizeDelta = {gap + cards * (cardW + gap), 0};
        static const Color palette[4] = {kGreen, kBlue, kRed, kAccent};
        for (int i = 0; i < cards; ++i) {
            RectTransform& card = CreateElement(w, fmt::format("Card{}", i), content.sceneObject());
            card.anchorMin = {0, 0.5f};
            card.anchorMax = {0, 0.5f};
            card.pivot = {0, 0.5f};
            card.sizeDelta = {cardW, 240};
            // Must use the same step as the content width. Card 9 starts at 30 + 9 * 230 = 2100
            // and ends at 2300, leaving the last gap of 30.
            card.anchoredPosition = {gap + i * (cardW + gap), 0};
            AddImage(card, palette[i % 4], Sprites::RoundedRect(20));
            // Captions count from 1 but object names from 0, so Card0 shows №1.
            AddLabel(w, card.sceneObject(), fmt::format("№{}", i + 1), 48, TextAnchor::MiddleCenter, true);
        }
        g.cardScroll = &view.sceneObject().AddComponent<ScrollRect>();
        g.cardScroll->content.Reset(&content);
    }

    // Status line
    {
        // A child of the canvas rather than the panel: it occupies y = 20 to 80, below the panel's
        // edge at 210.
        RectTransform& rt = CreateElement(w, "Status", root);
        rt.anchorMin = {0.5f, 0};
        rt.anchorMax = {0.5f, 0};
        rt.pivot = {0.5f, 0};
        rt.sizeDelta = {1000, 60};
        rt.anchoredPosition = {0, 20};
        g.status = &rt.sceneObject().AddComponent<Text>();
        g.status->text = "Tap a button";
        g.status->fontSize = 34;
        g.status->alignment = TextAnchor::MiddleCenter;
        g.status->outlineWidth = 2.0f;
    }

    // Driving buttons in the corners, as in a level
    g.decelerateButton = &MakeButton(w, root, "DecelerateButton", "◀", {0, 0}, {120, 120}, {180, 180}, kRed, glm::vec2(0.5f));
    // The centre pivot puts the middle 120 units in from each edge, so a 180-unit button keeps a
    // margin of 120 - 90 = 30.
    g.accelerateButton = &MakeButton(w, root, "AccelerateButton", "▶", {1, 0}, {-120, 120}, {180, 180}, kGreen, glm::vec2(0.5f));

    // The listeners copy this pointer because `g` is a local that they may outlive; the Text
    // itself must last as long as they can fire. The driving buttons get no listener here.
    Text* status = g.status;
    g.playButton->onClick().Subscribe([status] { status->text = "Play pressed"; });
    g.garageButton->onClick().Subscribe([status] { status->text = "Гараж открыт"; });
    g.soundToggle->onValueChanged().Subscribe([status](bool on) { status->text = on ? "Sound on" : "Sound off"; });
    // The value is scaled to a percentage and rounded, so 0.75 reads "Volume 75%".
    g.volumeSlider->onValueChanged().Subscribe([status](float v) { status->text = fmt::format("Volume {:.0f}%", v * 100); });
    return g;
}

} // namespace Vantorel::Engine::UI
