/*
 * Tracks one pressing pointer and turns it, with the interactable flags, into a state whose colour
 * is written to the target graphic. Pointer events, flag changes and the per-frame update all go
 * through ApplyState, so a tint set elsewhere on that graphic is overwritten while the control
 * runs.
 */
#include "ui/selectable.hpp"

#include "ui/canvas.hpp"
#include "ui/canvas_group.hpp"
#include "scene/world.hpp"

namespace Vantorel::Engine::UI {

bool Selectable::IsInteractable() const {
    if (!_interactable) return false;
    // Canvas::GroupsAllowInteraction, with the walk up the hierarchy kept between calls.
    const std::uint64_t version = sceneObject().world().hierarchyVersion();
    // Only the list of groups is cached; their flags are read below on each call, so toggling one
    // needs no hierarchy change.
    if (!_groupsFound || _groupsVersion != version) {
        _groups.clear();
        for (const SceneObject* o = &sceneObject(); o; o = o->parent()) {
            if (auto* g = o->GetComponent<CanvasGroup>()) _groups.emplace_back(g);
            // Checked after the group lookup, so a group on the canvas object itself still counts.
            if (o->GetComponent<Canvas>()) break;
        }
        _groupsFound = true;
        _groupsVersion = version;
    }
    for (const auto& ref : _groups) {
        auto* g = static_cast<CanvasGroup*>(ref.Get());
        if (!g) return Canvas::GroupsAllowInteraction(sceneObject()); // gone without a change: look again
        if (g->enabled()) {
            if (!g->interactable) return false;
            // The list runs from the nearest group outwards, so this cuts off those further up.
            if (g->ignoreParentGroups) return true;
        }
    }
    return true;
}

SelectionState Selectable::state() const {
    // Disabled wins over a press that is still held.
    if (!IsInteractable()) return SelectionState::Disabled;
    return _pressed ? SelectionState::Pressed : SelectionState::Normal;
}

void Selectable::SetInteractableFlag(bool v) {
    _interactable = v;
    // Otherwise a press from before would show again when the flag returns.
    if (!v) _pressed = false;
    ApplyState();
}

Graphic* Selectable::graphic() const {
    if (targetGraphic) return targetGraphic.Get();
    return GetComponent<Graphic>();
}

void Selectable::ApplyState() {
    Graphic* g = graphic();
    if (!g) return;
    switch (state()) {
    case SelectionState::Normal: g->tint = colors.normalColor; break;
    case SelectionState::Pressed: g->tint = colors.pressedColor; break;
    case SelectionState::Disabled: g->tint = colors.disabledColor; break;
    }
}

void Selectable::OnPointerDown(PointerEventData& e) {
    if (!IsInteractable()) return;
    _pressed = true;
    // A later press takes over, and the earlier pointer's release is then ignored.
    _pressPointer = e.pointerId;
    ApplyState();
}

void Selectable::OnPointerUp(PointerEventData& e) {
    if (e.pointerId != _pressPointer) return;
    _pressed = false;
    _pressPointer = -1;
    ApplyState();
}

void Selectable::OnDisable() {
    _pressed = false;
    _pressPointer = -1;
    // Set directly, as ApplyState could pick the disabled colour.
    if (Graphic* g = graphic()) g->tint = colors.normalColor;
}

void Selectable::Describe(Fields<Selectable>& f) {
    f.Field("interactable", &Selectable::_interactable);
    f.Field("targetGraphic", &Selectable::targetGraphic);
    f.Field("colors", &Selectable::colors);
}

} // namespace Vantorel::Engine::UI
