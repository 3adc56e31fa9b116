#pragma once
// Toggle: a switch flipped by a click; its graphic (a checkmark) shows while it is on.
#include "core/controls.hpp"
#include "ui/selectable.hpp"

namespace Vantorel::Engine::UI {

class Toggle : public Selectable, public IPointerClickHandler, public IToggleControl {
public:
    Ref<Graphic> graphicOn; // shown while on

    bool isOn() const override { return _isOn; }
    void SetIsOn(bool on, bool notify = true) override;
    Event<bool>& onValueChanged() override { return _onValueChanged; }
    void OnPointerClick(PointerEventData& e) override;
    void OnEnable() override;

    static void Describe(Fields<Toggle>& f) {
        f.Base<Selectable>();
        f.Field("isOn", &Toggle::_isOn);
        f.Field("graphic", &Toggle::graphicOn);
    }

private:
    void ShowState();
    bool _isOn = false;
    Event<bool> _onValueChanged;
};

} // namespace Vantorel::Engine::UI
