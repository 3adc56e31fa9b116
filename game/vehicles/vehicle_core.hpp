#pragma once
// The layer every vehicle kind shares: spawning the vehicle and its driver at the start of
// a level, the two ways the vehicle itself loses (the driver is hit, the tank is empty),
// airborne time, and the player's colour.
#include "foundation/level_type.hpp"
#include "front_end/driver_records.hpp"
#include "vehicles/vehicle_interfaces.hpp"

#include <core/event.hpp>
#include <core/reflection.hpp>
#include <io/resources.hpp>
#include <scene/component.hpp>
#include <scene/scene_object.hpp>
#include <scene/template.hpp>

#include <memory>
#include <string>
#include <vector>


namespace Vantorel {
class GameStateMachine;
class FuelProcessor;
class GlobalEventSystem;
class IUpgradeController;
class UpgradeStagesStorage;
class VehiclePrefsStageHandler;
namespace Engine {
class Rigidbody;
class Material;
}
} // namespace Vantorel

namespace Vantorel::Driver {

// The driver chosen for the level's type: which figure to make and where it sits.
class DriverProvider {
public:
    explicit DriverProvider(const DriverConfig* config) : _config(config) {}
    const DriverConfig* config() const { return _config; }
    // Nothing when there is no driver or the template database has no such figure.
    std::shared_ptr<Engine::ObjectTemplate> GetDriverToSpawn() const;
    // The vehicle's seat named by the driver's configuration, or nothing.
    Engine::Transform* GetAttachPoint(Engine::SceneObject& vehicle) const;
    void ConfigureDriver(Engine::SceneObject& driver) const;

private:
    const DriverConfig* _config;
};

} // namespace Vantorel::Driver

namespace Vantorel::Vehicle {

class VehicleSpawner : public Engine::Component {
public:
    // The vehicle's root, just made (its driver comes right after).
    static Engine::Event<Engine::SceneObject*> VehicleSpawned;

    UpgradeStagesStorage* upgradeStagesStorage = nullptr;
    VehiclePrefsStageHandler* vehiclePrefsStageHandler = nullptr;
    std::unique_ptr<Driver::DriverProvider> driverProvider;

    void SpawnVehicle(LevelType levelType);
    Engine::SceneObject* vehicle() const { return _vehicle.Get(); }
    Engine::SceneObject* driver() const { return _driver.Get(); }

    void Awake() override;
    void OnDestroy() override;

private:
    IUpgradeController* upgradeController();
    Engine::Ref<GameStateMachine> _gameStateMachine;
    IUpgradeController* _upgradeController = nullptr;
    Engine::SubscriptionToken _token = 0;
    Engine::Ref<Engine::SceneObject> _vehicle, _driver;
};

// Loses the level when the tank is empty and the vehicle stands, or has rolled on empty
// for longer than the configured time. Fires once.
class VehicleStateHandler : public Engine::Component {
public:
    static constexpr float VELOCITY_SQRMAGNITUDE_CUT = 0.01f;
    Engine::Ref<Engine::Rigidbody> vehicleRigidbody;
    Engine::Ref<FuelProcessor> fuelProcessor;
    Engine::Ref<GameStateMachine> gameStateMachine;
    bool needToUpdate = true;
    float noFuelTime = 0;
    float maxNoFuelTime = 0;

    bool hasFuel() const { return _hasFuel; }
    void SetHasFuel(bool value);
    void FuelChanged() {
        if (_hasFuel) noFuelTime = 0;
    }
    void IncreaseNoFuelTime(float seconds) { noFuelTime += seconds; }
    bool NoFuelToLong() const { return !_hasFuel && noFuelTime > maxNoFuelTime; }

    void Awake() override;
    void Update() override;

private:
    bool _hasFuel = false;
};

// Anything entering the volume around the driver loses the level.
class VehicleDriver : public Engine::Component {
public:
    Engine::Ref<GameStateMachine> gameStateMachine;
    std::string hitBy; // what hit the driver first (for reports)
    void Awake() override;
    void OnTriggerEnter(Engine::Collider& other) override;
};

class VehicleGroundedCollision : public Engine::Component, public IGroundable {
public:
    bool grounded = false;
    bool isGrounded() const override { return grounded; }
    void OnCollisionStay(const Engine::Collision&) override { grounded = true; }
    void OnCollisionExit(const Engine::Collision&) override { grounded = false; }
};

class VehicleAirborneTimeHandler : public Engine::Component {
public:
    Engine::Event<float> Landed;
    Engine::Event<> GoneAirborne;
    bool isAirborne = false;
    IGroundable* groundable = nullptr;
    float elapsedAirborneTime = 0;

    void ResetTime() { elapsedAirborneTime = 0; }
    void UpdateTime(float deltaTime) { elapsedAirborneTime = isAirborne ? elapsedAirborneTime + deltaTime : 0.0f; }
    void Awake() override;
    void Update() override;
};

// The colour chosen per level type lives in the preferences ("CurrentColor_<Type>").
class ColorController {
public:
    static constexpr const char* CURRENT_PREFIX = "CurrentColor_";
    static std::string GetCurrentColor(LevelType track);
    static void SetCurrentColor(LevelType track, const std::string& colorId);
    // The colour config of the type's current colour, or nothing.
    static const VehicleColorConfig* GetCurrentColorConfig(LevelType track);
};

struct PaintedMaterials {
    std::string assetName;
    std::vector<Engine::AssetRef<Engine::Material>> materials; // one per renderer slot
    static void Describe(Engine::Fields<PaintedMaterials>& f) {
        f.Field("assetName", &PaintedMaterials::assetName);
        f.Field("materials", &PaintedMaterials::materials);
    }
};

class PaintedPart : public Engine::Component {
public:
    static constexpr const char* DEFAULT_COLOR = "defaultColor";
    std::vector<PaintedMaterials> materials; // the first entry is the default colour
    std::string currentColor;
    void ChangeColorTo(const std::string& colorId);
    static void Describe(Engine::Fields<PaintedPart>& f) { f.Field("materials", &PaintedPart::materials); }
};

class VehicleColorChanger : public Engine::Component {
public:
    static constexpr const char* DEFAULT_COLOR = "defaultColor";
    LevelType levelType = LevelType::Forest;
    void ChangeColorTo(const std::string& colorId);
    void Start() override;
    void OnDestroy() override;
    static void Describe(Engine::Fields<VehicleColorChanger>& f) { f.Field("levelType", &VehicleColorChanger::levelType); }

private:
    GlobalEventSystem* eventSystem();
    GlobalEventSystem* _eventSystem = nullptr;
    Engine::SubscriptionToken _token = 0;
    bool _subscribed = false;
};

// Materials as small resource files: {"color": "#RRGGBB", "unlit": false}.
void RegisterMaterialLoader();

} // namespace Vantorel::Vehicle
