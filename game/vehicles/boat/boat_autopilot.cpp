#include "vehicles/boat/boat_autopilot.hpp"

#include "foundation/layers.hpp"
#include "track/collidables.hpp"
#include "vehicles/boat/boat.hpp"
#include "vehicles/vehicle_core.hpp"

#include <physics/physics_world.hpp>
#include <physics/rigidbody.hpp>
#include <scene/scene_object.hpp>
#include <scene/world.hpp>
#include <time/time.hpp>

#include <glm/gtc/quaternion.hpp>

#include <algorithm>
#include <cmath>

namespace Vantorel::Boat {

using namespace Engine;

namespace {
constexpr float kStep = 0.5f;        // m between track samples ahead
constexpr float kDropAtLip = 0.6f;   // m: a fall this big within one sample is a lip
constexpr float kHullBelow = 0.38f;  // m from the hull's centre to its bottom
// Its deadly sensor, with room for the hull's pitch (a nose down by 10 degrees dips 0.4 m).
constexpr float kSensorHalfLength = 2.4f, kSensorBelow = -0.6f, kSensorAbove = 0.95f;
constexpr float kHazardRadius = 0.7f; // a mine's reach (and a little)
constexpr float kFlightStep = 1.0f / 60.0f;
// A hull runs up a ramp steeper than the ramp itself (its nose is up and the push under it
// lifts), so it leaves a lip faster upwards than the slope says: seen 1.2 to 1.6 times.
constexpr float kRampKick = 1.45f;
constexpr float kOnRamp = 10.0f; // m before a lip where the climb is measured, not guessed
} // namespace

BoatAutopilot::BoatAutopilot(PhysicsWorld& physics, SceneObject& boat) : _physics(physics), _boat(&boat) {
    _body.Reset(boat.GetComponent<Rigidbody>());
    _movement.Reset(boat.GetComponent<BoatMovement>());
    _grounded.Reset(boat.GetComponent<Vehicle::VehicleGroundedCollision>());
}

std::optional<float> BoatAutopilot::TrackAt(float x) {
    auto hit = _physics.Raycast({x, 80.0f, 0}, {0, -1, 0}, 160.0f, LayerBit(Layers::Ground) | LayerBit(Layers::Water));
    if (!hit) return std::nullopt;
    return hit->point.y;
}

std::optional<BoatAutopilot::Lip> BoatAutopilot::NextLip(float x) {
    auto prev = TrackAt(x);
    std::optional<float> prev2;
    for (float s = x + kStep; s <= x + lookAhead; s += kStep) {
        auto here = TrackAt(s);
        if (prev && (!here || *prev - *here > kDropAtLip)) {
            const float before = prev2 ? *prev2 : *prev;
            return Lip{s - kStep, *prev, std::atan2(*prev - before, kStep)};
        }
        prev2 = prev;
        prev = here;
    }
    return std::nullopt;
}

bool BoatAutopilot::HitsHazard(float cx, float cy, float ahead) const {
    // The boat's deadly sensor: the hull's length, from just under the keel to above it.
    for (const auto& h : _hazards) {
        const SceneObject* o = h.Get();
        if (!o || !o->activeInHierarchy()) continue;
        const glm::vec3 p = o->transform().position();
        const float dy = p.y - cy;
        if (p.x > cx - kSensorHalfLength - kHazardRadius && p.x < cx + kSensorHalfLength + kHazardRadius + ahead &&
            dy > kSensorBelow - kHazardRadius && dy < kSensorAbove + kHazardRadius)
            return true;
    }
    return false;
}

std::optional<BoatAutopilot::Flight> BoatAutopilot::Landing(float x, float y, float vx, float vy) {
    const float g = _physics.gravity().y;
    Flight f;
    float px = x, py = y;
    for (int i = 0; i < 600 && px < x + 1.5f * lookAhead; ++i) {
        px += vx * kFlightStep;
        vy += g * kFlightStep;
        py += vy * kFlightStep;
        if (HitsHazard(px, py + kHullBelow, 0.0f)) f.hazard = true;
        auto ground = TrackAt(px);
        if (!ground) continue;
        if (py <= *ground) {
            f.x = px;
            f.y = *ground;
            f.wall = *ground - py > 0.5f; // came in below a deck: its face
            // Down on the water it runs on a few metres before it could jump again.
            if (HitsHazard(px, *ground + kHullBelow, 6.0f)) f.hazard = true;
            return f;
        }
    }
    return std::nullopt;
}

float BoatAutopilot::JumpSpeed(const Lip& lip, float fastest, float climbRatio) {
    // How steeply the hull leaves is only roughly known ahead of the ramp: every climb in
    // the range must come down clear. On the ramp the climb is measured and the range narrow.
    const float slope = std::tan(std::clamp(lip.angle, -0.6f, 0.9f));
    const float low = climbRatio > 0 ? climbRatio * 0.92f : slope, high = climbRatio > 0 ? climbRatio * 1.1f : slope * kRampKick;
    for (float v = fastest; v >= slowestJump - 1e-3f; v -= 0.5f) {
        bool clear = true;
        for (float r : {low, (low + high) * 0.5f, high}) {
            auto f = Landing(lip.x, lip.y, v, v * r);
            if (!f || f->wall || f->hazard) {
                clear = false;
                break;
            }
        }
        if (clear) return v;
    }
    return fastest;
}

DriveState BoatAutopilot::Decide() {
    SceneObject* boat = _boat.Get();
    Rigidbody* rb = _body.Get();
    BoatMovement* m = _movement.Get();
    if (!boat || !rb || !m) return {};
    if (!_hazardsFound) {
        _hazardsFound = true;
        for (auto* h : boat->world().FindObjectsOfType<LoseCollidable>(true)) _hazards.emplace_back(&h->sceneObject());
    }
    const glm::vec3 pos = boat->transform().position();
    const glm::vec3 f = boat->transform().rotation() * glm::vec3(1, 0, 0);
    const float pitch = std::atan2(f.y, f.x); // nose up positive
    const float omega = rb->angularVelocity().z;
    const glm::vec3 v = rb->velocity();
    const bool grounded = _grounded && _grounded->isGrounded();
    const float dt = static_cast<float>(Time::deltaTime() > 0 ? Time::deltaTime() : 1.0 / 60.0);

    if (!grounded) {
        // Level the hull for what it will come down on: the slope under the landing point,
        // a little nose up so the stern touches first.
        float target = 0.05f;
        if (auto land = Landing(pos.x, pos.y - kHullBelow, v.x, v.y)) {
            auto a = TrackAt(land->x - 1.0f), b = TrackAt(land->x + 1.0f);
            if (a && b && std::abs(*b - *a) < 1.5f) target += std::atan2(*b - *a, 2.0f);
        }
        const float predicted = pitch + omega * 0.3f;
        DriveState d;
        if (predicted > target + airPitchTolerance) d.decelerate = true;
        else if (predicted < target - airPitchTolerance) d.accelerate = true;
        return d;
    }

    // Stuck against something: back off for a moment, then go again.
    if (_reverseTime > 0) {
        _reverseTime -= dt;
        DriveState d;
        d.decelerate = true;
        return d;
    }
    if (m->speed > 3.0f && std::abs(v.x) < 0.5f) _stuckTime += dt;
    else _stuckTime = 0;
    if (_stuckTime > 1.5f) {
        _stuckTime = 0;
        _reverseTime = 0.8f;
    }

    float target = m->maxSpeed();
    if (auto lip = NextLip(pos.x)) {
        // Running up to the lip the climb is known: plan again every frame with it.
        const bool climbing = lip->x - pos.x < kOnRamp && v.y > 0.5f && v.x > 1.0f;
        if (climbing || !_plan.valid || std::abs(_plan.lipX - lip->x) > 0.3f) {
            _plan.lipX = lip->x;
            _plan.speed = JumpSpeed(*lip, std::min(m->maxSpeed(), fastestJump), climbing ? v.y / v.x : 0.0f);
            _plan.valid = true;
        }
        target = _plan.speed;
    } else {
        _plan.valid = false;
    }
    DriveState d;
    if (m->speed < target - 0.2f) d.accelerate = true;
    else if (m->speed > target + 0.6f) d.decelerate = true;
    return d;
}

} // namespace Vantorel::Boat
