#pragma once
// What the air chunks put in the aircraft's way, on trigger volumes: air currents that give
// it one push as it flies in (a lift over a ridge, a shove down under an overhang), and
// counter-flows that slow it while it is inside them.
#include "input_camera/modifiable_behaviour.hpp"
#include "vehicles/aircraft/aircraft.hpp"

#include <core/reflection.hpp>
#include <scene/component.hpp>

#include <glm/vec2.hpp>

#include <vector>

namespace Vantorel::Obstacle::Air {

// One impulse of `airForce` (N s, in the track plane) on an aircraft flying in. The next
// physics step keeps the vertical part within the aircraft's limits and sets the forward
// speed again, so what lasts is the climb (or the sink).
class AirCurrent : public ModifiableBehaviour {
public:
    glm::vec2 airForce{0.0f, 6000.0f};

    void Awake() override;
    void OnTriggerEnter(Engine::Collider& other) override;
    IFieldsProvider* fieldsProvider() override { return &_fields; }
    static void Describe(Engine::Fields<AirCurrent>& f) { f.Field("airForce", &AirCurrent::airForce); }

protected:
    void EnableLogic() override;

private:
    SimpleFieldsProvider _fields;
};

// An aircraft inside flies at `speedModifier` times its speed; leaving gives back the speed
// it would have had without the flow (see AircraftMovement::EnterCounterFlow).
class CounterAirFlow : public ModifiableBehaviour {
public:
    float speedModifier = 0.6f;

    void Awake() override;
    void OnTriggerEnter(Engine::Collider& other) override;
    void OnTriggerExit(Engine::Collider& other) override;
    void OnDisable() override;
    IFieldsProvider* fieldsProvider() override { return &_fields; }
    static void Describe(Engine::Fields<CounterAirFlow>& f) { f.Field("speedModifier", &CounterAirFlow::speedModifier); }

protected:
    void EnableLogic() override;

private:
    SimpleFieldsProvider _fields;
    std::vector<Engine::Ref<Aircraft::AircraftMovement>> _inside; // slowed by this flow now
};

} // namespace Vantorel::Obstacle::Air
