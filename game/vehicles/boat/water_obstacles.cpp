/*
 * Changes how the boat's speed behaves while it is in contact with an obstacle. Each obstacle acts
 * in pairs: entering a trash pile sets a speed multiplier and leaving resets it, while touching a
 * platform turns the boat's slow-down off and parting turns it on again.
 */
#include "vehicles/boat/water_obstacles.hpp"

#include "dev_tools/dev_tool.hpp"
#include "level_assembly/chunk.hpp"
#include "vehicles/boat/boat.hpp"

#include <physics/collider.hpp>
#include <scene/scene_object.hpp>
#include <scene/template.hpp>

namespace Vantorel::Obstacle::Water {

using namespace Engine;
using Boat::BoatMovement;

VANTOREL_COMPONENT(TrashPile);
VANTOREL_COMPONENT(ElevatedPlatform);

void TrashPile::EnableLogic() {
    // Grouped in the developer panel by the chunk the pile lies in (its id is known by the
    // time the chunk is shown).
    auto* chunk = GetComponentInParent<Chunk>();
    _fields.name = chunk ? chunk->GetChunkIdLabel() : std::string(Chunk::LABEL_PART);
    ModifiableBehaviour::EnableLogic();
}

void TrashPile::Awake() {
    // The callback reads the label when it runs, so a name that EnableLogic sets after this point
    // is the one shown.
    _fields.addFields = [this](DevelopmentTool::DevTool& tool) {
        DevelopmentTool::NumberField(tool, "Speed multiplier", _fields.name, [this] { return speedMultiplier; },
                                         [this](float v) { speedMultiplier = v; });
    };
}

void TrashPile::OnTriggerEnter(Collider& other) {
    if (auto* boat = other.sceneObject().GetComponent<BoatMovement>()) boat->SetSpeedMultiplier(speedMultiplier);
}

void TrashPile::OnTriggerExit(Collider& other) {
    if (auto* boat = other.sceneObject().GetComponent<BoatMovement>()) boat->ResetSpeedMultiplier();
}

// The search climbs through the parents, so a collider on a child of the boat counts too; the
// trash trigger looks only at the collider's own object.
void ElevatedPlatform::OnCollisionEnter(const Collision& collision) {
    if (auto* o = collision.sceneObject())
        if (auto* boat = o->GetComponentInParent<BoatMovement>()) boat->DisableSlowDown();
}

void ElevatedPlatform::OnCollisionExit(const Collision& collision) {
    if (auto* o = collision.sceneObject())
        if (auto* boat = o->GetComponentInParent<BoatMovement>()) boat->EnableSlowDown();
}

} // namespace Vantorel::Obstacle::Water
