/*
 * Keeps a value within a range and shows it by moving the horizontal anchors of the fill and
 * handle. Pointer input becomes a fraction of the track, then a value, and ends in Set, which
 * refreshes the visuals before listeners hear of the change.
 */
#include "ui/slider.hpp"

#include <algorithm>
#include <cmath>

namespace Vantorel::Engine::UI {

float Slider::normalizedValue() const {
    if (maxValue == minValue) return 0.0f;
    // A reversed range works too: from 10 to 0, the value 7.5 gives -2.5 / -10 = 0.25.
    return std::clamp((_value - minValue) / (maxValue - minValue), 0.0f, 1.0f);
}

void Slider::Set(float v, bool notify) {
    // std::clamp needs its limits in order, and minValue may be the larger.
    const float lo = std::min(minValue, maxValue), hi = std::max(minValue, maxValue);
    v = std::clamp(v, lo, hi);
    if (wholeNumbers) v = std::round(v);
    if (v == _value) {
        // The range may have changed though the value did not, so the handle can still need to
        // move.
        UpdateVisuals();
        return;
    }
    _value = v;
    UpdateVisuals();
    if (notify) _onValueChanged.Invoke(v);
}

void Slider::UpdateVisuals() {
    const float t = normalizedValue();
    if (RectTransform* f = fillRect.Get()) {
        f->anchorMin.x = 0.0f;
        f->anchorMax.x = t;
    }
    if (RectTransform* h = handleRect.Get()) h->anchorMin.x = h->anchorMax.x = t;
}

void Slider::OnEnable() {
    Selectable::OnEnable();
    // Describe binds the value field directly, bypassing Set, so the anchors are brought up to
    // date here.
    UpdateVisuals();
}

void Slider::FollowPointer(const PointerEventData& e) {
    RectTransform* track = nullptr;
    if (RectTransform* h = handleRect.Get()) track = h->parentRect();
    if (!track)
        if (RectTransform* f = fillRect.Get()) track = f->parentRect();
    if (!track) track = GetComponent<RectTransform>();
    if (!track) return;
    auto local = track->ScreenToLocal(e.position);
    if (!local) return;
    const Rect& r = track->rect();
    if (r.width <= 0) return;
    // The rectangle is relative to the pivot: a 200 wide track with pivot 0.5 starts at -100, so
    // local x -50 gives 0.25.
    SetNormalizedValue(std::clamp((local->x - r.x) / r.width, 0.0f, 1.0f));
}

void Slider::OnPointerDown(PointerEventData& e) {
    Selectable::OnPointerDown(e);
    if (IsInteractable()) FollowPointer(e);
}

void Slider::OnDrag(PointerEventData& e) {
    if (IsInteractable()) FollowPointer(e);
}

void Slider::Describe(Fields<Slider>& f) {
    f.Base<Selectable>();
    f.Field("fillRect", &Slider::fillRect);
    f.Field("handleRect", &Slider::handleRect);
    f.Field("minValue", &Slider::minValue);
    f.Field("maxValue", &Slider::maxValue);
    f.Field("wholeNumbers", &Slider::wholeNumbers);
    f.Field("value", &Slider::_value);
}

} // namespace Vantorel::Engine::UI
