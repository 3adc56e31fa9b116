#pragma once
// Activators fire a skill by themselves when something happens in the level: a long
// flight, a landing after a long jump, a fuel pick-up, a low tank, a loose contact, or
// the level's start (the large tank). One is the "activator" entry of a skill file and
// owns the single action the skill performs.
#include "skills/actions.hpp"

#include <core/reflection.hpp>

#include <glm/vec2.hpp>

namespace Vantorel {
class FuelProcessor;
class GameStateMachine;
class IGameState;
namespace Vehicle {
class VehicleAirborneTimeHandler;
}
} // namespace Vantorel

namespace Vantorel::Skills::Actions {

class BaseActivator : public IActivator {
public:
    std::optional<SkillVFXConfig> skillVfxConfig;
    std::string sfxName;

    IAction* action() override { return nullptr; }
    void Initialize(Skill* skill, Engine::SceneObject* vehicle) override;
    void Deinitialize() override {}
    void Update(float) override {}

    // The activator's effect at its attach point and its sound, once.
    void SpawnVfx();
    void FireEffects();
    int fired = 0; // how often it fired (for the run's report and tests)

protected:
    Skill* skill = nullptr;
    Engine::Ref<Engine::SceneObject> vehicle;
};

class AirborneActivator : public BaseActivator {
public:
    StuntExpert stuntExpert;
    float airborneDuration = 1.5f;
    IAction* action() override { return &stuntExpert; }
    void Initialize(Skill* skill, Engine::SceneObject* vehicle) override;
    void Deinitialize() override;
    void Update(float deltaTime) override;
    void PerformAction();
    bool isActive = false;
    static void Describe(Engine::Fields<AirborneActivator>& f);

private:
    Engine::Ref<Vehicle::VehicleAirborneTimeHandler> _handler;
    Engine::Ref<GameStateMachine> _machine;
    Engine::SubscriptionToken _goneToken = 0, _landedToken = 0, _stateToken = 0;
};

class ChargeStationActivator : public BaseActivator {
public:
    MaxSpeedIncrease maxSpeedIncrease;
    IAction* action() override { return &maxSpeedIncrease; }
    void Initialize(Skill* skill, Engine::SceneObject* vehicle) override;
    void Deinitialize() override;
    static void Describe(Engine::Fields<ChargeStationActivator>& f);

private:
    Engine::SubscriptionToken _token = 0;
    bool _subscribed = false;
};

class FuelThresholdActivator : public BaseActivator {
public:
    ::Vantorel::Skills::Actions::MaxSpeedIncrease MaxSpeedIncrease; // the file's key is capitalised
    float fuelThreshold = 20;
    IAction* action() override { return &MaxSpeedIncrease; }
    void Initialize(Skill* skill, Engine::SceneObject* vehicle) override;
    void Update(float deltaTime) override;
    static void Describe(Engine::Fields<FuelThresholdActivator>& f);

private:
    Engine::Ref<FuelProcessor> _fuel;
};

class LandingActivator : public BaseActivator {
public:
    MaxSpeedIncrease maxSpeedIncrease;
    float airborneDuration = 1;
    IAction* action() override { return &maxSpeedIncrease; }
    void Initialize(Skill* skill, Engine::SceneObject* vehicle) override;
    void Deinitialize() override;
    void OnLanded(float airborneTime);
    static void Describe(Engine::Fields<LandingActivator>& f);

private:
    Engine::Ref<Vehicle::VehicleAirborneTimeHandler> _handler;
    Engine::SubscriptionToken _token = 0;
};

class LargeTankActivator : public BaseActivator {
public:
    float fuelIncrease = 1.5f;
    bool usingBonusFuel = true;
    void Initialize(Skill* skill, Engine::SceneObject* vehicle) override;
    void Deinitialize() override;
    void Update(float deltaTime) override;
    void SetUsingBonusFuel(bool full);
    static void Describe(Engine::Fields<LargeTankActivator>& f);

private:
    Engine::Ref<FuelProcessor> _fuel;
    bool _grown = false;
};

class LooseCollidableActivator : public BaseActivator {
public:
    glm::vec2 groundBounceForce{0.0f};
    InstantRepair instantRepair;
    IAction* action() override { return &instantRepair; }
    void Initialize(Skill* skill, Engine::SceneObject* vehicle) override;
    void Deinitialize() override;
    void OnLooseCollidable(Engine::SceneObject* collidable);
    static void Describe(Engine::Fields<LooseCollidableActivator>& f);

private:
    Engine::Ref<DeathCollisionTrigger> _deathTrigger;
    Engine::Ref<Engine::Rigidbody> _body;
    Engine::SubscriptionToken _enterToken = 0, _cooldownToken = 0;
    Skill* _subscribedSkill = nullptr;
    bool _subscribed = false;
};

// Registers every action and activator under its "Type" name (once).
void RegisterActionTypes();

} // namespace Vantorel::Skills::Actions
