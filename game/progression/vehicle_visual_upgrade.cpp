/*
 * Shows a garage vehicle changing from the stage the player last saw to the one now reached. Start
 * spawns both models with the old one visible; a garage change to this type starts a timer, whose
 * end plays sound and effect and raises VfxPlayed. That event swaps the models, stores the new
 * stage and raises UpgradeSeen. A separate component plays a level-up effect when its type is
 * upgraded or a duplicate driver is seen.
 */
#include "progression/vehicle_visual_upgrade.hpp"

#include "foundation/authored_storages.hpp"
#include "foundation/events/driver_events.hpp"
#include "foundation/global_event_system.hpp"
#include "foundation/service_container.hpp"
#include "progression/zimbo_checkers.hpp"
#include "track/object_pools.hpp"

#include <anim/animator.hpp>
#include <core/log.hpp>
#include <scene/scene_object.hpp>
#include <scene/template.hpp>
#include <time/time.hpp>

namespace Vantorel {

VANTOREL_COMPONENT(VehicleUpgradeEffects);
VANTOREL_COMPONENT(StagedVehicleSpawner);
VANTOREL_COMPONENT(VehicleVisualUpgrade);
VANTOREL_COMPONENT(VehicleLevelUpEffects);

// Starts out empty, so the code here tests it before each call; without a player the effects run
// silently.
std::function<void(const std::string&)> VehicleEffectSounds::play;

// A negative value marks a timer that is done. Starting at 0.5 with steps of 0.2, it reaches 0.3,
// then 0.1, and fires on the third update.
void Timer::Update(float deltaTime) {
    if (value < 0) return;
    value -= deltaTime;
    if (value <= 0) {
        value = -1; // fired: once only
        Ended.Invoke();
    }
}

// A name the database does not know is used as the path itself. Returns null for an empty name or
// without a pool.
Engine::SceneObject* SpawnEffect(const std::string& prefabName, Engine::SceneObject& point) {
    if (prefabName.empty()) return nullptr;
    std::string path = prefabName;
    if (auto* db = DependencyManager::Get<PrefabAssetDatabase>())
        if (const std::string* p = db->GetAssetByName(prefabName)) path = *p;
    auto* pool = DependencyManager::Get<PrefabPool>();
    return pool ? pool->Spawn(path, point) : nullptr;
}

// ---- effects --------------------------------------------------------------------------

void VehicleUpgradeEffects::Describe(Engine::Fields<VehicleUpgradeEffects>& f) {
    f.Field("vfxName", &VehicleUpgradeEffects::vfxName);
    f.Field("sfxName", &VehicleUpgradeEffects::sfxName);
    f.Field("pauseDuration", &VehicleUpgradeEffects::pauseDuration);
}

// Starting again replaces a running timer, so the pause begins anew and the effect appears at the
// latest point.
void VehicleUpgradeEffects::StartTimer(Engine::SceneObject* point) {
    _point.Reset(point);
    _timer = std::make_unique<Timer>(pauseDuration);
    _timer->Ended.Subscribe([this] { OnEnded(); });
}

void VehicleUpgradeEffects::Update() {
    if (!_timer) return;
    Timer* t = _timer.get();
    t->Update(Engine::Time::deltaTime());
    // A handler of Ended may have started a new timer; the comparison keeps that one alive and
    // avoids reading the old one after it was replaced.
    if (_timer.get() == t && t->value < 0) _timer.reset();
}

void VehicleUpgradeEffects::OnEnded() {
    if (VehicleEffectSounds::play && !sfxName.empty()) VehicleEffectSounds::play(sfxName);
    if (auto* p = _point.Get()) SpawnEffect(vfxName, *p);
    // Raised even when no sound or effect could be played, since the model swap waits for it.
    VfxPlayed.Invoke();
}

// ---- staged models --------------------------------------------------------------------

void StagedVehicleSpawner::SpawnStagedVehicles(LevelType garageType, int stored, int current) {
    auto* stages = DependencyManager::Get<UpgradeStagesStorage>();
    if (!stages) {
        Engine::Log::Error("No UpgradeStagesStorage: the garage vehicle cannot be shown");
        return;
    }
    auto spawn = [&](int stage) -> Engine::SceneObject* {
        auto tmpl = stages->GetGarageStage(garageType, stage);
        if (!tmpl) return nullptr;
        Engine::InstantiateOptions o;
        o.parent = &sceneObject();
        Engine::SceneObject* obj = Engine::Instantiate(*tmpl, o);
        if (obj) {
            obj->transform().SetLocalPosition({0, 0, 0});
            // glm takes w first, so this is the identity rotation; with the zero position the
            // model sits exactly on its parent.
            obj->transform().SetLocalRotation(glm::quat(1, 0, 0, 0));
        }
        return obj;
    };
    // A stage without a template leaves its reference empty, and the code that shows or swaps the
    // models skips it.
    storedVehicle.Reset(spawn(stored));
    currentVehicle.Reset(spawn(current));
    if (auto* s = storedVehicle.Get()) s->SetActive(true);
    if (auto* c = currentVehicle.Get()) c->SetActive(false);
}

// ---- the stage change -----------------------------------------------------------------

void VehicleVisualUpgrade::Describe(Engine::Fields<VehicleVisualUpgrade>& f) {
    f.Field("vfxPointName", &VehicleVisualUpgrade::vfxPointName);
    f.Field("garageType", &VehicleVisualUpgrade::garageType);
}

StagedVehicleSpawner* VehicleVisualUpgrade::spawner() {
    auto* s = sceneObject().GetComponentInChildren<StagedVehicleSpawner>();
    // Adds a spawner to this object if none is found, so callers get one even when the scene has
    // none.
    return s ? s : &sceneObject().AddComponent<StagedVehicleSpawner>();
}

VehicleUpgradeEffects* VehicleVisualUpgrade::effects() {
    if (!_effects) _effects.Reset(sceneObject().GetComponent<VehicleUpgradeEffects>());
    return _effects.Get();
}

void VehicleVisualUpgrade::Start() {
    auto* checker = DependencyManager::Get<IZimbosChecker>();
    auto* stages = DependencyManager::Get<VehiclePrefsStageHandler>();
    // The stage is the number of different drivers owned. With 2 of them and stored stage 1, model
    // 1 is shown and model 2 waits hidden.
    currentUpgrade = {garageType, checker ? checker->GetUniqueZimbosAmount(garageType) : 0};
    storedUpgrade = {garageType, stages ? stages->GetStoredStage(garageType) : 0};
    if (auto* s = spawner()) s->SpawnStagedVehicles(garageType, storedUpgrade.value, currentUpgrade.value);
    if (auto* e = effects()) _vfxToken = e->VfxPlayed.Subscribe([this] { OnVfxPlayed(); });
}

void VehicleVisualUpgrade::OnDestroy() {
    // Uses the reference already held instead of effects(), so no component is looked up during
    // teardown.
    if (auto* e = _effects.Get()) e->VfxPlayed.Unsubscribe(_vfxToken);
}

void VehicleVisualUpgrade::OnGarageChanged(LevelType levelType) {
    // Once the change has been shown both values are equal, so coming back to this garage does not
    // play it again.
    if (currentUpgrade.value == storedUpgrade.value || levelType != garageType) return;
    if (auto* e = effects()) e->StartTimer(sceneObject().Find(vfxPointName));
}

void VehicleVisualUpgrade::OnVfxPlayed() {
    auto* s = spawner();
    if (s) {
        if (auto* stored = s->storedVehicle.Get()) stored->SetActive(false);
        if (auto* current = s->currentVehicle.Get()) {
            current->SetActive(true);
            if (auto* animator = current->GetComponentInChildren<Engine::Animator>()) animator->SetTrigger(UPGRADE_TRIGGER);
        }
    }
    // Stored only after the effect has played; if the player leaves earlier, the old stage stays
    // stored and the change is still due next time.
    if (auto* stages = DependencyManager::Get<VehiclePrefsStageHandler>()) stages->SetStoredStage(garageType, currentUpgrade.value);
    storedUpgrade = currentUpgrade;
    UpgradeSeen.Invoke();
}

// ---- level-up effect ------------------------------------------------------------------

void VehicleLevelUpEffects::Describe(Engine::Fields<VehicleLevelUpEffects>& f) {
    f.Field("levelType", &VehicleLevelUpEffects::levelType);
    f.Field("attachPoint", &VehicleLevelUpEffects::attachPoint);
    f.Field("levelUpVFX", &VehicleLevelUpEffects::levelUpVFX);
    f.Field("levelUpSFX", &VehicleLevelUpEffects::levelUpSFX);
}

// Both sources report all vehicle types, so each handler compares the type with its own before
// playing.
void VehicleLevelUpEffects::Awake() {
    if (auto* upgrades = DependencyManager::Get<IUpgradeController>())
        _upgraded.Subscribe(Backend::LifeOf(upgrades), upgrades->Upgraded(), [this](LevelType t) {
            if (t == levelType) Play();
        });
    _bus.Reset(DependencyManager::Get<GlobalEventSystem>());
    if (auto* bus = _bus.Get())
        _seenToken = bus->AddEventHandler<EventSystem::DublicateZimboSeen>([this](const EventSystem::DublicateZimboSeen& e) {
            if (e.levelType == levelType) Play();
        });
}

void VehicleLevelUpEffects::OnDestroy() {
    _upgraded.Reset();
    // The bus subscription is a plain token and must be removed by hand, provided the bus still
    // exists.
    if (auto* bus = _bus.Get()) bus->RemoveEventHandler<EventSystem::DublicateZimboSeen>(_seenToken);
}

void VehicleLevelUpEffects::Play() {
    // Counts calls, whether or not an effect or sound comes of them.
    ++played;
    Engine::SceneObject* point = sceneObject().Find(attachPoint);
    // Without the named attach point the effect appears at the vehicle object itself.
    if (!point) point = &sceneObject();
    SpawnEffect(levelUpVFX, *point);
    if (VehicleEffectSounds::play && !levelUpSFX.empty()) VehicleEffectSounds::play(levelUpSFX);
}

} // namespace Vantorel
