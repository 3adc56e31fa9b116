/*
 * Turns the boat's JSON record into the plain numbers the boat moves by, in two stages. When the
 * file is read, the table entry keeps the fields of a usable form, binds them over the class
 * defaults and logs what was dropped or absent. Later LoadBoatConfig picks the values of one
 * upgrade level and can multiply in the colour's bonus. That bonus lands on the returned copy, so
 * it does not build up in the stored record from one load to the next.
 */
#include "vehicles/boat/boat_config.hpp"

#include "foundation/service_container.hpp"
#include "vehicles/vehicle_core.hpp"

#include <core/log.hpp>

#include <set>

namespace Vantorel::Boat {

using namespace Engine;

// Scales in place, so a second call on the same record compounds: 15 with a bonus of 1.1 becomes
// 16.5, then 18.15. Reverse speed and deceleration are untouched, and a null colour leaves the
// record as it is.
void BoatConfig::ApplyColor(const Vehicle::VehicleColorConfig* colorConfig) {
    if (!colorConfig) return;
    maxSpeed *= colorConfig->maxSpeedBonus;
    acceleration *= colorConfig->maxSpeedBonus;
}

// A level hull misses the full 14 degrees and asks for 14 * 900 = 12600 N, so the 9000 N limit
// governs until 10 degrees are missing (damping aside).
BoatRotationJson BoatJson::DefaultNoseUp() {
    BoatRotationJson r;
    r.maxRotationAngle = {14};
    r.rotationStrength = {900};
    r.rotationDampening = {6000};
    r.maxRotationForce = {9000};
    return r;
}

// Here the full 6 degrees ask for 5400 N, which stays under the 6000 N limit when damping is left
// aside.
BoatRotationJson BoatJson::DefaultRearUp() {
    BoatRotationJson r;
    r.maxRotationAngle = {6};
    r.rotationStrength = {900};
    r.rotationDampening = {6000};
    r.maxRotationForce = {6000};
    return r;
}

// These names are the keys looked for in the file. A new nested record must also be listed in
// kRotations, or UsableFields takes it for a plain value and drops it.
void BoatJson::Describe(Fields<BoatJson>& f) {
    f.Field("acceleration", &BoatJson::acceleration);
    f.Field("deceleration", &BoatJson::deceleration);
    f.Field("defaultSlowDownRate", &BoatJson::defaultSlowDownRate);
    f.Field("defaultSpeedMultiplier", &BoatJson::defaultSpeedMultiplier);
    f.Field("minSpeed", &BoatJson::minSpeed);
    f.Field("maxSpeed", &BoatJson::maxSpeed);
    f.Field("noseUpRotationConfig", &BoatJson::noseUpRotationConfig);
    f.Field("rearUpRotationConfig", &BoatJson::rearUpRotationConfig);
    f.Field("boatWeight", &BoatJson::boatWeight);
    f.Field("airborneRotationForce", &BoatJson::airborneRotationForce);
}

// A field added to BoatJson needs a line here as well, or its value never reaches the BoatConfig.
void BoatJson::PopulateConfig(BoatConfig& c, int level) const {
    c.acceleration = acceleration.GetValue(level);
    c.deceleration = deceleration.GetValue(level);
    c.defaultSlowDownRate = defaultSlowDownRate.GetValue(level);
    c.defaultSpeedMultiplier = defaultSpeedMultiplier.GetValue(level);
    c.minSpeed = minSpeed.GetValue(level);
    c.maxSpeed = maxSpeed.GetValue(level);
    c.noseUpRotationConfig = noseUpRotationConfig.GetConfig(level);
    c.rearUpRotationConfig = rearUpRotationConfig.GetConfig(level);
    c.boatWeight = boatWeight.GetValue(level);
    c.airborneRotationForce = airborneRotationForce.GetValue(level);
}

namespace {

// A number, or a non-empty list of numbers: what an upgradable value may be.
bool IsUpgradable(const Json& j) {
    if (j.is_number()) return true;
    if (!j.is_array() || j.empty()) return false;
    // One bad element rejects the whole list: [15, "16"] is refused rather than shortened, which
    // would shift the later levels' values.
    for (const Json& e : j)
        if (!e.is_number()) return false;
    return true;
}

// The file without the fields that are there in a form the boat cannot use; each one is
// logged and keeps its default.
Json UsableFields(const Json& j, std::set<std::string>& rejected) {
    static const char* kRotations[] = {"noseUpRotationConfig", "rearUpRotationConfig"};
    static const char* kRotationFields[] = {"maxRotationAngle", "rotationStrength", "rotationDampening", "maxRotationForce"};
    Json out = Json::object();
    if (!j.is_object()) {
        Log::Warning("BoatConfig: the file is not a JSON object; the boat keeps its class defaults");
        rejected.insert("");
        return out;
    }
    for (auto it = j.begin(); it != j.end(); ++it) {
        const std::string& key = it.key();
        const bool rotation = key == kRotations[0] || key == kRotations[1];
        // Keys are not compared with BoatJson's fields: an unknown number is copied through, and
        // an unknown text is logged and dropped like a malformed field.
        if (!rotation) {
            if (IsUpgradable(it.value())) out[key] = it.value();
            else {
                Log::Warningf("BoatConfig: '{}' is not a number or a list of numbers; the class default is kept", key);
                rejected.insert(key);
            }
            continue;
        }
        if (!it.value().is_object()) {
            Log::Warningf("BoatConfig: '{}' is not a record; the class default is kept", key);
            rejected.insert(key);
            continue;
        }
        // Rebuilt from the four known names, so one bad field costs only itself and the rest of
        // the record is still used. Other names inside the record are dropped without a log line.
        Json record = Json::object();
        for (const char* field : kRotationFields) {
            if (!it.value().contains(field)) continue;
            const Json& v = it.value()[field];
            if (IsUpgradable(v)) record[field] = v;
            else {
                Log::Warningf("BoatConfig: '{}.{}' is not a number or a list of numbers; the class default is kept", key, field);
                // The dotted path is what BoatConfigEntry compares with the missing names, so that
                // a field already reported as malformed is not reported again.
                rejected.insert(key + "." + field);
            }
        }
        out[key] = std::move(record);
    }
    return out;
}

} // namespace

ConfigFileEntry BoatConfigEntry() {
    return {"BoatConfig", false, [](const Json& j, BindContext&) {
                auto record = std::make_shared<BoatJson>();
                std::set<std::string> rejected;
                const Json usable = UsableFields(j, rejected);
                // A context of its own gathers the missing names, so they can be checked against
                // the rejected ones before anything is logged.
                BindContext local;
                local.reportMissing = true;
                ReadJson(usable, *record, local);
                // When the file as a whole was refused, that has been logged once; going on would
                // add a line for each field.
                if (rejected.count("")) return std::static_pointer_cast<INamedConfig>(record);
                for (const auto& field : local.missing)
                    if (!rejected.count(field))
                        Log::Warningf("BoatConfig: no value for '{}'; the class default is kept", field);
                return std::static_pointer_cast<INamedConfig>(record);
            }};
}

BoatConfig LoadBoatConfig(int level, bool withColor) {
    auto* configs = DependencyManager::Get<ConfigManager>();
    const BoatJson* json = configs ? configs->GetConfig<BoatJson>() : nullptr;
    // Static because json may point at it, and built once for all calls. It serves both when there
    // is no ConfigManager and when the manager has no boat record.
    static const BoatJson defaults;
    if (!json) {
        Log::Warning("BoatConfig is missing: the boat sails on its class defaults");
        json = &defaults;
    }
    BoatConfig c = json->GetConfig(level);
    if (withColor) c.ApplyColor(Vehicle::ColorController::GetCurrentColorConfig(LevelType::Water));
    return c;
}

} // namespace Vantorel::Boat
