/*
 * Keeps an on/off state that clicks flip, and mirrors it in a graphic.
 */
#include "ui/toggle.hpp"

namespace Vantorel::Engine::UI {

void Toggle::SetIsOn(bool on, bool notify) {
    if (on == _isOn) return;
    _isOn = on;
    ShowState();
    if (notify) _onValueChanged.Invoke(on);
}

void Toggle::OnPointerClick(PointerEventData&) {
    if (!isActiveAndEnabled() || !IsInteractable()) return;
    SetIsOn(!_isOn, true);
}

void Toggle::OnEnable() {
    Selectable::OnEnable();
    // The state is also a described field, so it can be set without SetIsOn.
    ShowState();
}

void Toggle::ShowState() {
    if (Graphic* g = graphicOn.Get()) g->SetEnabled(_isOn);
}

} // namespace Vantorel::Engine::UI
