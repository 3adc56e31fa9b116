/*
 * Turns the forest car's per-level JSON record into the flat config for one upgrade level. The
 * entry reads the file into a ForestCarJson, PopulateConfig picks the values of one level from it,
 * and ApplyColor scales the result by the chosen colour's bonus. PopulateConfig overwrites what
 * ApplyColor changes, so the colour has to come last.
 */
#include "vehicles/forest_car/forest_car_config.hpp"

#include <core/log.hpp>

namespace Vantorel::Vehicle::Forest {

using namespace Engine;

// Scales in place, so a second call compounds: a bonus of 1.1 applied twice gives 1.21. Null
// leaves the config as it is.
void ForestCarConfig::ApplyColor(const VehicleColorConfig* colorConfig) {
    if (!colorConfig) return;
    maxSpeed *= colorConfig->maxSpeedBonus;
    maxTorque *= colorConfig->maxSpeedBonus;
    acceleration *= colorConfig->maxSpeedBonus;
}

// Whatever is not set here stays as WithStandardTyres made it.
GeneralConfigs::WheelColliderJson ForestCarJson::DefaultWheel() {
    auto w = GeneralConfigs::WheelColliderJson::WithStandardTyres();
    w.mass = {20};
    w.radius = {0.35f};
    w.wheelDumpingRate = {0.25f};
    w.suspensionDistance = {0.3f};
    w.forceAppPointDistance = {0.1f};
    w.springConfig.spring = {35000};
    w.springConfig.damper = {4500};
    w.springConfig.targetPosition = {0.5f};
    return w;
}

void ForestCarJson::Describe(Fields<ForestCarJson>& f) {
    f.Field("acceleration", &ForestCarJson::acceleration);
    f.Field("deceleration", &ForestCarJson::deceleration);
    f.Field("slowdown", &ForestCarJson::slowdown);
    f.Field("breakPercentage", &ForestCarJson::breakPercentage);
    f.Field("maxTorque", &ForestCarJson::maxTorque);
    f.Field("minTorque", &ForestCarJson::minTorque);
    f.Field("centerOfMassY", &ForestCarJson::centerOfMassY);
    f.Field("maxSpeed", &ForestCarJson::maxSpeed);
    f.Field("forwardTorqueMultiplier", &ForestCarJson::forwardTorqueMultiplier);
    f.Field("rearTorqueMultiplier", &ForestCarJson::rearTorqueMultiplier);
    f.Field("rotationForce", &ForestCarJson::rotationForce);
    f.Field("wheelColliderConfig", &ForestCarJson::wheelColliderConfig);
}

// Each value is looked up by the same level on its own; the wheel resolves its own nested values
// through GetConfig.
void ForestCarJson::PopulateConfig(ForestCarConfig& c, int level) const {
    c.acceleration = acceleration.GetValue(level);
    c.deceleration = deceleration.GetValue(level);
    c.slowdown = slowdown.GetValue(level);
    c.breakPercentage = breakPercentage.GetValue(level);
    c.maxTorque = maxTorque.GetValue(level);
    c.minTorque = minTorque.GetValue(level);
    c.centerOfMassY = centerOfMassY.GetValue(level);
    c.maxSpeed = maxSpeed.GetValue(level);
    c.forwardTorqueMultiplier = forwardTorqueMultiplier.GetValue(level);
    c.rearTorqueMultiplier = rearTorqueMultiplier.GetValue(level);
    c.rotationForce = rotationForce.GetValue(level);
    c.wheelColliderConfig = wheelColliderConfig.GetConfig(level);
}

ConfigFileEntry ForestCarConfigEntry() {
    return {"ForestCarConfig", false, [](const Json& j, BindContext& ctx) {
                auto record = std::make_shared<ForestCarJson>();
                // A context of its own collects only this record's missing fields; reportMissing
                // has to be set before the read for the loop below to have names to log.
                BindContext local;
                local.reportMissing = true;
                ReadJson(j, *record, local);
                for (const auto& field : local.missing)
                    Log::Warningf("ForestCarConfig: no value for '{}'; the class default is kept", field);
                (void)ctx;
                return std::static_pointer_cast<INamedConfig>(record);
            }};
}

} // namespace Vantorel::Vehicle::Forest
