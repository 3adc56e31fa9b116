/*
 * Pointer clicks and scripted clicks pass the same check before the event fires.
 */
#include "ui/button.hpp"

namespace Vantorel::Engine::UI {

void Button::OnPointerClick(PointerEventData&) { Click(); }

void Button::Click() {
    if (!isActiveAndEnabled() || !IsInteractable()) return;
    _onClick.Invoke();
}

} // namespace Vantorel::Engine::UI
