#pragma once
// Button: clicks (press and release over it) while interactable.
#include "core/controls.hpp"
#include "ui/selectable.hpp"

namespace Vantorel::Engine::UI {

class Button : public Selectable, public IPointerClickHandler, public IClickControl {
public:
    Event<>& onClick() override { return _onClick; }
    bool interactable() const override { return IsInteractable(); }
    void SetInteractable(bool v) override { SetInteractableFlag(v); }
    void OnPointerClick(PointerEventData& e) override;
    // As a user's click (keyboard shortcuts, tests).
    void Click();

    static void Describe(Fields<Button>& f) { f.Base<Selectable>(); }

private:
    Event<> _onClick;
};

} // namespace Vantorel::Engine::UI
