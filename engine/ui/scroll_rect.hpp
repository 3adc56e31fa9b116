#pragma once
// ScrollRect: a view that scrolls its content by dragging, with inertia after release
// and elastic ends (the content can be pulled past its bounds with growing resistance and
// springs back), or clamped at the ends.
//
// The content must be a child of the viewport (the ScrollRect's own element unless set).
// Velocities are in canvas units per second; time is the real frame time, so scrolling
// works while the game is paused.
#include "ui/event_system.hpp"
#include "ui/rect_transform.hpp"
#include "scene/template.hpp"

namespace Vantorel::Engine::UI {

enum class MovementType { Unrestricted = 0, Elastic = 1, Clamped = 2 };

class ScrollRect : public Component, public IBeginDragHandler, public IDragHandler, public IEndDragHandler, public IPointerDownHandler {
public:
    Ref<RectTransform> content;
    Ref<RectTransform> viewport;
    bool horizontal = true;
    bool vertical = false;
    MovementType movementType = MovementType::Elastic;
    float elasticity = 0.1f;       // seconds to spring back
    bool inertia = true;
    float decelerationRate = 0.135f; // velocity kept after one second
    glm::vec2 velocity{0.0f};

    bool dragging() const { return _dragging; }
    // 0 = content at its left (bottom) end, 1 = at its right (top) end.
    float horizontalNormalizedPosition();
    void SetHorizontalNormalizedPosition(float v);
    float verticalNormalizedPosition();
    void SetVerticalNormalizedPosition(float v);
    // How far the content is outside where it may rest (0 when it is inside).
    glm::vec2 BoundsOffset() { UpdateBounds(); return CalculateOffset({0, 0}); }

    Event<glm::vec2> onValueChanged; // normalized position
    Event<> onBeginDrag;
    Event<> onEndDrag;

    void OnPointerDown(PointerEventData& e) override;
    void OnBeginDrag(PointerEventData& e) override;
    void OnDrag(PointerEventData& e) override;
    void OnEndDrag(PointerEventData& e) override;
    void LateUpdate() override;
    // One step of the settling motion (LateUpdate calls it with the real frame time).
    void Step(float dt);

    static void Describe(Fields<ScrollRect>& f);

private:
    RectTransform* view();
    void UpdateBounds();
    glm::vec2 CalculateOffset(glm::vec2 delta) const;
    void SetContentPosition(glm::vec2 p);

    bool _dragging = false;
    glm::vec2 _pointerStart{0.0f};
    glm::vec2 _contentStart{0.0f};
    glm::vec2 _prevPosition{0.0f};
    bool _hasPrev = false;
    // bounds in the viewport's space
    Rect _viewBounds;
    Rect _contentBounds;
};

} // namespace Vantorel::Engine::UI
