/*
 * Turns trigger contacts into effects on the aircraft. A current hands its impulse to the input
 * handler on entry and keeps no record, while a counter-flow registers with the movement component
 * and withdraws on exit or on disable. The flow's own address is the key for both calls, so the
 * object that entered must be the one that leaves. Colliders whose object lacks the needed
 * component are ignored.
 */
#include "vehicles/aircraft/air_obstacles.hpp"

#include "dev_tools/dev_tool.hpp"
#include "dev_tools/field_text.hpp"
#include "level_assembly/chunk.hpp"
#include "vehicles/aircraft/aircraft.hpp"

#include <physics/collider.hpp>
#include <scene/scene_object.hpp>

namespace Vantorel::Obstacle::Air {

using namespace Engine;
using Aircraft::AircraftInputHandler;
using Aircraft::AircraftMovement;

VANTOREL_COMPONENT(AirCurrent);
VANTOREL_COMPONENT(CounterAirFlow);

namespace {
// Grouped in the developer panel by the chunk the obstacle belongs to (its id is known by
// the time the chunk is shown).
std::string ChunkLabel(const Component& c) {
    auto* chunk = c.GetComponentInParent<Chunk>();
    return chunk ? chunk->GetChunkIdLabel() : std::string(Chunk::LABEL_PART);
}
} // namespace

// ---- air current -------------------------------------------------------------------------

void AirCurrent::Awake() {
    _fields.addFields = [this](DevelopmentTool::DevTool& tool) {
        using namespace DevelopmentTool;
        tool.GenerateBasicField(
            "Air force", _fields.name,
            [this](const std::string& text) {
                // Text that does not parse leaves the old force in place and reports failure to
                // the panel.
                auto v = ParseVector2(text);
                if (v) airForce = *v;
                return v.has_value();
            },
            [this] { return FormatVector2(airForce); });
    };
}

void AirCurrent::EnableLogic() {
    // Set before the base call, so whatever that does with the fields already finds the chunk's
    // label.
    _fields.name = ChunkLabel(*this);
    ModifiableBehaviour::EnableLogic();
}

void AirCurrent::OnTriggerEnter(Collider& other) {
    if (auto* handler = other.sceneObject().GetComponent<AircraftInputHandler>()) handler->AddForce(airForce);
}

// ---- counter-flow ------------------------------------------------------------------------

void CounterAirFlow::Awake() {
    _fields.addFields = [this](DevelopmentTool::DevTool& tool) {
        // The movement copies the factor on entry, so an edit here reaches an aircraft already
        // inside only when it enters again.
        DevelopmentTool::NumberField(tool, "Speed modifier", _fields.name, [this] { return speedModifier; },
                                         [this](float v) { speedModifier = v; });
    };
}

void CounterAirFlow::EnableLogic() {
    _fields.name = ChunkLabel(*this);
    ModifiableBehaviour::EnableLogic();
}

void CounterAirFlow::OnTriggerEnter(Collider& other) {
    auto* movement = other.sceneObject().GetComponent<AircraftMovement>();
    if (!movement) return;
    movement->EnterCounterFlow(this, speedModifier);
    // One entry per aircraft, however many of its colliders come in; the movement ignores the
    // repeated call above in the same way.
    for (const auto& r : _inside)
        if (r.Get() == movement) return;
    _inside.emplace_back(movement);
}

void CounterAirFlow::OnTriggerExit(Collider& other) {
    auto* movement = other.sceneObject().GetComponent<AircraftMovement>();
    if (!movement) return;
    movement->LeaveCounterFlow(this);
    // Also drops references that have gone empty, so the list does not collect dead ones.
    std::erase_if(_inside, [&](const Ref<AircraftMovement>& r) { return !r || r.Get() == movement; });
}

void CounterAirFlow::OnDisable() {
    // A flow put away (its chunk hidden, the level ending) lets go of whatever is inside:
    // no exit would come for it.
    for (const auto& r : _inside)
        if (auto* movement = r.Get()) movement->LeaveCounterFlow(this);
    _inside.clear();
    ModifiableBehaviour::OnDisable();
}

} // namespace Vantorel::Obstacle::Air
