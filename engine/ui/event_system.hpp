#pragma once
// Pointer events for the UI: down, up, click, begin drag, drag, end drag.
//
// Pointers are fed in as screen points (pixels, origin top-left, y down) with an id per
// finger (the mouse is one more pointer). A press goes to the top-most graphic under the
// pointer that is a raycast target, across every active canvas (higher sortOrder first,
// then later in drawing order first): that graphic blocks the ray for everything below
// it, whether or not it handles the event. Graphics below a CanvasGroup with
// blocksRaycasts = false are skipped, so the ray reaches what lies underneath; so are
// points outside a RectMask above the graphic.
//
// The event goes to the first component implementing the handler, on the hit object or
// up its parents. A drag starts when the pointer has moved dragThreshold pixels from
// where it went down; if the drag goes to another object than the press (a scroll view
// under a button), the press is released without a click. A click needs the release over
// the same click handler that was pressed.
//
// Enter and exit follow what each pointer is over, pressed or not: the nearest component
// implementing IPointerEnterHandler on the hit object or up its parents is entered, and
// is sent the exit (if it implements IPointerExitHandler) when the pointer moves off it or
// lifts. A finger sliding from one button to another leaves the first and enters the second.
#include "core/event.hpp"
#include "core/object.hpp"
#include "scene/scene_object.hpp"

#include <glm/vec2.hpp>

#include <map>
#include <optional>
#include <vector>

namespace Vantorel::Engine::UI {

class Canvas;
class Graphic;

struct PointerEventData {
    int pointerId = 0;
    glm::vec2 position{0.0f};      // screen pixels, origin top-left
    glm::vec2 delta{0.0f};         // since the last event of this pointer
    glm::vec2 pressPosition{0.0f};
    bool dragging = false;
    SceneObject* hitObject = nullptr; // what the pointer is over now (may be null)
};

class IPointerEnterHandler { public: virtual ~IPointerEnterHandler() = default; virtual void OnPointerEnter(PointerEventData& e) = 0; };
class IPointerExitHandler { public: virtual ~IPointerExitHandler() = default; virtual void OnPointerExit(PointerEventData& e) = 0; };
class IPointerDownHandler { public: virtual ~IPointerDownHandler() = default; virtual void OnPointerDown(PointerEventData& e) = 0; };
class IPointerUpHandler { public: virtual ~IPointerUpHandler() = default; virtual void OnPointerUp(PointerEventData& e) = 0; };
class IPointerClickHandler { public: virtual ~IPointerClickHandler() = default; virtual void OnPointerClick(PointerEventData& e) = 0; };
class IBeginDragHandler { public: virtual ~IBeginDragHandler() = default; virtual void OnBeginDrag(PointerEventData& e) = 0; };
class IDragHandler { public: virtual ~IDragHandler() = default; virtual void OnDrag(PointerEventData& e) = 0; };
class IEndDragHandler { public: virtual ~IEndDragHandler() = default; virtual void OnEndDrag(PointerEventData& e) = 0; };

struct RaycastHit {
    Graphic* graphic = nullptr;
    Canvas* canvas = nullptr;
    int sortOrder = 0;
    int depth = 0; // drawing order within the canvas
};

class EventSystem {
public:
    float dragThreshold = 10.0f; // pixels

    // The process' event system, for the window shell to feed touches and the mouse into
    // (tests make their own).
    static EventSystem& Default() {
        static EventSystem instance;
        return instance;
    }

    // Every raycast target under a screen point, top-most first.
    std::vector<RaycastHit> RaycastAll(glm::vec2 screen) const;
    // The top-most one (that one blocks the rest).
    std::optional<RaycastHit> Raycast(glm::vec2 screen) const;
    bool IsPointerOverUI(glm::vec2 screen) const { return Raycast(screen).has_value(); }

    void PointerDown(int id, glm::vec2 screen);
    // A move, pressed or not (the mouse hovers).
    void PointerMove(int id, glm::vec2 screen);
    // A release. A lifted finger leaves what it was over; the mouse passes leaves = false
    // and keeps hovering.
    void PointerUp(int id, glm::vec2 screen, bool leaves = true);
    // The pointer is gone without a release (a cancelled touch): no click.
    void PointerCancel(int id);
    // The pointer no longer points at the screen (the mouse left the window).
    void PointerLeave(int id);
    bool IsPointerDown(int id) const { return _pointers.count(id) != 0; }
    std::size_t pointerCount() const { return _pointers.size(); }

    // The first active, enabled component implementing T on obj or up its parents.
    template <class T>
    static T* FindHandler(SceneObject* obj) {
        for (SceneObject* o = obj; o; o = o->parent())
            for (T* t : o->GetComponents<T>())
                if (auto* c = dynamic_cast<Component*>(t); c && c->isActiveAndEnabled()) return t;
        return nullptr;
    }

private:
    struct Pointer {
        PointerEventData data;
        Ref<Component> press;      // received down (or would receive the click)
        Ref<Component> clickTarget;
        Ref<Component> drag;       // drag handler found at press time
        bool dragging = false;
        bool eligibleForClick = true;
    };
    void Release(Pointer& p, bool allowClick);
    void UpdateHover(int id, PointerEventData& data, SceneObject* over);
    std::map<int, Pointer> _pointers;
    std::map<int, Ref<Component>> _hover;
};

} // namespace Vantorel::Engine::UI
