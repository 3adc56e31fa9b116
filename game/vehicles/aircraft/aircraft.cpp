/*
 * Flies the aircraft by rewriting its body's velocity every physics step. The button and the fuel
 * choose climb or sink, AircraftMovement supplies the change, the limits and the forward speed,
 * and the input handler writes the result. The forward speed is derived from a base without flows
 * times the factor of each flow held, and is worked out again whenever either changes. It stays
 * zero until SetLevel or the tuning setter gives it a value. The visual component only reads the
 * velocity and the climbing state back.
 */
#include "vehicles/aircraft/aircraft.hpp"

#include "dev_tools/dev_tool.hpp"

#include "foundation/layers.hpp"
#include "foundation/service_container.hpp"
#include "input_camera/input.hpp"
#include "track/fuel.hpp"

#include <core/log.hpp>
#include <physics/collider.hpp>
#include <scene/scene_object.hpp>
#include <scene/template.hpp>
#include <scene/transform.hpp>
#include <time/time.hpp>

#include <glm/gtc/quaternion.hpp>

#include <algorithm>
#include <cmath>

namespace Vantorel::Aircraft {

using namespace Engine;

VANTOREL_COMPONENT(AircraftMovement);
VANTOREL_COMPONENT(AircraftInputHandler);
VANTOREL_COMPONENT(AircraftGroundedCollision);
VANTOREL_COMPONENT(AircraftPitchVisual);

// ---- movement ----------------------------------------------------------------------------

void AircraftMovement::Awake() {
    _fields.name = "Aircraft";
    _fields.addFields = [this](DevelopmentTool::DevTool& tool) {
        using namespace DevelopmentTool;
        NumberField(tool, "CurrentSpeed", "Aircraft", [this] { return _currentSpeed; }, [this](float v) { SetCurrentSpeed(v); });
        NumberField(tool, "Acceleration", "Aircraft", [this] { return config.acceleration; }, [this](float v) { config.acceleration = v; },
                    LevelBinding("AircraftConfig", "/acceleration", level, [this] { return config.acceleration; }));
        NumberField(tool, "Deceleration", "Aircraft", [this] { return config.deceleration; }, [this](float v) { config.deceleration = v; },
                    LevelBinding("AircraftConfig", "/deceleration", level, [this] { return config.deceleration; }));
    };
}

// Starts again from the level's speed, dropping skill multipliers, but flows still held keep
// slowing the aircraft through Refresh.
void AircraftMovement::SetLevel(int lvl) {
    level = lvl;
    config = LoadAircraftConfig(lvl, true);
    _maxSpeed = config.horizontalSpeed;
    _speedWithoutFlows = config.horizontalSpeed;
    Refresh();
}

// Multiplies up from the base each time, so flows can leave in any order: a base of 20 with
// factors 0.5 and 0.6 gives 6, and 12 once the 0.5 flow is gone.
void AircraftMovement::Refresh() {
    float speed = _speedWithoutFlows;
    for (const Flow& f : _flows) speed *= f.modifier;
    _currentSpeed = speed;
}

// Calls stack, so 1.5 and then 2 make three times the speed until a reset; maxSpeed() keeps the
// level's value.
void AircraftMovement::ModifyMaxSpeed(float value) {
    _speedWithoutFlows *= value;
    Refresh();
}

void AircraftMovement::ResetMaxSpeed() {
    _speedWithoutFlows = config.horizontalSpeed;
    Refresh();
}

void AircraftMovement::SetCurrentSpeed(float speed) {
    float flows = 1;
    for (const Flow& f : _flows) flows *= f.modifier;
    // Works back to the base that yields the requested speed: 12 inside a 0.6 flow stores 20,
    // which is the speed after leaving. The zero check guards the division.
    _speedWithoutFlows = flows != 0 ? speed / flows : speed;
    Refresh();
}

void AircraftMovement::EnterCounterFlow(const void* flow, float speedModifier) {
    if (!flow) return;
    for (const Flow& f : _flows)
        if (f.flow == flow) return; // a second collider of the same flow
    // A zero or negative factor would stop or reverse the aircraft, and a non-finite one would
    // spoil the whole product. A refused flow is not stored, so its later leave finds nothing and
    // changes nothing.
    if (!std::isfinite(speedModifier) || speedModifier <= 0) {
        Log::Warningf("AircraftMovement: a counter-flow's speed modifier of {} is ignored (it must be > 0)", speedModifier);
        return;
    }
    _flows.push_back({flow, speedModifier});
    Refresh();
}

void AircraftMovement::LeaveCounterFlow(const void* flow) {
    auto it = std::find_if(_flows.begin(), _flows.end(), [&](const Flow& f) { return f.flow == flow; });
    if (it == _flows.end()) return;
    _flows.erase(it);
    Refresh();
}

// ---- input -------------------------------------------------------------------------------

void AircraftInputHandler::Awake() {
    rigidbody.Reset(GetComponent<Rigidbody>());
    movement.Reset(GetComponent<AircraftMovement>());
    input.Reset(DependencyManager::Get<InputListener>());
    fuelProcessor.Reset(DependencyManager::Get<FuelProcessor>());
    // A missing part is only logged; Step returns early without either of them.
    if (!rigidbody) Log::Errorf("AircraftInputHandler on {}: no Rigidbody beside it", sceneObject().name());
    if (!movement) Log::Errorf("AircraftInputHandler on {}: no AircraftMovement beside it", sceneObject().name());
}

void AircraftInputHandler::Start() {
    // The sink comes from MoveDown alone; gravity would add to it.
    if (auto* rb = rigidbody.Get()) rb->SetUseGravity(false);
}

void AircraftInputHandler::FixedUpdate() {
    auto* in = input.Get();
    Step(in && in->isAccelerating(), Time::fixedDeltaTime());
}

void AircraftInputHandler::Step(bool climb, float dt) {
    auto* rb = rigidbody.Get();
    auto* m = movement.Get();
    if (!rb || !m) return;
    auto* fuel = fuelProcessor.Get();
    // An empty tank overrides the button, and climbing() then reports false too. Without a fuel
    // processor, fuel does not limit the climb.
    _climbing = climb && (!fuel || fuel->hasFuel());
    const glm::vec3 v = rb->velocity();
    const float dy = _climbing ? m->MoveUp(dt) : m->MoveDown(dt);
    // Clamp with the limits in either order: a config with them swapped still flies.
    const float lo = std::min(m->minVelocityY(), m->maxVelocityY()), hi = std::max(m->minVelocityY(), m->maxVelocityY());
    // Forward speed is replaced outright, so a push along x lasts only until this line, while a
    // vertical push is built upon within the limits. With a maximum of 6, a climb of 5.9 plus 0.2
    // becomes 6.
    rb->SetVelocity({m->currentSpeed(), std::clamp(v.y + dy, lo, hi), v.z});
}

void AircraftInputHandler::AddForce(glm::vec2 airForce) {
    if (auto* rb = rigidbody.Get()) rb->AddForce({airForce.x, airForce.y, 0.0f}, ForceMode::Impulse);
}

// ---- ground contact ------------------------------------------------------------------------

void AircraftGroundedCollision::OnTriggerStay(Collider& other) {
    if (groundLayers & LayerBit(other.layer())) grounded = true;
}

void AircraftGroundedCollision::OnTriggerExit(Collider& other) {
    // Clears the flag even if another ground collider is still inside; the next stay event from
    // that one sets it again.
    if (groundLayers & LayerBit(other.layer())) grounded = false;
}

// ---- looks -----------------------------------------------------------------------------------

void AircraftPitchVisual::Awake() {
    _body.Reset(GetComponent<Rigidbody>());
    _handler.Reset(GetComponent<AircraftInputHandler>());
}

void AircraftPitchVisual::Update() {
    const float dt = Time::deltaTime();
    if (auto* m = model.Get(); m && _body) {
        const glm::vec3 v = _body->velocity();
        // Near standstill the angle would swing towards vertical on tiny speeds, so the target is
        // level there. At 20 forward and 10 up the angle is about 26.6 degrees, held to 22 by
        // default.
        const float target = v.x > 0.5f ? std::clamp(glm::degrees(std::atan2(v.y, v.x)), -maxPitch, maxPitch) : 0.0f;
        // Closes a share of the gap each frame, 16% at sharpness 8 and 0.02 s; the cap at 1 stops
        // a long frame from overshooting.
        _pitch += (target - _pitch) * std::min(1.0f, pitchSharpness * dt);
        // The model's nose is its local +z and the root is turned about Y, so a nose-up lean
        // about the world Z axis is a turn about the local X axis the other way.
        m->transform().SetLocalRotation(glm::quat(glm::radians(glm::vec3(-_pitch, 0, 0))));
    }
    if (auto* p = propeller.Get()) {
        const bool climbing = _handler && _handler->climbing();
        // Wrapping keeps the angle small, so it does not lose float precision over a long flight.
        _spin = std::fmod(_spin + (climbing ? climbSpin : idleSpin) * dt, 360.0f);
        p->transform().SetLocalRotation(glm::quat(glm::radians(glm::vec3(0, 0, _spin))));
    }
}

} // namespace Vantorel::Aircraft
