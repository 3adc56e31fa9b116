#pragma once
// RectTransform: the rectangle of a UI element, beside the object's Transform.
//
// Coordinates are canvas units (the reference resolution's pixels), x right, y up.
// The rectangle sits between two anchors, given as fractions of the parent's rectangle
// (anchorMin = anchorMax: a fixed-size element pinned to one point; anchorMin (0,0),
// anchorMax (1,1): stretched over the parent). sizeDelta is the size beyond the anchors'
// span, anchoredPosition the offset of the pivot from the anchors' reference point, and
// pivot the point of the rectangle (fractions of its size) that position, rotation and
// scale work about. offsetMin/offsetMax are the same data seen as the distances of the
// rectangle's lower-left and upper-right corners from their anchors.
//
// The canvas lays the tree out: it writes the Transform's local position (the pivot,
// relative to the parent's pivot) and keeps the element's rectangle and its matrix to
// canvas space. Rotation and scale come from the Transform. Moving the Transform's local
// position directly is honoured too: the next layout reads it back as anchoredPosition.
#include "anim/animator.hpp"
#include "core/reflection.hpp"
#include "scene/component.hpp"

#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>

#include <array>
#include <optional>

namespace Vantorel::Engine::UI {

class Canvas;

struct Rect {
    float x = 0, y = 0, width = 0, height = 0; // x, y: the lower-left corner

    glm::vec2 min() const { return {x, y}; }
    glm::vec2 max() const { return {x + width, y + height}; }
    glm::vec2 size() const { return {width, height}; }
    glm::vec2 center() const { return {x + width * 0.5f, y + height * 0.5f}; }
    bool Contains(glm::vec2 p) const { return p.x >= x && p.x <= x + width && p.y >= y && p.y <= y + height; }
    bool operator==(const Rect&) const = default;
};

class RectTransform : public Component, public IAnimatedProperties {
public:
    glm::vec2 anchorMin{0.5f, 0.5f};
    glm::vec2 anchorMax{0.5f, 0.5f};
    glm::vec2 anchoredPosition{0.0f, 0.0f};
    glm::vec2 sizeDelta{100.0f, 100.0f};
    glm::vec2 pivot{0.5f, 0.5f};

    glm::vec2 offsetMin() const { return anchoredPosition - sizeDelta * pivot; }
    glm::vec2 offsetMax() const { return anchoredPosition + sizeDelta * (glm::vec2(1.0f) - pivot); }
    void SetOffsetMin(glm::vec2 v);
    void SetOffsetMax(glm::vec2 v);
    // Anchors at both corners of the parent with zero offsets: fills the parent.
    void StretchToParent();
    // A fixed-size element pinned at one anchor point.
    void Pin(glm::vec2 anchor, glm::vec2 position, glm::vec2 size, std::optional<glm::vec2> pivotAt = std::nullopt);
    void SetSize(glm::vec2 size) { sizeDelta = size - (anchorMax - anchorMin) * parentSize(); }

    // --- results of the last layout ---
    // The rectangle in the element's own space (relative to its pivot).
    const Rect& rect() const { return _rect; }
    // Element space to canvas space.
    const glm::mat4& localToCanvas() const { return _localToCanvas; }
    Canvas* canvas() const { return _canvas; }
    bool laidOut() const { return _canvas != nullptr; }
    // Corners in canvas space: lower-left, upper-left, upper-right, lower-right.
    std::array<glm::vec2, 4> canvasCorners() const;
    // Corners in screen pixels (origin top-left, y down), same order.
    std::array<glm::vec2, 4> screenCorners() const;
    // A screen point (pixels, origin top-left) in this element's own space; nothing when
    // the element has not been laid out or is scaled to nothing.
    std::optional<glm::vec2> ScreenToLocal(glm::vec2 screen) const;
    bool ContainsScreenPoint(glm::vec2 screen) const;

    // The rectangle this element would get inside a parent rectangle, and where its
    // pivot lands (relative to the parent's pivot), with the current anchors and offsets.
    Rect ComputeRect(const Rect& parentRect) const;
    glm::vec2 ComputeLocalPosition(const Rect& parentRect) const;
    RectTransform* parentRect() const;

    // "anchoredPosition.x|y", "sizeDelta.x|y".
    std::function<void(float)> BindAnimatedProperty(std::string_view property) override {
        if (property == "anchoredPosition.x") return [this](float v) { anchoredPosition.x = v; };
        if (property == "anchoredPosition.y") return [this](float v) { anchoredPosition.y = v; };
        if (property == "sizeDelta.x") return [this](float v) { sizeDelta.x = v; };
        if (property == "sizeDelta.y") return [this](float v) { sizeDelta.y = v; };
        return {};
    }

    static void Describe(Fields<RectTransform>& f);

private:
    friend class Canvas;
    glm::vec2 parentSize() const;
    // One layout step; returns the element's matrix to canvas space.
    void Layout(Canvas& canvas, const Rect& parentRect, const glm::mat4& parentToCanvas);

    Rect _rect;
    glm::mat4 _localToCanvas{1.0f};
    Canvas* _canvas = nullptr;
    glm::vec2 _writtenLocal{0.0f};
    bool _wroteLocal = false;
};

} // namespace Vantorel::Engine::UI
