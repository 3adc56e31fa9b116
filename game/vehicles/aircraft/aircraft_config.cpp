/*
 * Supplies the aircraft's handling numbers in two stages: the table entry turns the JSON file into
 * an AircraftJson record, and LoadAircraftConfig later asks that record for one level's values and
 * can apply the current air colour. Input that is absent or fails the checks leaves the class
 * initialisers in place, because a new record starts from them. Each load returns its own
 * AircraftConfig, so the colour's bonus never reaches the shared record.
 */
#include "vehicles/aircraft/aircraft_config.hpp"

#include "foundation/service_container.hpp"
#include "vehicles/vehicle_core.hpp"

#include <core/log.hpp>

namespace Vantorel::Aircraft {

using namespace Engine;

// Scales in place, so a second call compounds: a speed of 10 with a bonus of 1.1 gives 11, then
// 12.1. A null config leaves the speed as it is.
void AircraftConfig::ApplyColor(const Vehicle::VehicleColorConfig* colorConfig) {
    if (colorConfig) horizontalSpeed *= colorConfig->maxSpeedBonus;
}

void AircraftJson::Describe(Fields<AircraftJson>& f) {
    f.Field("horizontalSpeed", &AircraftJson::horizontalSpeed);
    f.Field("acceleration", &AircraftJson::acceleration);
    f.Field("deceleration", &AircraftJson::deceleration);
    f.Field("maxVelocityY", &AircraftJson::maxVelocityY);
    f.Field("minVelocityY", &AircraftJson::minVelocityY);
}

void AircraftJson::PopulateConfig(AircraftConfig& c, int level) const {
    c.horizontalSpeed = horizontalSpeed.GetValue(level);
    c.acceleration = acceleration.GetValue(level);
    c.deceleration = deceleration.GetValue(level);
    c.maxVelocityY = maxVelocityY.GetValue(level);
    c.minVelocityY = minVelocityY.GetValue(level);
}

namespace {
// A number, or a non-empty list of numbers.
bool IsUpgradableNumber(const Json& j) {
    if (j.is_number()) return std::isfinite(j.get<double>());
    // An empty list is refused because it holds no value for a level to pick.
    if (!j.is_array() || j.empty()) return false;
    // One bad element refuses the whole list: [9, "x"] keeps the default list rather than a mix of
    // both.
    for (const auto& e : j)
        if (!e.is_number() || !std::isfinite(e.get<double>())) return false;
    return true;
}
} // namespace

ConfigFileEntry AircraftConfigEntry() {
    return {"AircraftConfig", false, [](const Json& j, BindContext&) {
                auto record = std::make_shared<AircraftJson>();
                if (!j.is_object()) {
                    Log::Warning("AircraftConfig is not a JSON object; the aircraft flies on its class defaults");
                    // Both returns cast to INamedConfig because the lambda's return type is
                    // deduced and has to be the same at each.
                    return std::static_pointer_cast<INamedConfig>(record);
                }
                struct Row {
                    const char* name;
                    UpgradableValue<float> AircraftJson::*field;
                };
                // These names are the keys looked up in the file. A new field needs a row here as
                // well as a line in PopulateConfig, or its value in the file is never read.
                static const Row rows[] = {{"horizontalSpeed", &AircraftJson::horizontalSpeed},
                                           {"acceleration", &AircraftJson::acceleration},
                                           {"deceleration", &AircraftJson::deceleration},
                                           {"maxVelocityY", &AircraftJson::maxVelocityY},
                                           {"minVelocityY", &AircraftJson::minVelocityY}};
                for (const Row& row : rows) {
                    auto it = j.find(row.name);
                    if (it == j.end()) {
                        Log::Warningf("AircraftConfig: no value for '{}'; the class default is kept", row.name);
                        continue;
                    }
                    if (!IsUpgradableNumber(*it)) {
                        Log::Warningf("AircraftConfig: '{}' is not a number or a list of numbers; the class default is kept",
                                      row.name);
                        continue;
                    }
                    BindContext local;
                    local.path = row.name;
                    ReadJson(*it, (*record).*(row.field), local);
                }
                return std::static_pointer_cast<INamedConfig>(record);
            }};
}

AircraftConfig LoadAircraftConfig(int level, bool withColor) {
    auto* configs = DependencyManager::Get<ConfigManager>();
    const AircraftJson* json = configs ? configs->GetConfig<AircraftJson>() : nullptr;
    // Static, so that json can point at it and loads without a record share one instance.
    static const AircraftJson defaults;
    if (!json) {
        Log::Warning("AircraftConfig is missing: the aircraft flies on its class defaults");
        json = &defaults;
    }
    AircraftConfig c = json->GetConfig(level);
    if (withColor) c.ApplyColor(Vehicle::ColorController::GetCurrentColorConfig(LevelType::Air));
    return c;
}

} // namespace Vantorel::Aircraft
