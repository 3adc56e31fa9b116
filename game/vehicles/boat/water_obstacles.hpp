#pragma once
// What the water chunks put in the boat's way: floating trash that slows it while it is in
// the heap, and platforms standing out of the water on which its speed holds.
#include "input_camera/modifiable_behaviour.hpp"

#include <core/reflection.hpp>
#include <scene/component.hpp>

namespace Vantorel::Obstacle::Water {

// On a trigger volume: a boat inside it moves at `speedMultiplier` times its speed value;
// leaving it gives the boat its open-water multiplier back.
class TrashPile : public ModifiableBehaviour {
public:
    float speedMultiplier = 0.5f;

    void Awake() override;
    void OnTriggerEnter(Engine::Collider& other) override;
    void OnTriggerExit(Engine::Collider& other) override;
    IFieldsProvider* fieldsProvider() override { return &_fields; }
    static void Describe(Engine::Fields<TrashPile>& f) { f.Field("speedMultiplier", &TrashPile::speedMultiplier); }

protected:
    void EnableLogic() override;

private:
    SimpleFieldsProvider _fields;
};

// On a solid platform: a boat touching it keeps its speed value while no button is held.
class ElevatedPlatform : public Engine::Component {
public:
    void OnCollisionEnter(const Engine::Collision& collision) override;
    void OnCollisionExit(const Engine::Collision& collision) override;
};

} // namespace Vantorel::Obstacle::Water
