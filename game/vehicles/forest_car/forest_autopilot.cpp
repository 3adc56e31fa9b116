#include "vehicles/forest_car/forest_autopilot.hpp"

#include "foundation/layers.hpp"
#include "vehicles/forest_car/suv.hpp"
#include "track/collidables.hpp"
#include "chunk_authoring/follow_path.hpp"

#include <scene/world.hpp>

#include <physics/physics_world.hpp>
#include <physics/collider.hpp>
#include <physics/rigidbody.hpp>
#include <scene/scene_object.hpp>
#include <scene/transform.hpp>
#include <time/time.hpp>

#include <algorithm>
#include <cmath>

namespace Vantorel::Vehicle::Forest {

using namespace Engine;

ForestAutopilot::ForestAutopilot(PhysicsWorld& physics, SceneObject& car, const ForestAutopilotSettings& s)
    : settings(s), _physics(physics), _car(&car) {
    _movement.Reset(car.GetComponent<SUVMovement>());
}

namespace {
// The sampling itself, not how the car is driven (that is ForestAutopilotSettings).
constexpr float kSlopeHalfBase = 1.0f;   // m either side of a point where a slope is measured
constexpr float kSlopeBase = 2.0f * kSlopeHalfBase;
constexpr float kBelowRayLift = 25.0f;   // m above a point where the ray down to the ground under it starts
constexpr float kBelowRayLength = 80.0f; // m
constexpr float kSampleRayTop = 200.0f;  // m: height of the rays of the ground samples
constexpr float kSampleRayLength = 400.0f;
constexpr float kNoGroundHeight = -100.0f; // m: the height taken where there is no ground
constexpr float kHazardRayLift = 1.0f;   // m above a deadly thing where the ray for its clearance starts
constexpr float kSameHazardPlace = 0.01f; // m: a deadly thing moved less than this keeps its clearance

std::optional<glm::vec3> GroundBelow(PhysicsWorld& physics, float x, float y) {
    auto hit = physics.Raycast({x, y + kBelowRayLift, 0}, {0, -1, 0}, kBelowRayLength, LayerBit(Layers::Ground));
    if (!hit) return std::nullopt;
    return hit->point;
}
} // namespace

void ForestAutopilot::PredictMover(const ChunkAuthoring::VorhexFollowPathFollower& follower, int frames, float frameTime,
                                   std::vector<glm::vec3>& out) {
    using ChunkAuthoring::VorhexFollowPathContainer;
    out.clear();
    const VorhexFollowPathContainer* c = follower.path.Get();
    const Transform& t = follower.transform();
    const glm::vec3 offset = t.position() - t.localPosition(); // the chunk only moves the path, never turns it
    if (!c || c->count() == 0) {
        out.assign(static_cast<std::size_t>(frames), t.position());
        return;
    }
    const int count = static_cast<int>(c->count());
    int index = std::clamp(follower.currentPathPointIndex, 0, count - 1);
    glm::vec3 start = follower.startPosition, here = t.localPosition();
    float localTime = follower.localTime;
    if (!follower.currentPathPoint) { // not started yet: it begins at its nearest point
        index = std::max(0, c->GetRelatedPathPointIndex(here));
        start = here;
        localTime = 0;
    }
    out.reserve(static_cast<std::size_t>(frames));
    for (int k = 0; k < frames; ++k) {
        localTime += frameTime * follower.speed;
        const glm::vec3 target = c->PointPosition(static_cast<std::size_t>(index));
        if (glm::distance(here, target) > VorhexFollowPathContainer::EPSILON) {
            const glm::vec3 toTarget = target - start;
            const float length = glm::length(toTarget);
            here = localTime >= length || length <= 0 ? target : start + toTarget * (localTime / length);
        } else {
            ++index;
            start = here;
            if (index >= count) {
                index = 0;
                if (follower.loopEndsWithoutLerp) start = c->PointPosition(0);
            }
            localTime = 0;
        }
        out.push_back(here + offset);
    }
}

ForestAutopilot::GroundSampleSlot& ForestAutopilot::GroundSlot(int key) {
    constexpr int kGrow = 1024;
    if (_groundSamples.empty()) {
        _groundOrigin = key - kGrow / 4;
        _groundSamples.resize(kGrow);
    }
    if (key < _groundOrigin) { // behind everything sampled so far
        const int more = _groundOrigin - key + kGrow / 4;
        _groundSamples.insert(_groundSamples.begin(), static_cast<std::size_t>(more), GroundSampleSlot{});
        _groundOrigin -= more;
    }
    const std::size_t index = static_cast<std::size_t>(key - _groundOrigin);
    if (index >= _groundSamples.size()) _groundSamples.resize(index + kGrow);
    return _groundSamples[index];
}

std::optional<float> ForestAutopilot::GroundSample(int key) {
    GroundSampleSlot& slot = GroundSlot(key);
    if (slot.y == kNoGround) return std::nullopt;
    if (!std::isnan(slot.y)) return slot.y;
    if (_frame - slot.looseFrame < kLooseFrames) { // moving ground asked a moment ago
        _looseGround = true;
        return slot.looseY;
    }
    auto hit = _physics.Raycast({key * kGroundSpacing, kSampleRayTop, 0}, {0, -1, 0}, kSampleRayLength, LayerBit(Layers::Ground));
    if (!hit) {
        slot.y = kNoGround;
        return std::nullopt;
    }
    // Only the ground that stays put is remembered for good; planks are asked again after kLooseFrames.
    const Rigidbody* body = hit->rigidbody();
    if (!body || body->isKinematic()) {
        slot.y = hit->point.y;
    } else {
        _looseGround = true;
        slot.looseFrame = _frame;
        slot.looseY = hit->point.y;
    }
    return hit->point.y;
}

std::optional<float> ForestAutopilot::GroundAt(float x) {
    const float u = x / kGroundSpacing;
    const int k = static_cast<int>(std::floor(u));
    // Both samples remembered: no look-up beyond the array.
    const long i = static_cast<long>(k) - _groundOrigin;
    if (i >= 0 && static_cast<std::size_t>(i + 1) < _groundSamples.size()) {
        const float ya = _groundSamples[static_cast<std::size_t>(i)].y, yb = _groundSamples[static_cast<std::size_t>(i + 1)].y;
        if (!std::isnan(ya) && !std::isnan(yb) && ya != kNoGround && yb != kNoGround) return ya + (yb - ya) * (u - static_cast<float>(k));
    }
    auto a = GroundSample(k), b = GroundSample(k + 1);
    if (!a || !b) return a ? a : b;
    return *a + (*b - *a) * (u - static_cast<float>(k));
}

float ForestAutopilot::GroundHeightCached(float x) { return GroundAt(x).value_or(kNoGroundHeight); }

void ForestAutopilot::PredictMoversNear(const glm::vec3& carPosition) {
    _predictedCount = 0;
    for (const auto& ref : _movers) {
        const ChunkAuthoring::VorhexFollowPathFollower* f = ref.Get();
        if (!f || !f->sceneObject().activeInHierarchy()) continue;
        const glm::vec3 now = f->transform().position();
        if (now.x < carPosition.x - settings.moverBehind || now.x > carPosition.x + settings.moverAhead) continue;
        float radius = settings.moverRadius;
        if (auto* sphere = f->sceneObject().GetComponent<SphereCollider>()) {
            const glm::vec3 sc = f->transform().lossyScale();
            radius = sphere->radius() * std::max({std::abs(sc.x), std::abs(sc.y), std::abs(sc.z)});
        }
        if (_predicted.size() <= _predictedCount) _predicted.emplace_back();
        PredictedMover& p = _predicted[_predictedCount++];
        PredictMover(*f, kPlanFrames, kPlanFrame, p.path); // the buffers are kept from frame to frame
        p.radius = radius;
    }
}

float ForestAutopilot::TimeToHit(const glm::vec3& carPosition, float vx, float targetSpeed) {
    const ForestAutopilotSettings& s = settings;
    const float kAccel = s.planAcceleration, kBrake = s.planBraking;
    const int kEvery = s.planEvery;
    // The car's deadly sensors, as a box along the ground under it.
    const float kHalfLength = s.carHalfLength, kBelow = s.carBelow, kAbove = s.carAbove, kMargin = s.hitMargin;
    if (_predictedCount == 0) return kNever;
    const float rideHeight = carPosition.y - GroundHeightCached(carPosition.x);
    float x = carPosition.x, v = vx;
    for (int k = 0; k < kPlanFrames; ++k) {
        const float dv = targetSpeed > v ? kAccel * kPlanFrame : -kBrake * kPlanFrame;
        v = targetSpeed > v ? std::min(targetSpeed, v + dv) : std::max(targetSpeed, v + dv);
        x += v * kPlanFrame;
        if (k % kEvery) continue;
        bool groundKnown = false;
        float angle = 0, cosA = 1, sinA = 0;
        glm::vec2 centre{};
        for (std::size_t m = 0; m < _predictedCount; ++m) {
            const PredictedMover& mover = _predicted[m];
            const glm::vec3 b = mover.path[static_cast<std::size_t>(k)];
            const float reach = kHalfLength + mover.radius + kMargin;
            if (std::abs(b.x - x) > reach + s.carPassRange) continue;
            if (!groundKnown) { // the car as a box along the ground's slope under it
                groundKnown = true;
                const float rear = GroundHeightCached(x - s.carBoxHalfBase), front = GroundHeightCached(x + s.carBoxHalfBase);
                angle = std::atan2(front - rear, 2.0f * s.carBoxHalfBase);
                cosA = std::cos(angle);
                sinA = std::sin(angle);
                centre = {x, (rear + front) * 0.5f + rideHeight};
            }
            const glm::vec2 d{b.x - centre.x, b.y - centre.y};
            const float along = d.x * cosA + d.y * sinA, up = -d.x * sinA + d.y * cosA;
            const float r = mover.radius + kMargin;
            if (std::abs(along) < kHalfLength + r && up > -kBelow - r && up < kAbove + r) return k * kPlanFrame;
        }
    }
    return kNever;
}

std::optional<float> ForestAutopilot::Landing(float lipX, float lipY, float angle, float speed) {
    const ForestAutopilotSettings& s = settings;
    float x = lipX, y = lipY + s.jumpLipHeight, vx = speed * std::cos(angle), vy = speed * std::sin(angle);
    constexpr float kStep = 1.0f / 60.0f;
    for (int k = 0; k < s.jumpFlightFrames; ++k) {
        vy -= s.jumpGravity * kStep;
        x += vx * kStep;
        y += vy * kStep;
        if (x < lipX + s.jumpMinFlight) continue;
        auto g = GroundAt(x);
        if (g && y <= *g) return x;
    }
    return std::nullopt;
}

float ForestAutopilot::JumpSpeed(float lipX, float lipY, float angle, float fastest) {
    // The same lip as last frame, the same answer (the ground there stays put). The lip is
    // found from the car's position, so it wanders by a fraction of a sample from frame to
    // frame: the same within a few centimetres is the same lip.
    if (_jump.valid && std::abs(_jump.lipX - lipX) < settings.sameLipDistance && std::abs(_jump.lipY - lipY) < settings.sameLipHeight &&
        std::abs(_jump.angle - angle) < settings.sameLipAngle && _jump.fastest == fastest)
        return _jump.speed;
    _jump = {lipX, lipY, angle, fastest, PlanJumpSpeed(lipX, lipY, angle, fastest), true};
    return _jump.speed;
}

float ForestAutopilot::PlanJumpSpeed(float lipX, float lipY, float angle, float fastest) {
    // Where the car must not come down: deadly things on the ground near the lip, grown by
    // half the car and a margin.
    const ForestAutopilotSettings& s = settings;
    _danger.clear();
    for (std::size_t i = 0; i < _hazards.size(); ++i) {
        SceneObject* obj = _hazards[i].Get();
        if (!obj || !obj->activeInHierarchy()) continue;
        const glm::vec3 h = obj->transform().position();
        if (h.x < lipX - s.jumpDangerBehind || h.x > lipX + s.jumpDangerAhead) continue;
        if (HazardClearance(i, h) > s.groundHazardClearance) continue; // hangs over the track: not landed on
        float half = s.jumpHazardHalfWidth;
        if (auto* box = obj->GetComponent<BoxCollider>()) half = 0.5f * std::abs(box->size().x * obj->transform().lossyScale().x);
        _danger.emplace_back(h.x - half - s.jumpDangerMargin, h.x + half + s.jumpDangerMargin);
    }
    float pastDanger = -1e9f;
    for (auto [from, to] : _danger) pastDanger = std::max(pastDanger, to);
    // The paces that land clear: from the slowest one, as far as they stay clear.
    float slowest = -1, fastestClear = -1;
    for (float v = s.jumpSlowest; v <= fastest + 1e-3f; v += s.jumpPaceStep) {
        auto x = Landing(lipX, lipY, angle, v);
        bool clear = x.has_value() && (_danger.empty() || *x > pastDanger);
        for (auto [from, to] : _danger) clear = clear && (*x < from || *x > to);
        if (clear) {
            if (slowest < 0) slowest = v;
            fastestClear = v;
        } else if (slowest >= 0) {
            break;
        }
    }
    if (slowest < 0) return fastest;
    return std::min({fastest, slowest + s.jumpPaceAboveSlowest, 0.5f * (slowest + fastestClear)});
}

float ForestAutopilot::HazardClearance(std::size_t index, const glm::vec3& at) {
    if (_hazardClearance.size() < _hazards.size()) _hazardClearance.resize(_hazards.size());
    auto& c = _hazardClearance[index];
    if (c.known && glm::distance(c.at, at) < kSameHazardPlace) return c.clearance;
    auto g = GroundBelow(_physics, at.x, at.y + kHazardRayLift);
    c = {at, g ? at.y - g->y : 0.0f, true};
    return c.clearance;
}

DriveState ForestAutopilot::Decide() {
    const ForestAutopilotSettings& s = settings;
    ++_frame;
    SceneObject* car = _car.Get();
    SUVMovement* m = _movement.Get();
    if (!car || !m || !m->suvRigidbody) return {};
    Rigidbody& rb = *m->suvRigidbody.Get();
    const glm::vec3 p = car->transform().position();
    const glm::vec3 f = car->transform().forward();
    const float pitch = std::atan2(f.y, f.x); // nose up positive
    const float omega = rb.angularVelocity().z;
    const float vx = rb.velocity().x;
    const float dt = Time::deltaTime();

    if (!m->isGrounded()) {
        _stuckTime = 0;
        // Land parallel to the ground ahead of the fall; spin to the wanted pitch with a
        // damped target rate (accelerate spins nose up, decelerate nose down).
        const glm::vec3 v = rb.velocity();
        auto ground = GroundAt(p.x + v.x * s.airGroundLookAhead);
        float height = ground ? p.y - *ground : s.airHeightWithoutGround;
        const float landX = p.x + v.x * std::clamp(height / s.airHeightForFullLookAhead, s.airLandLookAheadMin, s.airLandLookAheadMax);
        auto landRear = GroundAt(landX - kSlopeHalfBase), landFront = GroundAt(landX + kSlopeHalfBase);
        float target = landRear && landFront ? std::atan2(*landFront - *landRear, kSlopeBase) : 0.0f;
        target = std::clamp(target, -s.landingPitchLimit, s.landingPitchLimit);
        const float err = pitch - target;
        const float wantedOmega = std::clamp(-s.pitchGain * err, -s.maxSpinRate, s.maxSpinRate);
        if (omega < wantedOmega - s.spinTolerance) return {true, false};
        if (omega > wantedOmega + s.spinTolerance) return {false, true};
        return {};
    }

    // Rolled back after failing a climb: back off a little, then take a run-up.
    if (_reverseTime > 0) {
        _reverseTime -= dt;
        return {false, true};
    }
    // The ground under the car: remembered samples where it stays put, rays where it moves.
    _looseGround = false;
    auto rearHere = GroundAt(p.x - kSlopeHalfBase), frontHere = GroundAt(p.x + kSlopeHalfBase), underHere = GroundAt(p.x);
    float slopeHere = rearHere && frontHere ? std::atan2(*frontHere - *rearHere, kSlopeBase) : 0.0f;
    float groundY = underHere ? *underHere : p.y - s.groundFallback;
    const float ahead = std::max(s.lookAheadDistance, vx * s.lookAheadTime);
    // Pits and cliffs are looked for further ahead: a run-up needs room.
    const float dropReach = std::max(s.dropLookAheadDistance, vx * s.dropLookAheadTime);
    float slopeAhead = slopeHere, minAhead = slopeHere, peak = groundY, drop = 0;
    bool planks = _looseGround; // a plank bridge under or ahead: cross it gently, it gives
    bool edge = false;          // a sheer fall ahead, flown over rather than driven down
    float peakX = p.x, lipX = 0, lipY = 0;
    // The ground ahead, from remembered samples (a ray each only the first time).
    for (float d = s.scanStart; d <= std::max(ahead, dropReach); d += s.scanStep) {
        _looseGround = false;
        auto a = GroundAt(p.x + d - kSlopeHalfBase), b = GroundAt(p.x + d + kSlopeHalfBase), g = GroundAt(p.x + d);
        float slope = a && b ? std::atan2(*b - *a, kSlopeBase) : 0.0f;
        if (_looseGround && d <= ahead) planks = true; // moving ground: planks
        if (g && d <= dropReach) { // how far the ground falls below the highest point before it
            if (*g >= peak) peak = *g, peakX = p.x + d;
            drop = std::max(drop, peak - *g);
            if (!edge && slope < s.edgeSlope) { // the lip: the top just before the fall
                edge = true;
                lipX = std::max(p.x + s.lipMinAhead, std::min(peakX, p.x + d - kSlopeHalfBase));
                lipY = GroundHeightCached(lipX);
            }
        }
        if (d > ahead) continue;
        if (slope > s.edgeSlope) minAhead = std::min(minAhead, slope); // edges are flown over, not driven down
        slopeAhead = std::max(slopeAhead, slope);
    }
    const bool dropAhead = edge && drop > s.jumpDropDepth; // a pit or a cliff: take it fast
    float target = s.cruiseSpeed + s.climbSpeedPerSlope * std::max(0.0f, slopeAhead); // run at climbs
    if (!dropAhead && minAhead < s.descentSlope) // ease off before descents
        target = std::min(target, s.descentSpeed + s.descentSpeedPerSlope * (s.descentEase + minAhead));
    // Deadly things hanging over the track ahead: stay low and slow under them; on the
    // ground in a pit: fly over them.
    bool wait = false, groundHazard = false;
    if (!_hazardsFound) {
        _hazardsFound = true;
        for (auto* h : car->world().FindObjectsOfType<LoseCollidable>(true)) {
            if (auto* f = h->sceneObject().GetComponent<ChunkAuthoring::VorhexFollowPathFollower>()) _movers.emplace_back(f);
            else _hazards.emplace_back(&h->sceneObject());
        }
    }
    for (std::size_t i = 0; i < _hazards.size(); ++i) {
        SceneObject* obj = _hazards[i].Get();
        if (!obj || !obj->activeInHierarchy()) continue;
        const glm::vec3 h = obj->transform().position();
        const float dx = h.x - p.x;
        if (dx < -s.hazardBehind || dx > s.hazardAhead) continue;
        const float clearance = HazardClearance(i, h);
        if (clearance < s.groundHazardClearance) {
            groundHazard = true; // on the ground (in a pit): fly over it
        } else if (clearance < s.overheadHazardClearance) {
            // A moving thing in the car's way: wait for it to get out of the way.
            if (dx > s.waitFrom && dx < s.waitTo) wait = true;
            else if (dx >= s.waitTo) target = std::min(target, s.hazardSpeed);
        }
    }
    if (dropAhead) {
        // Off the lip at the slowest pace that lands clear of what lies in the pit: faster
        // only overshoots the landing.
        const float rampAngle = std::atan2(lipY - GroundHeightCached(lipX - s.jumpRampBase), s.jumpRampBase);
        target = JumpSpeed(lipX, lipY, rampAngle, m->maxSpeed());
    } else if (groundHazard) {
        target = m->maxSpeed();
    }
    if (planks) target = std::min(target, s.bridgeSpeed); // what lies under a bridge is not driven over
    target = std::clamp(target, s.descentSpeed * s.slowestFactor, m->maxSpeed());
    // Moving obstacles: the wanted pace if it misses them all, else the nearest pace that
    // does (faster first); if none does, hold back (or whatever meets them latest).
    if (!_movers.empty()) {
        PredictMoversNear(p);
        if (_predictedCount > 0 && TimeToHit(p, vx, target) < kNever) {
            const float top = m->maxSpeed();
            const float paces[] = {top, (target + top) * s.paceMidFactor, target * s.paceFirstFactor, target * s.paceSecondFactor,
                                   s.crawlSpeed};
            float best = -1, bestTime = TimeToHit(p, vx, 0.0f); // standing still
            bool found = false;
            for (float pace : paces) {
                const float t = TimeToHit(p, vx, pace);
                if (t >= kNever) {
                    target = pace;
                    found = true;
                    break;
                }
                if (t > bestTime + s.laterBy) best = pace, bestTime = t;
            }
            if (!found) {
                if (best > 0) target = best;
                else wait = true;
            }
        }
    }
    if (wait) return vx > s.rollingSpeed ? DriveState{false, true} : DriveState{};

    // Wheelie guard: too steep nose up on the ground, let the torque fall.
    if (pitch - slopeHere > s.wheeliePitch || pitch > s.climbPitchLimit + s.wheelieMargin) return {};

    // Stopped against something while trying: back off for a run-up.
    if (vx < s.stuckSpeed) {
        _stuckTime += dt;
        if (_stuckTime > s.stuckTime) {
            _stuckTime = 0;
            _reverseTime = s.reverseTime;
        }
    } else {
        _stuckTime = 0;
    }
    if (vx < target - s.throttleBelow) return {true, false};
    if (vx > target + s.brakeAbove) return {false, true};
    return {};
}

} // namespace Vantorel::Vehicle::Forest
