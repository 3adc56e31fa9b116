#pragma once
// CanvasGroup: opacity and interactivity of an element and everything below it.
// alpha multiplies into every graphic below; interactable = false greys out and disables
// the controls below; blocksRaycasts = false makes the graphics below invisible to
// pointers, so a pointer reaches whatever lies underneath. ignoreParentGroups starts
// afresh instead of combining with the groups above.
#include "anim/animator.hpp"
#include "core/reflection.hpp"
#include "scene/component.hpp"

namespace Vantorel::Engine::UI {

class CanvasGroup : public Component, public IAnimatedProperties {
public:
    float alpha = 1.0f;
    bool interactable = true;
    bool blocksRaycasts = true;
    bool ignoreParentGroups = false;

    std::function<void(float)> BindAnimatedProperty(std::string_view property) override {
        if (property == "alpha") return [this](float v) { alpha = v; };
        return {};
    }

    static void Describe(Fields<CanvasGroup>& f) {
        f.Field("alpha", &CanvasGroup::alpha);
        f.Field("interactable", &CanvasGroup::interactable);
        f.Field("blocksRaycasts", &CanvasGroup::blocksRaycasts);
        f.Field("ignoreParentGroups", &CanvasGroup::ignoreParentGroups);
    }
};

// RectMask: clips everything below the element to its rectangle (drawing and pointers).
// The clip is the screen-aligned box around the element.
class RectMask : public Component {};

} // namespace Vantorel::Engine::UI
