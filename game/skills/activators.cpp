/*
 * Decides when a skill fires. Each activator is bound to a skill and a vehicle by Initialize, then
 * either listens for events or checks a condition every Update, and plays its effects when the
 * moment comes. Most start the skill through Activate, while the airborne one performs its own
 * action and the large tank changes the fuel limit for as long as it is bound. Handlers capture
 * the activator itself, so Deinitialize has to remove them before it goes away. The last part
 * registers the action and activator types by name.
 */
#include "skills/activators.hpp"

#include "foundation/events/fuel_tank_events.hpp"
#include "foundation/events/track_events.hpp"
#include "foundation/global_event_system.hpp"
#include "foundation/service_container.hpp"
#include "level_flow/game_state_machine.hpp"
#include "skills/skill_effects.hpp"
#include "skills/vehicle_bound_actions.hpp"
#include "track/collidables.hpp"
#include "track/fuel.hpp"
#include "vehicles/vehicle_core.hpp"

#include <physics/rigidbody.hpp>

#include <mutex>

namespace Vantorel::Skills::Actions {

using namespace Engine;

namespace {
GlobalEventSystem* Bus() { return DependencyManager::Get<GlobalEventSystem>(); }
bool Running(const SkillPhase& p) { return p.isExecuting(); }

// The auto parameter makes this a template, so one helper serves the Fields type of each
// activator.
void DescribeBase(auto& f) {
    f.Field("skillVfxConfig", &BaseActivator::skillVfxConfig);
    f.Field("sfxName", &BaseActivator::sfxName);
}
} // namespace

// ---- base ---------------------------------------------------------------------------------

void BaseActivator::Initialize(Skill* s, SceneObject* v) {
    // The skill is held by a bare pointer, unlike the vehicle, so it must outlive the time this
    // activator is bound to it.
    skill = s;
    vehicle.Reset(v);
}

void BaseActivator::SpawnVfx() {
    if (skillVfxConfig && !skillVfxConfig->name.empty()) SpawnSkillVfx(*skillVfxConfig, vehicle.Get());
}

void BaseActivator::FireEffects() {
    // Counts firings, including those with neither an effect nor a sound configured.
    ++fired;
    SpawnVfx();
    SpawnSkillSfx(sfxName);
}

// ---- airborne -----------------------------------------------------------------------------

void AirborneActivator::Describe(Fields<AirborneActivator>& f) {
    DescribeBase(f);
    f.Field("stuntExpert", &AirborneActivator::stuntExpert);
    f.Field("airborneDuration", &AirborneActivator::airborneDuration);
}

void AirborneActivator::Initialize(Skill* s, SceneObject* v) {
    Deinitialize(); // a second level reuses the file's activator
    // Without a vehicle the handler stays empty, and Update then returns at once.
    _handler.Reset(v ? v->GetComponentInChildren<Vehicle::VehicleAirborneTimeHandler>(true) : nullptr);
    BaseActivator::Initialize(s, v);
    _machine.Reset(DependencyManager::Get<GameStateMachine>());
    if (auto* h = _handler.Get()) {
        _goneToken = h->GoneAirborne.Subscribe([this] {
            if (isActive && skill) skill->duration.defaultValue = -1;
        });
        _landedToken = h->Landed.Subscribe([this](float) {
            if (!skill) return;
            skill->duration.defaultValue = 0;
            // A landing resets the cooldown only if it has a length and is not already running, so
            // landing again during a cooldown does not prolong it.
            if (skill->cooldown.defaultValue > 0 && !Running(skill->cooldown)) skill->cooldown.Reset();
        });
    }
    if (auto* m = _machine.Get())
        _stateToken = m->StateChanged.Subscribe([this](IGameState* state) {
            // The cast yields null for other states, so they leave the flag as it is. Once play
            // has begun, only Deinitialize clears it.
            if (dynamic_cast<PlayGameState*>(state)) isActive = true;
        });
}

void AirborneActivator::Deinitialize() {
    isActive = false;
    // Tokens belong to the handler and machine they came from, so both are unsubscribed before the
    // references are dropped. One that no longer exists is skipped.
    if (auto* h = _handler.Get()) {
        h->GoneAirborne.Unsubscribe(_goneToken);
        h->Landed.Unsubscribe(_landedToken);
    }
    if (auto* m = _machine.Get()) m->StateChanged.Unsubscribe(_stateToken);
    _handler.Reset();
    _machine.Reset();
}

void AirborneActivator::Update(float) {
    auto* h = _handler.Get();
    if (!h || !isActive || !skill) return;
    // The reset after the reward lets one long flight pay repeatedly. With airborneDuration 2 and
    // the count back at zero each time, a flight of 5 s pays at about 2 s and 4 s, as long as no
    // cooldown is running.
    if (h->elapsedAirborneTime >= airborneDuration && !Running(skill->cooldown)) {
        PerformAction();
        h->ResetTime();
    }
}

void AirborneActivator::PerformAction() {
    // This path does not go through Activate, so the skill is told separately that it was
    // performed.
    if (skill) skill->NotePerformed();
    stuntExpert.Perform(vehicle.Get(), skill);
    // Sent after the amounts have changed, so listeners that read the totals get the new ones.
    // Both go out even if the tank was full and took no fuel.
    if (auto* bus = Bus()) {
        bus->CallEvent(EventSystem::FuelAddEvent{});
        bus->CallEvent(EventSystem::CoinAddEvent{});
    }
    FireEffects();
}

// ---- charge station -----------------------------------------------------------------------

void ChargeStationActivator::Describe(Fields<ChargeStationActivator>& f) {
    DescribeBase(f);
    f.Field("maxSpeedIncrease", &ChargeStationActivator::maxSpeedIncrease);
}

void ChargeStationActivator::Initialize(Skill* s, SceneObject* v) {
    // Drops an earlier subscription first; otherwise one pickup would fire this activator twice.
    Deinitialize();
    BaseActivator::Initialize(s, v);
    if (auto* bus = Bus()) {
        _token = bus->AddEventHandler<EventSystem::FuelPickupEvent>([this](const EventSystem::FuelPickupEvent&) {
            // The cooldown and duration are not consulted here: each pickup calls Activate and
            // plays the effects.
            if (skill) skill->Activate();
            FireEffects();
        });
        _subscribed = true;
    }
}

void ChargeStationActivator::Deinitialize() {
    if (!_subscribed) return;
    _subscribed = false;
    // The bus is looked up only while the container's loader exists, because this may run when the
    // services are already being torn down.
    if (DependencyManager::loader.instance)
        if (auto* bus = Bus()) bus->RemoveEventHandler<EventSystem::FuelPickupEvent>(_token);
}

// ---- fuel threshold -----------------------------------------------------------------------

void FuelThresholdActivator::Describe(Fields<FuelThresholdActivator>& f) {
    DescribeBase(f);
    f.Field("MaxSpeedIncrease", &FuelThresholdActivator::MaxSpeedIncrease);
    f.Field("fuelThreshold", &FuelThresholdActivator::fuelThreshold);
}

void FuelThresholdActivator::Initialize(Skill* s, SceneObject* v) {
    _fuel.Reset(DependencyManager::Get<FuelProcessor>());
    BaseActivator::Initialize(s, v);
}

void FuelThresholdActivator::Update(float) {
    auto* fuel = _fuel.Get();
    if (!fuel || !fuel->fuelTank || !skill) return;
    // With neither phase running the skill may start again, so fuel that stays low sets it off
    // anew each time both have ended.
    if (Running(skill->cooldown) || Running(skill->duration)) return;
    // Compares the amount itself, not a share of the tank: a threshold of 20 fires at 20 units and
    // below, whatever the upper limit.
    if (fuel->GetFuelAmount() > fuelThreshold) return;
    skill->Activate();
    FireEffects();
}

// ---- landing ------------------------------------------------------------------------------

void LandingActivator::Describe(Fields<LandingActivator>& f) {
    DescribeBase(f);
    f.Field("maxSpeedIncrease", &LandingActivator::maxSpeedIncrease);
    f.Field("airborneDuration", &LandingActivator::airborneDuration);
}

void LandingActivator::Initialize(Skill* s, SceneObject* v) {
    Deinitialize();
    BaseActivator::Initialize(s, v);
    _handler.Reset(v ? v->GetComponentInChildren<Vehicle::VehicleAirborneTimeHandler>(true) : nullptr);
    // The event passes the length of the flight that just ended, so no timing is needed here.
    if (auto* h = _handler.Get()) _token = h->Landed.Subscribe([this](float t) { OnLanded(t); });
}

void LandingActivator::Deinitialize() {
    if (auto* h = _handler.Get()) h->Landed.Unsubscribe(_token);
    _handler.Reset();
}

void LandingActivator::OnLanded(float airborneTime) {
    if (!skill || Running(skill->cooldown) || Running(skill->duration)) return;
    // The limit itself counts: with airborneDuration 1.5, a flight of 1.5 s starts the skill and
    // one of 1.4 s does not.
    if (airborneTime < airborneDuration) return;
    skill->Activate();
    FireEffects();
}

// ---- large tank ---------------------------------------------------------------------------

void LargeTankActivator::Describe(Fields<LargeTankActivator>& f) {
    DescribeBase(f);
    f.Field("fuelIncrease", &LargeTankActivator::fuelIncrease);
}

void LargeTankActivator::Initialize(Skill* s, SceneObject* v) {
    BaseActivator::Initialize(s, v);
    _fuel.Reset(DependencyManager::Get<FuelProcessor>());
    // Matches the tank filled below, so the first Update sees no change and plays no effects.
    usingBonusFuel = true;
    if (fuelIncrease <= 0) return; // refused by the reader; a file written by hand is not trusted
    if (auto* bus = Bus()) bus->CallEvent(EventSystem::LargeTankEvent(fuelIncrease, true));
    _grown = true;
    // Filling has to follow the growth event, or the tank would be filled only to its old limit.
    if (auto* fuel = _fuel.Get()) fuel->FullyReplenishFuel();
}

void LargeTankActivator::Update(float) {
    auto* fuel = _fuel.Get();
    if (!fuel || !fuel->fuelTank || fuelIncrease <= 0) return;
    // Dividing the grown limit by the factor gives the original size. A tank of 100 with factor
    // 1.5 holds 150, and the bonus is in use until less than 100 is left.
    SetUsingBonusFuel(fuel->GetFuelAmount() >= fuel->GetUpperLimit() / fuelIncrease);
}

void LargeTankActivator::SetUsingBonusFuel(bool full) {
    // Acts on changes only, so the effects play once per crossing, whether fuel runs below the
    // original size or a refill lifts it back.
    if (full == usingBonusFuel) return;
    usingBonusFuel = full;
    FireEffects();
    if (auto* bus = Bus()) bus->CallEvent(EventSystem::LargeTankLimitEvent(full));
}

void LargeTankActivator::Deinitialize() {
    // The flag ties one shrink to one growth; a repeated call would otherwise shrink the tank
    // again. It is also never set for a factor of zero or less, which keeps the division below
    // from meeting zero.
    if (!_grown) return;
    _grown = false;
    // The inverse factor undoes the growth: 150 times 1 / 1.5 is 100 again.
    if (DependencyManager::loader.instance)
        if (auto* bus = Bus()) bus->CallEvent(EventSystem::LargeTankEvent(1.0f / fuelIncrease, false));
}

// ---- loose collidable ---------------------------------------------------------------------

void LooseCollidableActivator::Describe(Fields<LooseCollidableActivator>& f) {
    DescribeBase(f);
    f.Field("groundBounceForce", &LooseCollidableActivator::groundBounceForce);
    f.Field("instantRepair", &LooseCollidableActivator::instantRepair);
}

void LooseCollidableActivator::Initialize(Skill* s, SceneObject* v) {
    Deinitialize();
    BaseActivator::Initialize(s, v);
    _deathTrigger.Reset(DeathTriggerOf(v));
    _body.Reset(v ? v->GetComponent<Rigidbody>() : nullptr);
    // The death sensor is off from the start, so the first hit is met by this activator and not by
    // the sensor.
    if (auto* t = _deathTrigger.Get()) t->SetState(false);
    if (auto* bus = Bus()) {
        _enterToken = bus->AddEventHandler<EventSystem::LooseCollidableEnterEvent>(
            [this](const EventSystem::LooseCollidableEnterEvent& e) { OnLooseCollidable(e.collidable); });
        _subscribed = true;
    }
    if (s) {
        // Kept beside the token so that Deinitialize unsubscribes from the same skill that issued
        // it.
        _subscribedSkill = s;
        _cooldownToken = s->cooldown.Finished.Subscribe([this] {
            if (auto* t = _deathTrigger.Get()) t->SetState(false); // the shield is back
        });
    }
}

void LooseCollidableActivator::OnLooseCollidable(SceneObject* collidable) {
    if (!skill || !collidable) return;
    // Coins and fuel are taken, not struck.
    if (collidable->GetComponent<IPickUpable>()) return;
    // Hits during the skill or its cooldown neither bounce the vehicle nor start the skill again.
    if (Running(skill->cooldown) || Running(skill->duration)) return;
    // Only ground pushes back; other objects start the skill without a bounce. ForceMode::Force is
    // spread over the physics step, so a force of 5000 in a step of 0.02 s equals an impulse of
    // 100.
    if (collidable->layer() == GROUND_LAYER)
        if (auto* body = _body.Get()) body->AddForce({groundBounceForce.x, groundBounceForce.y, 0}, ForceMode::Force);
    skill->Activate();
    FireEffects();
}

void LooseCollidableActivator::Deinitialize() {
    if (_subscribed && DependencyManager::loader.instance)
        if (auto* bus = Bus()) bus->RemoveEventHandler<EventSystem::LooseCollidableEnterEvent>(_enterToken);
    _subscribed = false;
    if (_subscribedSkill) _subscribedSkill->cooldown.Finished.Unsubscribe(_cooldownToken);
    _subscribedSkill = nullptr;
}

// ---- registration -------------------------------------------------------------------------

void RegisterActionTypes() {
    static std::once_flag once;
    // Runs the registration once per process even if several threads arrive together; the others
    // wait until it is finished.
    std::call_once(once, [] {
        auto& a = ActionTypes();
        // The string is the name a skill file uses for the type, so changing it would stop
        // existing files from finding the action.
        a.Register<AccelerationIncrease>("AccelerationIncrease");
        a.Register<BoostZone>("BoostZone");
        a.Register<CoinMagnet>("CoinMagnet");
        a.Register<CoinMultiply>("CoinMultiply");
        a.Register<CoinSpawn>("CoinSpawn");
        a.Register<DeepFreeze>("DeepFreeze");
        a.Register<Dive>("Dive");
        a.Register<FuelOnCoinReplenish>("FuelOnCoinReplenish");
        a.Register<InstantRepair>("InstantRepair");
        a.Register<Jump>("Jump");
        a.Register<Leap>("Leap");
        a.Register<MaxSpeedIncrease>("MaxSpeedIncrease");
        a.Register<Protection>("Protection");
        a.Register<SoftLanding>("SoftLanding");
        a.Register<StuntExpert>("StuntExpert");
        a.Register<Supercharger>("Supercharger");
        // Activators have a table of their own, so a new one must be added here and not among the
        // actions above.
        auto& t = ActivatorTypes();
        t.Register<AirborneActivator>("AirborneActivator");
        t.Register<ChargeStationActivator>("ChargeStationActivator");
        t.Register<FuelThresholdActivator>("FuelThresholdActivator");
        t.Register<LandingActivator>("LandingActivator");
        t.Register<LargeTankActivator>("LargeTankActivator");
        t.Register<LooseCollidableActivator>("LooseCollidableActivator");
    });
}

} // namespace Vantorel::Skills::Actions

namespace Vantorel::Skills {
// Has to run before skill files that name these types are read. Calling it again does nothing.
void RegisterSkillConverters() { Actions::RegisterActionTypes(); }
} // namespace Vantorel::Skills
