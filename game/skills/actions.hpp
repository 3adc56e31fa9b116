#pragma once
// What a skill does to the vehicle or the level: each action changes something when the
// skill is performed and undoes it when the skill's duration ends. Actions are entries of
// a skill file ({"Type": "MaxSpeedIncrease", "speedMultiplier": 1.3}); they find the
// vehicle's abilities by interface, so one action serves every vehicle kind that offers
// the ability and does nothing on one that does not.
#include "skills/skill_model.hpp"
#include "vehicles/vehicle_interfaces.hpp"

#include <core/reflection.hpp>
#include <scene/component.hpp>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include <string>
#include <vector>

namespace Vantorel {
class FuelProcessor;
class LevelCoinStorage;
class DeathCollisionTrigger;
namespace Engine {
class Rigidbody;
class SphereCollider;
}
} // namespace Vantorel

namespace Vantorel::Skills::Actions {

// Shows the effect (when set) and plays the sound (when named) that end an action.
void ShowEnding(const std::optional<SkillVFXConfig>& vfx, const std::string& sfxName, Engine::SceneObject* vehicle);

// The vehicle's first death sensor, or nothing.
DeathCollisionTrigger* DeathTriggerOf(Engine::SceneObject* vehicle);

// ---- speed ----------------------------------------------------------------------------------

class MaxSpeedIncrease : public IAction {
public:
    float speedMultiplier = 1.0f;
    void Perform(Engine::SceneObject* vehicle, Skill* skill) override;
    void Revert(Engine::SceneObject* vehicle) override;
    static void Describe(Engine::Fields<MaxSpeedIncrease>& f) { f.Field("speedMultiplier", &MaxSpeedIncrease::speedMultiplier); }
};

class AccelerationIncrease : public IAction {
public:
    float accelerationMultiplier = 1.0f;
    void Perform(Engine::SceneObject* vehicle, Skill* skill) override;
    void Revert(Engine::SceneObject* vehicle) override;
    static void Describe(Engine::Fields<AccelerationIncrease>& f) {
        f.Field("accelerationMultiplier", &AccelerationIncrease::accelerationMultiplier);
    }
};

class BoostZone : public IAction {
public:
    std::optional<SkillVFXConfig> endingSkillVfxConfig;
    std::string endingSfxName;
    void Perform(Engine::SceneObject* vehicle, Skill* skill) override;
    void Revert(Engine::SceneObject* vehicle) override;
    static void Describe(Engine::Fields<BoostZone>& f) {
        f.Field("endingSkillVfxConfig", &BoostZone::endingSkillVfxConfig);
        f.Field("endingSfxName", &BoostZone::endingSfxName);
    }

private:
    Engine::Ref<Engine::SceneObject> _vehicle;
};

class Jump : public IAction {
public:
    glm::vec2 jumpForce{0.0f};
    void Perform(Engine::SceneObject* vehicle, Skill* skill) override;
    void Revert(Engine::SceneObject*) override {}
    static void Describe(Engine::Fields<Jump>& f) { f.Field("jumpForce", &Jump::jumpForce); }
};

// ---- the vehicle's death sensor ---------------------------------------------------------------

class InstantRepair : public IAction {
public:
    void Perform(Engine::SceneObject* vehicle, Skill* skill) override;
    void Revert(Engine::SceneObject* vehicle) override;
    static void Describe(Engine::Fields<InstantRepair>&) {} // no keys

private:
    Engine::Ref<Engine::Component> _trigger;
};

// ---- coins and fuel -------------------------------------------------------------------------

class StuntExpert : public IAction {
public:
    float fuelPerTick = 0;  // fraction of the tank's upper limit
    int coinsPerTick = 0;
    void Perform(Engine::SceneObject* vehicle, Skill* skill) override;
    void Revert(Engine::SceneObject*) override {}
    static void Describe(Engine::Fields<StuntExpert>& f) {
        f.Field("fuelPerTick", &StuntExpert::fuelPerTick);
        f.Field("coinsPerTick", &StuntExpert::coinsPerTick);
    }
};

class DeepFreeze : public IAction {
public:
    std::optional<SkillVFXConfig> endingSkillVfxConfig;
    std::string endingSfxName;
    void Perform(Engine::SceneObject* vehicle, Skill* skill) override;
    void Revert(Engine::SceneObject* vehicle) override;
    static void Describe(Engine::Fields<DeepFreeze>& f) {
        f.Field("endingSkillVfxConfig", &DeepFreeze::endingSkillVfxConfig);
        f.Field("endingSfxName", &DeepFreeze::endingSfxName);
    }

private:
    Engine::Ref<FuelProcessor> _fuel;
    Engine::Ref<Engine::SceneObject> _vehicle;
    float _spendSpeed = 0;
    bool _frozen = false;
};

class CoinMultiply : public IAction {
public:
    int multiplier = 2;
    std::string skillEndingSfx;
    void Perform(Engine::SceneObject* vehicle, Skill* skill) override;
    void Revert(Engine::SceneObject* vehicle) override;
    static void Describe(Engine::Fields<CoinMultiply>& f) {
        f.Field("multiplier", &CoinMultiply::multiplier);
        f.Field("skillEndingSfx", &CoinMultiply::skillEndingSfx);
    }
};

class CoinSpawn : public IAction {
public:
    float spawnInterval = 1.0f;
    void Perform(Engine::SceneObject* vehicle, Skill* skill) override;
    void Revert(Engine::SceneObject* vehicle) override;
    static void Describe(Engine::Fields<CoinSpawn>& f) { f.Field("spawnInterval", &CoinSpawn::spawnInterval); }
};

class CoinMagnet : public IAction {
public:
    float magnetRadius = 6.0f;
    float magnetSpeed = 20.0f;
    std::optional<SkillVFXConfig> endingSkillVfxConfig;
    std::string endingSfxName;
    void Perform(Engine::SceneObject* vehicle, Skill* skill) override;
    void Revert(Engine::SceneObject* vehicle) override;
    static void Describe(Engine::Fields<CoinMagnet>& f) {
        f.Field("magnetRadius", &CoinMagnet::magnetRadius);
        f.Field("magnetSpeed", &CoinMagnet::magnetSpeed);
        f.Field("endingSkillVfxConfig", &CoinMagnet::endingSkillVfxConfig);
        f.Field("endingSfxName", &CoinMagnet::endingSfxName);
    }

private:
    Engine::Ref<Engine::Component> _collider, _effect;
};

class FuelOnCoinReplenish : public IAction {
public:
    float refillPercentile = 0.05f;
    void Perform(Engine::SceneObject* vehicle, Skill* skill) override;
    void Revert(Engine::SceneObject* vehicle) override;
    static void Describe(Engine::Fields<FuelOnCoinReplenish>& f) {
        f.Field("refillPercentile", &FuelOnCoinReplenish::refillPercentile);
    }
};

// ---- companions on the vehicle ------------------------------------------------------------

// On the vehicle's template: tells the multiplier panel when coins count more.
class CoinMultiplyProvider : public Engine::Component {
public:
    bool isMultiplying = false;
    Engine::Event<> MultiplyActivated, MultiplyDeactivated;
    void SetMultiplyState(bool state);
    void OnTriggerEnter(Engine::Collider& other) override;
};

// On the vehicle's template: every coin taken while refilling tops the tank up.
class FuelOnCoinProvider : public Engine::Component {
public:
    float refillPercentile = 0;
    bool isRefilling = false;
    void OnTriggerEnter(Engine::Collider& other) override;
};

// Added while a magnet acts: pulls the coins its sphere sees towards the vehicle.
class CoinMagnetEffect : public Engine::Component {
public:
    float movementSpeed = 20.0f;
    std::vector<Engine::Ref<Engine::SceneObject>> coins;
    void OnTriggerEnter(Engine::Collider& other) override;
    void Update() override;
    void OnDestroy() override;

private:
    void Forget(Engine::SceneObject* coin);
    std::vector<std::pair<Engine::Ref<Engine::SceneObject>, Engine::SubscriptionToken>> _subscriptions;
};

// Added while a coin shower acts: one coin every spawnInterval seconds.
class CoinSpawner : public Engine::Component {
public:
    float spawnInterval = 1.0f;
    double lastSpawnTime = 0;
    bool spawnedOnce = false; // the first coin comes on the first frame
    void Update() override;
};

} // namespace Vantorel::Skills::Actions

namespace Vantorel::Vehicle {

// On the vehicle's template: a jump is an impulse on the body.
class JumpProvider : public Engine::Component, public IJumpProvider {
public:
    void Awake() override;
    void Jump(glm::vec2 jumpForce) override;

private:
    Engine::Ref<Engine::Rigidbody> _body;
};

} // namespace Vantorel::Vehicle
