#pragma once
// The boat: a hull on the water surface that runs left to right in the XY plane. While it
// touches something (the water, a platform) its forward velocity is set each physics step
// from a speed value the two buttons raise and lower; the buttons also push the hull up at
// the nose or the stern, and in the air they spin it. BoatInputHandler reads the buttons
// every physics step and drives BoatMovement (the speed value) and BoatRotation (pushes,
// spin, mass). A VehicleGroundedCollision beside them says whether the boat touches anything.
#include "input_camera/modifiable_behaviour.hpp"
#include "vehicles/boat/boat_config.hpp"
#include "vehicles/vehicle_interfaces.hpp"

#include <core/reflection.hpp>
#include <physics/rigidbody.hpp>
#include <scene/component.hpp>

namespace Vantorel {
class InputListener;
class FuelProcessor;
namespace Vehicle {
class VehicleGroundedCollision;
}
} // namespace Vantorel

namespace Vantorel::Boat {

class BoatMovement : public ModifiableBehaviour, public ICameraTarget, public Vehicle::IMaxSpeedProvider,
                     public Vehicle::ILeveledComponent, public Vehicle::IRPMProvider, public Vehicle::IStoppable {
public:
    BoatConfig config;
    float speedMultiplier = 1; // speed value -> m/s (trash piles lower it)
    float slowDownRate = 0;    // 0 on a platform: the speed holds
    float speed = 0;           // the speed value
    float acceleration = 0;
    float _maxSpeed = 0;

    void SetLevel(int level) override;
    void Accelerate(float deltaTime) { UpdateSpeed(deltaTime, acceleration); }
    void Decelerate(float deltaTime) { UpdateSpeed(deltaTime, -config.deceleration); }
    void SlowDown(float deltaTime);
    void UpdateSpeed(float deltaTime, float speedChange);
    // The clamped value of speed + deltaSpeed * deltaTime between lowerLimit and the top
    // speed, without storing it.
    float GetNextSpeed(float deltaTime, float deltaSpeed, float lowerLimit) const;
    void SetSpeedMultiplier(float value) { speedMultiplier = value; }
    void ResetSpeedMultiplier() { speedMultiplier = config.defaultSpeedMultiplier; }
    void DisableSlowDown() { slowDownRate = 0; }
    void EnableSlowDown() { slowDownRate = config.defaultSlowDownRate; }

    void ModifyMaxSpeed(float value) override;
    void ResetMaxSpeed() override;
    void Stop() override { speed = 0; }

    float currentSpeed() const override { return speed * speedMultiplier; }
    float maxSpeed() const override { return _maxSpeed; }
    float maxRPM() const override { return _maxSpeed; }
    float currentRPM() const override { return speed * speedMultiplier; }

    void Awake() override;
    IFieldsProvider* fieldsProvider() override { return &_fields; }

private:
    SimpleFieldsProvider _fields;
    int _level = 1;
};

class BoatRotation : public ModifiableBehaviour, public Vehicle::ILeveledComponent {
public:
    static constexpr float FULL_CIRCLE_ROTATION_DEGREES = 360.0f;
    BoatConfig config; // the level's values, without the colour's bonus
    Engine::Ref<Engine::SceneObject> noseUpRotationPoint; // in front, where the nose is lifted
    Engine::Ref<Engine::SceneObject> rearUpRotationPoint; // behind, where the stern is lifted
    Engine::Ref<Engine::Rigidbody> boatRigidbody;
    float previousAngle = 0; // degrees, shared by both pushes

    void SetLevel(int level) override;
    void ApplyNoseRotation(bool isGrounded);
    void ApplyRearRotation(bool isGrounded);
    void UpdateBoatMass();
    // The hull's unsigned tilt in degrees, [0, 360): the angle of its rotation about its axis.
    float TiltAngle() const;
    // The push a rotation record gives at `angle` (also updates previousAngle).
    float PushForce(const BoatRotationConfig& rotation, float angle);

    void Awake() override;
    IFieldsProvider* fieldsProvider() override { return &_fields; }
    static void Describe(Engine::Fields<BoatRotation>& f) {
        f.Field("noseUpRotationPoint", &BoatRotation::noseUpRotationPoint);
        f.Field("rearUpRotationPoint", &BoatRotation::rearUpRotationPoint);
    }

private:
    void Push(const BoatRotationConfig& rotation, Engine::SceneObject* point);
    SimpleFieldsProvider _fields;
    int _level = 1;
};

class BoatInputHandler : public Engine::Component {
public:
    Engine::Ref<Engine::Rigidbody> boatRigidbody;
    Engine::Ref<BoatMovement> movement;
    Engine::Ref<BoatRotation> rotation;
    Engine::Ref<Vehicle::VehicleGroundedCollision> groundedCollision;
    Engine::Ref<InputListener> input;
    Engine::Ref<FuelProcessor> fuelProcessor;

    void Awake() override;
    void Start() override;
    void FixedUpdate() override;
    // One physics step's handling with the given buttons (FixedUpdate passes the listener's).
    void Step(bool accelerate, bool decelerate, float deltaTime);
};

} // namespace Vantorel::Boat
