/*
 * Registers the game's services with the container, each as a type paired with the factory that
 * supplies its instance. The kind of factory decides when the work happens: immediate factories
 * have their object by the time the row is added, while lazy and resource factories wait for the
 * first request. Row order therefore matters most for the immediate rows, whose start-up code can
 * count only on services registered above them. A lazy service can use whatever is registered by
 * the time it is first requested.
 */
#include "foundation/default_dependencies.hpp"

#include "backend/auth_controller.hpp"
#include "backend/backend_controller.hpp"
#include "backend/login_controller.hpp"
#include "backend/merge_service.hpp"
#include "backend/request_cache_service.hpp"
#include "backend/request_handler.hpp"
#include "backend/session_service.hpp"
#include "foundation/authored_storages.hpp"
#include "foundation/config_loader.hpp"
#include "foundation/config_manager.hpp"
#include "foundation/global_event_system.hpp"
#include "foundation/player_preferences.hpp"
#include "level_flow/game_state_machine.hpp"

namespace Vantorel {

void DefaultDependencies::SetupDependencies(DependencyManager& manager) {
    // Parent for the scene objects that the scenic factories create; a component already present
    // in a loaded scene is used where it is.
    SceneObject* parent = manager.parentObject();
    using DM = DependencyManager;

    // Configuration group (1-11).
    DM::Add<ConfigManager>(std::make_unique<LazyLoadFactory<ConfigManager>>());                         // 1
    // Must follow ConfigManager: the loader's Awake asks the container for it and, finding none,
    // logs an error and reads no configuration. That request is also what can first construct the
    // lazy manager.
    DM::Add<ConfigJsonLoader>(std::make_unique<ScenicComponentImmediateFactory<ConfigJsonLoader>>(parent)); // 2
    // Registering loads nothing, so a wrong path shows up only when the storage is first
    // requested.
    DM::Add<SpriteByTypeStorage>(std::make_unique<ResourceFactory<SpriteByTypeStorage>>("SpriteByTypeStorage")); // 3
    // 4 BackgroundMusicStorage, 5 LevelScenesConfig, 6 GrandTourConfig
    DM::Add<BuildSettings>(std::make_unique<ResourceFactory<BuildSettings>>("BuildSettings")); // 7
    // 8 PopupCollection, 9 GarageStorage, 10 VehicleColors, 11 VehicleMaterials

    // Backend group (12-27).
    DM::Add<Backend::RequestHandler>(std::make_unique<ScenicComponentImmediateFactory<Backend::RequestHandler>>(parent)); // 12
    // The service is constructed as an argument, before Add runs, so its constructor cannot find
    // itself in the container.
    DM::Add<Backend::SessionService>(std::make_unique<ImmediateFactory>(std::make_unique<Backend::SessionService>()));     // 13
    DM::Add<Backend::MergeService>(std::make_unique<ImmediateFactory>(std::make_unique<Backend::MergeService>()));         // 14
    DM::Add<Backend::AuthController>(std::make_unique<LazyLoadFactory<Backend::AuthController>>());                      // 15
    DM::Add<Backend::UserDataStorage>(std::make_unique<LazyLoadFactory<Backend::UserDataStorage>>());                    // 16
    // Registered under the interface, so consumers ask for ILoginController; the concrete class is
    // named only here and can be swapped in this row.
    DM::Add<Backend::ILoginController>(std::make_unique<ImmediateFactory>(std::make_unique<Backend::LoginController>())); // 17
    // Also keyed by its interface, but BackendController is not constructed until something first
    // requests an IRequestSender.
    DM::Add<Backend::IRequestSender>(std::make_unique<LazyLoadFactory<Backend::BackendController>>());                   // 18
    // 19 IZimbosChecker (ServerChecker), 20 LoggerService, 21 InventoryService, 22 StatsService
    DM::Add<Backend::RequestCacheService>(
        std::make_unique<ImmediateFactory>(std::make_unique<Backend::RequestCacheService>())); // 23
    // 24 CoinService, 25 ColorsService, 26 ProgressUpdateService

    // Game services (28-48).
    // 28 FieldsProvidersStorage
    DM::Add<GameStateMachine>(std::make_unique<ScenicComponentImmediateFactory<GameStateMachine>>(parent)); // 29
    // 30 LevelCoinStorage, 31 InputListener, 32 LevelLoader, 33 SceneLoader, 34 ApplicationVersion,
    // 35 DriversStorage, 36 IVehicleChecker, 37 IProgressController, 38 GrandTourController,
    // 39 TrackableContainer, 40 VehiclePrefsStageHandler
    DM::Add<GlobalEventSystem>(std::make_unique<LazyLoadFactory<GlobalEventSystem>>()); // 41
    // InstanceDependencyFactory is an alias of ImmediateFactory, so this object too exists from
    // registration on.
    DM::Add<ScreenOrientationStorage>(
        std::make_unique<InstanceDependencyFactory>(std::make_unique<ScreenOrientationStorage>())); // 42
    // 43 PrefabPool, 44 RateUsManager, 45 FTUEController, 46 GaragePopupController
    DM::Add<InvokeHelper>(std::make_unique<ScenicComponentImmediateFactory<InvokeHelper>>(parent)); // 47
    // 48 DuplicatesPrefsHandler

    // Content package group (49-53): AssetBundlesManager, MenuPresetSelector, GeneralChunkStorage,
    // PrefabAssetDatabase, UpgradeStagesStorage.

    // Databases (54, 55).
    DM::Add<SpriteAssetDatabase>(std::make_unique<ResourceFactory<SpriteAssetDatabase>>("Databases/SpriteAssetDatabase")); // 54
    DM::Add<AudioAssetDatabase>(std::make_unique<ResourceFactory<AudioAssetDatabase>>("Databases/AudioAssetDatabase"));    // 55

    // 56 LocalizationController; 57-63 the template services (FuelProcessor, PopupManager,
    // SFXManager, MusicVolumeHandler, SoundVolumeHandler, BackgroundMusicPlayer,
    // MenuBannersLoader), made last from the container's template references.
}

} // namespace Vantorel
