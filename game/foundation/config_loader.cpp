/*
 * Fills ConfigManager with records built from JSON resources. Awake fetches the manager from the
 * container and passes it with the table to LoadConfigs, which walks the rows in order and gives
 * each file to ReadOne. The row's own read function makes the record, so this code never needs its
 * concrete class. The manager must be registered before the loader wakes, and a record can be
 * looked up only once its row has been read.
 */
#include "foundation/config_loader.hpp"

#include "foundation/general_configs.hpp"
#include "foundation/service_container.hpp"
#include "front_end/driver_records.hpp"
#include "level_flow/game_state_machine_config.hpp"
#include "progression/grand_tour_config.hpp"
#include "track/fuel.hpp"
#include "vehicles/boat/boat_config.hpp"
#include "vehicles/forest_car/forest_car_config.hpp"
#include "vehicles/vehicle_interfaces.hpp"

#include <core/log.hpp>
#include <io/resources.hpp>
#include <scene/template.hpp>

namespace Vantorel {

using namespace Engine;

VANTOREL_COMPONENT(ConfigJsonLoader);

const std::vector<ConfigFileEntry>& ConfigFileTable() {
    using namespace GeneralConfigs;
    // Rows whose records belong to parts of the game not built yet are added at their place
    // when those parts arrive: AircraftConfig, BoatConfig, ColorConfig, UrbanCarConfig,
    // ForestCarConfig (1-5), Skills (8), UrbanZonesConfig (12), Colors (15).
    static const std::vector<ConfigFileEntry> table{
        Boat::BoatConfigEntry(),                                               // 2
        Vehicle::Forest::ForestCarConfigEntry(),                               // 5
        ConfigFileEntry::Of<FuelProcessorConfig>("FuelProcessorConfig"),       // 6
        ConfigFileEntry::Of<UpgradesConfig>("UpgradesConfig"),                 // 7
        ConfigFileEntry::Of<GameStateMachineConfig>("GameStateMachineConfig"), // 9
        ConfigFileEntry::Of<Stages>("Stages"),                                 // 10
        ConfigFileEntry::Of<LevelConfigs>("Levels"),                           // 11
        ConfigFileEntry::Of<MinigamesGeneralConfig>("MinigamesGeneralConfig"), // 13
        ConfigFileEntry::Of<DriverConfig>("DriverConfigs", true),              // 14
        ConfigFileEntry::Of<Vehicle::VehicleColorConfig>("Colors", true),      // 15
    };
    return table;
}

namespace {
// AddConfig is the last step of the try block, so a file that throws while being parsed or bound
// leaves no half-read record in the manager.
void ReadOne(ConfigManager& manager, const ConfigFileEntry& entry, const std::string& path, const std::string& name) {
    auto text = Resources::LoadText(path);
    if (!text) return; // Resources logged the missing file: a build fault
    try {
        BindContext ctx;
        auto record = entry.read(ParseJson(*text, path), ctx);
        // Named lookups in ConfigManager compare this name.
        record->SetConfigName(name);
        manager.AddConfig(std::move(record));
    } catch (const std::exception& e) {
        Log::Errorf("Configuration file {} was skipped: {}", path, e.what());
    }
}
} // namespace

void LoadConfigs(ConfigManager& manager, const std::vector<ConfigFileEntry>& table) {
    for (const auto& entry : table) {
        const std::string path = "Configs/" + entry.name;
        if (!entry.folder) {
            ReadOne(manager, entry, path, entry.name);
            continue;
        }
        // Files of one folder share a record class, so the first one listed is what GetConfig
        // without a name returns, unless an earlier row added that class.
        for (const std::string& item : Resources::List(path)) {
            // Keeps what follows the last slash: "Configs/Colors/Red" gives "Red". Without a
            // slash, npos + 1 wraps to 0 and the whole text is kept.
            const std::string fileName = item.substr(item.rfind('/') + 1);
            ReadOne(manager, entry, item, fileName);
        }
    }
}

void ConfigJsonLoader::Awake() {
    configManager = DependencyManager::Get<ConfigManager>();
    if (!configManager) {
        Log::Error("ConfigJsonLoader: no ConfigManager registered");
        return;
    }
    LoadConfigs(*configManager, ConfigFileTable());
}

} // namespace Vantorel
