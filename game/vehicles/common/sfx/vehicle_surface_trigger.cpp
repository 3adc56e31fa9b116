/*
 * Keeps an ordered list of the objects in a box under the vehicle and tells listeners when the
 * kind of surface may have changed. While the presentation is seen or heard, each frame compares a
 * fresh box query with the list and passes the differences to Exit and Enter, which raise
 * LayerChanged. The stored references can go dead, so readers go through Surfaces, which prunes
 * them first.
 */
#include "vehicles/common/sfx/vehicle_surface_trigger.hpp"
#include "visuals/presentation.hpp"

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
    // Pruning comes first, so the front is alive here. With layers 8, 8 and 15 in the list, losing
    // an 8 stays quiet because an 8 is still in front, while losing the 15 raises the event.
    if (!surfaces.empty() && surfaces.front().Get()->layer() == layer) return;
    LayerChanged.Invoke();
}

void VehicleSurfaceTrigger::Update() {
    // Only the sounds and effects read the surfaces: nobody watching, nothing to sense.
    if (Visuals::Presentation::Seen() || Visuals::Presentation::Heard()) Sense();
}

void VehicleSurfaceTrigger::OnDisable() {
    // Exit removes its object, so the loop ends; dead entries are popped without an event.
    while (!surfaces.empty()) {
        if (auto* o = surfaces.back().Get()) Exit(*o);
        else surfaces.pop_back();
    }
}

void VehicleSurfaceTrigger::Sense() {
    const glm::vec3 scale = transform().lossyScale();
    // A mirrored (negative) scale still gives positive extents: the default size at scale 1 gives
    // 0.8, 0.25 and 1.8.
    const glm::vec3 half = glm::abs(size * scale) * 0.5f;
    if (!(half.x > 0 && half.y > 0 && half.z > 0)) return;
    const glm::vec3 at = transform().TransformPoint(center);
    // Every frame: the lists are members, so that a steady frame allocates nothing.
    PhysicsWorld::Of(world()).OverlapBox(at, half, transform().rotation(), surfaceLayers, QueryTriggers::Ignore, _hits);
    _inside.clear();
    for (Collider* c : _hits) {
        SceneObject* o = &c->sceneObject();
        if (std::find(_inside.begin(), _inside.end(), o) == _inside.end()) _inside.push_back(o);
    }
    // Leavers first (in their order), then newcomers (in the query's order).
    _gone.clear();
    // Gathered first and removed afterwards, because Exit erases from the very list walked here.
    for (auto& r : Surfaces())
        if (std::find(_inside.begin(), _inside.end(), r.Get()) == _inside.end()) _gone.push_back(r.Get());
    for (auto* o : _gone) Exit(*o);
    for (auto* o : _inside) Enter(*o);
}

} // namespace Vantorel::Vehicle::SFX
