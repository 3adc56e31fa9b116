/*
 * Moves a content element inside a view, from drags and from a settling step run each frame. Both
 * paths measure the content against the view with UpdateBounds, get the correction that brings it
 * back to an end from CalculateOffset, and write through SetContentPosition, which also raises the
 * change event. While a drag lasts, Step only samples the velocity; after the release it spends
 * that velocity on coasting, springing back or stopping at an end.
 */
#include "ui/scroll_rect.hpp"

#include "core/log.hpp"
#include "scene/scene_object.hpp"
#include "time/time.hpp"

#include <algorithm>
#include <cmath>

namespace Vantorel::Engine::UI {

namespace {
// Critically damped spring towards a target (the classic game-engine smooth damp).
float SmoothDamp(float current, float target, float& velocity, float smoothTime, float dt) {
    // Keeps omega finite when the smoothing time is zero.
    smoothTime = std::max(0.0001f, smoothTime);
    const float omega = 2.0f / smoothTime;
    const float x = omega * dt;
    const float e = 1.0f / (1.0f + x + 0.48f * x * x + 0.235f * x * x * x);
    const float change = current - target;
    const float temp = (velocity + omega * change) * dt;
    velocity = (velocity - omega * temp) * e;
    float out = target + (change + temp) * e;
    // True when the step reached or crossed the target from the side it started on; it then lands
    // exactly there with zero velocity, so the spring does not swing past.
    if ((target - current > 0.0f) == (out > target)) {
        out = target;
        velocity = dt > 0 ? (out - target) / dt : 0.0f;
    }
    return out;
}

// Resistance when pulled past an end: the further, the less it follows.
float RubberDelta(float overStretching, float viewSize) {
    if (viewSize <= 0) return 0;
    // The result approaches viewSize but does not reach it. A pull of 100 in a view of 400 gives
    // (1 - 1/1.1375) * 400, about 48; the sign follows the pull.
    return (1.0f - 1.0f / (std::abs(overStretching) * 0.55f / viewSize + 1.0f)) * viewSize * (overStretching < 0 ? -1.0f : 1.0f);
}
} // namespace

RectTransform* ScrollRect::view() {
    if (RectTransform* v = viewport.Get()) return v;
    return GetComponent<RectTransform>();
}

void ScrollRect::UpdateBounds() {
    RectTransform* v = view();
    RectTransform* c = content.Get();
    if (!v || !c) return;
    _viewBounds = v->rect();
    // Computed from the current anchors instead of read from the last layout, so a position set a
    // moment ago already counts.
    const glm::vec2 pos = c->ComputeLocalPosition(_viewBounds);
    const Rect cr = c->ComputeRect(_viewBounds);
    const glm::vec2 scale(c->transform().localScale());
    glm::vec2 cmin = pos + cr.min() * scale;
    glm::vec2 csize = cr.size() * scale;
    // Content smaller than the view rests where its pivot says, not pushed to an end.
    const glm::vec2 excess = _viewBounds.size() - csize;
    for (int a = 0; a < 2; ++a)
        if (excess[a] > 0) {
            // Widens small content to the view's size around its pivot. With view 300, content 100
            // and pivot 0.5, the excess is 200, so the lower edge moves down by 100 and the size
            // becomes 300. The bounds are thus at least as large as the view, and a gap can open
            // on one side only.
            cmin[a] -= excess[a] * c->pivot[a];
            csize[a] = _viewBounds.size()[a];
        }
    _contentBounds = Rect{cmin.x, cmin.y, csize.x, csize.y};
}

// The correction needed once the content has moved by delta. With the view at 0..300 and content
// at 0..500, a delta of 20 leaves a gap of 20 at the low end, so the result is -20.
glm::vec2 ScrollRect::CalculateOffset(glm::vec2 delta) const {
    glm::vec2 offset(0.0f);
    if (movementType == MovementType::Unrestricted) return offset;
    const glm::vec2 cmin = _contentBounds.min() + delta, cmax = _contentBounds.max() + delta;
    const glm::vec2 vmin = _viewBounds.min(), vmax = _viewBounds.max();
    const bool axes[2] = {horizontal, vertical};
    for (int a = 0; a < 2; ++a) {
        if (!axes[a]) continue;
        if (cmin[a] > vmin[a]) offset[a] = vmin[a] - cmin[a];
        else if (cmax[a] < vmax[a]) offset[a] = vmax[a] - cmax[a];
    }
    return offset;
}

void ScrollRect::SetContentPosition(glm::vec2 p) {
    RectTransform* c = content.Get();
    if (!c) return;
    // A locked axis keeps its present position, whatever the caller asked for.
    if (!horizontal) p.x = c->anchoredPosition.x;
    if (!vertical) p.y = c->anchoredPosition.y;
    if (p == c->anchoredPosition) return;
    c->anchoredPosition = p;
    UpdateBounds();
    onValueChanged.Invoke({horizontalNormalizedPosition(), verticalNormalizedPosition()});
}

// A press stops content that is still coasting, even if no drag follows.
void ScrollRect::OnPointerDown(PointerEventData&) { velocity = {0, 0}; }

void ScrollRect::OnBeginDrag(PointerEventData& e) {
    RectTransform* v = view();
    if (!v || !content) return;
    UpdateBounds();
    // From where the finger went down, so the content stays under it.
    auto local = v->ScreenToLocal(e.pressPosition);
    if (!local) return;
    _pointerStart = *local;
    _contentStart = content->anchoredPosition;
    velocity = {0, 0};
    // Set only once the start points are known; OnDrag and OnEndDrag do nothing without it.
    _dragging = true;
    onBeginDrag.Invoke();
}

void ScrollRect::OnDrag(PointerEventData& e) {
    RectTransform* v = view();
    if (!_dragging || !v || !content) return;
    auto local = v->ScreenToLocal(e.position);
    if (!local) return;
    UpdateBounds();
    // Measured from the start of the drag and not from the last event, so resistance and rounding
    // do not build up.
    glm::vec2 pos = _contentStart + (*local - _pointerStart);
    const glm::vec2 offset = CalculateOffset(pos - content->anchoredPosition);
    pos += offset;
    // The offset has already put pos at the end; this lets it out again by the damped amount. A
    // pull of 100 past the end of a 400 view shows as about 48.
    if (movementType == MovementType::Elastic) {
        if (offset.x != 0) pos.x -= RubberDelta(offset.x, _viewBounds.width);
        if (offset.y != 0) pos.y -= RubberDelta(offset.y, _viewBounds.height);
    }
    SetContentPosition(pos);
}

void ScrollRect::OnEndDrag(PointerEventData&) {
    if (!_dragging) return;
    _dragging = false;
    onEndDrag.Invoke();
}

void ScrollRect::LateUpdate() { Step(Time::unscaledDeltaTime()); }

void ScrollRect::Step(float dt) {
    RectTransform* c = content.Get();
    if (!c || dt <= 0) return;
    UpdateBounds();
    const glm::vec2 offset = CalculateOffset({0, 0});
    // During a drag the pointer alone places the content.
    if (!_dragging && (offset != glm::vec2(0.0f) || velocity != glm::vec2(0.0f))) {
        glm::vec2 pos = c->anchoredPosition;
        const bool axes[2] = {horizontal, vertical};
        for (int a = 0; a < 2; ++a) {
            if (!axes[a]) {
                velocity[a] = 0;
                continue;
            }
            if (movementType == MovementType::Elastic && offset[a] != 0) {
                float speed = velocity[a];
                // The spring only creeps closer near its target, so the last fraction is closed in
                // one go.
                if (std::abs(offset[a]) < 0.01f) {
                    pos[a] += offset[a]; // close enough: rest exactly at the end
                    speed = 0;
                } else {
                    pos[a] = SmoothDamp(pos[a], pos[a] + offset[a], speed, elasticity, dt);
                    if (std::abs(speed) < 1.0f) speed = 0;
                }
                velocity[a] = speed;
            } else if (inertia) {
                // Raising the rate to dt makes the slowdown independent of frame rate: at 0.135, a
                // speed of 100 falls to 13.5 after one second, in however many steps.
                velocity[a] *= std::pow(decelerationRate, dt);
                if (std::abs(velocity[a]) < 1.0f) velocity[a] = 0;
                pos[a] += velocity[a] * dt;
            } else {
                velocity[a] = 0;
            }
        }
        if (movementType == MovementType::Clamped) {
            // The bounds still describe the old position, so the planned move is passed as the
            // delta. An axis that hits an end loses its speed.
            const glm::vec2 o = CalculateOffset(pos - c->anchoredPosition);
            pos += o;
            for (int a = 0; a < 2; ++a)
                if (o[a] != 0) velocity[a] = 0;
        }
        SetContentPosition(pos);
    }
    if (_dragging && inertia) {
        const glm::vec2 newVelocity = _hasPrev ? (c->anchoredPosition - _prevPosition) / dt : glm::vec2(0.0f);
        // Smooths the speed over several frames: a 0.02 s frame takes a fifth of the new value,
        // and 0.1 s or more takes all of it. Holding still before release lets the speed fade, so
        // the content is not flung.
        velocity = velocity + (newVelocity - velocity) * std::min(dt * 10.0f, 1.0f);
    }
    _prevPosition = c->anchoredPosition;
    _hasPrev = true;
}

float ScrollRect::horizontalNormalizedPosition() {
    UpdateBounds();
    // Nothing is hidden here, so the division below would be by about zero; the answer is one end
    // or the other.
    if (_contentBounds.width <= _viewBounds.width + 0.001f) return _viewBounds.x > _contentBounds.x ? 1.0f : 0.0f;
    // The hidden part left of the view over all that is hidden: content 500 wide starting 50 left
    // of a 300 view gives 50 / 200 = 0.25. Content pulled past an end gives values outside 0..1.
    return (_viewBounds.x - _contentBounds.x) / (_contentBounds.width - _viewBounds.width);
}

float ScrollRect::verticalNormalizedPosition() {
    UpdateBounds();
    if (_contentBounds.height <= _viewBounds.height + 0.001f) return _viewBounds.y > _contentBounds.y ? 1.0f : 0.0f;
    return (_viewBounds.y - _contentBounds.y) / (_contentBounds.height - _viewBounds.height);
}

void ScrollRect::SetHorizontalNormalizedPosition(float v) {
    RectTransform* c = content.Get();
    if (!c) return;
    UpdateBounds();
    const float hidden = _contentBounds.width - _viewBounds.width;
    const float target = _viewBounds.x - v * hidden;
    glm::vec2 p = c->anchoredPosition;
    p.x += target - _contentBounds.x;
    const bool h = horizontal;
    // Unlocks the axis for this one call, since SetContentPosition would otherwise drop the change
    // when dragging along it is turned off.
    horizontal = true;
    SetContentPosition(p);
    horizontal = h;
    velocity.x = 0;
}

void ScrollRect::SetVerticalNormalizedPosition(float v) {
    RectTransform* c = content.Get();
    if (!c) return;
    UpdateBounds();
    const float hidden = _contentBounds.height - _viewBounds.height;
    // The inverse of verticalNormalizedPosition: with 200 hidden, 0.25 puts the content's lower
    // edge 50 below the view's.
    const float target = _viewBounds.y - v * hidden;
    glm::vec2 p = c->anchoredPosition;
    p.y += target - _contentBounds.y;
    const bool vv = vertical;
    vertical = true;
    SetContentPosition(p);
    vertical = vv;
    velocity.y = 0;
}

void ScrollRect::Describe(Fields<ScrollRect>& f) {
    f.Field("content", &ScrollRect::content);
    f.Field("viewport", &ScrollRect::viewport);
    f.Field("horizontal", &ScrollRect::horizontal);
    f.Field("vertical", &ScrollRect::vertical);
    f.Field("movementType", &ScrollRect::movementType);
    f.Field("elasticity", &ScrollRect::elasticity);
    f.Field("inertia", &ScrollRect::inertia);
    f.Field("decelerationRate", &ScrollRect::decelerationRate);
}

} // namespace Vantorel::Engine::UI
