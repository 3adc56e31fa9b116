/*
 * Turns pointer positions and presses into calls on the handlers of UI elements. Presses and moves
 * find the frontmost graphic by raycast; a press then remembers who gets the release, click and
 * drag until it ends. Hover is kept per pointer id in a map of its own, so it can outlast the
 * press. Handlers may press or release pointers while they are being called, which is why state is
 * looked up again or copied first.
 */
#include "ui/event_system.hpp"

#include "ui/canvas.hpp"
#include "ui/graphic.hpp"

#include <glm/geometric.hpp>

namespace Vantorel::Engine::UI {

namespace {
template <class T>
Component* AsComponent(T* t) { return t ? dynamic_cast<Component*>(t) : nullptr; }
// Null both for an empty reference and for a component without that interface, so callers need
// just one test.
template <class T>
T* As(const Ref<Component>& r) { return r ? dynamic_cast<T*>(r.Get()) : nullptr; }

// Clips are in screen pixels, so this takes the raw screen point, not the canvas one. Edges count
// as inside.
bool InClip(const UiClipRect& c, glm::vec2 p) {
    return !c.enabled || (p.x >= c.x && p.x <= c.x + c.width && p.y >= c.y && p.y <= c.y + c.height);
}
} // namespace

std::vector<RaycastHit> EventSystem::RaycastAll(glm::vec2 screen) const {
    std::vector<RaycastHit> hits;
    auto canvases = Canvas::ActiveCanvases();
    for (auto it = canvases.rbegin(); it != canvases.rend(); ++it) {
        Canvas* canvas = *it;
        // Laid out anew on each call so that hits match the tree as it is now.
        canvas->Layout();
        const auto& entries = canvas->drawOrder();
        const glm::vec2 c = canvas->ScreenToCanvas(screen);
        for (int i = static_cast<int>(entries.size()) - 1; i >= 0; --i) {
            const auto& e = entries[static_cast<std::size_t>(i)];
            if (!e.graphic->raycastTarget || !e.blocksRaycasts || !e.rect) continue;
            if (!InClip(e.clip, screen)) continue;
            // element space from canvas space (2D part of the element's matrix)
            const glm::mat4& m = e.toCanvas;
            const float a = m[0][0], b = m[1][0], cc = m[0][1], d = m[1][1];
            // Inverts the 2x2 part by hand. With scale 2 and offset (100, 50), canvas point (120,
            // 60) gives rel (20, 10), det 4 and local (10, 5). An element scaled to nothing has no
            // inverse and is skipped.
            const float det = a * d - b * cc;
            if (std::abs(det) < 1e-12f) continue;
            const glm::vec2 rel = c - glm::vec2(m[3][0], m[3][1]);
            const glm::vec2 local((d * rel.x - b * rel.y) / det, (-cc * rel.x + a * rel.y) / det);
            const Rect& r = e.rect->rect();
            if (!r.Contains(local) || !e.graphic->HitTest(local, r)) continue;
            hits.push_back({e.graphic, canvas, canvas->sortOrder, i});
        }
    }
    return hits;
}

std::optional<RaycastHit> EventSystem::Raycast(glm::vec2 screen) const {
    auto hits = RaycastAll(screen);
    if (hits.empty()) return std::nullopt;
    return hits.front();
}

void EventSystem::UpdateHover(int id, PointerEventData& data, SceneObject* over) {
    Component* now = over ? AsComponent(FindHandler<IPointerEnterHandler>(over)) : nullptr;
    auto it = _hover.find(id);
    Component* before = it != _hover.end() ? it->second.Get() : nullptr;
    if (now == before) {
        if (!now && it != _hover.end()) _hover.erase(it);
        return;
    }
    // The map is updated before any handler runs, so a handler that causes another hover update
    // meets the new state. Exit is sent before enter.
    if (now) _hover[id].Reset(now);
    else if (it != _hover.end()) _hover.erase(it);
    if (auto* ex = before ? dynamic_cast<IPointerExitHandler*>(before) : nullptr) ex->OnPointerExit(data);
    if (auto* en = now ? dynamic_cast<IPointerEnterHandler*>(now) : nullptr) en->OnPointerEnter(data);
}

void EventSystem::PointerDown(int id, glm::vec2 screen) {
    if (_pointers.count(id)) PointerCancel(id); // a stale press of the same finger
    Pointer& p = _pointers[id];
    p.data.pointerId = id;
    p.data.position = p.data.pressPosition = screen;
    p.data.delta = {0, 0};
    auto hit = Raycast(screen);
    SceneObject* obj = hit ? &hit->graphic->sceneObject() : nullptr;
    p.data.hitObject = obj;
    UpdateHover(id, p.data, obj);
    if (!obj) return;
    if (auto* h = FindHandler<IPointerDownHandler>(obj)) {
        p.press.Reset(AsComponent(h));
        h->OnPointerDown(p.data);
    }
    p.clickTarget.Reset(AsComponent(FindHandler<IPointerClickHandler>(obj)));
    // Without a press handler the click target stands in, so that a drag starting on another
    // object can still take the press away and stop the click.
    if (!p.press) p.press = p.clickTarget;
    p.drag.Reset(AsComponent(FindHandler<IDragHandler>(obj)));
}

void EventSystem::PointerMove(int id, glm::vec2 screen) {
    auto it = _pointers.find(id);
    // No press under this id: only hover changes, with event data made for this call.
    if (it == _pointers.end()) {
        PointerEventData hover;
        hover.pointerId = id;
        hover.position = screen;
        auto hit = Raycast(screen);
        hover.hitObject = hit ? &hit->graphic->sceneObject() : nullptr;
        UpdateHover(id, hover, hover.hitObject);
        return;
    }
    Pointer& p = it->second;
    p.data.delta = screen - p.data.position;
    p.data.position = screen;
    {
        auto hit = Raycast(screen);
        p.data.hitObject = hit ? &hit->graphic->sceneObject() : nullptr;
        UpdateHover(id, p.data, p.data.hitObject);
        // an enter or exit handler may have released this pointer
        it = _pointers.find(id);
        if (it == _pointers.end()) return;
    }
    Pointer& q = it->second;
    // Another Pointer under the same id is a newer press, to which this move does not belong.
    if (&q != &p) return;
    if (!p.drag) return;
    // Measured from where the press began, not from the last move, so slow movement adds up. Once
    // begun, the drag goes on even if the pointer returns.
    if (!p.dragging && glm::length(screen - p.data.pressPosition) >= dragThreshold) {
        p.dragging = p.data.dragging = true;
        if (p.press && p.press != p.drag) {
            // The drag belongs to something else (a scroll view under a button): let go
            // of the press, and no click.
            if (auto* up = As<IPointerUpHandler>(p.press)) up->OnPointerUp(p.data);
            p.press.Reset();
            p.eligibleForClick = false;
        }
        if (auto* b = As<IBeginDragHandler>(p.drag)) b->OnBeginDrag(p.data);
    }
    if (p.dragging)
        if (auto* d = As<IDragHandler>(p.drag)) d->OnDrag(p.data);
}

// Handlers are called in a fixed order: up, click, end of drag.
void EventSystem::Release(Pointer& p, bool allowClick) {
    if (auto* up = As<IPointerUpHandler>(p.press)) up->OnPointerUp(p.data);
    if (allowClick && p.eligibleForClick && p.clickTarget) {
        // Looks again at the point of release: sliding off the target before letting go gives no
        // click. Handlers are compared, not graphics, so another graphic leading to the same
        // handler still counts.
        auto hit = Raycast(p.data.position);
        SceneObject* obj = hit ? &hit->graphic->sceneObject() : nullptr;
        p.data.hitObject = obj;
        auto* under = obj ? AsComponent(FindHandler<IPointerClickHandler>(obj)) : nullptr;
        if (under && under == p.clickTarget.Get())
            if (auto* c = As<IPointerClickHandler>(p.clickTarget)) c->OnPointerClick(p.data);
    }
    if (p.dragging)
        if (auto* e = As<IEndDragHandler>(p.drag)) e->OnEndDrag(p.data);
}

void EventSystem::PointerUp(int id, glm::vec2 screen, bool leaves) {
    auto it = _pointers.find(id);
    if (it == _pointers.end()) {
        if (leaves) PointerLeave(id);
        return;
    }
    // Release() works on this copy, since the map entry is gone before the handlers run.
    Pointer p = it->second;
    _pointers.erase(it); // handlers may press again
    p.data.delta = screen - p.data.position;
    p.data.position = screen;
    Release(p, true);
    // Without leaves the hover stays, as for a pointer that remains over the element after the
    // release.
    if (leaves) UpdateHover(id, p.data, nullptr);
}

void EventSystem::PointerLeave(int id) {
    PointerEventData d;
    d.pointerId = id;
    // A pointer still pressed hands its own event data to the exit handler.
    if (auto it = _pointers.find(id); it != _pointers.end()) d = it->second.data;
    UpdateHover(id, d, nullptr);
}

void EventSystem::PointerCancel(int id) {
    auto it = _pointers.find(id);
    if (it == _pointers.end()) return;
    Pointer p = it->second;
    _pointers.erase(it);
    // The target still gets its up and end-of-drag calls, so it can't stay stuck in a pressed
    // state, but no click.
    Release(p, false);
    UpdateHover(id, p.data, nullptr);
}

} // namespace Vantorel::Engine::UI
