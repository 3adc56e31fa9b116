// The configuration files the game reads, in order (the table ConfigJsonLoader reads):
// it names the record classes of every subsystem, so it lives in the composition root.
#include "foundation/config_loader.hpp"

#include "foundation/general_configs.hpp"
#include "front_end/driver_records.hpp"
#include "level_flow/game_state_machine_config.hpp"
#include "progression/grand_tour_config.hpp"
#include "skills/skill_model.hpp"
#include "track/fuel.hpp"
#include "vehicles/boat/boat_config.hpp"
#include "vehicles/aircraft/aircraft_config.hpp"
#include "vehicles/forest_car/forest_autopilot_settings.hpp"
#include "vehicles/forest_car/forest_car_config.hpp"
#include "vehicles/urban_car/urban_car_config.hpp"
#include "vehicles/vehicle_interfaces.hpp"

namespace Vantorel {

// The table is built on the first call and shared by later ones. Position matters: an entry put in
// the middle moves the ones after it to a later place in the loading order. Some subsystems build
// their own entry, while the others are made here by Of from a record class and a file name. The
// two are given separately because they can differ: LevelConfigs goes with "Levels" and
// VehicleColorConfig with "Colors". The forest autopilot settings come last, after the fifteen
// numbered entries.
const std::vector<ConfigFileEntry>& ConfigFileTable() {
    using namespace GeneralConfigs;
    // The numbers are the files' places in the loading order.
    static const std::vector<ConfigFileEntry> table{
        Aircraft::AircraftConfigEntry(),                                       // 1
        Boat::BoatConfigEntry(),                                               // 2
        UrbanCar::UrbanColorConfigEntry(),                                     // 3
        UrbanCar::UrbanCarConfigEntry(),                                       // 4
        Vehicle::Forest::ForestCarConfigEntry(),                               // 5
        ConfigFileEntry::Of<FuelProcessorConfig>("FuelProcessorConfig"),       // 6
        ConfigFileEntry::Of<UpgradesConfig>("UpgradesConfig"),                 // 7
        Skills::SkillConfigEntry(),                                            // 8
        ConfigFileEntry::Of<GameStateMachineConfig>("GameStateMachineConfig"), // 9
        ConfigFileEntry::Of<Stages>("Stages"),                                 // 10
        ConfigFileEntry::Of<LevelConfigs>("Levels"),                           // 11
        UrbanCar::UrbanZonesConfigEntry(),                                     // 12
        ConfigFileEntry::Of<MinigamesGeneralConfig>("MinigamesGeneralConfig"), // 13
        ConfigFileEntry::Of<DriverConfig>("DriverConfigs", true),              // 14
        ConfigFileEntry::Of<Vehicle::VehicleColorConfig>("Colors", true),      // 15
        ConfigFileEntry::Of<Vehicle::Forest::ForestAutopilotSettings>("ForestAutopilotConfig"),
    };
    // Callers get a reference to the one static table, so they can keep it without copying and
    // cannot change it.
    return table;
}

} // namespace Vantorel
