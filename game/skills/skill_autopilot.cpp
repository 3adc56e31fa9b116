/*
 * Decides, frame by frame, whether to press the skill button in a run without a player. Decide
 * first brings its timers for flight, ground contact and standing still up to date, then leaves
 * early when the skill can't be used now. After that it joins the type names of the skill's
 * actions into one string and goes through a fixed order of action kinds, where the first kind
 * found settles the answer. The level is judged by counting objects in boxes placed relative to
 * the vehicle.
 */
#include "skills/skill_autopilot.hpp"

#include "foundation/layers.hpp"
#include "foundation/service_container.hpp"
#include "skills/skills_controller.hpp"
#include "track/collidables.hpp"
#include "track/fuel.hpp"
#include "vehicles/boat/water_obstacles.hpp"
#include "vehicles/vehicle_interfaces.hpp"

#include <physics/physics_world.hpp>
#include <physics/rigidbody.hpp>
#include <scene/world.hpp>
#include <time/time.hpp>

#include <cmath>

namespace Vantorel::Skills {

using namespace Engine;

namespace {

// Counts the active objects carrying T within the box ahead of the vehicle.
template <class T>
int AheadCount(World& world, const glm::vec3& at, float from, float to, float below, float above) {
    // The bounds are offsets from the vehicle and count as inside: x runs ahead, y up, and z is
    // ignored. A negative from also takes in objects just behind, so -2 to 30 covers a coin the
    // vehicle is passing.
    int n = 0;
    for (auto* c : world.FindObjectsOfType<T>()) {
        const glm::vec3 p = c->transform().position();
        const float dx = p.x - at.x, dy = p.y - at.y;
        if (dx >= from && dx <= to && dy >= below && dy <= above) ++n;
    }
    return n;
}

// A plain substring test, so a longer type name that contains the given text matches too. Keep
// this in mind when naming new actions.
bool Has(const std::string& what, const char* action) { return what.find(action) != std::string::npos; }

} // namespace

bool SkillAutopilot::Decide() {
    ++_frame;
    SceneObject* vehicle = _controller.vehicle();
    Skill* skill = _controller.skill.get();
    if (!vehicle || !skill || !_controller.gameStarted) return false;
    const float dt = Time::deltaTime();
    auto* body = vehicle->GetComponent<Rigidbody>();
    const glm::vec3 v = body ? body->velocity() : glm::vec3(0);
    bool grounded = true;
    // Only the first groundable component is asked. A vehicle without one counts as grounded, so
    // its air time stays at 0.
    for (auto* g : vehicle->GetComponents<Vehicle::IGroundable>()) {
        grounded = g->isGrounded();
        break;
    }
    // The timers run before the checks below, so they keep counting while the skill rests. A
    // vehicle held still during a cooldown can already be past the 1.5 seconds of "stuck" when the
    // skill becomes clickable.
    _airTime = grounded ? 0.0f : _airTime + dt;
    _groundTime = grounded ? _groundTime + dt : 0.0f;
    _stuckTime = (grounded && std::abs(v.x) < 0.5f) ? _stuckTime + dt : 0.0f;

    if (!_controller.isSkillClickable() || skill->duration.isExecuting()) return false;
    if (_frame % 6 != 0) return false; // a look around every tenth of a second is enough

    World& world = vehicle->world();
    const glm::vec3 at = vehicle->transform().position();
    std::string what; // an activator fires its skill by itself
    // Only the actions list is read. A skill that has just an activator leaves the string empty,
    // matches no branch and ends at the final return false.
    for (auto& a : skill->actions) what += Actions::ActionTypes().NameOf(*a) + " ";
    auto fire = [&](std::string reason) {
        lastReason = std::move(reason);
        _controller.ActivateSkill();
        return true;
    };
    auto* fuel = DependencyManager::Get<FuelProcessor>();
    // Without a fuel processor, or with a limit of 0, the tank counts as full: this avoids
    // dividing by zero and keeps the freeze from firing. With 60 of 100 left the share is 0.6,
    // below the 0.7 limit used further down.
    const float fuelShare = fuel && fuel->GetUpperLimit() > 0 ? fuel->GetFuelAmount() / fuel->GetUpperLimit() : 1.0f;

    if (Has(what, "Jump")) {
        if (_stuckTime > 1.5f) return fire("stuck");
        if (grounded && v.x > 4 && AheadCount<Coin>(world, at, 3, 10, 1.8f, 6) >= 1) return fire("coins overhead");
        if (grounded && v.x > 6 && AheadCount<LoseCollidable>(world, at, 5, 10, -2, 2) > 0) return fire("over the danger ahead");
        return false;
    }
    if (Has(what, "Leap")) {
        if (_stuckTime > 1.5f) return fire("stuck");
        // The leap keeps its height: only with nothing of the ground in the way (a ramp).
        auto& physics = PhysicsWorld::Of(world);
        // Two level rays of 14 units, one at the vehicle's position and one 0.8 above it, look for
        // ground; a single hit holds the leap back. The boxes then want a danger 3 to 9 units
        // ahead and none from 10.5 to 20, so a second one at 12 cancels the leap.
        const LayerMask ground = LayerBit(Layers::Ground);
        for (float up : {0.0f, 0.8f})
            if (physics.Raycast(at + glm::vec3(0, up, 0), {1, 0, 0}, 14.0f, ground)) return false;
        // Over a danger close ahead, onto clear water: nothing deadly where it comes down.
        if (grounded && v.x > 6 && std::abs(v.y) < 1 && AheadCount<LoseCollidable>(world, at, 3, 9, -3, 3) > 0 &&
            AheadCount<LoseCollidable>(world, at, 10.5f, 20, -3, 3) == 0)
            return fire("over the danger ahead");
        return false;
    }
    if (Has(what, "CoinMagnet") || Has(what, "CoinMultiply") || Has(what, "FuelOnCoinReplenish"))
        return AheadCount<Coin>(world, at, -2, 30, -6, 8) >= 5 ? fire("coins ahead") : false;
    if (Has(what, "CoinSpawn")) return fire("ready");
    if (Has(what, "DeepFreeze")) return fuelShare < 0.7f ? fire("fuel below 70%") : false;
    if (Has(what, "Dive")) {
        if (AheadCount<LoseCollidable>(world, at, 2, 14, -3, 3) > 0) return fire("danger ahead");
        return AheadCount<Obstacle::Water::TrashPile>(world, at, 4, 12, -3, 3) > 0 ? fire("trash ahead") : false;
    }
    if (Has(what, "Protection")) return AheadCount<LoseCollidable>(world, at, 2, 14, -4, 4) > 0 ? fire("danger ahead") : false;
    if (Has(what, "SoftLanding")) {
        // Immune and paid for ground contact: before a deadly object, after a long flight
        // (the landing pays), or rolling along the ground.
        if (AheadCount<LoseCollidable>(world, at, 2, 14, -4, 4) > 0) return fire("danger ahead");
        if (_airTime > 0.5f && _airTime < 3.0f) return fire("long flight");
        return _groundTime > 0.5f && v.x > 2 ? fire("on the ground") : false;
    }
    if (Has(what, "Supercharger")) return grounded && v.x > 5 ? fire("armed for the jumps") : false;
    if (Has(what, "MaxSpeedIncrease") || Has(what, "AccelerationIncrease") || Has(what, "BoostZone"))
        return grounded && v.x > 5 ? fire("on the ground at speed") : false;
    return false;
}

} // namespace Vantorel::Skills
