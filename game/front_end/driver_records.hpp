#pragma once
// Driver records: one configuration file per driver, and which driver was played last in
// each level type.
#include "foundation/config_manager.hpp"
#include "foundation/level_type.hpp"

#include <core/object.hpp>
#include <core/reflection.hpp>

#include <map>
#include <string>

namespace Vantorel {

class DriverConfig : public INamedConfig {
public:
    LevelType type = LevelType::Forest;
    std::string driverImage;  // sprite database name of the card picture
    std::string driverPrefab; // template database name of the figure
    std::string attachPoint;  // seat point in the vehicle
    std::string name;         // localization key of the display name
    std::string skill;        // configName of the skill
    std::string codeName;     // the backend's name of the driver
    int driverNumber = 0;
    static void Describe(Engine::Fields<DriverConfig>& f);
};

class DriversStorage : public Engine::Object {
public:
    static constexpr const char* LAST_PLAYED = "_LastPlayed";
    static constexpr const char* LAST_TYPE = "LastType";

    DriversStorage();
    void AddDriver(const DriverConfig& driver);
    const DriverConfig* GetDriver(LevelType type) const;
    const DriverConfig* GetLastPlayedDriver() const;
    const DriverConfig* lastDriver() const { return _lastDriver; }

    std::map<LevelType, const DriverConfig*> lastDrivers;

private:
    const DriverConfig* _lastDriver = nullptr;
};

} // namespace Vantorel
