/*
 * Builds the driver's skill for a level, runs it frame by frame and measures what each use gained.
 * The machine's start leads to BuildSkill, the vehicle's spawn then binds the skill, and the play
 * state lets Update advance it. The skill's Performed event opens a record in the list of uses and
 * its Reverted event marks that record for closing; TrackUse, last in the frame, updates and
 * closes it. At most one record is open, and it is the last in the list. A null skill is a normal
 * state in which the level simply runs without one.
 */
#include "skills/skills_controller.hpp"

#include "foundation/config_manager.hpp"
#include "foundation/events/app_events.hpp"
#include "foundation/global_event_system.hpp"
#include "foundation/service_container.hpp"
#include "front_end/driver_records.hpp"
#include "level_flow/game_state_machine.hpp"
#include "skills/activators.hpp"
#include "skills/skill_effects.hpp"
#include "track/fuel.hpp"
#include "track/level_coin_storage.hpp"
#include "vehicles/vehicle_core.hpp"

#include <audio/audio_source.hpp>
#include <core/log.hpp>
#include <physics/rigidbody.hpp>
#include <scene/template.hpp>
#include <time/time.hpp>

#include <cmath>

namespace Vantorel::Skills {

using namespace Engine;

VANTOREL_COMPONENT(SkillsController);

namespace {
// Rounds to three decimals for the report: 1.23456 becomes 1235 / 1000 = 1.235.
double R3(double v) { return std::round(v * 1000) / 1000; }

// With an activator the name is that of its action, or of the activator's own type when it has no
// action; otherwise the skill's actions are joined, as in "A+B".
std::string ActionNames(const Skill& s) {
    auto& actions = Actions::ActionTypes();
    std::string out;
    auto add = [&](const std::string& n) { out += (out.empty() ? "" : "+") + n; };
    if (s.activator) {
        if (auto* a = s.activator->action()) add(actions.NameOf(*a));
        else add(Actions::ActivatorTypes().NameOf(*s.activator));
    } else {
        for (auto& a : s.actions) add(actions.NameOf(*a));
    }
    return out;
}
} // namespace

// Keys that would say nothing are left out: "lasted" while the use is open, the vertical change up
// to 0.05, and both speed limits when the limit moved by 0.01 or less.
Json SkillUse::ToJson() const {
    Json j{{"time", R3(time)}, {"what", what}};
    if (endTime >= 0) j["lasted"] = R3(endTime - time);
    j["coinsGained"] = coinsGained;
    j["fuelGained"] = R3(fuelGained);
    j["speedBefore"] = R3(speedBefore);
    j["topSpeed"] = R3(topSpeed);
    j["distance"] = R3(distance);
    if (std::abs(verticalSpeedChange) > 0.05f) j["verticalSpeedChange"] = R3(verticalSpeedChange);
    if (std::abs(topMaxSpeed - maxSpeedBefore) > 0.01f) {
        j["maxSpeedBefore"] = R3(maxSpeedBefore);
        j["maxSpeedRaisedTo"] = R3(topMaxSpeed);
    }
    return j;
}

bool SkillsController::isSkillClickable() const {
    return skill && skill->charge.hasCharges() && skill->skillType == SkillType::Active;
}

AudioSource* SkillsController::audioSource() { return GetComponent<AudioSource>(); }

void SkillsController::Awake() {
    RegisterSkillConverters();
    _machine.Reset(DependencyManager::Get<GameStateMachine>());
    if (auto* m = _machine.Get()) {
        _startedToken = m->MachineStarted.Subscribe([this](LevelType t) { OnMachineStarted(t); });
        _stateToken = m->StateChanged.Subscribe([this](IGameState* s) { OnStateChanged(s); });
    }
    _spawnedToken = Vehicle::VehicleSpawner::VehicleSpawned.Subscribe([this](SceneObject* v) { OnVehicleSpawned(v); });
}

void SkillsController::OnDestroy() {
    if (auto* m = _machine.Get()) {
        m->MachineStarted.Unsubscribe(_startedToken);
        m->StateChanged.Unsubscribe(_stateToken);
    }
    Vehicle::VehicleSpawner::VehicleSpawned.Unsubscribe(_spawnedToken);
    if (!skill) return;
    // A skill still acting when the level ends gives back what it changed: its actions
    // are shared with the next level (a coin multiplier left at 2 would double it).
    skill->vehicle = _vehicle.Get(); // the vehicle may be gone before us
    // A default duration of -1 means one without an end of its own, so it is not taken as an
    // effect to revert here.
    if (skill->duration.isExecuting() && skill->duration.defaultValue != -1) {
        // The guard's scope covers Revert, where several actions call ShowEnding.
        ScopedNoSkillEffects quiet;
        skill->Revert();
    }
    // The mute travels over the global event bus, so it would outlast this controller if it were
    // not lifted here.
    if (_muted) SetMuted(false);
    skill->Performed.Unsubscribe(_performedToken);
    skill->Reverted.Unsubscribe(_revertedToken);
    skill->Unsubscribe();
}

// Goes from level type to driver to skill config. A gap at any step is logged and leaves the skill
// null, which the other methods accept.
void SkillsController::OnMachineStarted(LevelType levelType) {
    if (sceneObject().destroyed()) return; // a level being replaced
    auto* drivers = DependencyManager::Get<DriversStorage>();
    const DriverConfig* driver = drivers ? drivers->GetDriver(levelType) : nullptr;
    if (!driver) {
        Log::Warningf("SkillsController: no driver for {}; the level has no skill", ToString(levelType));
        return;
    }
    if (driver->skill.empty()) {
        Log::Warningf("SkillsController: the driver {} has no skill", driver->configName());
        return;
    }
    auto* configs = DependencyManager::Get<ConfigManager>();
    const SkillConfig* config = configs ? configs->GetConfig<SkillConfig>(driver->skill) : nullptr;
    if (!config) {
        Log::Errorf("SkillsController: no skill file '{}' for the driver {} (a broken file is named where it was "
                    "read); the level starts without a skill",
                    driver->skill, driver->configName());
        return;
    }
    BuildSkill(config);
}

void SkillsController::BuildSkill(const SkillConfig* config) {
    // The tokens belong to the old skill, so they are given back before it is destroyed and before
    // new ones overwrite them.
    if (skill) {
        skill->Performed.Unsubscribe(_performedToken);
        skill->Reverted.Unsubscribe(_revertedToken);
        skill->Unsubscribe();
        skill.reset();
    }
    _skillConfig = nullptr;
    if (!config) return;
    // If the constructor throws, the assignment never happens and skill stays null. _skillConfig
    // is set only afterwards, so the two are either both set or both null.
    try {
        skill = std::make_unique<Skill>(*config);
    } catch (const std::exception& e) {
        Log::Errorf("SkillsController: {}; the level starts without a skill", e.what());
        return;
    }
    _skillConfig = config;
    skill->Subscribe();
    _performedToken = skill->Performed.Subscribe([this] { OpenUse(); });
    // Only a flag is set here; the figures are taken by the next TrackUse, after the skill has
    // finished its own step.
    _revertedToken = skill->Reverted.Subscribe([this] { _closeUse = true; });
    _uses.clear();
    // Listeners run before skillAudio and vfxObject are filled, so they can rely on the skill and
    // its config but not on those two.
    SkillInitialized.Invoke();
    skillAudio = SkillSoundClip(config->soundEffectName);
    vfxObject.clear();
    // One entry is added per config entry, even if it is null, because ActivateSkill pairs the two
    // lists by index.
    for (const auto& vfx : config->skillVFXConfig) vfxObject.push_back(SkillEffectTemplate(vfx.name));
}

// The skill has to be built by now: a vehicle that spawns earlier is not remembered. The activator
// is initialized after SetVehicle, so that it starts with the vehicle bound.
void SkillsController::OnVehicleSpawned(SceneObject* vehicle) {
    if (sceneObject().destroyed() || !skill) return;
    _vehicle.Reset(vehicle);
    skill->SetVehicle(vehicle);
    if (skill->hasActivator()) skill->Initialize();
}

void SkillsController::OnStateChanged(IGameState* state) {
    if (dynamic_cast<PlayGameState*>(state)) gameStarted = true;
    // The level's coins are reported (and counted again from 0) at its end: a use still
    // lasting is measured up to here.
    if (dynamic_cast<DelayedGameState<WinGameState>*>(state) || dynamic_cast<DelayedGameState<LostGameState>*>(state) ||
        dynamic_cast<WinGameState*>(state) || dynamic_cast<LostGameState*>(state))
        TrackUse(true);
}

void SkillsController::SetMuted(bool muted) {
    _muted = muted;
    if (auto* bus = DependencyManager::Get<GlobalEventSystem>()) bus->CallEvent(EventSystem::MuteSfxEvent(muted));
}

// The order matters: the skill and its activator step first, and TrackUse then reads the results
// of this same frame.
void SkillsController::Update() {
    if (!gameStarted || !skill) return;
    const float dt = Time::deltaTime();
    skill->Update(dt);
    // Once the duration has run out the skill's sound stops and the engine sounds return, unless
    // vfxIgnoreDuration lets the sound play on.
    if (skill->duration.currentValue <= 0 && !skill->vfxIgnoreDuration) {
        if (_skillConfig && _skillConfig->disableEngineSounds) SetMuted(false); // on every such frame
        if (auto* source = audioSource(); source && source->isPlaying()) source->Stop();
    }
    skill->UpdateActivator(dt);
    TrackUse(false);
}

void SkillsController::ActivateSkill() {
    if (!skill || skill->charge.currentValue <= 0) return;
    skill->Activate();
    SceneObject* vehicle = _vehicle.Get();
    if (_skillConfig) {
        auto* pool = DependencyManager::Get<PrefabPool>();
        // Both sizes bound the loop, since the templates were loaded separately from the config.
        // An effect without its attach point appears at the vehicle's position, or at the origin
        // when there is no vehicle.
        for (std::size_t k = 0; k < _skillConfig->skillVFXConfig.size() && k < vfxObject.size(); ++k) {
            if (!vfxObject[k] || !pool) continue;
            if (SceneObject* point = AttachPointOf(vehicle, _skillConfig->skillVFXConfig[k].attachPoint))
                pool->Spawn(vfxObject[k], *point);
            else
                pool->Spawn(vfxObject[k], vehicle ? vehicle->transform().position() : glm::vec3(0), glm::quat(1, 0, 0, 0));
        }
    }
    // The mute lasts until Update finds the duration used up, or until OnDestroy.
    if (_skillConfig && _skillConfig->disableEngineSounds) SetMuted(true);
    if (auto* source = audioSource(); source && skillAudio) {
        if (source->isPlaying()) source->Stop();
        source->SetClip(skillAudio);
        source->Play();
    }
}

// ---- the record of uses ---------------------------------------------------------------------

namespace {
// A missing service, component or vehicle leaves its reading at 0, so the record can be kept
// without it.
struct Readings {
    int coins = 0;
    float fuel = 0, spend = 0, speed = 0, vy = 0, maxSpeed = 0, x = 0;
};
Readings Read(SceneObject* vehicle) {
    Readings r;
    if (auto* coins = DependencyManager::Get<LevelCoinStorage>()) r.coins = coins->CoinAmount();
    if (auto* fuel = DependencyManager::Get<FuelProcessor>()) {
        r.fuel = fuel->GetFuelAmount();
        r.spend = fuel->spendSpeed();
    }
    if (vehicle) {
        // Speed along the track from the body (the urban car's camera speed is its torque).
        if (auto* target = vehicle->GetComponent<ICameraTarget>()) r.maxSpeed = target->maxSpeed();
        if (auto* body = vehicle->GetComponent<Rigidbody>()) {
            r.speed = body->velocity().x;
            r.vy = body->velocity().y;
        }
        r.x = vehicle->transform().position().x;
    }
    return r;
}
} // namespace

void SkillsController::OpenUse() {
    // Ends the earlier use first, since TrackUse only ever works on the last record and the
    // earlier one would stay without an end time.
    if (_useOpen) TrackUse(true);
    const Readings r = Read(_vehicle.Get());
    SkillUse use;
    use.time = Time::time();
    use.what = skill ? ActionNames(*skill) : "";
    use.coinsBefore = use.coinsLastSeen = r.coins;
    use.fuelBefore = r.fuel;
    use.spendSpeed = r.spend;
    use.speedBefore = use.topSpeed = r.speed;
    use.maxSpeedBefore = use.topMaxSpeed = r.maxSpeed;
    // Holds the negated starting value; TrackUse adds the final one. From -2 to 5 m/s this gives 2
    // + 5 = 7.
    use.verticalSpeedChange = -r.vy;
    use.xBefore = r.x;
    _uses.push_back(use);
    _useOpen = true;
    // A use while the flight keeps the duration open (the stunt ticks) is over at once.
    _closeUse = skill && skill->duration.defaultValue == -1;
}

// Raises the running maxima on every call, and fills in the totals only once the use is over.
// closeNow ends it whatever the skill's state.
void SkillsController::TrackUse(bool closeNow) {
    if (!_useOpen || _uses.empty()) return;
    SkillUse& use = _uses.back();
    const Readings r = Read(_vehicle.Get());
    // The level's coins go back to 0 once its result is reported: the count seen last holds.
    const int coinsNow = r.coins < use.coinsLastSeen ? use.coinsLastSeen : r.coins;
    use.coinsLastSeen = coinsNow;
    use.topSpeed = std::max(use.topSpeed, r.speed);
    use.topMaxSpeed = std::max(use.topMaxSpeed, r.maxSpeed);
    const bool over = closeNow || _closeUse || !skill || !skill->duration.isExecuting();
    // A use that opened in this very frame is kept for at least one more, so that its effect on
    // the vehicle can show in the readings. closeNow overrides this.
    const bool firstFrame = Time::time() <= use.time;
    if (!over || (firstFrame && !closeNow)) return;
    use.endTime = Time::time();
    use.coinsGained = std::max(0, coinsNow - use.coinsBefore);
    // Adds back what normal driving would have burnt at the starting rate. From 50 to 45 over 5 s
    // at 2 per second: 45 - 50 + 10 = 5 gained.
    use.fuelGained = r.fuel - use.fuelBefore + use.spendSpeed * float(use.endTime - use.time);
    use.verticalSpeedChange += r.vy;
    use.distance = r.x - use.xBefore;
    _useOpen = false;
    _closeUse = false;
}

} // namespace Vantorel::Skills
