#include "vehicles/vehicle_core.hpp"
#include "vehicles/vehicle_colors.hpp"

#include "foundation/authored_storages.hpp"
#include "foundation/config_values.hpp"
#include "foundation/general_configs.hpp"
#include "foundation/events/app_events.hpp"
#include "foundation/global_event_system.hpp"
#include "foundation/layers.hpp"
#include "foundation/player_preferences.hpp"
#include "foundation/service_container.hpp"
#include "input_camera/transform_animators.hpp"
#include "level_assembly/level_generator.hpp"
#include "level_flow/game_state_machine.hpp"
#include "level_flow/scene_loading.hpp"
#include "progression/upgrade_interface.hpp"
#include "track/fuel.hpp"

#include <anim/animator.hpp>
#include <core/log.hpp>
#include <physics/collider.hpp>
#include <physics/physics_world.hpp>
#include <physics/rigidbody.hpp>
#include <render/components.hpp>
#include <render/material.hpp>
#include <scene/world.hpp>
#include <time/time.hpp>

#include <mutex>

namespace Vantorel::Driver {

using namespace Engine;

std::shared_ptr<ObjectTemplate> DriverProvider::GetDriverToSpawn() const {
    if (!_config) return nullptr;
    auto* db = DependencyManager::Get<PrefabAssetDatabase>();
    const std::string* path = db ? db->GetAssetByName(_config->driverPrefab) : nullptr;
    if (!path) {
        Log::Errorf("DriverProvider: no driver template named '{}' in the PrefabAssetDatabase", _config->driverPrefab);
        return nullptr;
    }
    return Resources::Load<ObjectTemplate>(*path);
}

Transform* DriverProvider::GetAttachPoint(SceneObject& vehicle) const {
    if (!_config) return nullptr;
    auto* provider = vehicle.GetComponent<AttachPointsProvider>();
    return provider ? provider->GetAttachPoint(_config->attachPoint) : nullptr;
}

void DriverProvider::ConfigureDriver(SceneObject& driver) const {
    // No secondary-motion bones in our figures; the animation and seat are set up here.
    if (auto* animator = driver.GetComponentInChildren<Animator>(true)) animator->SetBool("Drive", true);
    if (auto* seat = driver.GetComponent<VehicleDriverPositionHandler>()) seat->ApplyDriverTransform();
}

} // namespace Vantorel::Driver

namespace Vantorel::Vehicle {

using namespace Engine;

VANTOREL_COMPONENT(VehicleSpawner);
VANTOREL_COMPONENT(VehicleStateHandler);
VANTOREL_COMPONENT(VehicleDriver);
VANTOREL_COMPONENT(VehicleGroundedCollision);
VANTOREL_COMPONENT(VehicleAirborneTimeHandler);
VANTOREL_COMPONENT(PaintedPart);
VANTOREL_COMPONENT(VehicleColorChanger);

Event<SceneObject*> VehicleSpawner::VehicleSpawned;

// ---- spawner ---------------------------------------------------------------------------

void VehicleSpawner::Awake() {
    upgradeStagesStorage = DependencyManager::Get<UpgradeStagesStorage>();
    vehiclePrefsStageHandler = DependencyManager::Get<VehiclePrefsStageHandler>();
    _gameStateMachine.Reset(DependencyManager::Get<GameStateMachine>());
    if (auto* m = _gameStateMachine.Get()) _token = m->MachineStarted.Subscribe([this](LevelType t) { SpawnVehicle(t); });
    auto* drivers = DependencyManager::Get<DriversStorage>();
    auto* loader = DependencyManager::Get<LevelLoader>();
    const DriverConfig* driver = drivers && loader ? drivers->GetDriver(loader->levelType) : nullptr;
    if (!driver) Log::Warningf("VehicleSpawner: no driver recorded for {}; the vehicle will have none",
                               loader ? ToString(loader->levelType) : "the level");
    driverProvider = std::make_unique<Driver::DriverProvider>(driver);
}

void VehicleSpawner::OnDestroy() {
    if (auto* m = _gameStateMachine.Get()) m->MachineStarted.Unsubscribe(_token);
}

IUpgradeController* VehicleSpawner::upgradeController() {
    if (!_upgradeController) _upgradeController = DependencyManager::Get<IUpgradeController>();
    return _upgradeController;
}

void VehicleSpawner::SpawnVehicle(LevelType levelType) {
    // A spawner whose level is being replaced (a restart) lives until the end of the frame
    // in which the new level starts: the new level's spawner places the car.
    if (sceneObject().destroyed()) return;
    const int stage = vehiclePrefsStageHandler ? vehiclePrefsStageHandler->GetStoredStage(levelType) : 0;
    auto tmpl = upgradeStagesStorage ? upgradeStagesStorage->GetGameStage(levelType, stage) : nullptr;
    if (!tmpl) {
        Log::Errorf("VehicleSpawner: no vehicle template for {} at stage {}", ToString(levelType), stage);
        return;
    }
    SceneObject* vehicle = Instantiate(*tmpl, {.position = transform().position()});
    if (!vehicle) {
        Log::Errorf("VehicleSpawner: the vehicle template {} could not be made", tmpl->path());
        return;
    }
    _vehicle.Reset(vehicle);
    const int level = upgradeController() ? upgradeController()->GetVehicleLevel(levelType) : 1;
    for (auto* leveled : vehicle->GetComponentsInChildren<ILeveledComponent>())
        if (auto* c = dynamic_cast<Component*>(leveled); c && c->isActiveAndEnabled()) leveled->SetLevel(level);

    // The level's followers of the vehicle.
    if (auto* checker = world().FindObjectOfType<ChunkChecker>()) checker->SetVehicle(vehicle);
    if (auto* wall = world().FindObjectOfType<InvisibleWall>()) wall->SetVehicle(vehicle);
    for (auto* tracker : world().FindObjectsOfType<FuelTokenTracker>()) tracker->SetVehicle(vehicle);
    VehicleSpawned.Invoke(vehicle);

    if (!driverProvider || !driverProvider->config()) return;
    auto driverTemplate = driverProvider->GetDriverToSpawn();
    if (!driverTemplate) return;
    Transform* seat = driverProvider->GetAttachPoint(*vehicle);
    if (!seat)
        Log::Warningf("VehicleSpawner: the vehicle has no attach point '{}'; the driver sits at its own place",
                      driverProvider->config()->attachPoint);
    SceneObject* driver = Instantiate(*driverTemplate, {.parent = seat ? &seat->sceneObject() : nullptr});
    if (!driver) return;
    _driver.Reset(driver);
    driverProvider->ConfigureDriver(*driver);
}

// ---- losing by state -------------------------------------------------------------------

void VehicleStateHandler::Awake() {
    vehicleRigidbody.Reset(GetComponent<Rigidbody>());
    fuelProcessor.Reset(DependencyManager::Get<FuelProcessor>());
    gameStateMachine.Reset(DependencyManager::Get<GameStateMachine>());
    auto* configs = DependencyManager::Get<ConfigManager>();
    if (auto* general = configs ? configs->GetConfig<GeneralConfigs::MinigamesGeneralConfig>() : nullptr)
        maxNoFuelTime = general->maxNoFuelTime;
    else
        Log::Warning("VehicleStateHandler: no MinigamesGeneralConfig; an empty tank loses at once");
}

void VehicleStateHandler::SetHasFuel(bool value) {
    if (value == _hasFuel) return;
    _hasFuel = value;
    if (value) noFuelTime = 0;
}

void VehicleStateHandler::Update() {
    if (!needToUpdate) return;
    auto* fuel = fuelProcessor.Get();
    SetHasFuel(fuel ? fuel->hasFuel() : true);
    if (!_hasFuel) IncreaseNoFuelTime(Time::deltaTime());
    auto* body = vehicleRigidbody.Get();
    const float speed2 = body ? glm::dot(body->velocity(), body->velocity()) : 0.0f;
    const bool stopped = !_hasFuel && speed2 < VELOCITY_SQRMAGNITUDE_CUT;
    if (stopped || NoFuelToLong()) {
        if (auto* m = gameStateMachine.Get()) m->SetTrigger(TriggerType::Lost);
        needToUpdate = false;
    }
}

// ---- driver hit --------------------------------------------------------------------------

void VehicleDriver::Awake() {
    gameStateMachine.Reset(DependencyManager::Get<GameStateMachine>());
    // Only the ground can hit the driver: pick-ups, sensors, walls and decorations pass.
    auto& physics = PhysicsWorld::Of(world());
    const int layer = sceneObject().layer();
    for (int other = 0; other < kLayerCount; ++other) physics.SetLayerCollision(layer, other, other == Layers::Ground);
}

void VehicleDriver::OnTriggerEnter(Collider& other) {
    if (hitBy.empty()) hitBy = other.sceneObject().name();
    if (auto* m = gameStateMachine.Get()) m->SetTrigger(TriggerType::Lost);
}

// ---- airborne time -----------------------------------------------------------------------

void VehicleAirborneTimeHandler::Awake() {
    for (auto* g : sceneObject().GetComponents<IGroundable>()) {
        groundable = g;
        break;
    }
    if (!groundable) Log::Warning("VehicleAirborneTimeHandler: nothing beside it says whether the vehicle is grounded");
}

void VehicleAirborneTimeHandler::Update() {
    if (!groundable) return;
    const bool grounded = groundable->isGrounded();
    if (!grounded && !isAirborne) {
        isAirborne = true;
        GoneAirborne.Invoke();
    } else if (grounded && isAirborne) {
        isAirborne = false;
        Landed.Invoke(elapsedAirborneTime);
    }
    UpdateTime(Time::deltaTime());
}

// ---- colours -------------------------------------------------------------------------------

std::string ColorController::GetCurrentColor(LevelType track) {
    return PlayerPreferencesExtended::GetString(std::string(CURRENT_PREFIX) + std::string(ToString(track)), "");
}

void ColorController::SetCurrentColor(LevelType track, const std::string& colorId) {
    PlayerPreferencesExtended::SetString(std::string(CURRENT_PREFIX) + std::string(ToString(track)), colorId);
    PlayerPreferencesExtended::Store();
}

const VehicleColorConfig* ColorController::GetCurrentColorConfig(LevelType track) {
    const std::string id = GetCurrentColor(track);
    if (id.empty()) return nullptr;
    auto* configs = DependencyManager::Get<ConfigManager>();
    if (!configs) return nullptr;
    if (auto* c = configs->GetConfig<VehicleColorConfig>(id)) return c;
    return configs->GetConfig<VehicleColorConfig>(PaintOfColor(id));
}

void PaintedPart::ChangeColorTo(const std::string& colorId) {
    if (materials.empty()) return;
    const PaintedMaterials* entry = nullptr;
    if (colorId == DEFAULT_COLOR) entry = &materials.front();
    else
        for (const auto& m : materials)
            if (m.assetName == colorId) {
                entry = &m;
                break;
            }
    if (!entry) return; // a colour this part does not carry: keep what it has
    if (entry->materials.empty()) {
        Log::Errorf("PaintedPart on {}: the colour '{}' has no material", sceneObject().name(), entry->assetName);
        return;
    }
    auto* renderer = GetComponent<MeshRenderer>();
    if (!renderer) return;
    RegisterMaterialLoader();
    std::vector<std::shared_ptr<Material>> slots;
    for (const auto& ref : entry->materials)
        if (auto m = ref.Get()) slots.push_back(std::move(m));
    if (slots.empty()) return;
    renderer->materials = slots;
    renderer->materials[0] = slots.front();
    currentColor = colorId;
}

GlobalEventSystem* VehicleColorChanger::eventSystem() {
    if (!_eventSystem) _eventSystem = DependencyManager::Get<GlobalEventSystem>();
    return _eventSystem;
}

void VehicleColorChanger::Start() {
    // The parts' renderers have their meshes and default materials by now.
    ChangeColorTo(ColorController::GetCurrentColor(levelType));
    if (auto* bus = eventSystem()) {
        _token = bus->AddEventHandler<EventSystem::ChangeColorEvent>([this](const EventSystem::ChangeColorEvent& e) {
            if (e.levelType == levelType) ChangeColorTo(e.colorId);
        });
        _subscribed = true;
    }
}

void VehicleColorChanger::OnDestroy() {
    if (_subscribed && DependencyManager::loader.instance)
        if (auto* bus = DependencyManager::Get<GlobalEventSystem>(); bus == _eventSystem && bus)
            bus->RemoveEventHandler<EventSystem::ChangeColorEvent>(_token);
}

void VehicleColorChanger::ChangeColorTo(const std::string& colorId) {
    // A shop colour paints with the part paint it stands for.
    const std::string id = colorId.empty() ? DEFAULT_COLOR : PaintOfColor(colorId);
    for (auto* part : sceneObject().GetComponentsInChildren<PaintedPart>())
        if (part->isActiveAndEnabled()) part->ChangeColorTo(id);
}

void RegisterMaterialLoader() {
    static std::once_flag once;
    std::call_once(once, [] {
        Resources::RegisterLoader<Material>([](std::string_view path) -> std::shared_ptr<Material> {
            auto text = Resources::LoadText(path);
            if (!text) return nullptr;
            try {
                Json j = ParseJson(*text, path);
                auto color = ParseHtmlColor(j.value("color", std::string("#FFFFFF")));
                if (!color) {
                    Log::Errorf("Material {}: '{}' is not a colour", path, j.value("color", std::string()));
                    return nullptr;
                }
                glm::vec4 c = *color;
                return j.value("unlit", false) ? Material::Unlit(c, std::string(path)) : Material::Lit(c, std::string(path));
            } catch (const std::exception& e) {
                Log::Errorf("Material {} could not be read: {}", path, e.what());
                return nullptr;
            }
        });
    });
}

} // namespace Vantorel::Vehicle
