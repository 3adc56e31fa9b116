/*
 * Turns two buttons into boat motion, once per physics step. BoatInputHandler::Step reads fuel and
 * ground contact, lets BoatMovement update its speed value, writes that to the body's x velocity,
 * and then asks BoatRotation for a push or a spin. The movement and rotation components each load
 * their own BoatConfig, with and without the colour. SetLevel has to run on both before driving,
 * because the working top speed and acceleration start at 0.
 */
#include "vehicles/boat/boat.hpp"

#include "dev_tools/dev_tool.hpp"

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
    _fields.addFields = [this](DevelopmentTool::DevTool& tool) {
        using namespace DevelopmentTool;
        const Vehicle::VehicleColorConfig* color = Vehicle::ColorController::GetCurrentColorConfig(LevelType::Water);
        const float bonus = color ? color->maxSpeedBonus : 1.0f;
        // The pointer refers to a member of this component's config, which SetLevel assigns in
        // place, so it stays valid across level changes. Acceleration and MaxSpeed pass the
        // colour's bonus as the scale, since the config here is loaded with the colour; the other
        // rows keep 1.
        auto bind = [this](const char* pointer, float* value, float scale = 1) {
            return LevelBinding("BoatConfig", pointer, _level, [value] { return *value; }, scale);
        };
        NumberField(tool, "Acceleration", "Boat", [this] { return config.acceleration; }, [this](float v) { config.acceleration = v; },
                    bind("/acceleration", &config.acceleration, bonus));
        NumberField(tool, "Deceleration", "Boat", [this] { return config.deceleration; }, [this](float v) { config.deceleration = v; },
                    bind("/deceleration", &config.deceleration));
        NumberField(tool, "MaxSpeed", "Boat", [this] { return config.maxSpeed; }, [this](float v) { config.maxSpeed = v; },
                    bind("/maxSpeed", &config.maxSpeed, bonus));
        NumberField(tool, "MinSpeed", "Boat", [this] { return config.minSpeed; }, [this](float v) { config.minSpeed = v; },
                    bind("/minSpeed", &config.minSpeed));
        // The working rate (0 on a platform), so it has no file of its own.
        NumberField(tool, "SlowDownRate", "Boat", [this] { return slowDownRate; }, [this](float v) { slowDownRate = v; });
    };
}

// Copies the values that change during play out of config, which stays the reference the reset
// methods return to. Any modifier in force is dropped; the current speed is kept.
void BoatMovement::SetLevel(int level) {
    _level = level;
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

// Calls compound: 1.5 twice gives 2.25 times the top speed and acceleration, and one ResetMaxSpeed
// undoes both.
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
    _fields.addFields = [this](DevelopmentTool::DevTool& tool) {
        using namespace DevelopmentTool;
        auto bind = [this](const char* pointer, float* value) {
            return LevelBinding("BoatConfig", pointer, _level, [value] { return *value; });
        };
        auto& nose = config.noseUpRotationConfig;
        auto& rear = config.rearUpRotationConfig;
        // The weight needs UpdateBoatMass because the mass lives on the body; the rotation values
        // below are read from config at each push.
        NumberField(tool, "Boat weight", "Boat", [this] { return config.boatWeight; },
                    [this](float v) { config.boatWeight = v; UpdateBoatMass(); }, bind("/boatWeight", &config.boatWeight));
        struct Row { const char* label; float* value; const char* pointer; };
        const Row rows[] = {
            {"RearUpMaxRotAngle", &rear.maxRotationAngle, "/rearUpRotationConfig/maxRotationAngle"},
            {"NoseUpMaxRotAngle", &nose.maxRotationAngle, "/noseUpRotationConfig/maxRotationAngle"},
            {"NoseUpRotStrength", &nose.rotationStrength, "/noseUpRotationConfig/rotationStrength"},
            {"NoseUpRotDamp", &nose.rotationDampening, "/noseUpRotationConfig/rotationDampening"},
            {"RearUpRotStrength", &rear.rotationStrength, "/rearUpRotationConfig/rotationStrength"},
            {"RearUpRotDamp", &rear.rotationDampening, "/rearUpRotationConfig/rotationDampening"},
        };
        for (const Row& r : rows) {
            // Copied for the lambdas to capture, since rows is local to this callback while the
            // config it points into belongs to the component.
            float* value = r.value;
            NumberField(tool, r.label, "Boat", [value] { return *value; }, [value](float v) { *value = v; }, bind(r.pointer, value));
        }
    };
    if (!noseUpRotationPoint || !rearUpRotationPoint)
        Log::Warningf("BoatRotation on {}: a nose and a rear rotation point are needed for the hull pushes", sceneObject().name());
}

void BoatRotation::SetLevel(int level) {
    _level = level;
    config = LoadBoatConfig(level, false);
    UpdateBoatMass();
}

void BoatRotation::UpdateBoatMass() {
    // A weight of 0 or less leaves the body's own mass in place.
    if (auto* rb = boatRigidbody.Get(); rb && config.boatWeight > 0) rb->SetMass(config.boatWeight);
}

float BoatRotation::TiltAngle() const {
    const auto* rb = boatRigidbody.Get();
    glm::quat q = glm::normalize(rb ? rb->transform().rotation() : transform().rotation());
    // q and -q are the same rotation: the one with w >= 0 gives the unsigned tilt.
    if (q.w < 0) q = -q;
    // w is the cosine of half the angle, so 0.985 gives about 20 degrees, whether the nose is up
    // or down. The clamp keeps a rounding error just above 1 from making acos return NaN.
    return glm::degrees(2.0f * std::acos(std::clamp(q.w, -1.0f, 1.0f)));
}

// A damped spring towards maxRotationAngle: with strength 2, maximum 30, dampening 1, previous
// angle 8 and angle 10, the push is 2 * 20 - 2 = 38, if maxRotationForce allows. Past the maximum
// the spring term turns negative and the clamp at 0 keeps the push from pulling the hull down. The
// dampening uses the change since the last call, not a rate per second, so it depends on the
// physics step.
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
    // The force follows the hull's own up axis and acts at the point, away from the centre, so it
    // turns the hull as well as lifting it.
    rb->AddForceAtPosition(rb->transform().up() * force, point->transform().position(), ForceMode::Force);
}

void BoatRotation::ApplyNoseRotation(bool isGrounded) {
    if (!isGrounded) {
        // Positive z raises the nose of a boat facing +x; ApplyRearRotation uses the opposite
        // sign. No angle limit applies in the air, so holding the button keeps adding spin.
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
    // The speed value changes only on contact. In the air it is frozen and the body's x velocity
    // is left to physics, then set from the kept value again on landing.
    if (grounded) {
        // An empty tank coasts whatever is held, and with both buttons down accelerating wins.
        if (!hasFuel) m->SlowDown(dt);
        else if (accelerate) m->Accelerate(dt);
        else if (decelerate) m->Decelerate(dt);
        else m->SlowDown(dt);
        if (auto* rb = boatRigidbody.Get()) {
            glm::vec3 v = rb->velocity();
            // Only x is replaced, so falling and the lift from pushes survive in y. A speed of 8
            // with a multiplier of 0.5 gives 4 m/s.
            v.x = m->speed * m->speedMultiplier;
            rb->SetVelocity(v);
        }
    }
    // Without fuel the buttons neither push the hull nor spin it, even in the air.
    if (!hasFuel) return;
    if (auto* r = rotation.Get()) {
        if (accelerate) r->ApplyNoseRotation(grounded);
        else if (decelerate) r->ApplyRearRotation(grounded);
    }
}

} // namespace Vantorel::Boat
