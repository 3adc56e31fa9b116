/*
 * Ties a component to its object and hands routines, start and enable handling on to the world.
 * Most calls go through _object, which SceneObject::AddComponent sets, so the component must be
 * attached first.
 */
#include "scene/component.hpp"

#include "scene/scene_object.hpp"
#include "scene/template.hpp"
#include "scene/world.hpp"

namespace Vantorel::Engine {

Component::~Component() {
    if (_object && _liveIndex != static_cast<std::size_t>(-1)) _object->world().Unregister(*this);
}

Transform& Component::transform() const { return _object->transform(); }
World& Component::world() const { return _object->world(); }

bool Component::isActiveAndEnabled() const {
    if (!_enabled || !_awakened || _destroyState != 0 || !_object) return false;
    // An object waiting for destruction at the end of the frame gets no more callbacks.
    for (const SceneObject* o = _object; o; o = o->parent())
        if (!o->activeSelf() || o->destroyed()) return false;
    return true;
}

// Before Awake only the flag is stored; the world acts on it later. Afterwards _enabledCalled
// keeps OnEnable and OnDisable paired, so enabling under an inactive object runs no handler yet.
void Component::SetEnabled(bool enabled) {
    if (_enabled == enabled) return;
    _enabled = enabled;
    if (!_awakened || _destroyState != 0) return;
    if (enabled) world().RepeatStart(*this);
    if (enabled && _object->activeInHierarchy() && !_enabledCalled) world().CallEnable(*this);
    else if (!enabled && _enabledCalled) world().CallDisable(*this);
}

RoutineId Component::StartRoutine(Routine routine) { return world().StartRoutine(*this, std::move(routine)); }
void Component::StopRoutine(RoutineId id) { world().StopRoutine(id); }
void Component::StopAllRoutines() { world().StopRoutines(*this); }

std::string Component::typeName() const { return ComponentRegistry::NameOf(*this); }

} // namespace Vantorel::Engine
