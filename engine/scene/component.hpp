#pragma once
// Component: behaviour attached to a scene object.
//
// Life cycle (as the world calls it):
//   Awake      once, when the component is added to an active object (at once), or when its
//              object first becomes active. Components of an instantiated template are all
//              constructed and given their fields before the first Awake runs.
//   OnEnable   after Awake, and whenever the component becomes enabled in an active object.
//   Start      once, before its first FixedUpdate or Update.
//   FixedUpdate / Update / LateUpdate   per fixed step / per frame, while active and enabled.
//   OnDisable  when it stops being active and enabled (disabled, object deactivated, destroyed).
//   OnDestroy  once, when destroyed (only if it was awakened).
// Trigger and collision callbacks come from the physics world, during the fixed step.
// Routines started by a component end when it is destroyed or its object is deactivated.
#include "core/object.hpp"
#include "time/routine.hpp"

#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

namespace Vantorel::Engine {

class SceneObject;
class Transform;
class World;
class Collider; // defined by the physics layer
struct Collision;

// The per-frame callbacks a component type overrides. The world walks only the components
// that override a phase, so the many that never do (colliders, renderers, markers) cost
// nothing per frame. A type made through a factory that knows it (AddComponent<T>, the
// template registry) gets its own set; any other component gets all three.
enum ComponentPhase : std::uint8_t {
    kPhaseFixedUpdate = 1,
    kPhaseUpdate = 2,
    kPhaseLateUpdate = 4,
    kAllPhases = kPhaseFixedUpdate | kPhaseUpdate | kPhaseLateUpdate,
};
template <class T> constexpr std::uint8_t PhasesOf();

class Component : public Object {
public:
    Component() = default;
    ~Component() override;

    SceneObject& sceneObject() const { return *_object; }
    Transform& transform() const;
    World& world() const;

    bool enabled() const { return _enabled; }
    void SetEnabled(bool enabled);
    bool isActiveAndEnabled() const;
    bool awakened() const { return _awakened; }
    bool started() const { return _started; }
    bool destroyed() const { return _destroyState != 0; }
    // Sets the flag without calling handlers; only before the component is awake
    // (templates and pools prepare components this way).
    void InitEnabled(bool enabled) {
        if (!_awakened) _enabled = enabled;
    }

    virtual void Awake() {}
    virtual void OnEnable() {}
    virtual void Start() {}
    virtual void FixedUpdate() {}
    virtual void Update() {}
    virtual void LateUpdate() {}
    virtual void OnDisable() {}
    virtual void OnDestroy() {}

    virtual void OnTriggerEnter(Collider& other) {}
    virtual void OnTriggerStay(Collider& other) {}
    virtual void OnTriggerExit(Collider& other) {}
    virtual void OnCollisionEnter(const Collision& collision) {}
    virtual void OnCollisionStay(const Collision& collision) {}
    virtual void OnCollisionExit(const Collision& collision) {}

    // Starts a routine owned by this component; returns an id for StopRoutine.
    RoutineId StartRoutine(Routine routine);
    void StopRoutine(RoutineId id);
    void StopAllRoutines();

    // Shortcuts to the object's look-ups.
    template <class T> T* GetComponent() const;
    template <class T> T* GetComponentInChildren(bool includeInactive = false) const;
    template <class T> T* GetComponentInParent() const;

    // The name this type is registered under for templates, if any.
    std::string typeName() const;

    // The phases the world calls on this component (see ComponentPhase).
    std::uint8_t phases() const { return _phases; }
    // A new component of type T that is called only in the phases T overrides.
    template <class T, class... Args> static std::unique_ptr<T> Make(Args&&... args) {
        static_assert(std::is_base_of_v<Component, T>);
        auto c = std::make_unique<T>(std::forward<Args>(args)...);
        static_cast<Component&>(*c)._phases = PhasesOf<T>();
        return c;
    }

private:
    friend class SceneObject;
    friend class World;
    SceneObject* _object = nullptr;
    bool _enabled = true;
    bool _awakened = false;
    bool _started = false;
    bool _enabledCalled = false; // OnEnable ran and OnDisable has not yet
    int _destroyState = 0;       // 0 alive, 1 requested, 2 done
    std::size_t _liveIndex = static_cast<std::size_t>(-1);
    std::size_t _phaseIndex[3] = {static_cast<std::size_t>(-1), static_cast<std::size_t>(-1), static_cast<std::size_t>(-1)};
    std::uint64_t _serial = 0; // order of registration with the world
    bool _pendingStart = false;
    std::uint8_t _phases = kAllPhases;
};

namespace Detail {
// Whether T's callback is still Component's own: name lookup of &T::X finds the class that
// last declared X. Anything else (an override, a hidden or ambiguous name) counts as an
// override, so such a type is always called.
#define VANTOREL_KEEPS_BASE_PHASE(Name)                                                                          \
    template <class T> constexpr bool KeepsBase##Name() {                                                        \
        if constexpr (requires { &T::Name; })                                                                    \
            return std::is_same_v<decltype(&T::Name), void (Component::*)()>;                                    \
        else                                                                                                     \
            return false;                                                                                        \
    }
VANTOREL_KEEPS_BASE_PHASE(FixedUpdate)
VANTOREL_KEEPS_BASE_PHASE(Update)
VANTOREL_KEEPS_BASE_PHASE(LateUpdate)
#undef VANTOREL_KEEPS_BASE_PHASE
} // namespace Detail

template <class T> constexpr std::uint8_t PhasesOf() {
    return static_cast<std::uint8_t>((Detail::KeepsBaseFixedUpdate<T>() ? 0 : kPhaseFixedUpdate) |
                                     (Detail::KeepsBaseUpdate<T>() ? 0 : kPhaseUpdate) |
                                     (Detail::KeepsBaseLateUpdate<T>() ? 0 : kPhaseLateUpdate));
}

} // namespace Vantorel::Engine
