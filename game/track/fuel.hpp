#pragma once
// Fuel: a tank filled at every level start with limits by level type and vehicle level,
// drained at a constant rate of game time, topped up by tokens and skills, and enlarged
// for a while by the large-tank skill.
#include "foundation/config_values.hpp"
#include "foundation/level_type.hpp"
#include "input_camera/modifiable_behaviour.hpp"
#include "track/collidables.hpp"

#include <core/event.hpp>
#include <core/reflection.hpp>
#include <scene/component.hpp>
#include <scene/scene_object.hpp>
#include <ui/color.hpp>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Vantorel {

class GameStateMachine;
class GlobalEventSystem;
class IUpgradeController;
class TrackableContainer;
class ITrackable;
class DestroyableCollidable;

class FuelTank {
public:
    // Throws std::invalid_argument("Lower limit can't be bigger than upper one") unless lower < upper.
    FuelTank(float lowerLimit, float upperLimit);
    float fuelAmount() const { return _fuelAmount; }
    void SetFuelAmount(float v); // clamped to the limits
    float lowerLimit() const { return _lowerLimit; }
    float upperLimit() const { return _upperLimit; }
    void SetLowerLimit(float v) { _lowerLimit = v; } // unchecked
    void SetUpperLimit(float v) { _upperLimit = v; } // unchecked
    bool empty() const { return _fuelAmount <= _lowerLimit; }
    void ReduceFuel(float value);
    void RefillFuel(float value);

private:
    float _fuelAmount, _lowerLimit, _upperLimit;
};

struct FuelParamsWithType {
    LevelType levelType = LevelType::Forest;
    UpgradableValue<float> lowerLimit, upperLimit, spendSpeed;
    static void Describe(Engine::Fields<FuelParamsWithType>& f);
};

struct FuelProcessorConfig : INamedConfig {
    std::vector<FuelParamsWithType> fuelParamsWithType;
    const FuelParamsWithType* GetFuelParamsByType(LevelType t) const;
    static void Describe(Engine::Fields<FuelProcessorConfig>& f);
};

class FuelProcessor : public ModifiableBehaviour {
public:
    const FuelProcessorConfig* config = nullptr;
    SimpleFieldsProvider fuelFieldsProvider; // the panel's "Fuel" section
    std::unique_ptr<FuelTank> fuelTank; // nothing until the first level starts

    bool hasFuel() const;
    float spendSpeed() const { return _spendSpeed; }
    void SetSpendSpeed(float v) {
        if (v >= 0) _spendSpeed = v; // a negative value is ignored
    }
    float GetFuelAmount() const { return fuelTank ? fuelTank->fuelAmount() : 0.0f; }
    float GetLowerLimit() const { return fuelTank ? fuelTank->lowerLimit() : 0.0f; }
    float GetUpperLimit() const { return fuelTank ? fuelTank->upperLimit() : 0.0f; }
    void ReplenishFuel(float refillValue);
    void ReduceFuel(float reduceValue);
    void FullyReplenishFuel();
    // Throws std::invalid_argument("Incorrect input values") for a negative argument.
    void UseFuel(float speed, float frameTime);

    void OnGameStarted(LevelType levelType);

    IFieldsProvider* fieldsProvider() override { return &fuelFieldsProvider; }
    void Awake() override;
    void Update() override;

protected:
    // Registers the tuning fields and subscribes to the level start, the scene loads and
    // the large tank; DisableLogic undoes all three.
    void EnableLogic() override;
    void DisableLogic() override;

private:
    void AddFields(DevelopmentTool::DevTool& tool);
    void OnSceneLoaded();
    float _spendSpeed = 0;
    LevelType _levelType = LevelType::Forest;
    int _vehicleLevel = 1;
    Engine::Ref<GameStateMachine> _gameStateMachine;
    GlobalEventSystem* _eventSystem = nullptr;
    Engine::SubscriptionToken _startedToken = 0, _largeTankToken = 0, _sceneLoadedToken = 0;
};

// Publishes FuelPickupEvent when something enters its trigger volume. The vehicle's
// pick-up sensor may take the token (back to the pool) before the token's own enter
// callback comes, so being taken publishes too; either way once per token taken.
class FuelTokenEventTrigger : public Engine::Component, public IPickUpable, public IPoolable {
public:
    void OnTriggerEnter(Engine::Collider& other) override;
    void Process() override { Publish(); }
    void OnSpawned() override { _published = false; }
    void OnDespawned() override {}
    void OnEnable() override { _published = false; }

private:
    void Publish();
    bool _published = false;
};

// The fuel bar's logic: what it shows, given the tank. The look (bar, text, animator)
// hangs off its fields; without them the logic still runs.
class FuelUI : public Engine::Component {
public:
    static constexpr const char* LOW_TRIGGER = "LowFuel";
    static constexpr const char* NORMAL_TRIGGER = "NormalFuel";
    static constexpr const char* FREEZE_BOOL_NAME = "Freezed";
    static constexpr const char* FUEL_UP = "FuelUp";
    static constexpr const char* LARGE_TANK = "LargeTank";

    float fuelIncrease = 1.0f;
    float lowFuelThreshold = 0.3f;
    Engine::Ref<Engine::SceneObject> fuelBarImage;   // an Image filled 0..1
    Engine::Ref<Engine::SceneObject> percentageText; // a Text
    Engine::Ref<Engine::SceneObject> animator;       // an Animator
    Engine::Ref<Engine::SceneObject> largeTankVisual;
    Engine::Ref<Engine::SceneObject> frostVisual;     // shown over the bar while the fuel is held
    std::string frozenFillColor = "#8FDDF7";         // the bar's fill while the fuel is held

    // What the bar shows this frame (also for tests and the simulator).
    float fill = 0;
    std::string percentage;
    bool low = false;
    bool frozen = false;

    static void Describe(Engine::Fields<FuelUI>& f);
    void Awake() override;
    void OnDestroy() override;
    void Update() override;

private:
    void SetAnimTrigger(const char* name);
    void SetAnimBool(const char* name, bool v);
    void ShowFrozen(bool on);
    Engine::Ref<FuelProcessor> _fuelProcessor;
    std::optional<Engine::UI::Color> _fillColor; // the fill's own colour, kept while frozen
    GlobalEventSystem* _eventSystem = nullptr;
    std::vector<std::pair<std::type_index, Engine::SubscriptionToken>> _tokens;
    float _largeTankBaseWidth = -1;
};

// Points at the next fuel token ahead of the vehicle: its distance as "{0}m" and an
// indicator at the token's height, shown only while the token is off screen and near.
// It looks for the token again when the vehicle passes it and whenever the trackable
// container changes (a token out of its pool, back in it, or destroyed with its chunk).
class FuelTokenTracker : public Engine::Component {
public:
    int visibilityDistance = 75;
    Engine::Ref<Engine::SceneObject> distanceCountText;
    Engine::Ref<Engine::SceneObject> visualPart;
    Engine::Ref<Engine::SceneObject> mainCamera;          // the level's camera; the main camera when empty
    Engine::Ref<Engine::SceneObject> upperBound, lowerBound; // markers limiting the indicator's height
    Engine::Ref<Engine::SceneObject> canvasRectTransform;  // the HUD's canvas, whose height the token's is scaled to
    float indicatorHeight = 0; // the indicator's height on the canvas this frame
    Engine::Ref<Engine::SceneObject> trackingObject; // the vehicle
    ITrackable* closestFuelToken = nullptr;
    int currentDistanceToFuel = 0;
    std::string distanceText;
    bool indicatorShown = false;

    static void Describe(Engine::Fields<FuelTokenTracker>& f);
    void SetVehicle(Engine::SceneObject* vehicle);
    void Start() override;
    void OnDestroy() override;
    void Update() override;
    // Viewport position of a world point; the level's camera provides it (nothing: treat as off screen).
    std::function<std::optional<glm::vec3>(const glm::vec3&)> worldToViewport;

private:
    void Recompute();
    TrackableContainer* _storage = nullptr;
    Engine::SubscriptionToken _updatedToken = 0;
};

} // namespace Vantorel
