#pragma once
// Selectable: the base of the controls. It is interactable when its own flag and every
// CanvasGroup above allow it; it knows when a pointer holds it down, and tints its target
// graphic for the normal, pressed and disabled states.
#include "scene/template.hpp"
#include "ui/event_system.hpp"
#include "ui/graphic.hpp"

namespace Vantorel::Engine::UI {

enum class SelectionState { Normal = 0, Pressed = 1, Disabled = 2 };

struct ColorBlock {
    Color normalColor = Color::White();
    Color pressedColor{0.78f, 0.78f, 0.78f, 1.0f};
    Color disabledColor{0.78f, 0.78f, 0.78f, 0.5f};
    static void Describe(Fields<ColorBlock>& f) {
        f.Field("normalColor", &ColorBlock::normalColor);
        f.Field("pressedColor", &ColorBlock::pressedColor);
        f.Field("disabledColor", &ColorBlock::disabledColor);
    }
};

class Selectable : public Component, public IPointerDownHandler, public IPointerUpHandler {
public:
    Ref<Graphic> targetGraphic; // default: the graphic on the same object
    ColorBlock colors;

    bool IsInteractable() const;
    bool isPressed() const { return _pressed && IsInteractable(); }
    SelectionState state() const;
    void SetInteractableFlag(bool v);
    bool interactableFlag() const { return _interactable; }

    void OnPointerDown(PointerEventData& e) override;
    void OnPointerUp(PointerEventData& e) override;
    void OnEnable() override { ApplyState(); }
    void OnDisable() override;
    void LateUpdate() override { ApplyState(); } // groups above may have changed

    static void Describe(Fields<Selectable>& f);

protected:
    Graphic* graphic() const;
    void ApplyState();
    bool _interactable = true;
    bool _pressed = false;
    int _pressPointer = -1;

private:
    // The canvas groups above, up to the canvas, found again only when the world's
    // hierarchy has changed (their flags are read every time).
    mutable std::vector<Ref<Component>> _groups;
    mutable std::uint64_t _groupsVersion = 0;
    mutable bool _groupsFound = false;
};

} // namespace Vantorel::Engine::UI
