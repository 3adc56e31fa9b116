#pragma once
// The garage's visual stage change: when the player owns more different drivers of a type
// than the stage last shown, opening that type's garage waits a moment, plays an effect
// and a sound, swaps the stored model for the current one and remembers the new stage.
// Also the level-up effect on a vehicle when an upgrade is bought or a new copy is seen.
#include "backend/account/guarded_subscription.hpp"
#include "foundation/level_type.hpp"
#include "progression/upgrade_interface.hpp"

#include <core/event.hpp>
#include <core/reflection.hpp>
#include <scene/component.hpp>

#include <functional>
#include <memory>
#include <string>

namespace Vantorel {

class GlobalEventSystem;

// Where the game's sound effects are played by name (the sound manager sets it).
struct VehicleEffectSounds {
    static std::function<void(const std::string&)> play;
};

// Counts down; `Ended` once when the value reaches 0 or less.
class Timer {
public:
    explicit Timer(float seconds) : value(seconds) {}
    float value;
    Engine::Event<> Ended;
    // One frame: while the value is 0 or more, subtract the frame time; raise Ended when
    // the result is 0 or less (a timer of 0 fires on its first update).
    void Update(float deltaTime);
};

// Spawns the effect template of a name (prefab database, then the pool) at a point.
Engine::SceneObject* SpawnEffect(const std::string& prefabName, Engine::SceneObject& point);

class VehicleUpgradeEffects : public Engine::Component {
public:
    std::string vfxName, sfxName;
    float pauseDuration = 1.0f;
    static void Describe(Engine::Fields<VehicleUpgradeEffects>& f);

    Engine::Event<> VfxPlayed;
    void StartTimer(Engine::SceneObject* point);
    void Update() override;
    bool timerRunning() const { return static_cast<bool>(_timer); }

private:
    void OnEnded();
    std::unique_ptr<Timer> _timer;
    Engine::Ref<Engine::SceneObject> _point;
};

class StagedVehicleSpawner : public Engine::Component {
public:
    Engine::Ref<Engine::SceneObject> storedVehicle, currentVehicle;
    // Both stage models as children at the origin: the stored one shown, the current hidden.
    void SpawnStagedVehicles(LevelType garageType, int stored, int current);
};

class VehicleVisualUpgrade : public Engine::Component {
public:
    static constexpr const char* UPGRADE_TRIGGER = "Upgrade";
    std::string vfxPointName;
    LevelType garageType = LevelType::Forest;
    static void Describe(Engine::Fields<VehicleVisualUpgrade>& f);

    UpgradeStage currentUpgrade, storedUpgrade;
    Engine::Event<> UpgradeSeen;

    void Start() override;
    void OnDestroy() override;
    // The garage centred a type (its GarageChanged).
    void OnGarageChanged(LevelType levelType);

private:
    void OnVfxPlayed();
    StagedVehicleSpawner* spawner();
    VehicleUpgradeEffects* effects();
    Engine::SubscriptionToken _vfxToken = 0;
    Engine::Ref<VehicleUpgradeEffects> _effects;
};

class VehicleLevelUpEffects : public Engine::Component {
public:
    LevelType levelType = LevelType::Forest;
    std::string attachPoint, levelUpVFX, levelUpSFX;
    static void Describe(Engine::Fields<VehicleLevelUpEffects>& f);

    void Awake() override;
    void OnDestroy() override;
    void Play();
    int played = 0;

private:
    Backend::GuardedSubscription<LevelType> _upgraded;
    Engine::Ref<GlobalEventSystem> _bus;
    Engine::SubscriptionToken _seenToken = 0;
};

} // namespace Vantorel
