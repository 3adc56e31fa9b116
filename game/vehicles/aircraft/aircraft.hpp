#pragma once
// The aircraft: flies left to right at a constant forward speed with gravity off; the
// player only climbs (the accelerate button) or lets it sink. AircraftInputHandler sets
// the velocity every physics step from AircraftMovement's speeds; AircraftGroundedCollision
// tells when the belly skims the ground. Air currents push it, counter-flows slow it
// (air_obstacles.hpp).
#include "input_camera/modifiable_behaviour.hpp"
#include "vehicles/aircraft/aircraft_config.hpp"
#include "vehicles/vehicle_interfaces.hpp"

#include <core/reflection.hpp>
#include <physics/physics_types.hpp>
#include <physics/rigidbody.hpp>
#include <scene/component.hpp>

#include <glm/vec2.hpp>

#include <vector>

namespace Vantorel {
class InputListener;
class FuelProcessor;
} // namespace Vantorel

namespace Vantorel::Aircraft {

class AircraftMovement : public ModifiableBehaviour, public ICameraTarget, public Vehicle::IMaxSpeedProvider,
                         public Vehicle::ILeveledComponent, public Vehicle::IRPMProvider {
public:
    AircraftConfig config;
    int level = 0;

    void SetLevel(int level) override;
    // The climb and sink of one step: acceleration x dt, and -deceleration x dt.
    float MoveUp(float deltaTime) const { return config.acceleration * deltaTime; }
    float MoveDown(float deltaTime) const { return -config.deceleration * deltaTime; }
    float minVelocityY() const { return config.minVelocityY; }
    float maxVelocityY() const { return config.maxVelocityY; }

    // Skills: a multiplier on the forward speed, and back to the level's speed. Both keep
    // the slowing of a counter-flow the aircraft is in.
    void ModifyMaxSpeed(float value) override;
    void ResetMaxSpeed() override;

    // Counter-flows slow the aircraft while it is inside them. Each flow's factor is kept
    // with the flow, so leaving restores the speed the aircraft would have had without
    // it, whatever a skill did to the speed meanwhile (dividing the current speed by the
    // factor on leaving doubled the level's speed after a reset inside a 0.5 flow).
    void EnterCounterFlow(const void* flow, float speedModifier);
    void LeaveCounterFlow(const void* flow);
    std::size_t counterFlowCount() const { return _flows.size(); }

    float currentSpeed() const override { return _currentSpeed; }
    // The forward speed outside every counter-flow (the level's speed with the skills' multipliers).
    float speedWithoutFlows() const { return _speedWithoutFlows; }
    // Sets the forward speed in use now (the tuning panel); counter-flows still apply on top.
    void SetCurrentSpeed(float speed);
    float maxSpeed() const override { return _maxSpeed; }
    // The reverse pairing of the other vehicle kinds: the engine sound of the aircraft
    // follows the climb button, not these.
    float maxRPM() const override { return _currentSpeed; }
    float currentRPM() const override { return _maxSpeed; }

    void Awake() override;
    IFieldsProvider* fieldsProvider() override { return &_fields; }

private:
    void Refresh();
    float _currentSpeed = 0, _maxSpeed = 0;
    float _speedWithoutFlows = 0; // the level's speed with the skills' multipliers
    struct Flow {
        const void* flow;
        float modifier;
    };
    std::vector<Flow> _flows;
    SimpleFieldsProvider _fields;
};

class AircraftInputHandler : public Engine::Component {
public:
    Engine::Ref<Engine::Rigidbody> rigidbody;
    Engine::Ref<AircraftMovement> movement;
    Engine::Ref<InputListener> input;
    Engine::Ref<FuelProcessor> fuelProcessor;

    // An impulse on the body (N s, so a change of airForce / mass in m/s).
    void AddForce(glm::vec2 airForce);
    // One physics step with the climb button held or not (FixedUpdate passes the listener's).
    void Step(bool climb, float deltaTime);
    bool climbing() const { return _climbing; }

    void Awake() override;
    void Start() override;
    void FixedUpdate() override;

private:
    bool _climbing = false;
};

// Ground contact through the aircraft's trigger volumes: grounded while a collider of the
// ground layers stays inside one of them, until one leaves.
class AircraftGroundedCollision : public Engine::Component, public Vehicle::IGroundable {
public:
    Engine::LayerMask groundLayers = Engine::LayerBit(8);
    bool grounded = false;
    bool isGrounded() const override { return grounded; }
    void OnTriggerStay(Engine::Collider& other) override;
    void OnTriggerExit(Engine::Collider& other) override;
    static void Describe(Engine::Fields<AircraftGroundedCollision>& f) {
        f.Field("groundLayers", &AircraftGroundedCollision::groundLayers);
    }
};

// Looks only: the model leans with the climb and the propeller turns with the engine.
class AircraftPitchVisual : public Engine::Component {
public:
    Engine::Ref<Engine::SceneObject> model;     // the child that leans
    Engine::Ref<Engine::SceneObject> propeller; // the child that spins about its Z axis (the fuselage)
    float maxPitch = 22.0f;       // degrees, nose up or down
    float pitchSharpness = 8.0f;  // 1/s
    float idleSpin = 900.0f;      // degrees per second with the button released
    float climbSpin = 2200.0f;    // and held
    void Awake() override;
    void Update() override;
    static void Describe(Engine::Fields<AircraftPitchVisual>& f) {
        f.Field("model", &AircraftPitchVisual::model);
        f.Field("propeller", &AircraftPitchVisual::propeller);
        f.Field("maxPitch", &AircraftPitchVisual::maxPitch);
        f.Field("pitchSharpness", &AircraftPitchVisual::pitchSharpness);
        f.Field("idleSpin", &AircraftPitchVisual::idleSpin);
        f.Field("climbSpin", &AircraftPitchVisual::climbSpin);
    }

private:
    Engine::Ref<Engine::Rigidbody> _body;
    Engine::Ref<AircraftInputHandler> _handler;
    float _pitch = 0, _spin = 0;
};

} // namespace Vantorel::Aircraft
