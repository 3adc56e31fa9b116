#include "vehicles/common/sfx/vehicle_surface_trigger.hpp"

#include "foundation/layers.hpp"

#include <physics/collider.hpp>
#include <physics/physics_world.hpp>
#include <physics/physics_types.hpp>
#include <scene/scene_object.hpp>
#include <scene/template.hpp>

#include <algorithm>

namespace Vantorel::Vehicle::SFX {

using namespace Engine;

VANTOREL_COMPONENT(VehicleSurfaceTrigger);

const std::vector<Ref<SceneObject>>& VehicleSurfaceTrigger::Surfaces() {
    std::erase_if(surfaces, [](const Ref<SceneObject>& o) { return !o.Get(); });
    return surfaces;
}

bool VehicleSurfaceTrigger::AnyOnLayers(std::uint32_t mask) {
    for (auto& o : Surfaces())
        if (mask & LayerBit(o.Get()->layer())) return true;
    return false;
}

void VehicleSurfaceTrigger::Enter(SceneObject& object) {
    Surfaces();
    if (std::any_of(surfaces.begin(), surfaces.end(), [&](const Ref<SceneObject>& o) { return o.Get() == &object; })) return;
    surfaces.emplace_back(&object);
    LayerChanged.Invoke();
}

void VehicleSurfaceTrigger::Exit(SceneObject& object) {
    auto it = std::find_if(surfaces.begin(), surfaces.end(), [&](const Ref<SceneObject>& o) { return o.Get() == &object; });
    if (it == surfaces.end()) return;
    const int layer = object.layer();
    surfaces.erase(it);
    Surfaces();
    if (!surfaces.empty() && surfaces.front().Get()->layer() == layer) return;
    LayerChanged.Invoke();
}

void VehicleSurfaceTrigger::Awake() {
    // Only what a vehicle rolls on reaches the volume: pick-ups, sensors and scenery pass.
    const int layer = sceneObject().layer();
    if (layer == Layers::SurfaceSensor) {
        auto& physics = PhysicsWorld::Of(world());
        for (int other = 0; other < kLayerCount; ++other)
            physics.SetLayerCollision(layer, other, other == Layers::Ground || other == Layers::Water);
    }
}

void VehicleSurfaceTrigger::OnTriggerEnter(Collider& other) { Enter(other.sceneObject()); }
void VehicleSurfaceTrigger::OnTriggerExit(Collider& other) { Exit(other.sceneObject()); }

} // namespace Vantorel::Vehicle::SFX
