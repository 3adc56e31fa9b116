/*
 * Applies skills to the game: a Perform changes the vehicle, the coin store, the fuel or a sensor,
 * and the matching Revert undoes it where there is something to undo. Abilities and services are
 * looked up at the moment of use, and a missing one just skips its part. Some actions remember
 * what Revert will need, such as the old fuel rate or the components they added. The components
 * further down do the lasting work, reacting to trigger contacts or frames while their action
 * holds and announcing coins on the global event bus.
 */
#include "skills/actions.hpp"

#include "foundation/events/fuel_tank_events.hpp"
#include "foundation/events/track_events.hpp"
#include "foundation/global_event_system.hpp"
#include "foundation/service_container.hpp"
#include "skills/skill_effects.hpp"
#include "track/collidables.hpp"
#include "track/fuel.hpp"
#include "track/level_coin_storage.hpp"

#include <core/log.hpp>
#include <physics/collider.hpp>
#include <physics/rigidbody.hpp>
#include <scene/template.hpp>
#include <scene/world.hpp>
#include <time/time.hpp>

#include <glm/geometric.hpp>

namespace Vantorel::Skills::Actions {

using namespace Engine;

namespace {
// Accepts a null vehicle and returns null for it, so callers need a single test that covers both
// "no vehicle" and "ability not offered".
template <class T>
T* OnRoot(SceneObject* vehicle) {
    return vehicle ? vehicle->GetComponent<T>() : nullptr;
}
template <class T>
T* InHierarchy(SceneObject* vehicle) {
    return vehicle ? vehicle->GetComponentInChildren<T>(true) : nullptr;
}
GlobalEventSystem* Bus() { return DependencyManager::Get<GlobalEventSystem>(); }
} // namespace

// An effect with an empty name counts as not set. The sound name is passed on unchecked, so an
// empty one is left to SpawnSkillSfx.
void ShowEnding(const std::optional<SkillVFXConfig>& vfx, const std::string& sfxName, SceneObject* vehicle) {
    if (vfx && !vfx->name.empty()) SpawnSkillVfx(*vfx, vehicle);
    SpawnSkillSfx(sfxName);
}

DeathCollisionTrigger* DeathTriggerOf(SceneObject* vehicle) { return InHierarchy<DeathCollisionTrigger>(vehicle); }

// ---- speed ----------------------------------------------------------------------------------

void MaxSpeedIncrease::Perform(SceneObject* vehicle, Skill*) {
    if (auto* p = OnRoot<Vehicle::IMaxSpeedProvider>(vehicle)) p->ModifyMaxSpeed(speedMultiplier);
}
// Asks the provider to reset rather than dividing by the multiplier, so the action needs no memory
// of the earlier speed.
void MaxSpeedIncrease::Revert(SceneObject* vehicle) {
    if (auto* p = OnRoot<Vehicle::IMaxSpeedProvider>(vehicle)) p->ResetMaxSpeed();
}

void AccelerationIncrease::Perform(SceneObject* vehicle, Skill*) {
    if (auto* p = OnRoot<Vehicle::IAccelerationProvider>(vehicle)) p->ModifyAcceleration(accelerationMultiplier);
}
void AccelerationIncrease::Revert(SceneObject* vehicle) {
    if (auto* p = OnRoot<Vehicle::IAccelerationProvider>(vehicle)) p->ResetAcceleration();
}

void BoostZone::Perform(SceneObject* vehicle, Skill*) {
    _vehicle.Reset(vehicle);
    if (auto* p = OnRoot<Vehicle::IBoostZoneProvider>(vehicle)) p->ModifyBoostZone();
}
void BoostZone::Revert(SceneObject* vehicle) {
    auto* p = OnRoot<Vehicle::IBoostZoneProvider>(vehicle);
    // A vehicle without the boost ability gets no ending effect or sound either, since nothing was
    // started on it.
    if (!p) return;
    p->ResetBoostZone();
    ShowEnding(endingSkillVfxConfig, endingSfxName, vehicle);
}

void Jump::Perform(SceneObject* vehicle, Skill*) {
    if (auto* p = OnRoot<Vehicle::IJumpProvider>(vehicle)) p->Jump(jumpForce);
}

// ---- the death sensor -------------------------------------------------------------------------

void InstantRepair::Perform(SceneObject* vehicle, Skill*) {
    auto* trigger = DeathTriggerOf(vehicle);
    // Remembered so that Revert switches on the very sensor that was switched off here.
    _trigger.Reset(trigger);
    if (trigger) trigger->SetState(false);
}
void InstantRepair::Revert(SceneObject* vehicle) {
    // The reference is held as a plain Component because the header only forward-declares the
    // trigger type. The downcast is valid as Perform stores nothing else in it. If it is empty,
    // the vehicle is searched again.
    auto* trigger = static_cast<DeathCollisionTrigger*>(_trigger.Get());
    if (!trigger) trigger = DeathTriggerOf(vehicle);
    if (trigger) trigger->SetState(true);
}

// ---- coins and fuel -------------------------------------------------------------------------

void StuntExpert::Perform(SceneObject*, Skill*) {
    if (auto* coins = DependencyManager::Get<LevelCoinStorage>()) coins->AddCoins(coinsPerTick);
    // The tank must exist before its amounts are read. With an upper limit of 80 and fuelPerTick
    // 0.1, a tick asks for 8 units; a tank already at its limit asks for none.
    if (auto* fuel = DependencyManager::Get<FuelProcessor>(); fuel && fuel->fuelTank)
        if (fuel->GetFuelAmount() < fuel->GetUpperLimit()) fuel->ReplenishFuel(fuel->GetUpperLimit() * fuelPerTick);
}

void DeepFreeze::Perform(SceneObject* vehicle, Skill*) {
    auto* fuel = DependencyManager::Get<FuelProcessor>();
    _fuel.Reset(fuel);
    _vehicle.Reset(vehicle);
    if (!fuel) return;
    // A press while frozen keeps the rate from before the first freeze.
    if (!_frozen) _spendSpeed = fuel->spendSpeed();
    // Raised only after the rate is saved. With a rate of 2, the first Perform saves 2 and sets 0;
    // without the flag a second one would save 0, and Revert would leave the fuel not draining.
    _frozen = true;
    if (auto* bus = Bus()) bus->CallEvent(EventSystem::FreezeFuelBarEvent(true));
    fuel->SetSpendSpeed(0);
}
void DeepFreeze::Revert(SceneObject* vehicle) {
    if (!_frozen) return;
    // Cleared first, so a second Revert finds nothing to do and cannot write an old rate over a
    // newer one.
    _frozen = false;
    if (auto* fuel = _fuel.Get()) fuel->SetSpendSpeed(_spendSpeed);
    if (auto clip = SkillSoundClip(endingSfxName)) SpawnSkillSfx(endingSfxName);
    if (endingSkillVfxConfig && !endingSkillVfxConfig->name.empty()) SpawnSkillVfx(*endingSkillVfxConfig, vehicle);
    if (auto* bus = Bus()) bus->CallEvent(EventSystem::FreezeFuelBarEvent(false));
}

void CoinMultiply::Perform(SceneObject* vehicle, Skill*) {
    if (auto* coins = DependencyManager::Get<LevelCoinStorage>()) coins->SetMultiplier(multiplier);
    if (auto* p = InHierarchy<CoinMultiplyProvider>(vehicle)) p->SetMultiplyState(true);
}
void CoinMultiply::Revert(SceneObject* vehicle) {
    if (auto* coins = DependencyManager::Get<LevelCoinStorage>()) coins->ResetMultiplier();
    if (auto* p = InHierarchy<CoinMultiplyProvider>(vehicle)) p->SetMultiplyState(false);
    SpawnSkillSfx(skillEndingSfx);
}

void CoinSpawn::Perform(SceneObject* vehicle, Skill*) {
    if (!vehicle) return;
    // A new component starts with spawnedOnce false, so each Perform pays its first coin without
    // waiting for the interval.
    auto& spawner = vehicle->AddComponent<CoinSpawner>();
    spawner.spawnInterval = spawnInterval;
}
void CoinSpawn::Revert(SceneObject* vehicle) {
    if (!vehicle) return;
    // Takes away every spawner on the object, so one Revert also clears those left by repeated
    // Performs.
    for (auto* s : vehicle->GetComponents<CoinSpawner>()) {
        // Disabled before removal, so it pays no more coins even if the removal takes effect
        // later.
        s->SetEnabled(false);
        vehicle->world().Destroy(*s);
    }
}

void CoinMagnet::Perform(SceneObject* vehicle, Skill*) {
    if (!vehicle) return;
    auto& sphere = vehicle->AddComponent<SphereCollider>();
    sphere.SetTrigger(true);
    sphere.SetRadius(magnetRadius);
    auto& effect = vehicle->AddComponent<CoinMagnetEffect>();
    effect.movementSpeed = magnetSpeed;
    // Both parts are remembered so that Revert removes exactly these and leaves the vehicle's
    // other colliders alone.
    _collider.Reset(&sphere);
    _effect.Reset(&effect);
}
void CoinMagnet::Revert(SceneObject* vehicle) {
    if (!vehicle) return;
    for (Component* c : {_collider.Get(), _effect.Get()})
        if (c) {
            c->SetEnabled(false);
            vehicle->world().Destroy(*c);
        }
    _collider.Reset();
    _effect.Reset();
    // The ending effect only when its template exists (no warning for a magnet without one).
    if (endingSkillVfxConfig && !endingSkillVfxConfig->name.empty())
        if (SkillEffectTemplate(endingSkillVfxConfig->name)) SpawnSkillVfx(*endingSkillVfxConfig, vehicle);
    SpawnSkillSfx(endingSfxName);
}

void FuelOnCoinReplenish::Perform(SceneObject* vehicle, Skill*) {
    if (auto* p = InHierarchy<FuelOnCoinProvider>(vehicle)) {
        p->refillPercentile = refillPercentile;
        p->isRefilling = true;
    }
}
void FuelOnCoinReplenish::Revert(SceneObject* vehicle) {
    // Lowering the flag is enough: the contact handler tests it before it reads refillPercentile.
    if (auto* p = InHierarchy<FuelOnCoinProvider>(vehicle)) p->isRefilling = false;
}

// ---- companions -----------------------------------------------------------------------------

VANTOREL_COMPONENT(CoinMultiplyProvider);
VANTOREL_COMPONENT(FuelOnCoinProvider);
VANTOREL_COMPONENT(CoinMagnetEffect);
VANTOREL_COMPONENT(CoinSpawner);

void CoinMultiplyProvider::SetMultiplyState(bool state) {
    // Set before the events go out, so a listener that reads the flag sees the new state. The
    // event is raised on every call, even when the state did not change.
    isMultiplying = state;
    if (state) MultiplyActivated.Invoke();
    else MultiplyDeactivated.Invoke();
}

void CoinMultiplyProvider::OnTriggerEnter(Collider& other) {
    if (!isMultiplying || !other.sceneObject().GetComponent<Coin>()) return;
    if (auto* bus = Bus()) bus->CallEvent(EventSystem::CoinAddEvent{});
}

void FuelOnCoinProvider::OnTriggerEnter(Collider& other) {
    // The refill below uses refillPercentile as a fraction, not a percentage: 0.05 with an upper
    // limit of 200 gives 10 units.
    if (!isRefilling || !other.sceneObject().GetComponent<Coin>()) return;
    if (auto* bus = Bus()) bus->CallEvent(EventSystem::CoinAddEvent{});
    if (auto* fuel = DependencyManager::Get<FuelProcessor>())
        fuel->ReplenishFuel(fuel->GetUpperLimit() * refillPercentile);
}

void CoinMagnetEffect::OnTriggerEnter(Collider& other) {
    SceneObject& obj = other.sceneObject();
    if (!obj.GetComponent<Coin>()) return;
    coins.emplace_back(&obj);
    if (auto* d = obj.GetComponent<IDestroyable>()) {
        Ref<SceneObject> self(&sceneObject());
        // The handler holds a bare pointer to this component, so each token is kept for OnDestroy
        // to unsubscribe.
        auto token = d->Destroyed().Subscribe([this](SceneObject* coin) { Forget(coin); });
        _subscriptions.emplace_back(Ref<SceneObject>(&obj), token);
    }
}

void CoinMagnetEffect::Forget(SceneObject* coin) {
    // Sweeps out references that have expired on their own as well as the coin just destroyed.
    std::erase_if(coins, [&](const Ref<SceneObject>& c) { return !c || c.Get() == coin; });
    for (auto it = _subscriptions.begin(); it != _subscriptions.end();)
        if (it->first.Get() == coin) {
            if (auto* d = coin->GetComponent<IDestroyable>()) d->Destroyed().Unsubscribe(it->second);
            it = _subscriptions.erase(it);
        } else {
            ++it;
        }
}

void CoinMagnetEffect::Update() {
    const glm::vec3 target = transform().position() + glm::vec3(0, 1, 0);
    // At speed 20 and a frame of 0.02 s the step is 0.4; a coin 0.3 away is then moved by 0.3.
    const float step = movementSpeed * Time::deltaTime();
    for (auto& ref : coins) {
        SceneObject* coin = ref.Get();
        // An inactive coin is skipped but stays listed, so the pull resumes if it becomes active
        // again.
        if (!coin || !coin->activeInHierarchy()) continue;
        // A coin with a parent is pulled by moving that parent, and the distance is measured from
        // the parent too.
        Transform& moved = coin->parent() ? coin->parent()->transform() : coin->transform();
        const glm::vec3 to = target - moved.position();
        const float distance = glm::length(to);
        // Already there; going on would divide by a length close to zero.
        if (distance < 1e-4f) continue;
        // Never past the point: a coin that would overshoot stops on it.
        moved.SetPosition(moved.position() + to / distance * std::min(step, distance));
    }
}

void CoinMagnetEffect::OnDestroy() {
    for (auto& [coin, token] : _subscriptions)
        if (auto* c = coin.Get())
            if (auto* d = c->GetComponent<IDestroyable>()) d->Destroyed().Unsubscribe(token);
    _subscriptions.clear();
    coins.clear();
}

void CoinSpawner::Update() {
    const double now = Time::time();
    // The wait runs from the frame that paid, not from the time a coin was due. With an interval
    // of 1, a coin paid at 1.02 s is followed by one no earlier than 2.02 s, and a long frame
    // still pays a single coin.
    if (spawnedOnce && now < lastSpawnTime + spawnInterval) return;
    spawnedOnce = true;
    lastSpawnTime = now;
    if (auto* coins = DependencyManager::Get<LevelCoinStorage>()) coins->AddCoins(1);
    if (auto* bus = Bus()) bus->CallEvent(EventSystem::CoinAddEvent{});
}

} // namespace Vantorel::Skills::Actions

namespace Vantorel::Vehicle {

using namespace Engine;

VANTOREL_COMPONENT(JumpProvider);

void JumpProvider::Awake() { _body.Reset(GetComponent<Rigidbody>()); }

void JumpProvider::Jump(glm::vec2 jumpForce) {
    // An impulse changes the velocity at once, whatever the frame time, and a heavier body gains
    // less from it. The zero keeps the push in the x-y plane.
    if (auto* body = _body.Get()) body->AddForce({jumpForce.x, jumpForce.y, 0}, ForceMode::Impulse);
}

} // namespace Vantorel::Vehicle
