/*
 * Turns anchors, pivot and offsets into a rectangle and a matrix, and maps points between screen,
 * canvas and element space. Layout stores these results, and the corner and hit queries read them,
 * so they reflect the last layout and not later edits to the anchors. ComputeRect and
 * ComputeLocalPosition do the same arithmetic for a given parent rectangle and store nothing,
 * which gives current numbers between layouts.
 */
#include "ui/rect_transform.hpp"

#include "ui/canvas.hpp"
#include "scene/scene_object.hpp"

#include <glm/gtc/matrix_transform.hpp>

namespace Vantorel::Engine::UI {

// Moves the lower-left corner and keeps the upper-right one, because the two changes cancel out in
// offsetMax. With pivot 0.5, size 100 and position 0, setting -30 gives delta 20, size 80 and
// position 10: the corners are then at -30 and, as before, 50.
void RectTransform::SetOffsetMin(glm::vec2 v) {
    glm::vec2 delta = v - offsetMin();
    sizeDelta -= delta;
    anchoredPosition += delta * (glm::vec2(1.0f) - pivot);
}

// The mirror case: offsetMin stays, so the pivot moves by its own fraction of the growth.
void RectTransform::SetOffsetMax(glm::vec2 v) {
    glm::vec2 delta = v - offsetMax();
    sizeDelta += delta;
    anchoredPosition += delta * pivot;
}

void RectTransform::StretchToParent() {
    anchorMin = {0, 0};
    anchorMax = {1, 1};
    sizeDelta = {0, 0};
    anchoredPosition = {0, 0};
}

void RectTransform::Pin(glm::vec2 anchor, glm::vec2 position, glm::vec2 size, std::optional<glm::vec2> pivotAt) {
    anchorMin = anchorMax = anchor;
    // Without a pivot the anchor serves as one, so anchor (1,1) with position (-10,-10) keeps the
    // upper-right corner 10 units inside the parent's.
    pivot = pivotAt.value_or(anchor);
    anchoredPosition = position;
    sizeDelta = size;
}

RectTransform* RectTransform::parentRect() const {
    // Ancestors without a RectTransform are skipped, not treated as the end of the chain.
    for (SceneObject* p = sceneObject().parent(); p; p = p->parent())
        if (auto* rt = p->GetComponent<RectTransform>()) return rt;
    return nullptr;
}

glm::vec2 RectTransform::parentSize() const {
    if (auto* p = parentRect()) return p->rect().size();
    return {0, 0};
}

Rect RectTransform::ComputeRect(const Rect& parentRect) const {
    glm::vec2 aMin = parentRect.min() + anchorMin * parentRect.size();
    glm::vec2 aMax = parentRect.min() + anchorMax * parentRect.size();
    glm::vec2 size = (aMax - aMin) + sizeDelta;
    return Rect{-pivot.x * size.x, -pivot.y * size.y, size.x, size.y};
}

glm::vec2 RectTransform::ComputeLocalPosition(const Rect& parentRect) const {
    glm::vec2 aMin = parentRect.min() + anchorMin * parentRect.size();
    glm::vec2 aMax = parentRect.min() + anchorMax * parentRect.size();
    glm::vec2 reference = aMin + (aMax - aMin) * pivot;
    return reference + anchoredPosition;
}

void RectTransform::Layout(Canvas& canvas, const Rect& parentRect, const glm::mat4& parentToCanvas) {
    Transform& t = transform();
    glm::vec3 local = t.localPosition();
    glm::vec2 aMin = parentRect.min() + anchorMin * parentRect.size();
    glm::vec2 aMax = parentRect.min() + anchorMax * parentRect.size();
    glm::vec2 reference = aMin + (aMax - aMin) * pivot;
    // Someone moved the Transform itself (a script or an animation): take that as the
    // new anchored position.
    if (_wroteLocal && (local.x != _writtenLocal.x || local.y != _writtenLocal.y))
        anchoredPosition = glm::vec2(local) - reference;
    glm::vec2 pos = reference + anchoredPosition;
    if (pos.x != local.x || pos.y != local.y) t.SetLocalPosition({pos.x, pos.y, local.z});
    // Remembered so that the next layout can tell an outside move from a position written here.
    _writtenLocal = pos;
    _wroteLocal = true;

    glm::vec2 size = (aMax - aMin) + sizeDelta;
    _rect = Rect{-pivot.x * size.x, -pivot.y * size.y, size.x, size.y};
    // Points are scaled first, then rotated, then moved. The rectangle's origin is the pivot, so
    // both scale and rotation work about it.
    glm::mat4 m = glm::translate(parentToCanvas, glm::vec3(pos, local.z));
    m = m * glm::mat4_cast(t.localRotation());
    m = glm::scale(m, t.localScale());
    _localToCanvas = m;
    _canvas = &canvas;
}

std::array<glm::vec2, 4> RectTransform::canvasCorners() const {
    const glm::vec2 lo = _rect.min(), hi = _rect.max();
    const glm::vec2 local[4] = {{lo.x, lo.y}, {lo.x, hi.y}, {hi.x, hi.y}, {hi.x, lo.y}};
    std::array<glm::vec2, 4> out{};
    for (int i = 0; i < 4; ++i) out[i] = glm::vec2(_localToCanvas * glm::vec4(local[i], 0.0f, 1.0f));
    return out;
}

std::array<glm::vec2, 4> RectTransform::screenCorners() const {
    auto c = canvasCorners();
    if (_canvas)
        for (auto& p : c) p = _canvas->CanvasToScreen(p);
    return c;
}

std::optional<glm::vec2> RectTransform::ScreenToLocal(glm::vec2 screen) const {
    if (!_canvas) return std::nullopt;
    const glm::vec2 c = _canvas->ScreenToCanvas(screen);
    // Only the 2D part matters: the plane z = 0 of the element.
    const glm::mat4& m = _localToCanvas;
    // glm indexes columns first, so b is how much local y adds to canvas x. The 2x2 part is
    // inverted by hand; a determinant near zero has no usable inverse.
    const float a = m[0][0], b = m[1][0], cc = m[0][1], d = m[1][1];
    const float det = a * d - b * cc;
    if (std::abs(det) < 1e-12f) return std::nullopt;
    const glm::vec2 rel = c - glm::vec2(m[3][0], m[3][1]);
    return glm::vec2((d * rel.x - b * rel.y) / det, (-cc * rel.x + a * rel.y) / det);
}

bool RectTransform::ContainsScreenPoint(glm::vec2 screen) const {
    auto local = ScreenToLocal(screen);
    return local && _rect.Contains(*local);
}

void RectTransform::Describe(Fields<RectTransform>& f) {
    f.Field("anchorMin", &RectTransform::anchorMin);
    f.Field("anchorMax", &RectTransform::anchorMax);
    f.Field("anchoredPosition", &RectTransform::anchoredPosition);
    f.Field("sizeDelta", &RectTransform::sizeDelta);
    f.Field("pivot", &RectTransform::pivot);
}

} // namespace Vantorel::Engine::UI
