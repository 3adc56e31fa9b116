/*
 * Carries out the skills that change the vehicle itself: diving, leaping, protection, soft landing
 * and supercharging. Perform prepares the vehicle and usually hands the frame-by-frame work to a
 * component on it, while Revert ends the effect or asks that component to end it. Actions keep
 * Refs to the objects they touched, because the vehicle or its parts may be gone by the time the
 * effect ends. What Perform switches off, such as the driver object or the death trigger, is
 * switched on again by the ending path, which may run later than Revert.
 */
#include "skills/vehicle_bound_actions.hpp"

#include "foundation/events/track_events.hpp"
#include "foundation/global_event_system.hpp"
#include "foundation/service_container.hpp"
#include "input_camera/transform_animators.hpp"
#include "skills/skill_effects.hpp"
#include "track/collidables.hpp"
#include "track/fuel.hpp"
#include "track/level_coin_storage.hpp"
#include "vehicles/vehicle_core.hpp"

#include <core/log.hpp>
#include <physics/collider.hpp>
#include <physics/physics_world.hpp>
#include <physics/rigidbody.hpp>
#include <scene/template.hpp>
#include <scene/world.hpp>
#include <time/routine.hpp>
#include <time/time.hpp>

namespace Vantorel::Skills::Actions {

using namespace Engine;

VANTOREL_COMPONENT(DivedTrigger);
VANTOREL_COMPONENT(DiveProvider);
VANTOREL_COMPONENT(LeapProvider);
VANTOREL_COMPONENT(ProtectionTrigger);

int DivedVehicleLayer() { return Layers::DivedBoat; }

// ---- dive ---------------------------------------------------------------------------------

bool DivedTrigger::canAscend() const {
    // A collider that was destroyed or taken out of the world may never report its exit, so only
    // those still in the world block the ascent.
    for (const auto& o : obstacles)
        if (o && o->inWorld()) return false;
    return true;
}
// Writes the whole DiveRoom row of the collision table: this layer meets only Deadly and Trigger.
// An object on another layer leaves the table alone.
void DivedTrigger::Awake() {
    if (sceneObject().layer() != Layers::DiveRoom) return; // a layout of its own decides
    auto& physics = PhysicsWorld::Of(world());
    for (int other = 0; other < kLayerCount; ++other)
        physics.SetLayerCollision(Layers::DiveRoom, other, other == Layers::Deadly || other == Layers::Trigger);
}

void DivedTrigger::OnTriggerEnter(Collider& other) { obstacles.emplace_back(&other); }
void DivedTrigger::OnTriggerExit(Collider& other) {
    // Dead references are dropped together with the collider that left, so the list does not grow
    // with them.
    std::erase_if(obstacles, [&](const Ref<Collider>& c) { return !c || c.Get() == &other; });
}

// Waits for the flag set by Dive::Revert, then tries to surface on each frame. While an obstacle
// remains the duration is reset and the flag stays set, so the next frame tries again.
void DiveProvider::Update() {
    if (!diveEnded) return;
    if (auto* trigger = divedTrigger.Get(); trigger && !trigger->canAscend()) {
        if (skill) skill->duration.Reset(); // something blocks the way up: stay under
        return;
    }
    // Listeners put the vehicle back before the cooldown begins. Clearing the flag last ends the
    // polling until the next dive.
    VehicleAscended.Invoke();
    if (skill) skill->ForceCooldown();
    diveEnded = false;
}

void Dive::Perform(SceneObject* vehicle, Skill* skill) {
    if (!vehicle) return;
    _vehicle.Reset(vehicle);
    // Has to be read before SetLayer below, as OnVehicleAscended restores this value.
    _initialVehicleLayer = vehicle->layer();
    auto* provider = vehicle->GetComponent<DiveProvider>();
    if (!provider) {
        Log::Warning("Dive: the vehicle has no DiveProvider; nothing dives");
        return;
    }
    _provider.Reset(provider);
    // The dived layer collides with Ground and Water alone, so the hull passes through what lies
    // on other layers. The table is set before the vehicle moves to that layer.
    auto& physics = PhysicsWorld::Of(vehicle->world());
    for (int other = 0; other < kLayerCount; ++other)
        physics.SetLayerCollision(DivedVehicleLayer(), other, other == Layers::Ground || other == Layers::Water);
    vehicle->SetLayer(DivedVehicleLayer());
    // The provider's parts are optional; a missing one is skipped.
    auto set = [](Ref<SceneObject>& o, bool on) {
        if (auto* p = o.Get()) p->SetActive(on);
    };
    set(provider->vehicleVisuals, false);
    set(provider->driver, false);
    set(provider->initialPickupTrigger, false);
    set(provider->divedPickupTrigger, true);
    // From here the provider can decide the ascent: it needs the trigger for obstacles, the skill
    // for its timing and a cleared flag, or it would surface at once.
    provider->divedTrigger.Reset(vehicle->GetComponentInChildren<DivedTrigger>(true));
    provider->skill = skill;
    provider->diveEnded = false;
    _ascendedToken = provider->VehicleAscended.Subscribe([this] { OnVehicleAscended(); });
    if (auto* d = vehicle->GetComponentInChildren<Vehicle::VehicleDriver>(true)) {
        _driverObject.Reset(&d->sceneObject());
        d->sceneObject().SetActive(false);
    }
    if (executingSkillVfxConfig) _vfx.Reset(SpawnSkillVfx(*executingSkillVfxConfig, vehicle));
    // Level at the reset point's attitude, no spin. The height is the boat's own plus the
    // point's: our water's surface rises and falls along the track and is solid under it,
    // so one fixed height would put the hull inside the water on a swell.
    if (SceneObject* point = AttachPointOf(vehicle, resetPointName))
        if (auto* body = vehicle->GetComponent<Rigidbody>()) {
            glm::vec3 p = vehicle->transform().position();
            // A boat at height 3 with the point at -2 goes to 1; x and z stay as they were.
            p.y += point->transform().localPosition().y;
            vehicle->transform().SetPosition(p);
            vehicle->transform().SetRotation(point->transform().localRotation());
            body->SetAngularVelocity({0, 0, 0});
        }
}

// Only asks for the ascent. The vehicle stays dived until DiveProvider::Update finds the way clear
// and calls OnVehicleAscended through the event.
void Dive::Revert(SceneObject*) {
    if (auto* provider = _provider.Get()) provider->diveEnded = true;
}

// Undoes Perform: the layer, the visuals, the pickup triggers, the driver object and the effect.
// Each part is tested by itself, so losing one does not keep the others from being restored.
void Dive::OnVehicleAscended() {
    SceneObject* vehicle = _vehicle.Get();
    auto* provider = _provider.Get();
    if (vehicle) vehicle->SetLayer(_initialVehicleLayer);
    if (provider) {
        auto set = [](Ref<SceneObject>& o, bool on) {
            if (auto* p = o.Get()) p->SetActive(on);
        };
        set(provider->vehicleVisuals, true);
        set(provider->driver, true);
        set(provider->initialPickupTrigger, true);
        set(provider->divedPickupTrigger, false);
    }
    if (auto* d = _driverObject.Get()) d->SetActive(true);
    if (auto* fx = _vfx.Get())
        if (auto* pool = DependencyManager::Get<PrefabPool>()) pool->Despawn(fx);
    _vfx.Reset();
    ShowEnding(endingSkillVfxConfig, endingSfxName, vehicle);
    // Each Perform subscribes anew; without this a second dive would run the handler twice.
    if (provider) provider->VehicleAscended.Unsubscribe(_ascendedToken);
}

// ---- leap ---------------------------------------------------------------------------------

void LeapProvider::Awake() {
    deathTrigger.Reset(DeathTriggerOf(&sceneObject()));
    vehicleRigidbody.Reset(GetComponent<Rigidbody>());
}

// The death trigger is always set to the opposite of the leap, so the vehicle cannot be lost
// through it while being carried.
void LeapProvider::SetLeapState(bool state) {
    isActive = state;
    if (auto* t = deathTrigger.Get()) t->SetState(!state);
}

// Fixes the goal and the height at the start: from x = 10 with a length of 30 the goal is x = 40.
// The velocity is kept to be given back at the end.
void LeapProvider::Activate(float speed, float length) {
    SetLeapState(true);
    leapSpeed = speed;
    destination = transform().position() + glm::vec3(length, 0, 0);
    if (auto* body = vehicleRigidbody.Get()) memorizedVelocity = body->velocity();
}

void LeapProvider::FixedUpdate() { Step(Time::fixedDeltaTime()); }

// Moves the vehicle by position at a constant speed, in fixed steps.
void LeapProvider::Step(float dt) {
    if (!isActive) return;
    const glm::vec3 p = transform().position();
    const float x = p.x + leapSpeed * dt;
    auto* body = vehicleRigidbody.Get();
    // Tests the position this step would reach. At x = 39 with speed 20 and dt 0.02 that is 39.4,
    // so 0.6 is left before a goal of 40. When the rest is within LEAP_CUT_VALUE the leap ends
    // without taking the step, and the old velocity returns.
    if (destination.x - x <= LEAP_CUT_VALUE) {
        SetLeapState(false);
        if (body) body->SetVelocity(memorizedVelocity);
        return;
    }
    // Height comes from the start of the leap, so the path is level whatever the ground below
    // does.
    transform().SetPosition({x, destination.y, p.z});
    // Carried, not falling: no speed of its own while the leap lasts.
    if (body) {
        body->SetVelocity({0, 0, 0});
        body->SetAngularVelocity({0, 0, 0});
    }
}

void Leap::Perform(SceneObject* vehicle, Skill*) {
    if (auto* p = vehicle ? vehicle->GetComponent<LeapProvider>() : nullptr) p->Activate(leapSpeed, leapLength);
}

// ---- protection ---------------------------------------------------------------------------

void ProtectionTrigger::Awake() {
    // The trigger is added to an attach point, and that point's parent is taken as the vehicle; a
    // point nested deeper would give another object.
    if (SceneObject* p = sceneObject().parent()) vehicle.Reset(p);
}

// Stores the restore point for its rotation and its local position as the offset for the lift.
// Without the point a hit still stops the vehicle but does not turn it.
void ProtectionTrigger::Initialize(const std::string& restorePointName) {
    SceneObject* v = vehicle.Get();
    SceneObject* point = v ? AttachPointOf(v, restorePointName) : nullptr;
    if (!point) {
        Log::Warningf("Protection: the vehicle has no attach point '{}' to restore it to", restorePointName);
        return;
    }
    restorePoint.Reset(point);
    protectionPoint = point->transform().localPosition();
}

// One hit uses up the protection. Listeners are told first, then the vehicle is moved, turned and
// stopped, and finally the skill is sent into its cooldown.
void ProtectionTrigger::OnTriggerEnter(Collider&) {
    ++hits;
    Ref<ProtectionTrigger> self(this);
    Collided.Invoke();
    SceneObject* v = vehicle.Get();
    if (v) {
        // The offset is added along the world axes, not turned with the vehicle: (100, 5, 0) with
        // an offset of (0, 3, 0) gives (100, 8, 0).
        v->transform().SetPosition(v->transform().position() + protectionPoint);
        if (SceneObject* point = restorePoint.Get()) v->transform().SetRotation(point->transform().localRotation());
        if (auto* stoppable = v->GetComponent<Vehicle::IStoppable>()) stoppable->Stop();
        if (auto* body = v->GetComponent<Rigidbody>()) {
            body->SetVelocity({0, 0, 0});
            body->SetAngularVelocity({0, 0, 0});
        }
    }
    if (skill) skill->ForceCooldown();
}

// Takes the driver object and the death trigger out of play for the duration, and puts a fresh
// ProtectionTrigger on the attach point if a restore point is named.
void Protection::Perform(SceneObject* vehicle, Skill* skill) {
    if (!vehicle) return;
    _vehicle.Reset(vehicle);
    _active = true;
    if (!protectionTriggerPoint.empty()) _protectionProvider.Reset(AttachPointOf(vehicle, protectionTriggerPoint));
    if (!restorePointName.empty()) {
        if (SceneObject* at = _protectionProvider.Get()) {
            auto& trigger = at->AddComponent<ProtectionTrigger>();
            trigger.InitializeSkill(skill);
            trigger.Initialize(restorePointName);
            // A hit and a normal end both lead to DisableProtection, this way or through Revert.
            _collidedToken = trigger.Collided.Subscribe([this] { DisableProtection(); });
            _trigger.Reset(&trigger);
        } else {
            Log::Warningf("Protection: the vehicle has no attach point '{}' for the protection", protectionTriggerPoint);
        }
    }
    if (auto* d = vehicle->GetComponentInChildren<Vehicle::VehicleDriver>(true)) {
        _driverObject.Reset(&d->sceneObject());
        d->sceneObject().SetActive(false);
    }
    auto* lose = DeathTriggerOf(vehicle);
    _loseTrigger.Reset(lose);
    if (lose) lose->SetState(false);
}

void Protection::Revert(SceneObject*) { DisableProtection(); }

// After a first call _trigger is empty, so a second one skips the removal. The driver object and
// the death trigger are simply set on again.
void Protection::DisableProtection() {
    if (auto* trigger = _trigger.Get()) {
        trigger->Collided.Unsubscribe(_collidedToken);
        trigger->world().Destroy(*trigger);
        _trigger.Reset();
    }
    ++endingsShown;
    ShowEnding(endingSkillVfxConfig, endingSfxName, _vehicle.Get());
    if (auto* d = _driverObject.Get()) d->SetActive(true);
    if (auto* lose = _loseTrigger.Get()) lose->SetState(true);
    _active = false;
}

// ---- soft landing -------------------------------------------------------------------------

void SoftLanding::Perform(SceneObject* vehicle, Skill*) {
    if (!vehicle) return;
    auto* death = DeathTriggerOf(vehicle);
    _deathTrigger.Reset(death);
    auto& provider = vehicle->AddComponent<Vehicle::SoftLandingProvider>();
    _provider.Reset(&provider);
    if (death) death->SetState(false);
    provider.fuelGainPercentage = fuelGainPercentage;
    provider.coinGain = coinGain;
    provider.timeThreshold = coinAndFuelThreshold;
    groundColliders.clear();
    auto* bus = DependencyManager::Get<GlobalEventSystem>();
    // Handlers are registered once. They reach the component through _provider, so a repeated
    // Perform can swap it without subscribing again.
    if (!bus || _subscribed) return;
    _subscribed = true;
    _enterToken = bus->AddEventHandler<EventSystem::LooseCollidableEnterEvent>([this](const EventSystem::LooseCollidableEnterEvent& e) {
        // Only ground contacts count; the first one starts the payments in
        // SoftLandingProvider::Update.
        if (!e.collidable || e.collidable->layer() != GROUND_LAYER) return;
        if (auto* p = _provider.Get()) p->isActive = true;
        groundColliders.emplace_back(e.collidable);
    });
    _exitToken = bus->AddEventHandler<EventSystem::LooseCollidableExitEvent>([this](const EventSystem::LooseCollidableExitEvent& e) {
        if (e.collidable && e.collidable->layer() == GROUND_LAYER) {
            // Removes a single entry, because an object is listed once per enter event: after two
            // enters and one exit it still counts as touched.
            auto it = std::find_if(groundColliders.begin(), groundColliders.end(),
                                   [&](const Ref<SceneObject>& g) { return g.Get() == e.collidable; });
            if (it != groundColliders.end()) groundColliders.erase(it);
        }
        // Ground that was destroyed may send no exit event; left in the list it would keep the
        // payments running in the air.
        std::erase_if(groundColliders, [](const Ref<SceneObject>& g) { return !g; });
        if (groundColliders.empty())
            if (auto* p = _provider.Get()) p->isActive = false;
    });
}

void SoftLanding::Unsubscribe() {
    if (!_subscribed) return;
    _subscribed = false;
    if (auto* bus = DependencyManager::Get<GlobalEventSystem>()) {
        bus->RemoveEventHandler<EventSystem::LooseCollidableEnterEvent>(_enterToken);
        bus->RemoveEventHandler<EventSystem::LooseCollidableExitEvent>(_exitToken);
    }
}

// The handlers go first, so that no late contact can make the provider active again. The death
// trigger comes back after invulnerabilityTime through EndAfter, or at once when the provider is
// gone.
void SoftLanding::Revert(SceneObject* vehicle) {
    Unsubscribe();
    ShowEnding(endingSkillVfxConfig, endingSfxName, vehicle);
    if (auto* p = _provider.Get()) {
        p->isActive = false;
        p->EndAfter(invulnerabilityTime, _deathTrigger);
    } else if (auto* death = _deathTrigger.Get()) {
        death->SetState(true);
    }
    // Drops only the reference; the component destroys itself when its routine ends.
    _provider.Reset();
    groundColliders.clear();
}

// ---- supercharger -------------------------------------------------------------------------

void Supercharger::Perform(SceneObject* vehicle, Skill* skill) {
    if (!vehicle || !skill) return;
    _skill = skill;
    // Saved before the provider starts, since its handler overwrites defaultValue with the boost's
    // length or with -1.
    _fileDuration = skill->duration.defaultValue;
    auto& provider = vehicle->AddComponent<Vehicle::SuperchargeProvider>();
    provider.SetTargetVehicle(vehicle);
    provider.Initialize(boostDuration, airborneDuration, skill);
    provider.speedModifier = speedMultiplier;
    provider.vfxConfig = skillVfxConfig;
    provider.sfxName = sfxName;
    provider.Activate();
    _provider.Reset(&provider);
}

void Supercharger::Revert(SceneObject*) {
    auto* provider = _provider.Get();
    if (!provider) return;
    // Needs the skill pointer still set, as it writes to the skill's duration. The pointer is
    // cleared right after, so that a later Update returns early.
    provider->Deactivate();
    provider->skill = nullptr;
    provider->SetEnabled(false);
    provider->world().Destroy(*provider);
    _provider.Reset();
    // The handler leaves the duration without end; the skill ends here instead, as its
    // file says, so the rest and the recharge follow as for any other skill.
    if (_skill) {
        // Must come after Deactivate, which has just written -1 here.
        _skill->duration.defaultValue = _fileDuration;
        _skill->duration.currentValue = 0;
    }
}

} // namespace Vantorel::Skills::Actions

namespace Vantorel::Vehicle {

using namespace Engine;

VANTOREL_COMPONENT(SoftLandingProvider);

// Pays coins and fuel each time the active time reaches the threshold. Time is kept while
// inactive, so short contacts add up. With a threshold of 0.5 and frames of 0.2 it pays at 0.6 and
// starts again from 0, dropping the extra 0.1.
void SoftLandingProvider::Update() {
    if (!isActive) return;
    elapsedTime += Time::deltaTime();
    if (elapsedTime < timeThreshold) return;
    elapsedTime = 0;
    ++payments;
    if (auto* coins = DependencyManager::Get<LevelCoinStorage>()) coins->AddCoins(coinGain);
    // The share is a fraction of the full tank, not of what is left: a limit of 80 with 0.05 adds
    // 4.
    if (auto* fuel = DependencyManager::Get<FuelProcessor>()) fuel->ReplenishFuel(fuel->GetUpperLimit() * fuelGainPercentage);
    if (auto* bus = DependencyManager::Get<GlobalEventSystem>()) {
        bus->CallEvent(EventSystem::FuelAddEvent{});
        bus->CallEvent(EventSystem::CoinAddEvent{});
    }
}

namespace {
// The Ref is held by value across the wait and tested afterwards, because the death trigger may
// disappear in the meantime.
Routine EndSoftLanding(SoftLandingProvider* self, float seconds, Ref<DeathCollisionTrigger> trigger) {
    co_await Wait::Seconds(seconds);
    if (auto* t = trigger.Get()) t->SetState(true);
    self->world().Destroy(*self);
}
} // namespace

void SoftLandingProvider::EndAfter(float seconds, Ref<DeathCollisionTrigger> trigger) {
    StartRoutine(EndSoftLanding(this, seconds, trigger));
}

// Takes the first IGroundable on the vehicle, or null if it has none.
void BasePassiveAirborneHandler::SetTargetVehicle(SceneObject* v) {
    vehicle.Reset(v);
    groundable = nullptr;
    if (v)
        for (auto* g : v->GetComponents<IGroundable>()) {
            groundable = g;
            break;
        }
}

void BasePassiveAirborneHandler::Initialize(float duration, float threshold, Skills::Skill* s) {
    modifierDuration = duration;
    timeThreshold = threshold;
    skill = s;
}

// Leaves the skill with a duration without end; Supercharger::Revert puts the file's value back
// afterwards.
void BasePassiveAirborneHandler::Deactivate() {
    isActive = false;
    if (skill) skill->duration.defaultValue = -1;
}

void BasePassiveAirborneHandler::HandleEffects() {
    if (vfxConfig && !vfxConfig->name.empty()) Skills::SpawnSkillVfx(*vfxConfig, vehicle.Get());
    Skills::SpawnSkillSfx(sfxName);
}

// The air time is cleared first, so one landing gives one boost. The skill's duration then becomes
// the boost's length and restarts, so the skill lasts as long as the boost.
void BasePassiveAirborneHandler::TriggerModifiers() {
    if (!triggered()) return;
    elapsedTime = 0;
    HandleEffects();
    HandleModiffiers();
    if (skill) {
        skill->duration.defaultValue = modifierDuration;
        skill->duration.Reset();
    }
}

// Counts only unbroken time in the air: touching the ground or being inactive sets it back to 0.
void BasePassiveAirborneHandler::UpdateTime(float deltaTime) {
    if (!isActive || (groundable && groundable->isGrounded())) elapsedTime = 0;
    else elapsedTime += deltaTime;
}

void BasePassiveAirborneHandler::Update() {
    if (!skill) return;
    // Must run before UpdateTime, which clears the air time on the landing frame. With a threshold
    // of 1 and 1.2 s in the air, the landing is seen here with 1.2 and boosts; in the other order
    // it would be seen with 0.
    TriggerModifiers();
    UpdateTime(Time::deltaTime());
}

// Fires on landing, not in flight, and never for a vehicle without an IGroundable.
bool SuperchargeProvider::triggered() const {
    return groundable && groundable->isGrounded() && elapsedTime >= timeThreshold;
}

void SuperchargeProvider::HandleModiffiers() {
    ++boosts;
    if (maxSpeedProvider) maxSpeedProvider->ModifyMaxSpeed(speedModifier);
}

// Without an IMaxSpeedProvider a boost is still counted and shown, but the speed limit stays the
// same.
void SuperchargeProvider::SetTargetVehicle(SceneObject* v) {
    BasePassiveAirborneHandler::SetTargetVehicle(v);
    maxSpeedProvider = v ? v->GetComponent<IMaxSpeedProvider>() : nullptr;
}

// Gives back the speed limit before the base class ends the handler.
void SuperchargeProvider::Deactivate() {
    if (maxSpeedProvider) maxSpeedProvider->ResetMaxSpeed();
    BasePassiveAirborneHandler::Deactivate();
}

} // namespace Vantorel::Vehicle
