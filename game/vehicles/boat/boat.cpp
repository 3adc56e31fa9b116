#include "vehicles/boat/boat.hpp"

#include "foundation/layers.hpp"
#include "foundation/service_container.hpp"
#include "input_camera/input.hpp"
#include "track/fuel.hpp"
#include "vehicles/vehicle_core.hpp"

#include <core/log.hpp>
#include <physics/physics_world.hpp>
#include <scene/scene_object.hpp>
#include <scene/template.hpp>
#include <scene/transform.hpp>
#include <time/time.hpp>

#include <algorithm>
#include <cmath>

namespace Vantorel::Boat {

using namespace Engine;

VANTOREL_COMPONENT(BoatMovement);
VANTOREL_COMPONENT(BoatRotation);
VANTOREL_COMPONENT(BoatInputHandler);

// ---- speed value ---------------------------------------------------------------------------

void BoatMovement::Awake() {
    _fields.name = "Boat";
    _fields.fields = [this] {
        return std::vector<TuningField>{
            {"Acceleration", [this] { return config.acceleration; }, [this](float v) { config.acceleration = v; }},
            {"Deceleration", [this] { return config.deceleration; }, [this](float v) { config.deceleration = v; }},
            {"MaxSpeed", [this] { return config.maxSpeed; }, [this](float v) { config.maxSpeed = v; }},
            {"MinSpeed", [this] { return config.minSpeed; }, [this](float v) { config.minSpeed = v; }},
            {"SlowDownRate", [this] { return slowDownRate; }, [this](float v) { slowDownRate = v; }},
        };
    };
}

void BoatMovement::SetLevel(int level) {
    config = LoadBoatConfig(level, true);
    _maxSpeed = config.maxSpeed;
    acceleration = config.acceleration;
    slowDownRate = config.defaultSlowDownRate;
    speedMultiplier = config.defaultSpeedMultiplier;
}

float BoatMovement::GetNextSpeed(float dt, float deltaSpeed, float lowerLimit) const {
    return std::clamp(speed + deltaSpeed * dt, lowerLimit, std::max(lowerLimit, _maxSpeed));
}

void BoatMovement::UpdateSpeed(float dt, float change) { speed = GetNextSpeed(dt, change, config.minSpeed); }

void BoatMovement::SlowDown(float dt) {
    // Forward decays to 0 and stops there; reverse decays towards 0 and may step a little
    // over it, which the next step brings back to 0.
    if (speed * speedMultiplier >= 0) speed = GetNextSpeed(dt, -slowDownRate, 0.0f);
    else speed = GetNextSpeed(dt, slowDownRate, config.minSpeed);
}

void BoatMovement::ModifyMaxSpeed(float value) {
    acceleration *= value;
    _maxSpeed *= value;
}

void BoatMovement::ResetMaxSpeed() {
    acceleration = config.acceleration;
    _maxSpeed = config.maxSpeed;
}

// ---- hull pushes, spin and mass ----------------------------------------------------------------

void BoatRotation::Awake() {
    boatRigidbody.Reset(GetComponent<Rigidbody>());
    _fields.name = "Boat";
    _fields.fields = [this] {
        auto& nose = config.noseUpRotationConfig;
        auto& rear = config.rearUpRotationConfig;
        return std::vector<TuningField>{
            {"Boat weight", [this] { return config.boatWeight; }, [this](float v) { config.boatWeight = v; UpdateBoatMass(); }},
            {"RearUpMaxRotAngle", [&rear] { return rear.maxRotationAngle; }, [&rear](float v) { rear.maxRotationAngle = v; }},
            {"NoseUpMaxRotAngle", [&nose] { return nose.maxRotationAngle; }, [&nose](float v) { nose.maxRotationAngle = v; }},
            {"NoseUpRotStrength", [&nose] { return nose.rotationStrength; }, [&nose](float v) { nose.rotationStrength = v; }},
            {"NoseUpRotDamp", [&nose] { return nose.rotationDampening; }, [&nose](float v) { nose.rotationDampening = v; }},
            {"RearUpRotStrength", [&rear] { return rear.rotationStrength; }, [&rear](float v) { rear.rotationStrength = v; }},
            {"RearUpRotDamp", [&rear] { return rear.rotationDampening; }, [&rear](float v) { rear.rotationDampening = v; }},
        };
    };
    if (!noseUpRotationPoint || !rearUpRotationPoint)
        Log::Warningf("BoatRotation on {}: a nose and a rear rotation point are needed for the hull pushes", sceneObject().name());
}

void BoatRotation::SetLevel(int level) {
    config = LoadBoatConfig(level, false);
    UpdateBoatMass();
}

void BoatRotation::UpdateBoatMass() {
    if (auto* rb = boatRigidbody.Get(); rb && config.boatWeight > 0) rb->SetMass(config.boatWeight);
}

float BoatRotation::TiltAngle() const {
    const auto* rb = boatRigidbody.Get();
    glm::quat q = glm::normalize(rb ? rb->transform().rotation() : transform().rotation());
    // q and -q are the same rotation: the one with w >= 0 gives the unsigned tilt.
    if (q.w < 0) q = -q;
    return glm::degrees(2.0f * std::acos(std::clamp(q.w, -1.0f, 1.0f)));
}

float BoatRotation::PushForce(const BoatRotationConfig& r, float angle) {
    const float force = std::clamp(r.rotationStrength * (r.maxRotationAngle - angle) + r.rotationDampening * (previousAngle - angle), 0.0f,
                                   std::max(0.0f, r.maxRotationForce));
    previousAngle = angle;
    return force;
}

void BoatRotation::Push(const BoatRotationConfig& r, SceneObject* point) {
    auto* rb = boatRigidbody.Get();
    if (!rb || !point) return;
    float angle = TiltAngle();
    if (angle >= FULL_CIRCLE_ROTATION_DEGREES) {
        angle -= FULL_CIRCLE_ROTATION_DEGREES;
        rb->transform().SetRotation(glm::angleAxis(glm::radians(angle), glm::vec3(0, 0, 1)));
    }
    const float force = PushForce(r, angle);
    if (force <= 0) return;
    rb->AddForceAtPosition(rb->transform().up() * force, point->transform().position(), ForceMode::Force);
}

void BoatRotation::ApplyNoseRotation(bool isGrounded) {
    if (!isGrounded) {
        if (auto* rb = boatRigidbody.Get()) rb->AddTorque({0, 0, config.airborneRotationForce}, ForceMode::VelocityChange);
        return;
    }
    Push(config.noseUpRotationConfig, noseUpRotationPoint.Get());
}

void BoatRotation::ApplyRearRotation(bool isGrounded) {
    if (!isGrounded) {
        if (auto* rb = boatRigidbody.Get()) rb->AddTorque({0, 0, -config.airborneRotationForce}, ForceMode::VelocityChange);
        return;
    }
    Push(config.rearUpRotationConfig, rearUpRotationPoint.Get());
}

// ---- buttons -----------------------------------------------------------------------------------

void BoatInputHandler::Awake() {
    boatRigidbody.Reset(GetComponent<Rigidbody>());
    movement.Reset(GetComponent<BoatMovement>());
    rotation.Reset(GetComponent<BoatRotation>());
    groundedCollision.Reset(GetComponent<Vehicle::VehicleGroundedCollision>());
    input.Reset(DependencyManager::Get<InputListener>());
    fuelProcessor.Reset(DependencyManager::Get<FuelProcessor>());
    if (!groundedCollision) Log::Warningf("BoatInputHandler on {}: no VehicleGroundedCollision beside it; the boat never counts as on the water",
                                          sceneObject().name());
}

void BoatInputHandler::Start() {
    // A boat that turns over puts its driver in the water: the water hits the driver as the
    // ground does a car's (the driver's own rule lets only the ground in).
    PhysicsWorld::Of(world()).SetLayerCollision(Layers::Driver, Layers::Water, true);
}

void BoatInputHandler::FixedUpdate() {
    auto* in = input.Get();
    Step(in && in->isAccelerating(), in && in->isDecelerating(), Time::fixedDeltaTime());
}

void BoatInputHandler::Step(bool accelerate, bool decelerate, float dt) {
    auto* m = movement.Get();
    if (!m) return;
    auto* fuel = fuelProcessor.Get();
    const bool hasFuel = !fuel || fuel->hasFuel();
    auto* gc = groundedCollision.Get();
    const bool grounded = gc && gc->isGrounded();
    if (grounded) {
        if (!hasFuel) m->SlowDown(dt);
        else if (accelerate) m->Accelerate(dt);
        else if (decelerate) m->Decelerate(dt);
        else m->SlowDown(dt);
        if (auto* rb = boatRigidbody.Get()) {
            glm::vec3 v = rb->velocity();
            v.x = m->speed * m->speedMultiplier;
            rb->SetVelocity(v);
        }
    }
    if (!hasFuel) return;
    if (auto* r = rotation.Get()) {
        if (accelerate) r->ApplyNoseRotation(grounded);
        else if (decelerate) r->ApplyRearRotation(grounded);
    }
}

} // namespace Vantorel::Boat
