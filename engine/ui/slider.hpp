#pragma once
// Slider: a value between minValue and maxValue set by pressing or dragging along it,
// left to right. fillRect stretches from the left to the value, handleRect sits at it;
// the track is the handle's parent (else the fill's parent, else the slider itself).
#include "ui/selectable.hpp"

namespace Vantorel::Engine::UI {

class Slider : public Selectable, public IDragHandler, public IBeginDragHandler {
public:
    Ref<RectTransform> fillRect;
    Ref<RectTransform> handleRect;
    float minValue = 0.0f;
    float maxValue = 1.0f;
    bool wholeNumbers = false;

    float value() const { return _value; }
    void SetValue(float v) { Set(v, true); }
    // Shows a value without raising onValueChanged (settings screens restoring a level).
    void SetValueWithoutNotify(float v) { Set(v, false); }
    float normalizedValue() const;
    void SetNormalizedValue(float t) { SetValue(minValue + (maxValue - minValue) * t); }
    Event<float>& onValueChanged() { return _onValueChanged; }

    void OnPointerDown(PointerEventData& e) override;
    void OnBeginDrag(PointerEventData& e) override {}
    void OnDrag(PointerEventData& e) override;
    void OnEnable() override;

    static void Describe(Fields<Slider>& f);

private:
    void Set(float v, bool notify);
    void UpdateVisuals();
    void FollowPointer(const PointerEventData& e);
    float _value = 0.0f;
    Event<float> _onValueChanged;
};

} // namespace Vantorel::Engine::UI
