#pragma once
// A volume under the vehicle that knows what it rolls on: the objects now inside it (each
// once, in the order they came in). It looks each frame with a box query against the
// surfaces' layers instead of being a trigger body: a body of its own, however passive,
// would change the order in which the physics solves the vehicle's contacts. LayerChanged says the kind of surface may have
// changed: on every arrival, and on a departure unless the first surface left is on the
// same physics layer as the one that went.
#include <core/event.hpp>
#include <core/object.hpp>
#include <core/reflection.hpp>
#include <physics/physics_types.hpp>
#include <scene/component.hpp>

#include <glm/vec3.hpp>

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

    glm::vec3 center{0.0f};           // of the box, local to the object
    glm::vec3 size{1.6f, 0.5f, 3.6f}; // local
    Engine::LayerMask surfaceLayers = Engine::LayerBit(8) | Engine::LayerBit(15);

    // Looks once: what is inside now enters, what has left exits.
    void Sense();
    void Update() override;
    void OnDisable() override;
    static void Describe(Engine::Fields<VehicleSurfaceTrigger>& f) {
        f.Field("center", &VehicleSurfaceTrigger::center);
        f.Field("size", &VehicleSurfaceTrigger::size);
        f.Field("surfaceLayers", &VehicleSurfaceTrigger::surfaceLayers);
    }

private:
    std::vector<Engine::Collider*> _hits;
    std::vector<Engine::SceneObject*> _inside, _gone;
};

} // namespace Vantorel::Vehicle::SFX
