#pragma once
// Canvas: the root of a UI tree, drawn over the screen.
//
// The canvas scales its tree from a reference resolution to the screen: with
// ScaleWithScreenSize the scale blends (in log space) between screen width / reference
// width and screen height / reference height by matchWidthOrHeight (0 = width, 1 =
// height). Canvas units are reference pixels, x right, y up, (0,0) at the screen's
// lower-left corner. Screen points are pixels with the origin top-left and y down (the
// way the window and touches report them).
//
// Layout() walks the tree once: it places every RectTransform and records the graphics
// in drawing order with their combined opacity, clip and raycast flags. Later entries
// draw over earlier ones; pointers test them the other way round.
#include "render/ui_draw_list.hpp"
#include "ui/rect_transform.hpp"

#include <glm/vec2.hpp>

#include <vector>

namespace Vantorel::Engine::UI {

class Graphic;

enum class CanvasScaleMode { ConstantPixelSize = 0, ScaleWithScreenSize = 1 };

class Canvas : public Component, public IUiDrawSource {
public:
    CanvasScaleMode scaleMode = CanvasScaleMode::ScaleWithScreenSize;
    glm::vec2 referenceResolution{1920.0f, 1080.0f};
    float matchWidthOrHeight = 1.0f;
    float constantScaleFactor = 1.0f; // for ConstantPixelSize
    int sortOrder = 0;                // higher draws on top and is hit first

    // The screen every canvas lays out for (the window sets it on start and on resize).
    static void SetScreenSize(glm::ivec2 pixels);
    static glm::ivec2 ScreenSize();
    // This canvas alone may lay out for another size (0,0: the shared screen size).
    glm::ivec2 screenOverride{0, 0};

    glm::vec2 screenSize() const;
    float scaleFactor() const;
    glm::vec2 CanvasToScreen(glm::vec2 c) const;
    glm::vec2 ScreenToCanvas(glm::vec2 s) const;

    struct Entry {
        Graphic* graphic = nullptr;
        const RectTransform* rect = nullptr; // the graphic's own (or nearest above)
        float alpha = 1.0f;                  // product of the canvas groups above
        bool interactable = true;
        bool blocksRaycasts = true;
        UiClipRect clip;                     // screen pixels
        glm::mat4 toCanvas{1.0f};
    };

    // Places the tree and records the drawing order.
    void Layout();
    const std::vector<Entry>& drawOrder() const { return _entries; }
    // Appends the canvas' graphics to a draw list (lays out first).
    void BuildDrawList(UiDrawList& out);
    // The renderer's call: sets the shared screen size and appends this canvas' list
    // (nothing for a canvas nested in another, which draws as part of its parent).
    void BuildUiDrawList(UiDrawList& out, int screenWidth, int screenHeight) override;
    int uiSortOrder() const override { return sortOrder; }
    bool isNested() const;

    // Whether interactable, combining every CanvasGroup from `obj` up to the canvas.
    static bool GroupsAllowInteraction(const SceneObject& obj);

    // Root canvases that are active, ordered by sortOrder (lowest first), then by when
    // they were enabled.
    static std::vector<Canvas*> ActiveCanvases();
    static void ActiveCanvases(std::vector<Canvas*>& out); // into a reused list

    RectTransform& rectTransform();

    void OnEnable() override;
    void OnDisable() override;
    ~Canvas() override;

    static void Describe(Fields<Canvas>& f);

private:
    void Walk(SceneObject& obj, const Rect& parentRect, const glm::mat4& parentToCanvas, const RectTransform* parentRt,
              float alpha, bool interactable, bool blocks, const UiClipRect& clip, bool isRoot);
    std::vector<Entry> _entries;
    std::uint64_t _enableSerial = 0;
};

} // namespace Vantorel::Engine::UI
