/*
 * Flies an aircraft by choosing, at each call of Decide, whether to hold the climb control.
 * MapLevel first turns the level into columns along x, each with height limits for the aircraft's
 * root and a height to aim for. ReadShield then finds how long deadly things can be ignored, which
 * selects between the ordinary, shielded and skimming versions of those columns. Score simulates a
 * short flight for one candidate input and adds up its cost, and Decide returns the input of the
 * cheapest flight. The plan is made afresh on each call, so only its first moment is acted on.
 */
#include "vehicles/aircraft/air_autopilot.hpp"

#include "chunk_authoring/chunk_curve_container.hpp"
#include "chunk_authoring/follow_path.hpp"
#include "foundation/layers.hpp"
#include "foundation/service_container.hpp"
#include "level_assembly/chunk.hpp"
#include "level_assembly/level_generator.hpp"
#include "skills/skills_controller.hpp"
#include "skills/vehicle_bound_actions.hpp"
#include "track/collision_triggers.hpp"
#include "track/collidables.hpp"
#include "track/fuel.hpp"
#include "vehicles/aircraft/air_obstacles.hpp"
#include "vehicles/aircraft/aircraft.hpp"

#include <physics/collider.hpp>
#include <physics/rigidbody.hpp>
#include <scene/scene_object.hpp>
#include <scene/world.hpp>
#include <time/time.hpp>

#include <algorithm>
#include <cmath>

namespace Vantorel::Aircraft {

using namespace Engine;

// Nothing is mapped here; Decide does that once the level has chunks.
AirAutopilot::AirAutopilot(World& world, SceneObject& aircraft) : _world(world), _aircraft(&aircraft) {
    _movement.Reset(aircraft.GetComponent<AircraftMovement>());
}

// Positions beyond either end read the nearest edge column. Without a map the result is -1, which
// must not be used as an index.
int AirAutopilot::Cell(float x) const {
    if (_floor.empty()) return -1;
    return std::clamp(static_cast<int>(std::floor((x - _x0) / kCell)), 0, static_cast<int>(_floor.size()) - 1);
}

float AirAutopilot::LowAt(float x) const { return mapped() ? _low[Cell(x)] : -kOpen; }
float AirAutopilot::HighAt(float x) const { return mapped() ? _high[Cell(x)] : kOpen; }

// Leaves the map unbuilt when there is no generator, no chunk or no forward extent, so Decide
// tries again on its next call.
void AirAutopilot::MapLevel() {
    auto* gen = _world.FindObjectOfType<LevelGenerator>();
    if (!gen) return;
    const auto chunks = gen->chunks();
    if (chunks.empty()) return;
    float xEnd = -kOpen;
    _x0 = kOpen;
    for (Chunk* c : chunks) {
        if (auto* s = c->startPoint()) _x0 = std::min(_x0, s->transform().position().x);
        if (auto* e = c->endPoint()) xEnd = std::max(xEnd, e->transform().position().x);
    }
    if (!(xEnd > _x0)) return;
    _x0 -= 40.0f; // the start chunk's apron and the spawn point lie before its curve
    // For a level from x = 0 to 200, _x0 becomes -40 and the columns cover 260 m, 20 of them past
    // the end.
    const int cells = static_cast<int>((xEnd + 20.0f - _x0) / kCell) + 1;
    // Must be sized before `span` is used, because Cell clamps to the size of _floor. Columns that
    // get no curve keep -kOpen, meaning no floor.
    _floor.assign(cells, -kOpen);
    _ceiling.assign(cells, kOpen);
    std::vector<float> targetY(cells, 0.0f), targetW(cells, 0.0f);
    auto cellX = [&](int i) { return _x0 + (i + 0.5f) * kCell; };
    // Both end columns are included, so even a span of no width touches one column.
    auto span = [&](float a, float b, auto&& fn) {
        for (int i = std::max(0, Cell(a)); i <= std::min(cells - 1, Cell(b)); ++i) fn(i);
    };
    // The floor: each chunk's curve, placed where the chunk lies.
    for (Chunk* c : chunks) {
        auto* curve = c->GetComponent<ChunkAuthoring::ChunkCurveContainer>();
        if (!curve || curve->chunkCurvePoints.empty()) continue;
        const glm::vec3 o = c->transform().position();
        const float a = o.x + curve->chunkCurvePoints.front().x, b = o.x + curve->chunkCurvePoints.back().x;
        // The first chunk's floor is carried back to _x0, so the stretch before its curve has one
        // too.
        const bool first = c == chunks.front();
        span(first ? _x0 : a, b, [&](int i) { _floor[i] = std::max(_floor[i], o.y + curve->HeightAt(cellX(i) - o.x)); });
    }
    // Rock, walls and deadly things: what stands on the floor raises it, what hangs above
    // lowers the ceiling. The shielded map leaves the deadly things out.
    std::vector<float> floorSafe = _floor, ceilingSafe = _ceiling;
    // Something starting more than 1.5 above the floor counts as hanging. Over a floor at 0, a box
    // from 2 to 4 lowers the ceiling to 2, while one from 1 to 4 raises the floor to 4. The test
    // uses the floor as raised so far, so the order of the blocks can matter.
    auto block = [&](glm::vec2 lo, glm::vec2 hi, bool deadly) {
        span(lo.x, hi.x, [&](int i) {
            if (lo.y > _floor[i] + 1.5f) _ceiling[i] = std::min(_ceiling[i], lo.y);
            else _floor[i] = std::max(_floor[i], hi.y);
            if (deadly) return;
            // Tested again against the shielded floor, which may be lower than the ordinary one
            // after a deadly block.
            if (lo.y > floorSafe[i] + 1.5f) ceilingSafe[i] = std::min(ceilingSafe[i], lo.y);
            else floorSafe[i] = std::max(floorSafe[i], hi.y);
        });
    };
    // A mass set on the autopilot wins over the rigidbody's; the fallback of 1 keeps the division
    // for the currents defined.
    float mass = this->mass;
    if (!(mass > 0))
        if (auto* rb = _aircraft ? _aircraft->GetComponent<Rigidbody>() : nullptr) mass = rb->mass();
    if (!(mass > 0)) mass = 1;
    _currents.clear();
    _flows.clear();
    for (Chunk* c : chunks) {
        // The first match decides what a box is, so a current or a counter flow is never treated
        // as an obstacle as well.
        for (auto* box : c->sceneObject().GetComponentsInChildren<BoxCollider>(true)) {
            SceneObject& obj = box->sceneObject();
            const glm::vec3 p = obj.transform().position() + box->center();
            const glm::vec2 lo(p.x - box->size().x / 2, p.y - box->size().y / 2), hi(p.x + box->size().x / 2, p.y + box->size().y / 2);
            // Stored as a change of vertical speed, which Score adds once on entry: a force of 20
            // on a mass of 4 gives 5.
            if (auto* current = obj.GetComponent<Obstacle::Air::AirCurrent>()) _currents.push_back({lo, hi, current->airForce.y / mass});
            else if (auto* flow = obj.GetComponent<Obstacle::Air::CounterAirFlow>()) _flows.push_back({lo, hi, flow->speedModifier});
            else if (obj.GetComponent<LoseCollidable>()) block(lo, hi, true);
            else if (!box->isTrigger() && obj.layer() == Layers::Ground) block(lo, hi, false);
        }
        for (auto* ball : c->sceneObject().GetComponentsInChildren<SphereCollider>(true)) {
            SceneObject& obj = ball->sceneObject();
            if (!obj.GetComponent<LoseCollidable>()) continue;
            // A ball that follows a path blocks the whole area its points span, whatever its place
            // at the moment. With radius 1 and points at (10, 2) and (10, 8), a ball on the first
            // blocks x 8.7 to 11.3 and y 0.7 to 9.3.
            const float r = ball->radius() + 0.3f;
            glm::vec2 lo(obj.transform().position()), hi = lo;
            if (SceneObject* parent = obj.parent())
                for (auto* point : parent->GetComponentsInChildren<ChunkAuthoring::VorhexFollowPathPoint>(true)) {
                    const glm::vec2 q(point->sceneObject().transform().position());
                    lo = glm::min(lo, q);
                    hi = glm::max(hi, q);
                }
            block(lo - glm::vec2(r), hi + glm::vec2(r), true);
        }
        // The pick-ups this level fills: fuel first, then coins.
        auto aim = [&](const std::vector<Ref<FuelPickUp>>& slots, float weight) {
            for (const auto& s : slots)
                if (auto* slot = s.Get()) {
                    const glm::vec3 q = slot->sceneObject().transform().position();
                    span(q.x - 2.0f, q.x + 1.0f, [&](int i) {
                        // Only a greater weight replaces a target, so the first fuel slot in a
                        // column stays and coins, at 3, never displace fuel, at 40.
                        if (weight > targetW[i]) targetW[i] = weight, targetY[i] = q.y;
                    });
                }
        };
        if (c->fuelPrefab) aim(c->fuelSpawnPoints, 40.0f);
        if (c->coinPrefab)
            for (const auto& s : c->coinSpawnPoints)
                if (auto* slot = s.Get()) {
                    const glm::vec3 q = slot->sceneObject().transform().position();
                    span(q.x - 0.6f, q.x + 0.6f, [&](int i) {
                        if (3.0f > targetW[i]) targetW[i] = 3.0f, targetY[i] = q.y;
                    });
                }
    }
    // The root's limits: the highest floor and the lowest ceiling under the whole aircraft.
    const int back = static_cast<int>(std::ceil(behind / kCell)), front = static_cast<int>(std::ceil(ahead / kCell));
    // For a root in column i, the window from i - back to i + front holds the ground and rock the
    // aircraft spans. The low limit can end up above the high one where the passage is too tight.
    auto limits = [&](const std::vector<float>& floor, const std::vector<float>& ceiling, std::vector<float>& low,
                      std::vector<float>& high, float clearance) {
        low.assign(cells, -kOpen);
        high.assign(cells, kOpen);
        for (int i = 0; i < cells; ++i) {
            float f = -kOpen, c = kOpen;
            for (int k = std::max(0, i - back); k <= std::min(cells - 1, i + front); ++k) {
                f = std::max(f, floor[k]);
                c = std::min(c, ceiling[k]);
            }
            low[i] = f + clearance;
            // An open ceiling stays exactly kOpen, because `targets` compares with it to tell
            // whether there is a ceiling at all.
            high[i] = c >= kOpen ? kOpen : c - above - margin;
        }
    };
    limits(_floor, _ceiling, _low, _high, below + margin);
    limits(floorSafe, ceilingSafe, _lowShielded, _highShielded, below + margin);
    // Skimming needs only its own low limit; its ceiling is _highShielded.
    std::vector<float> unusedHigh;
    limits(floorSafe, ceilingSafe, _lowSkim, unusedHigh, below - 0.3f); // the belly may touch
    // Where to be when nothing is in the way: cruising over the floor, in the middle of a
    // tight passage, on the pick-ups when they are within the passage.
    // `reach`: how far below the passage a pick-up may lie and still be taken (a shielded
    // aircraft flies as low as the rock lets it, its sensor sweeping what lies among the
    // deadly things).
    auto targets = [&](const std::vector<float>& floor, const std::vector<float>& low, const std::vector<float>& high,
                       std::vector<Target>& out, float reach) {
        out.clear();
        for (int i = 0; i < cells; ++i) {
            const float lo = low[i], hi = high[i];
            // The upper bound is raised to `lo` when the limits cross, since std::clamp needs
            // ordered bounds. With limits 3 and 2 this gives 3, and the next line then settles on
            // 2.5.
            float y = std::clamp(floor[i] + cruiseHeight, lo, std::max(lo, hi));
            if (hi < kOpen && hi - lo < 2.0f) y = 0.5f * (lo + hi);
            float w = 0.4f;
            // With `lo` at 5 and a reach of 1, a pick-up at 4.9 is aimed at directly, one at 4.5
            // is approached by flying at 5, and one at 3.9 is ignored.
            if (targetW[i] > 0 && targetY[i] >= lo - reach && targetY[i] <= hi + 0.2f)
                y = targetY[i] < lo - 0.2f ? lo : targetY[i], w = targetW[i];
            out.push_back({cellX(i), y, w});
        }
    };
    targets(_floor, _low, _high, _targets, 0.2f);
    targets(floorSafe, _lowShielded, _highShielded, _targetsShielded, 1.0f);
    // Skimming: the belly on the floor wherever no fuel calls higher.
    _targetsSkim.clear();
    for (int i = 0; i < cells; ++i) {
        Target t{cellX(i), floorSafe[i] + below - 0.1f, 3.0f};
        // The 40 is the weight given to fuel slots above, and the two must stay equal for fuel to
        // be recognised here.
        if (targetW[i] >= 40.0f) t = {cellX(i), targetY[i], targetW[i]};
        // Capped by the shielded ceiling, but never pushed below the skimming limit.
        t.y = std::min(t.y, std::max(_lowSkim[i], _highShielded[i]));
        _targetsSkim.push_back(t);
    }
}

// The shield is inferred: the aircraft's death trigger is switched off while a skill's duration is
// running. The reset at the top means that each early return leaves no shield.
void AirAutopilot::ReadShield() {
    _shieldLeft = 0;
    _skim = false;
    SceneObject* a = _aircraft.Get();
    if (!a) return;
    auto* death = a->GetComponentInChildren<DeathCollisionTrigger>(true);
    if (!death || death->isWorking) return;
    auto* skills = _world.FindObjectOfType<Skills::SkillsController>();
    const Skills::SkillPhase* d = skills ? skills->skillDuration() : nullptr;
    if (!d || !d->isExecuting()) return; // off for another reason, or the last moments after a skill
    // A default duration of -1 is taken as endless; otherwise the current value is read as the
    // seconds left.
    _shieldLeft = d->defaultValue == -1.0f ? kOpen : d->currentValue;
    _skim = a->GetComponent<Vehicle::SoftLandingProvider>() != nullptr;
}

float AirAutopilot::TargetAt(float x, float& weight) const {
    const Target& t = _targets[Cell(x)];
    weight = t.weight;
    return t.y;
}

// Returns the cost of holding or releasing for `firstSteps` steps and then chasing the targets;
// lower is better. It needs the aircraft, its movement and the map, which Decide checks
// beforehand.
float AirAutopilot::Score(bool firstHold, int firstSteps, float dt) const {
    auto* m = _movement.Get();
    auto* rb = _aircraft->GetComponent<Rigidbody>();
    auto* fuel = DependencyManager::Get<FuelProcessor>();
    // The fuel state is read once and kept for the whole flight; without a fuel processor climbing
    // is allowed.
    const bool canClimb = !fuel || fuel->hasFuel();
    const AircraftConfig& cfg = m->config;
    // Sorted because std::clamp needs its bounds in order, whichever way round the config gives
    // them.
    const float vmin = std::min(cfg.minVelocityY, cfg.maxVelocityY), vmax = std::max(cfg.minVelocityY, cfg.maxVelocityY);
    glm::vec2 p(_aircraft->transform().position());
    float vy = rb ? rb->velocity().y : 0.0f;
    // Taken without the counter flows, as the loop applies them by simulated position and they
    // would otherwise count twice.
    const float base = m->speedWithoutFlows();
    // Which currents the aircraft is in already: their push has been given.
    std::vector<char> in(_currents.size());
    auto inside = [](const Box& b, glm::vec2 q) { return q.x >= b.min.x && q.x <= b.max.x && q.y >= b.min.y && q.y <= b.max.y; };
    for (std::size_t k = 0; k < _currents.size(); ++k) in[k] = inside(_currents[k], p);
    const int steps = static_cast<int>(planSeconds / dt);
    float cost = 0;
    for (int n = 0; n < steps; ++n) {
        float speed = base;
        // Overlapping flows multiply: modifiers of 0.5 and 0.8 leave 0.4 of the base speed.
        for (const Box& f : _flows)
            if (inside(f, p)) speed *= f.value;
        bool hold;
        if (n < firstSteps) {
            hold = firstHold;
        } else { // afterwards: chase the target a little ahead
            float w;
            const bool shielded = (n + 1) * dt < _shieldLeft - shieldSpare;
            // Looks 0.35 s ahead at the current speed, which is 7 m at 20 m/s, so the climb starts
            // before the target is reached.
            float t = TargetAt(p.x + speed * 0.35f, w);
            if (shielded) {
                const Target& s = (_skim ? _targetsSkim : _targetsShielded)[Cell(p.x + speed * 0.35f)];
                t = s.y;
            }
            // Asks for 3 m/s per metre of error, so a target 2 m higher wants 6, kept within 80
            // percent of the speed limits.
            const float want = std::clamp(3.0f * (t - p.y), 0.8f * vmin, 0.8f * vmax);
            hold = vy < want;
        }
        hold = hold && canClimb;
        vy = std::clamp(vy + (hold ? cfg.acceleration : -cfg.deceleration) * dt, vmin, vmax);
        p += glm::vec2(speed, vy) * dt;
        for (std::size_t k = 0; k < _currents.size(); ++k) {
            const bool now = inside(_currents[k], p);
            // The push is given on entry only, and again after leaving and coming back. The clamp
            // in the next step trims it to the speed limits before the position moves.
            if (now && !in[k]) vy += _currents[k].value;
            in[k] = now;
        }
        const int c = Cell(p.x);
        // Falls from 1 at the first step towards 0.5 at the last, so near trouble weighs more than
        // distant trouble.
        const float fade = 1.0f - 0.5f * static_cast<float>(n) / static_cast<float>(steps);
        // Shielded until shortly before the shield ends; the level as it is afterwards.
        const bool shielded = (n + 1) * dt < _shieldLeft - shieldSpare;
        const float low = shielded ? (_skim ? _lowSkim[c] : _lowShielded[c]) : _low[c];
        const float high = shielded ? _highShielded[c] : _high[c];
        // Leaving the passage outweighs missing a pick-up. At full weight and a step of 1/30 s,
        // being 0.2 m too low costs (600 + 600) / 30 = 40, while being 1 m off a fuel target costs
        // 40 / 30, about 1.3.
        if (p.y < low) cost += fade * (600.0f + 3000.0f * (low - p.y)) * dt;
        if (p.y > high) cost += fade * (600.0f + 3000.0f * (p.y - high)) * dt;
        const Target& t = shielded ? (_skim ? _targetsSkim[c] : _targetsShielded[c]) : _targets[c];
        cost += fade * t.weight * (p.y - t.y) * (p.y - t.y) * dt;
    }
    return cost;
}

DriveState AirAutopilot::Decide() {
    ++_frame;
    // Without an aircraft or its movement the neutral state is returned; Score relies on both
    // being there.
    if (!_aircraft || !_movement) return {};
    if (!mapped()) MapLevel();
    if (!mapped()) return {};
    ReadShield();
    const float dt = 2.0f / 60.0f; // the plan's step: two frames
    // Counted in plan steps of 1/30 s, so the first input lasts from 0.03 s to 0.83 s. The lengths
    // lie closer together at the short end, where timing matters sooner.
    static constexpr int kFirst[] = {1, 2, 4, 6, 9, 13, 18, 25};
    float best = kOpen * kOpen;
    bool press = false;
    for (bool hold : {true, false})
        for (int first : kFirst) {
            const float s = Score(hold, first, dt);
            // Sixteen flights are compared. A tie keeps the earlier one, and holding is tried
            // first, so equal costs end in a press.
            if (s < best) best = s, press = hold;
        }
    return {press, false};
}

} // namespace Vantorel::Aircraft
