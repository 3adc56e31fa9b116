#pragma once
// A trigger volume under the vehicle that knows what it rolls on: the objects now inside it
// (each once, in the order they came in). LayerChanged says the kind of surface may have
// changed: on every arrival, and on a departure unless the first surface left is on the
// same physics layer as the one that went.
#include <core/event.hpp>
#include <core/object.hpp>
#include <scene/component.hpp>

#include <vector>

namespace Vantorel::Engine {
class Collider;
class SceneObject;
} // namespace Vantorel::Engine

namespace Vantorel::Vehicle::SFX {

class VehicleSurfaceTrigger : public Engine::Component {
public:
    Engine::Event<> LayerChanged;
    std::vector<Engine::Ref<Engine::SceneObject>> surfaces;

    // What the trigger callbacks call; tests call them with objects of their own.
    void Enter(Engine::SceneObject& object);
    void Exit(Engine::SceneObject& object);
    // The surfaces still alive, in order (destroyed ones are dropped first).
    const std::vector<Engine::Ref<Engine::SceneObject>>& Surfaces();
    // Whether some surface is on a layer of the mask.
    bool AnyOnLayers(std::uint32_t layerMask);

    void Awake() override;
    void OnTriggerEnter(Engine::Collider& other) override;
    void OnTriggerExit(Engine::Collider& other) override;
};

} // namespace Vantorel::Vehicle::SFX
