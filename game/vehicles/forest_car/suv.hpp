#pragma once
// The forest car: a four-wheeled body on wheel colliders that drives left to right in
// the XY plane. SUVInputController reads the two buttons every physics step and drives
// SUVMovement (torque, brake, speed limit, wheels) and SUVRotation (spin in the air).
#include "input_camera/modifiable_behaviour.hpp"
#include "vehicles/forest_car/forest_car_config.hpp"
#include "vehicles/vehicle_interfaces.hpp"

#include <core/reflection.hpp>
#include <physics/rigidbody.hpp>
#include <physics/wheel_collider.hpp>
#include <scene/component.hpp>
#include <scene/template.hpp>

#include <glm/gtc/quaternion.hpp>

#include <vector>

namespace Vantorel {
class InputListener;
class FuelProcessor;
} // namespace Vantorel

namespace Vantorel::Vehicle::Forest {

struct WheelTransform {
    Engine::Ref<Engine::SceneObject> wheelTransform;
    bool applyWheelPosition = true;
    bool applyWheelRotation = true;
    void SetPosition(const glm::vec3& worldPos) const;
    void SetRotation(const glm::quat& worldRot) const;
    static void Describe(Engine::Fields<WheelTransform>& f) {
        f.Field("wheelTransform", &WheelTransform::wheelTransform);
        f.Field("applyWheelPosition", &WheelTransform::applyWheelPosition);
        f.Field("applyWheelRotation", &WheelTransform::applyWheelRotation);
    }
};

struct CarWheel {
    Engine::Ref<Engine::WheelCollider> wheelCollider;
    std::vector<WheelTransform> wheelTransforms;
    static void Describe(Engine::Fields<CarWheel>& f) {
        f.Field("wheelCollider", &CarWheel::wheelCollider);
        f.Field("wheelTransforms", &CarWheel::wheelTransforms);
    }
};

struct Axle {
    std::vector<CarWheel> wheels;
    float torqueMultiplier = 0.5f;
    void SetTorqueAndBrake(float torque, float brakeTorque);
    bool IsGrounded() const;
    float GetRPM() const;
    void SetWheelSettings(const GeneralConfigs::WheelColliderConfig& config);
    static void Describe(Engine::Fields<Axle>& f) {
        f.Field("wheels", &Axle::wheels);
        f.Field("torqueMultiplier", &Axle::torqueMultiplier);
    }
};

class SUVMovement : public ModifiableBehaviour, public ICameraTarget, public IMaxSpeedProvider, public ILeveledComponent,
                    public IRPMProvider, public IGroundable, public IStoppable {
public:
    static constexpr float REVERSE_DELTA = 1.0f; // m/s: slower than this, decelerate reverses instead of braking

    // ---- settings: from the car's template and, per level, from "ForestCarConfig" ----
    bool LockAirborneMovement = true; // the torque holds while the car is in the air
    std::vector<Axle> axles;          // 0 front, 1 rear
    ForestCarConfig config;           // the level's record (SetLevel), with the colour's bonus
    int level = 0;

    // ---- state, from step to step ----
    float currentTorque = 0; // N m the wheels are driven with
    float currentBrake = 0;  // N m of brake for this step only
    // The level's maxSpeed (m/s), maxTorque (N m) and acceleration (N m/s) as a booster
    // has them now (ModifyMaxSpeed); ResetMaxSpeed puts the config's back.
    float acceleration = 0, _maxTorque = 0, _maxSpeed = 0;
    Engine::Ref<Engine::Rigidbody> suvRigidbody;

    void SetLevel(int level) override;
    void Accelerate(float deltaTime);
    void Decelerate(float deltaTime);
    void Slowdown(float deltaTime);
    void Reverse(float deltaTime);
    void Break() { currentBrake = config.maxTorque * config.breakPercentage; }
    void ResetBrake() { currentBrake = 0; }
    void ResetTorque() {
        if (currentTorque > 0) currentTorque = 0;
    }
    void Move();
    void ClampSpeed();
    void UpdateCenterOfMass();
    void UpdateWheelSettings();

    void ModifyMaxSpeed(float value) override;
    void ResetMaxSpeed() override;
    void Stop() override;

    float currentSpeed() const override;
    void SetCurrentSpeed(float x);
    float maxSpeed() const override { return _maxSpeed; }
    float maxTorque() const { return _maxTorque; }
    float maxRPM() const override { return config.maxTorque; }
    float currentRPM() const override { return currentTorque; }
    bool isGrounded() const override;
    bool isLocked() const { return LockAirborneMovement && !isGrounded(); }

    void Awake() override;
    void Start() override;
    IFieldsProvider* fieldsProvider() override { return &_fields; }
    void AddFields(DevelopmentTool::DevTool& tool);
    static void Describe(Engine::Fields<SUVMovement>& f) {
        f.Field("axles", &SUVMovement::axles);
        f.Field("LockAirborneMovement", &SUVMovement::LockAirborneMovement);
    }

private:
    SimpleFieldsProvider _fields;
};

class SUVRotation : public ModifiableBehaviour, public ILeveledComponent {
public:
    ForestCarConfig config;
    Engine::Ref<Engine::Rigidbody> vechicleRigidbody;
    glm::quat initialRotation{1, 0, 0, 0};

    void SetLevel(int level) override;
    void ApplyClockwiseRotation() { AddRotationAirborn(config.rotationForce); }
    void ApplyAntiClockwiseRotation() { AddRotationAirborn(-config.rotationForce); }
    void AddRotationAirborn(float rotationForce);
    // Takes every yaw and roll out of the XY plane.
    void ResetRotation();

    void Awake() override;
    IFieldsProvider* fieldsProvider() override { return &_fields; }

private:
    SimpleFieldsProvider _fields;
    int _level = 1;
};

class SUVInputController : public Engine::Component {
public:
    Engine::Ref<InputListener> input;
    Engine::Ref<FuelProcessor> fuelProcessor;
    Engine::Ref<SUVMovement> movement;
    Engine::Ref<SUVRotation> rotation;
    void Awake() override;
    void FixedUpdate() override;
    // One physics step's handling with the given buttons (FixedUpdate passes the listener's).
    void Step(bool accelerate, bool decelerate, float deltaTime);
};

// The per-level record for `level` with the current forest colour's bonus (or without).
ForestCarConfig LoadForestCarConfig(int level, bool withColor);

} // namespace Vantorel::Vehicle::Forest
