/*
 * Remembers the last driver of each level type, in memory and in the player preferences. The
 * constructor rebuilds the map from the saved names and the loaded configurations, and AddDriver
 * updates both sides. The lookups return pointers to configurations this storage does not own.
 */
#include "front_end/driver_records.hpp"

#include "foundation/player_preferences.hpp"
#include "foundation/service_container.hpp"

namespace Vantorel {

void DriverConfig::Describe(Engine::Fields<DriverConfig>& f) {
    f.Field("type", &DriverConfig::type);
    f.Field("driverImage", &DriverConfig::driverImage);
    f.Field("driverPrefab", &DriverConfig::driverPrefab);
    f.Field("attachPoint", &DriverConfig::attachPoint);
    f.Field("name", &DriverConfig::name);
    f.Field("skill", &DriverConfig::skill);
    f.Field("codeName", &DriverConfig::codeName);
    f.Field("driverNumber", &DriverConfig::driverNumber);
}

namespace {
std::vector<DriverConfig*> AllDrivers() {
    if (auto* m = DependencyManager::Get<ConfigManager>()) return m->GetAllConfigs<DriverConfig>();
    return {};
}
} // namespace

DriversStorage::DriversStorage() {
    // A saved configName counts only if a loaded driver of the same type still bears it; otherwise
    // the type gets no entry.
    for (const DriverConfig* d : AllDrivers()) {
        const std::string key = std::string(ToString(d->type)) + LAST_PLAYED;
        if (!PlayerPreferencesExtended::HasKey(key)) continue;
        if (PlayerPreferencesExtended::GetString(key) == d->configName() && !lastDrivers.count(d->type))
            lastDrivers[d->type] = d;
    }
}

void DriversStorage::AddDriver(const DriverConfig& driver) {
    // Keeps the address, not a copy, so the driver must outlive this storage.
    lastDrivers[driver.type] = &driver;
    // The constructor does not set this, so lastDriver() is null until the first AddDriver;
    // GetLastPlayedDriver works from the saved type instead.
    _lastDriver = &driver;
    PlayerPreferencesExtended::SetString(std::string(ToString(driver.type)) + LAST_PLAYED, driver.configName());
    PlayerPreferencesExtended::SetString(LAST_TYPE, std::string(ToString(driver.type)));
    PlayerPreferencesExtended::Store();
}

const DriverConfig* DriversStorage::GetDriver(LevelType type) const {
    auto it = lastDrivers.find(type);
    return it == lastDrivers.end() ? nullptr : it->second;
}

// The driver played last: the last type's own last driver, or (none recorded for it, its
// file gone) the type's first driver, so the type is still known.
const DriverConfig* DriversStorage::GetLastPlayedDriver() const {
    const std::string last = PlayerPreferencesExtended::GetString(LAST_TYPE);
    for (const auto& [type, d] : lastDrivers)
        if (d && ToString(type) == last) return d;
    for (const DriverConfig* d : AllDrivers())
        if (ToString(d->type) == last) return d;
    return nullptr;
}

} // namespace Vantorel
