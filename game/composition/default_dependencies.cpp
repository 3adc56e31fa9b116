/*
 * Registers the game's services with DependencyManager, one Add for each type that callers later
 * pass to Get. A static initialiser installs this list as the container's factories, and
 * SetupDependencies then runs through the groups from configuration to template services. The
 * factory chosen for an entry says what it is made from: a type alone, a finished object, the
 * parent scene object, a resource name, a content package or a template. The order of the calls
 * matters, since some entries use what earlier ones have set up.
 */
#include "composition/default_dependencies.hpp"

#include "backend/account/account_services.hpp"
#include "backend/account/duplicates_prefs_handler.hpp"
#include "backend/account/logger_service.hpp"
#include "backend/auth_controller.hpp"
#include "backend/backend_controller.hpp"
#include "backend/login_controller.hpp"
#include "backend/merge_service.hpp"
#include "backend/request_cache_service.hpp"
#include "backend/request_handler.hpp"
#include "backend/session_service.hpp"
#include "content/asset_bundles_manager.hpp"
#include "content/menu_content.hpp"
#include "foundation/authored_storages.hpp"
#include "foundation/config_loader.hpp"
#include "foundation/config_manager.hpp"
#include "foundation/global_event_system.hpp"
#include "foundation/player_preferences.hpp"
#include "audio_localization/localization.hpp"
#include "audio_localization/music.hpp"
#include "audio_localization/volume.hpp"
#include "content/application_version.hpp"
#include "front_end/driver_records.hpp"
#include "front_end/menus/color_shop.hpp"
#include "front_end/merge_popups.hpp"
#include "front_end/popups.hpp"
#include "rating_prompt/rate_us.hpp"
#include "input_camera/input.hpp"
#include "input_camera/modifiable_behaviour.hpp"
#include "level_assembly/level_hash.hpp"
#include "level_flow/game_state_machine.hpp"
#include "level_flow/scene_loading.hpp"
#include "progression/grand_tour_config.hpp"
#include "progression/grand_tour_controller.hpp"
#include "progression/progress_controller.hpp"
#include "progression/progress_update_service.hpp"
#include "progression/server_upgrade_controller.hpp"
#include "progression/zimbo_checkers.hpp"
#include "skills/skill_model.hpp"
#include "track/coin_service.hpp"
#include "progression/upgrade_interface.hpp"
#include "track/collidables.hpp"
#include "track/fuel.hpp"
#include "track/level_coin_storage.hpp"
#include "track/object_pools.hpp"

namespace Vantorel {

namespace {
// The game's container is this list from the moment the library loads (tests may put
// another in its place).
const bool kInstalled = [] {
    // Runs during static initialisation, before main when the library is linked into the program,
    // so nothing here may count on the engine being up. The assignment frees whatever list was
    // held before, and a later assignment replaces this one in the same way.
    DependencyManager::factories = std::make_unique<DefaultDependencies>();
    // The value itself means nothing; a constant needs an initialiser, and that is what gets the
    // lambda run.
    return true;
}();
} // namespace

void DefaultDependencies::SetupDependencies(DependencyManager& manager) {
    // The one scene object handed to the scene components and to the template instances below.
    SceneObject* parent = manager.parentObject();
    using DM = DependencyManager;

    // The skill files' action and activator converters, before the configuration is read.
    Skills::RegisterSkillConverters();

    // Configuration group (1-11).
    DM::Add<ConfigManager>(std::make_unique<LazyLoadFactory<ConfigManager>>());                         // 1
    // The skill files are among those listed in ConfigFileTable, which is why the converters are
    // registered above this line and not with the other skill code.
    DM::Add<ConfigJsonLoader>(std::make_unique<ScenicComponentImmediateFactory<ConfigJsonLoader>>(parent)); // 2
    // Resource entries take the resource's name as well as the type. The compiler cannot check
    // that string, so renaming the class or the asset means looking at both.
    DM::Add<SpriteByTypeStorage>(std::make_unique<ResourceFactory<SpriteByTypeStorage>>("SpriteByTypeStorage")); // 3
    DM::Add<BackgroundMusicStorage>(std::make_unique<ResourceFactory<BackgroundMusicStorage>>("BackgroundMusicStorage")); // 4
    DM::Add<LevelScenesConfig>(std::make_unique<ResourceFactory<LevelScenesConfig>>("LevelScenesConfig")); // 5
    DM::Add<GrandTourConfig>(std::make_unique<ResourceFactory<GrandTourConfig>>("GrandTourConfig"));       // 6
    DM::Add<BuildSettings>(std::make_unique<ResourceFactory<BuildSettings>>("BuildSettings")); // 7
    DM::Add<PopupCollection>(std::make_unique<ResourceFactory<PopupCollection>>("PopupCollection")); // 8
    // 9 GarageStorage
    DM::Add<VehicleColors>(std::make_unique<ResourceFactory<VehicleColors>>("VehicleColors")); // 10
    // 11 VehicleMaterials

    // Backend group (12-27).
    DM::Add<Backend::RequestHandler>(std::make_unique<ScenicComponentImmediateFactory<Backend::RequestHandler>>(parent)); // 12
    // The service is constructed right here, as an argument, before Add is entered. Its
    // constructor therefore runs ahead of the registrations further down, IRequestSender among
    // them, and must not depend on those.
    DM::Add<Backend::SessionService>(std::make_unique<ImmediateFactory>(std::make_unique<Backend::SessionService>()));     // 13
    DM::Add<Backend::MergeService>(std::make_unique<ImmediateFactory>(std::make_unique<Backend::MergeService>()));         // 14
    // Registered under the interface the backend knows, with a front end class behind it. Get has
    // to be called with IMergePopups, not with MergePopupsProvider. The entry has no number of its
    // own; the count goes on at 15 below.
    DM::Add<Backend::IMergePopups>(std::make_unique<LazyLoadFactory<MergePopupsProvider>>()); // the merge's popups
    DM::Add<Backend::AuthController>(std::make_unique<LazyLoadFactory<Backend::AuthController>>());                      // 15
    DM::Add<Backend::UserDataStorage>(std::make_unique<LazyLoadFactory<Backend::UserDataStorage>>());                    // 16
    // Also an interface over a concrete class, but with the object built at once, as for the
    // session service.
    DM::Add<Backend::ILoginController>(std::make_unique<ImmediateFactory>(std::make_unique<Backend::LoginController>())); // 17
    // QRScanner::Start fetches this sender by its interface and gives it to the service that
    // claims codes. Another sender can be put in by changing the factory's class, as long as the
    // key stays IRequestSender.
    DM::Add<Backend::IRequestSender>(std::make_unique<LazyLoadFactory<Backend::BackendController>>());                   // 18
    // The new-driver popup gets its vehicle stage from this checker, and falls back to stage 1
    // when the lookup gives null.
    DM::Add<IZimbosChecker>(std::make_unique<LazyLoadFactory<ServerChecker>>());                                   // 19
    DM::Add<Backend::LoggerService>(std::make_unique<LazyLoadFactory<Backend::LoggerService>>());                   // 20
    DM::Add<Backend::InventoryService>(std::make_unique<ImmediateFactory>(std::make_unique<Backend::InventoryService>())); // 21
    DM::Add<Backend::StatsService>(std::make_unique<ImmediateFactory>(std::make_unique<Backend::StatsService>()));         // 22
    DM::Add<Backend::RequestCacheService>(
        std::make_unique<ImmediateFactory>(std::make_unique<Backend::RequestCacheService>())); // 23
    DM::Add<CoinService>(std::make_unique<ImmediateFactory>(std::make_unique<CoinService>()));                       // 24
    DM::Add<Backend::ColorsService>(std::make_unique<ImmediateFactory>(std::make_unique<Backend::ColorsService>()));   // 25
    DM::Add<ProgressUpdateService>(std::make_unique<ImmediateFactory>(std::make_unique<ProgressUpdateService>()));   // 26
    // Callers see only IUpgradeController, so the choice of the server's version is made in this
    // one place.
    DM::Add<IUpgradeController>(std::make_unique<ImmediateFactory>(std::make_unique<ServerUpgradeController>()));    // 27

    // Game services (28-48).
    DM::Add<FieldsProvidersStorage>(std::make_unique<LazyLoadFactory<FieldsProvidersStorage>>()); // 28
    // A component needs a scene object to live on, so this factory takes the parent where the
    // plain ones take nothing.
    DM::Add<GameStateMachine>(std::make_unique<ScenicComponentImmediateFactory<GameStateMachine>>(parent)); // 29
    DM::Add<LevelCoinStorage>(std::make_unique<ImmediateFactory>(std::make_unique<LevelCoinStorage>())); // 30
    DM::Add<InputListener>(std::make_unique<ScenicComponentImmediateFactory<InputListener>>(parent)); // 31
    DM::Add<LevelLoader>(std::make_unique<LazyLoadFactory<LevelLoader>>());                            // 32
    // Both ends of the scanning scene depend on this entry: LoadQRScanButton loads the scene
    // through it, and QRScanner listens to its SceneChanged to stop the camera.
    DM::Add<SceneLoader>(std::make_unique<ScenicComponentImmediateFactory<SceneLoader>>(parent));      // 33
    DM::Add<ApplicationVersion>(std::make_unique<LazyLoadFactory<ApplicationVersion>>()); // 34
    DM::Add<DriversStorage>(std::make_unique<LazyLoadFactory<DriversStorage>>()); // 35
    DM::Add<IVehicleChecker>(std::make_unique<LazyLoadFactory<ZimboVehicleChecker>>());                             // 36
    // Built on the spot, after the storages and checkers it follows in this group have been
    // registered.
    DM::Add<IProgressController>(std::make_unique<ImmediateFactory>(std::make_unique<ProgressController>()));        // 37
    DM::Add<GrandTourController>(std::make_unique<ScenicComponentImmediateFactory<GrandTourController>>(parent));   // 38
    DM::Add<TrackableContainer>(std::make_unique<LazyLoadFactory<TrackableContainer>>());             // 39
    DM::Add<VehiclePrefsStageHandler>(std::make_unique<LazyLoadFactory<VehiclePrefsStageHandler>>()); // 40
    DM::Add<GlobalEventSystem>(std::make_unique<LazyLoadFactory<GlobalEventSystem>>()); // 41
    // ScreenIndependentRotation looks this up in each Update to compare the current orientation
    // with the default one. The instance is made here and handed over complete.
    DM::Add<ScreenOrientationStorage>(
        std::make_unique<InstanceDependencyFactory>(std::make_unique<ScreenOrientationStorage>())); // 42
    // One pool is shared by its users, so what is spawned from it has to be handed back to it, as
    // QRScanModelsController does with its figure and vehicle.
    DM::Add<PrefabPool>(std::make_unique<LazyLoadFactory<PrefabPool>>()); // 43
    DM::Add<RateUsManager>(std::make_unique<ScenicComponentImmediateFactory<RateUsManager>>(parent)); // 44
    DM::Add<FTUEController>(std::make_unique<LazyLoadFactory<FTUEController>>());                  // 45
    // 46 GaragePopupController
    DM::Add<InvokeHelper>(std::make_unique<ScenicComponentImmediateFactory<InvokeHelper>>(parent)); // 47
    DM::Add<Backend::DuplicatesPrefsHandler>(std::make_unique<LazyLoadFactory<Backend::DuplicatesPrefsHandler>>()); // 48

    // Content package group (49-53).
    DM::Add<AssetBundlesManager>(std::make_unique<ScenicComponentImmediateFactory<AssetBundlesManager>>(parent)); // 49
    {
        // Needs the registration just above, so this block cannot move ahead of it. Unlike the
        // other groups, this one fetches a service while the list is still being filled, because
        // the four factories below take the manager itself as an argument.
        auto* bundles = DM::Get<AssetBundlesManager>();
        // Names three things: the type to look up, the manager type that supplies it, and the
        // asset's name. Here the string repeats the type's name.
        DM::Add<MenuPresetSelector>(
            std::make_unique<AssetBundlesFactory<MenuPresetSelector, AssetBundlesManager>>("MenuPresetSelector", bundles)); // 50
        DM::Add<GeneralChunkStorage>(
            std::make_unique<AssetBundlesFactory<GeneralChunkStorage, AssetBundlesManager>>("GeneralChunkStorage", bundles)); // 51
        // The scan popup turns a driver's prefab name into a resource path with this database;
        // without it no figure can be found.
        DM::Add<PrefabAssetDatabase>(
            std::make_unique<AssetBundlesFactory<PrefabAssetDatabase, AssetBundlesManager>>("PrefabAssetDatabase", bundles)); // 52
        // Holds the highlighted stages by vehicle type, from which the scan popup takes the
        // vehicle it shows.
        DM::Add<UpgradeStagesStorage>(
            std::make_unique<AssetBundlesFactory<UpgradeStagesStorage, AssetBundlesManager>>("UpgradeStagesStorage", bundles)); // 53
    }

    // Databases (54, 55).
    DM::Add<SpriteAssetDatabase>(std::make_unique<ResourceFactory<SpriteAssetDatabase>>("Databases/SpriteAssetDatabase")); // 54
    // The two asset databases are named with their folder, unlike the resources of the
    // configuration group.
    DM::Add<AudioAssetDatabase>(std::make_unique<ResourceFactory<AudioAssetDatabase>>("Databases/AudioAssetDatabase"));    // 55

    // The object is created after the asset databases have been registered, and before the
    // template services.
    DM::Add<LocalizationController>(std::make_unique<ImmediateFactory>(std::make_unique<LocalizationController>())); // 56
    // 57-63 the template services, made last from the container's template references.
    DM::Add<FuelProcessor>(std::make_unique<PrefabInstanceFactory<FuelProcessor>>(manager.fuelProcessor(), parent)); // 57
    // The template reference is read from the manager as this line runs, so the manager must have
    // its references set before SetupDependencies is called. The same holds for the other template
    // entries.
    DM::Add<PopupManager>(std::make_unique<PrefabInstanceFactory<PopupManager>>(manager.popupManager(), parent)); // 58
    DM::Add<SFXManager>(std::make_unique<PrefabInstanceFactory<SFXManager>>(manager.sfxManager(), parent));       // 59
    // Music and sound volume have a handler and a template each, so a change to one entry leaves
    // the other alone.
    DM::Add<MusicVolumeHandler>(std::make_unique<PrefabInstanceFactory<MusicVolumeHandler>>(manager.musicVolumeHandler(), parent)); // 60
    DM::Add<SoundVolumeHandler>(std::make_unique<PrefabInstanceFactory<SoundVolumeHandler>>(manager.soundVolumeHandler(), parent)); // 61
    DM::Add<BackgroundMusicPlayer>(
        std::make_unique<PrefabInstanceFactory<BackgroundMusicPlayer>>(manager.backgroundMusicPlayer(), parent)); // 62
    // A new template service needs its own reference on the manager besides an entry here, since
    // the factory takes the template from there and not from a resource name.
    DM::Add<MenuBannersLoader>(std::make_unique<PrefabInstanceFactory<MenuBannersLoader>>(manager.menuBannersLoader(), parent)); // 63
}

} // namespace Vantorel
