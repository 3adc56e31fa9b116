/*
 * Turns two buttons into wheel torque, brake and spin in the air. SetLevel on the movement and
 * rotation components loads the level's record; after that, Step runs once per physics step. It
 * changes the torque or sets the brake, spins an airborne body, hands both values to the axles in
 * Move, clears the brake and flattens the rotation. Movement keeps config as the level's record
 * beside working copies of acceleration, top torque and top speed, which boosters scale and
 * ResetMaxSpeed restores. Awake must come before SetLevel, because the centre of mass is set
 * through the body Awake finds.
 */
#include "vehicles/forest_car/suv.hpp"

#include "dev_tools/dev_tool.hpp"
#include "foundation/service_container.hpp"
#include "input_camera/input.hpp"
#include "track/fuel.hpp"
#include "vehicles/vehicle_core.hpp"

#include <core/log.hpp>
#include <scene/scene_object.hpp>
#include <scene/template.hpp>
#include <scene/transform.hpp>
#include <time/time.hpp>

#include <algorithm>
#include <cmath>

namespace Vantorel::Vehicle::Forest {

using namespace Engine;
using DevelopmentTool::DevTool;

VANTOREL_COMPONENT(SUVMovement);
VANTOREL_COMPONENT(SUVRotation);
VANTOREL_COMPONENT(SUVInputController);

// Returns a copy, so the caller can change its record without touching the shared configuration.
// Without a ConfigManager or a loaded record it uses one set of class defaults, built on the first
// call and kept for later ones.
ForestCarConfig LoadForestCarConfig(int level, bool withColor) {
    auto* configs = DependencyManager::Get<ConfigManager>();
    const ForestCarJson* json = configs ? configs->GetConfig<ForestCarJson>() : nullptr;
    static const ForestCarJson defaults;
    if (!json) {
        Log::Warning("ForestCarConfig is missing: the forest car drives on its class defaults");
        json = &defaults;
    }
    ForestCarConfig c = json->GetConfig(level);
    if (withColor) c.ApplyColor(ColorController::GetCurrentColorConfig(LevelType::Forest));
    return c;
}

// ---- wheels ------------------------------------------------------------------------------

void WheelTransform::SetPosition(const glm::vec3& p) const {
    if (auto* t = wheelTransform.Get(); t && applyWheelPosition) t->transform().SetPosition(p);
}
void WheelTransform::SetRotation(const glm::quat& r) const {
    if (auto* t = wheelTransform.Get(); t && applyWheelRotation) t->transform().SetRotation(r);
}

// The multiplier applies to each wheel and is not divided among the axle's wheels: torque 1100 and
// brake 880 with a multiplier of 0.5 give every wheel 550 of drive and 440 of brake.
void Axle::SetTorqueAndBrake(float torque, float brakeTorque) {
    for (auto& w : wheels) {
        auto* wc = w.wheelCollider.Get();
        if (!wc) continue;
        wc->motorTorque = torqueMultiplier * torque;
        wc->brakeTorque = std::max(0.0f, torqueMultiplier * brakeTorque);
        // The collider has its torque and brake by now, so a wheel with nothing to draw still
        // drives the car.
        if (w.wheelTransforms.empty()) continue;
        glm::vec3 pos;
        glm::quat rot;
        wc->GetWorldPose(pos, rot);
        for (const auto& t : w.wheelTransforms) {
            t.SetPosition(pos);
            t.SetRotation(rot);
        }
    }
}

// One touching wheel is enough. A wheel without a collider counts as not touching.
bool Axle::IsGrounded() const {
    for (const auto& w : wheels)
        if (auto* wc = w.wheelCollider.Get(); wc && wc->isGrounded()) return true;
    return false;
}

// The first wheel stands for the whole axle; without a wheel or its collider the answer is 0.
float Axle::GetRPM() const {
    auto* wc = wheels.empty() ? nullptr : wheels.front().wheelCollider.Get();
    return wc ? wc->rpm() : 0.0f;
}

void Axle::SetWheelSettings(const GeneralConfigs::WheelColliderConfig& c) {
    auto curve = [](const GeneralConfigs::FrictionConfig& f) {
        return WheelFrictionCurve{f.extremumSlip, f.extremumValue, f.asymptoteSlip, f.asymptoteValue, f.stiffnes};
    };
    for (auto& w : wheels) {
        auto* wc = w.wheelCollider.Get();
        if (!wc) continue;
        WheelSettings s = wc->settings(); // the centre stays where the car's template put it
        s.suspensionSpring = {c.springConfig.spring, c.springConfig.damper, c.springConfig.targetPosition};
        s.forwardFriction = curve(c.forwardFriction);
        s.sidewaysFriction = curve(c.sidewaysFriction);
        s.mass = c.mass;
        s.radius = c.radius;
        s.wheelDampingRate = c.wheelDumpingRate;
        s.suspensionDistance = c.suspensionDistance;
        s.forceAppPointDistance = c.forceAppPointDistance;
        wc->SetSettings(s); // all or nothing: a bad configuration leaves the wheel as it was, logged
    }
}

// ---- movement ----------------------------------------------------------------------------

void SUVMovement::Awake() {
    suvRigidbody.Reset(GetComponent<Rigidbody>());
    _fields.addFields = [this](DevTool& tool) { AddFields(tool); };
}

// The panel's "SUV" and "Springs" sections. Values are the level's config record; the
// three the colour's bonus multiplies are saved without it.
void SUVMovement::AddFields(DevTool& tool) {
    using namespace DevelopmentTool;
    const char* file = "ForestCarConfig";
    const VehicleColorConfig* color = ColorController::GetCurrentColorConfig(LevelType::Forest);
    const float bonus = color ? color->maxSpeedBonus : 1.0f;
    // The bindings keep pointers into config. They stay valid across level changes because
    // SetLevel assigns into the same member and does not replace the object. With a bonus of 1.2,
    // a maxSpeed of 24 here is saved as 20.
    auto bind = [&](const char* pointer, float* value, float scale = 1) {
        return LevelBinding(file, pointer, level, [value] { return *value; }, scale);
    };
    NumberField(tool, "Acceleration", "SUV", [this] { return config.acceleration; }, [this](float v) { config.acceleration = v; },
                bind("/acceleration", &config.acceleration, bonus));
    NumberField(tool, "Deceleration", "SUV", [this] { return config.deceleration; }, [this](float v) { config.deceleration = v; },
                bind("/deceleration", &config.deceleration));
    NumberField(tool, "MaxTorque", "SUV", [this] { return config.maxTorque; }, [this](float v) { config.maxTorque = v; },
                bind("/maxTorque", &config.maxTorque, bonus));
    NumberField(tool, "MinTorque", "SUV", [this] { return config.minTorque; }, [this](float v) { config.minTorque = v; },
                bind("/minTorque", &config.minTorque));
    NumberField(tool, "Slowdown", "SUV", [this] { return config.slowdown; }, [this](float v) { config.slowdown = v; },
                bind("/slowdown", &config.slowdown));
    NumberField(tool, "BreakPercentage", "SUV", [this] { return config.breakPercentage; }, [this](float v) { config.breakPercentage = v; },
                bind("/breakPercentage", &config.breakPercentage));
    tool.GenerateBasicField(
        "Airborne lock", "SUV",
        [this](const std::string& text) {
            LockAirborneMovement = text != "0";
            return true;
        },
        [this] { return std::string(LockAirborneMovement ? "1" : "0"); });
    // The top speed takes effect at once (the working limit follows the record).
    NumberField(tool, "MaxSpeed", "SUV", [this] { return config.maxSpeed; }, [this](float v) { _maxSpeed = config.maxSpeed = v; },
                bind("/maxSpeed", &config.maxSpeed, bonus));
    NumberField(tool, "CenterOfMassY", "SUV", [this] { return config.centerOfMassY; },
                [this](float v) { config.centerOfMassY = v; UpdateCenterOfMass(); }, bind("/centerOfMassY", &config.centerOfMassY));
    // A reference to the member, so the setters below change the live record; UpdateWheelSettings
    // then sends the whole record to the wheels again.
    auto& wheel = config.wheelColliderConfig;
    NumberField(tool, "Suspension", "Springs", [&wheel] { return wheel.suspensionDistance; },
                [this, &wheel](float v) { wheel.suspensionDistance = v; UpdateWheelSettings(); },
                bind("/wheelColliderConfig/Suspension", &wheel.suspensionDistance));
    NumberField(tool, "SpringBounciness", "Springs", [&wheel] { return wheel.springConfig.spring; },
                [this, &wheel](float v) { wheel.springConfig.spring = v; UpdateWheelSettings(); },
                bind("/wheelColliderConfig/springConfig/SpringBounciness", &wheel.springConfig.spring));
    NumberField(tool, "Damping", "Springs", [&wheel] { return wheel.springConfig.damper; },
                [this, &wheel](float v) { wheel.springConfig.damper = v; UpdateWheelSettings(); },
                bind("/wheelColliderConfig/springConfig/Damping", &wheel.springConfig.damper));
    NumberField(tool, "TargetPosition", "Springs", [&wheel] { return wheel.springConfig.targetPosition; },
                [this, &wheel](float v) { wheel.springConfig.targetPosition = v; UpdateWheelSettings(); },
                bind("/wheelColliderConfig/springConfig/targetPosition", &wheel.springConfig.targetPosition));
}

void SUVMovement::Start() {
    if (axles.size() < 2) Log::Errorf("SUVMovement on {}: a front and a rear axle are needed", sceneObject().name());
}

// Loads the record and overwrites the working copies, which also ends a booster's effect. The two
// updates come last because they read the new config.
void SUVMovement::SetLevel(int lvl) {
    level = lvl;
    config = LoadForestCarConfig(lvl, true);
    _maxSpeed = config.maxSpeed;
    acceleration = config.acceleration;
    _maxTorque = config.maxTorque;
    UpdateCenterOfMass();
    UpdateWheelSettings();
}

void SUVMovement::UpdateCenterOfMass() {
    if (auto* rb = suvRigidbody.Get()) rb->SetCenterOfMass({0, config.centerOfMassY, 0});
}

// Both axles are indexed below, so with fewer than two nothing is applied and the wheels keep the
// settings they have.
void SUVMovement::UpdateWheelSettings() {
    if (axles.size() < 2) return;
    axles[0].torqueMultiplier = config.forwardTorqueMultiplier;
    axles[1].torqueMultiplier = config.rearTorqueMultiplier;
    for (auto& a : axles) a.SetWheelSettings(config.wheelColliderConfig);
}

// With an acceleration of 1400 and a step of 0.02 s the torque rises by 28 N m, so going from 0 to
// 1100 takes 40 steps. A negative torque climbs through 0 at the same rate. The upper bound is
// raised to minTorque if needed, since std::clamp is undefined when its bounds cross.
void SUVMovement::Accelerate(float dt) {
    currentTorque = std::clamp(currentTorque + acceleration * dt, config.minTorque, std::max(config.minTorque, _maxTorque));
}

// Chooses by the signed speed along x. At 5 m/s the car brakes while its torque fades; at 0.5 m/s,
// or when already rolling backwards, it builds reverse torque instead.
void SUVMovement::Decelerate(float dt) {
    if (currentSpeed() > REVERSE_DELTA) {
        Break();
        Slowdown(dt);
    } else {
        Reverse(dt);
    }
}

void SUVMovement::Reverse(float dt) {
    // Forward torque is dropped at once, so reversing starts from 0 and not from what the engine
    // still had. With a deceleration of 1200 and a step of 0.02 s, each step then takes off 24 N
    // m.
    ResetTorque();
    currentTorque = std::clamp(currentTorque - config.deceleration * dt, config.minTorque, std::max(config.minTorque, _maxTorque));
}

// Moves the torque towards 0 from either side and stops there: with a slowdown of 900 and a step
// of 0.02 s, a torque of 10 becomes 0, not -8. The negative branch relies on minTorque being no
// higher than 0.
void SUVMovement::Slowdown(float dt) {
    if (currentTorque < 0) currentTorque = std::clamp(currentTorque + config.slowdown * dt, config.minTorque, 0.0f);
    else currentTorque = std::clamp(currentTorque - config.slowdown * dt, 0.0f, std::max(0.0f, _maxTorque));
}

void SUVMovement::Move() {
    for (auto& a : axles) a.SetTorqueAndBrake(currentTorque, currentBrake);
    ClampSpeed();
}

// Scales the whole velocity, falling included, so the direction is kept. With a limit of 17, a
// velocity of (20, -15) has length 25 and becomes (13.6, -10.2).
void SUVMovement::ClampSpeed() {
    auto* rb = suvRigidbody.Get();
    if (!rb) return;
    const glm::vec3 v = rb->velocity();
    const float len = glm::length(v);
    if (len > _maxSpeed && len > 0) rb->SetVelocity(v * (_maxSpeed / len));
}

// Repeated calls multiply: 1.5 twice gives 2.25 times the level's values. The record is left
// alone, so the brake torque, which Break takes from config, does not grow with a booster.
void SUVMovement::ModifyMaxSpeed(float value) {
    _maxSpeed *= value;
    acceleration *= value;
    _maxTorque *= value;
}

// Undoes every ModifyMaxSpeed call at once, however many there were, and picks up values edited in
// the panel since the level was set.
void SUVMovement::ResetMaxSpeed() {
    _maxSpeed = config.maxSpeed;
    acceleration = config.acceleration;
    _maxTorque = config.maxTorque;
}

// Writes to the wheels directly, without waiting for the next Move. The body's velocity is not
// changed here.
void SUVMovement::Stop() {
    for (auto& a : axles)
        for (auto& w : a.wheels)
            if (auto* wc = w.wheelCollider.Get()) {
                wc->motorTorque = 0;
                wc->brakeTorque = 0;
            }
    currentTorque = 0;
}

// Signed speed along the world's x axis, so it is negative when the car rolls backwards;
// Decelerate depends on that sign.
float SUVMovement::currentSpeed() const {
    auto* rb = suvRigidbody.Get();
    return rb ? rb->velocity().x : 0.0f;
}

// Replaces the x part alone, so a jump or fall carries on. The limit is not checked here; the next
// Move applies it.
void SUVMovement::SetCurrentSpeed(float x) {
    if (auto* rb = suvRigidbody.Get()) {
        glm::vec3 v = rb->velocity();
        v.x = x;
        rb->SetVelocity(v);
    }
}

bool SUVMovement::isGrounded() const {
    for (const auto& a : axles)
        if (a.IsGrounded()) return true;
    return false;
}

// ---- rotation ----------------------------------------------------------------------------

void SUVRotation::Awake() {
    vechicleRigidbody.Reset(GetComponent<Rigidbody>());
    initialRotation = transform().rotation();
    _fields.addFields = [this](DevTool& tool) {
        DevelopmentTool::NumberField(
            tool, "RotationForce", "SUV", [this] { return config.rotationForce; }, [this](float v) { config.rotationForce = v; },
            DevelopmentTool::LevelBinding("ForestCarConfig", "/rotationForce", _level, [this] { return config.rotationForce; }));
    };
}

void SUVRotation::SetLevel(int level) {
    _level = level;
    // Loaded without the colour because its bonus does not reach rotationForce, the one value this
    // component uses.
    config = LoadForestCarConfig(level, false);
}

// VelocityChange ignores mass and step length, so the spin gained depends on the number of steps:
// 0.06 rad/s a step for 50 steps adds 3 rad/s.
void SUVRotation::AddRotationAirborn(float force) {
    if (auto* rb = vechicleRigidbody.Get()) rb->AddTorque({0, 0, force}, ForceMode::VelocityChange);
}

// Drops the z part of the forward and up directions and rebuilds the rotation from them, which
// keeps the pitch. A forward of (0.8, 0, 0.6) becomes (1, 0, 0).
void SUVRotation::ResetRotation() {
    const glm::vec3 f = transform().forward(), u = transform().up();
    if (std::abs(f.z) < 1e-6f && std::abs(u.z) < 1e-6f) return; // already in the plane
    glm::vec3 nf(f.x, f.y, 0), nu(u.x, u.y, 0);
    // A direction pointing straight along z leaves nothing to normalize, so the rotation stays as
    // it is.
    if (glm::length(nf) < 1e-6f || glm::length(nu) < 1e-6f) return;
    transform().SetRotation(Transform::LookRotation(glm::normalize(nf), glm::normalize(nu)));
}

// ---- input -------------------------------------------------------------------------------

void SUVInputController::Awake() {
    input.Reset(DependencyManager::Get<InputListener>());
    fuelProcessor.Reset(DependencyManager::Get<FuelProcessor>());
    movement.Reset(GetComponent<SUVMovement>());
    rotation.Reset(GetComponent<SUVRotation>());
}

void SUVInputController::FixedUpdate() {
    auto* in = input.Get();
    Step(in && in->isAccelerating(), in && in->isDecelerating(), Time::fixedDeltaTime());
}

// Movement is required; the rest may be absent. Without a listener FixedUpdate passes no buttons,
// without a fuel processor the car counts as fuelled, and without SUVRotation it does not spin.
void SUVInputController::Step(bool accelerate, bool decelerate, float dt) {
    auto* m = movement.Get();
    if (!m) return;
    auto* fuel = fuelProcessor.Get();
    const bool hasFuel = !fuel || fuel->hasFuel();
    const bool grounded = m->isGrounded();
    // With the lock on, an airborne car skips this block, so its torque holds even when the fuel
    // is gone. On the ground, both buttons together brake and leave the torque unchanged.
    if (!m->LockAirborneMovement || grounded) {
        if (!hasFuel) m->Slowdown(dt);
        else if (accelerate && !decelerate) m->Accelerate(dt);
        else if (accelerate && decelerate) m->Break();
        else if (decelerate) m->Decelerate(dt);
        else m->Slowdown(dt);
    }
    // The buttons spin the body here whether or not the torque is locked. If both are held,
    // accelerate wins.
    if (!grounded && hasFuel) {
        if (auto* r = rotation.Get()) {
            if (accelerate) r->ApplyClockwiseRotation();
            else if (decelerate) r->ApplyAntiClockwiseRotation();
        }
    }
    // Move must come before ResetBrake, or this step's brake would be cleared before the wheels
    // got it. Braking lasts only while Break is called again each step.
    m->Move();
    m->ResetBrake();
    if (auto* r = rotation.Get()) r->ResetRotation();
}

} // namespace Vantorel::Vehicle::Forest
