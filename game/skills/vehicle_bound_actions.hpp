#pragma once
// Actions that take hold of the vehicle's body: the boat's dive, a leap straight ahead, a
// protection that puts a crashed vehicle back on its path, a soft landing that makes the
// vehicle immune and pays for ground contact, and a supercharger that boosts the vehicle
// after a long jump. Each works with a component on the vehicle: on its template
// (DiveProvider, DivedTrigger, LeapProvider) or added by the action.
#include "foundation/layers.hpp"
#include "skills/actions.hpp"

#include <core/reflection.hpp>
#include <scene/component.hpp>

#include <glm/gtc/quaternion.hpp>
#include <glm/vec3.hpp>

#include <string>
#include <vector>

namespace Vantorel::Engine {
class Collider;
}

namespace Vantorel::Skills {

// Base of the skill components placed on the vehicle.
class SkillBehaviour : public Engine::Component {
public:
    Skill* skill = nullptr;
    void InitializeSkill(Skill* s) { skill = s; }
    void SetSkillToCooldown() {
        if (skill) skill->ForceCooldown();
    }
};

} // namespace Vantorel::Skills

namespace Vantorel::Skills::Actions {

// The physics layer every "ground" check of the skills means: the track's ground.
constexpr int GROUND_LAYER = Layers::Ground;

// ---- dive ---------------------------------------------------------------------------------

// On a trigger volume of the boat covering the room it needs to surface.
class DivedTrigger : public Engine::Component {
public:
    std::vector<Engine::Ref<Engine::Collider>> obstacles;
    bool canAscend() const;
    // On the dive room's layer only what floats in the boat's way enters: deadly objects
    // and trash on the surface, not the water, the ground, pick-ups or the boat's parts.
    void Awake() override;
    void OnTriggerEnter(Engine::Collider& other) override;
    void OnTriggerExit(Engine::Collider& other) override;
};

// On the boat's root: what a dive hides and swaps, and when it may come up.
class DiveProvider : public Engine::Component {
public:
    Engine::Ref<Engine::SceneObject> vehicleVisuals, driver, initialPickupTrigger, divedPickupTrigger;
    Skill* skill = nullptr;
    Engine::Ref<DivedTrigger> divedTrigger;
    bool diveEnded = false;
    Engine::Event<> VehicleAscended;
    void Update() override;
    static void Describe(Engine::Fields<DiveProvider>& f) {
        f.Field("vehicleVisuals", &DiveProvider::vehicleVisuals);
        f.Field("driver", &DiveProvider::driver);
        f.Field("initialPickupTrigger", &DiveProvider::initialPickupTrigger);
        f.Field("divedPickupTrigger", &DiveProvider::divedPickupTrigger);
    }
};

class Dive : public IAction {
public:
    static constexpr const char* DIVED_VEHICLE_LAYER = "DivedBoat";
    std::optional<SkillVFXConfig> executingSkillVfxConfig, endingSkillVfxConfig;
    std::string resetPointName;
    std::string endingSfxName;
    void Perform(Engine::SceneObject* vehicle, Skill* skill) override;
    void Revert(Engine::SceneObject* vehicle) override;
    static void Describe(Engine::Fields<Dive>& f) {
        f.Field("executingSkillVfxConfig", &Dive::executingSkillVfxConfig);
        f.Field("endingSkillVfxConfig", &Dive::endingSkillVfxConfig);
        f.Field("resetPointName", &Dive::resetPointName);
        f.Field("endingSfxName", &Dive::endingSfxName);
    }

private:
    void OnVehicleAscended();
    Engine::Ref<Engine::SceneObject> _vehicle, _driverObject, _vfx;
    Engine::Ref<DiveProvider> _provider;
    int _initialVehicleLayer = 0;
    Engine::SubscriptionToken _ascendedToken = 0;
};

// The physics layer of a diving boat: nothing on the surface touches it.
int DivedVehicleLayer();

// ---- leap ---------------------------------------------------------------------------------

class LeapProvider : public Engine::Component {
public:
    static constexpr float LEAP_CUT_VALUE = 0.1f;
    glm::vec3 destination{0.0f};
    bool isActive = false;
    float leapSpeed = 0;
    Engine::Ref<DeathCollisionTrigger> deathTrigger;
    Engine::Ref<Engine::Rigidbody> vehicleRigidbody;
    glm::vec3 memorizedVelocity{0.0f};
    void Activate(float speed, float length);
    void SetLeapState(bool state);
    void Awake() override;
    void FixedUpdate() override;
    // One physics step of the leap (FixedUpdate passes the fixed step).
    void Step(float fixedDeltaTime);
};

class Leap : public IAction {
public:
    float leapLength = 10.0f;
    float leapSpeed = 20.0f;
    void Perform(Engine::SceneObject* vehicle, Skill* skill) override;
    void Revert(Engine::SceneObject*) override {}
    static void Describe(Engine::Fields<Leap>& f) {
        f.Field("leapLength", &Leap::leapLength);
        f.Field("leapSpeed", &Leap::leapSpeed);
    }
};

// ---- protection ---------------------------------------------------------------------------

class ProtectionTrigger : public SkillBehaviour {
public:
    Engine::Ref<Engine::SceneObject> vehicle;
    Engine::Ref<Engine::SceneObject> restorePoint;
    glm::vec3 protectionPoint{0.0f};
    Engine::Event<> Collided;
    void Initialize(const std::string& restorePointName);
    void Awake() override;
    void OnTriggerEnter(Engine::Collider& other) override;
    int hits = 0;
};

class Protection : public IAction {
public:
    std::optional<SkillVFXConfig> endingSkillVfxConfig;
    float duration = 0; // read and not used: the skill's own duration counts
    std::string restorePointName;
    std::string protectionTriggerPoint;
    std::string endingSfxName;
    void Perform(Engine::SceneObject* vehicle, Skill* skill) override;
    void Revert(Engine::SceneObject* vehicle) override;
    void DisableProtection();
    int endingsShown = 0; // how often the ending effect was shown (twice for a hit)
    static void Describe(Engine::Fields<Protection>& f) {
        f.Field("endingSkillVfxConfig", &Protection::endingSkillVfxConfig);
        f.Field("duration", &Protection::duration);
        f.Field("restorePointName", &Protection::restorePointName);
        f.Field("protectionTriggerPoint", &Protection::protectionTriggerPoint);
        f.Field("endingSfxName", &Protection::endingSfxName);
    }

private:
    Engine::Ref<Engine::SceneObject> _vehicle, _driverObject, _protectionProvider;
    Engine::Ref<ProtectionTrigger> _trigger;
    Engine::Ref<DeathCollisionTrigger> _loseTrigger;
    Engine::SubscriptionToken _collidedToken = 0;
    bool _active = false;
};

} // namespace Vantorel::Skills::Actions

namespace Vantorel::Vehicle {

class SoftLandingProvider : public Engine::Component {
public:
    bool isActive = false;
    float fuelGainPercentage = 0;
    int coinGain = 0;
    float elapsedTime = 0;
    float timeThreshold = 1;
    int payments = 0;
    void Update() override;
    // Waits, then switches the death sensor on again and removes itself.
    void EndAfter(float seconds, Engine::Ref<DeathCollisionTrigger> trigger);
};

// A passive component that watches the vehicle's flights and acts on long ones.
class BasePassiveAirborneHandler : public Engine::Component {
public:
    bool isActive = false;
    float modifierDuration = 0;
    std::optional<Skills::SkillVFXConfig> vfxConfig;
    std::string sfxName;
    float elapsedTime = 0;
    float timeThreshold = 0;
    IGroundable* groundable = nullptr;
    Skills::Skill* skill = nullptr;
    Engine::Ref<Engine::SceneObject> vehicle;

    virtual bool triggered() const = 0;
    virtual void TriggerModifiers();
    virtual void HandleModiffiers() = 0;
    virtual void SetTargetVehicle(Engine::SceneObject* vehicle);
    virtual void Initialize(float modifierDuration, float timeThreshold, Skills::Skill* skill);
    virtual void Activate() { isActive = true; }
    virtual void Deactivate();
    virtual void HandleEffects();
    void UpdateTime(float deltaTime);
    void Update() override;
};

class SuperchargeProvider : public BasePassiveAirborneHandler {
public:
    IMaxSpeedProvider* maxSpeedProvider = nullptr;
    float speedModifier = 1;
    int boosts = 0;
    bool triggered() const override;
    void HandleModiffiers() override;
    void SetTargetVehicle(Engine::SceneObject* vehicle) override;
    void Deactivate() override;
};

} // namespace Vantorel::Vehicle

namespace Vantorel::Skills::Actions {

class SoftLanding : public IAction {
public:
    float coinAndFuelThreshold = 1;
    float fuelGainPercentage = 0.05f;
    int coinGain = 1;
    float invulnerabilityTime = 1;
    std::optional<SkillVFXConfig> endingSkillVfxConfig;
    std::string endingSfxName;
    void Perform(Engine::SceneObject* vehicle, Skill* skill) override;
    void Revert(Engine::SceneObject* vehicle) override;
    std::vector<Engine::Ref<Engine::SceneObject>> groundColliders;
    static void Describe(Engine::Fields<SoftLanding>& f) {
        f.Field("coinAndFuelThreshold", &SoftLanding::coinAndFuelThreshold);
        f.Field("fuelGainPercentage", &SoftLanding::fuelGainPercentage);
        f.Field("coinGain", &SoftLanding::coinGain);
        f.Field("invulnerabilityTime", &SoftLanding::invulnerabilityTime);
        f.Field("endingSkillVfxConfig", &SoftLanding::endingSkillVfxConfig);
        f.Field("endingSfxName", &SoftLanding::endingSfxName);
    }

private:
    void Unsubscribe();
    Engine::Ref<DeathCollisionTrigger> _deathTrigger;
    Engine::Ref<Vehicle::SoftLandingProvider> _provider;
    Engine::SubscriptionToken _enterToken = 0, _exitToken = 0;
    bool _subscribed = false;
};

class Supercharger : public IAction {
public:
    float speedMultiplier = 1.2f;
    float boostDuration = 3;
    float airborneDuration = 1;
    std::optional<SkillVFXConfig> skillVfxConfig;
    std::string sfxName;
    void Perform(Engine::SceneObject* vehicle, Skill* skill) override;
    void Revert(Engine::SceneObject* vehicle) override;
    static void Describe(Engine::Fields<Supercharger>& f) {
        f.Field("speedMultiplier", &Supercharger::speedMultiplier);
        f.Field("boostDuration", &Supercharger::boostDuration);
        f.Field("airborneDuration", &Supercharger::airborneDuration);
        f.Field("skillVfxConfig", &Supercharger::skillVfxConfig);
        f.Field("sfxName", &Supercharger::sfxName);
    }

private:
    Engine::Ref<Vehicle::SuperchargeProvider> _provider;
    Skill* _skill = nullptr;
    float _fileDuration = 0;
};

} // namespace Vantorel::Skills::Actions
