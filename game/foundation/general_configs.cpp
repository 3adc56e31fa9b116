/*
 * Describes the shared wheel, spring and friction records to the data binder and resolves them
 * into plain numbers for one upgrade level. Each Describe ties field names to members; each
 * PopulateConfig then reads its upgradable values with the same level argument. A wheel contains
 * one spring and two friction records and passes its own level down to them, so no part of a wheel
 * is resolved at a different level. The tyre defaults and the table of backend level codes are
 * fixed data kept beside them.
 */
#include "foundation/general_configs.hpp"

namespace Vantorel::GeneralConfigs {

using Engine::Fields;

void FrictionJson::Describe(Fields<FrictionJson>& f) {
    f.Field("extremumSlip", &FrictionJson::extremumSlip);
    f.Field("extremumValue", &FrictionJson::extremumValue);
    f.Field("asymptoteSlip", &FrictionJson::asymptoteSlip);
    f.Field("asymptoteValue", &FrictionJson::asymptoteValue);
    f.Field("stiffness", &FrictionJson::stiffness);
}
void FrictionJson::PopulateConfig(FrictionConfig& c, int level) const {
    c.extremumSlip = extremumSlip.GetValue(level);
    c.extremumValue = extremumValue.GetValue(level);
    c.asymptoteSlip = asymptoteSlip.GetValue(level);
    c.asymptoteValue = asymptoteValue.GetValue(level);
    c.stiffnes = stiffness.GetValue(level);
}

void SpringJson::Describe(Fields<SpringJson>& f) {
    // The data files use the names given to Key, not the member names, so a member can be renamed
    // freely while a changed key would no longer match existing data.
    f.Field("spring", &SpringJson::spring).Key("SpringBounciness");
    f.Field("damper", &SpringJson::damper).Key("Damping");
    f.Field("targetPosition", &SpringJson::targetPosition);
}
void SpringJson::PopulateConfig(SpringConfig& c, int level) const {
    c.spring = spring.GetValue(level);
    c.damper = damper.GetValue(level);
    c.targetPosition = targetPosition.GetValue(level);
}

void WheelColliderJson::Describe(Fields<WheelColliderJson>& f) {
    f.Field("mass", &WheelColliderJson::mass);
    f.Field("radius", &WheelColliderJson::radius);
    f.Field("wheelDumpingRate", &WheelColliderJson::wheelDumpingRate);
    f.Field("suspensionDistance", &WheelColliderJson::suspensionDistance).Key("Suspension");
    f.Field("forceAppPointDistance", &WheelColliderJson::forceAppPointDistance);
    f.Field("springConfig", &WheelColliderJson::springConfig);
    f.Field("forwardFriction", &WheelColliderJson::forwardFriction);
    f.Field("sidewaysFriction", &WheelColliderJson::sidewaysFriction);
}
void WheelColliderJson::PopulateConfig(WheelColliderConfig& c, int level) const {
    c.mass = mass.GetValue(level);
    c.radius = radius.GetValue(level);
    c.wheelDumpingRate = wheelDumpingRate.GetValue(level);
    c.suspensionDistance = suspensionDistance.GetValue(level);
    c.forceAppPointDistance = forceAppPointDistance.GetValue(level);
    // The nested records go through GetConfig with the wheel's level, so an upgrade to level 2
    // reads the spring and both friction curves at level 2 as well.
    c.springConfig = springConfig.GetConfig(level);
    c.forwardFriction = forwardFriction.GetConfig(level);
    c.sidewaysFriction = sidewaysFriction.GetConfig(level);
}

void UpgradesConfig::Describe(Fields<UpgradesConfig>& f) {
    f.Field("maxLevel", &UpgradesConfig::maxLevel);
    f.Field("upgradePrices", &UpgradesConfig::upgradePrices);
}

void MinigamesGeneralConfig::Describe(Fields<MinigamesGeneralConfig>& f) {
    f.Field("maxNoFuelTime", &MinigamesGeneralConfig::maxNoFuelTime);
}

// Fills in just the two friction curves; mass, radius, suspension and spring keep their defaults
// until the vehicle sets them. Forward grip peaks at 1.2 at slip 0.4 and drops to 0.8 at slip 0.8,
// while sideways grip peaks earlier, 1.0 at slip 0.2, and drops to 0.75 at slip 0.5.
WheelColliderJson WheelColliderJson::WithStandardTyres() {
    WheelColliderJson w;
    w.forwardFriction.extremumSlip = {0.4f};
    w.forwardFriction.extremumValue = {1.2f};
    w.forwardFriction.asymptoteSlip = {0.8f};
    w.forwardFriction.asymptoteValue = {0.8f};
    w.forwardFriction.stiffness = {1.2f};
    w.sidewaysFriction.extremumSlip = {0.2f};
    w.sidewaysFriction.extremumValue = {1.0f};
    w.sidewaysFriction.asymptoteSlip = {0.5f};
    w.sidewaysFriction.asymptoteValue = {0.75f};
    w.sidewaysFriction.stiffness = {1.0f};
    return w;
}

} // namespace Vantorel::GeneralConfigs

namespace Vantorel {
const std::map<std::string, LevelType>& ParsedTypesStorage::Types() {
    // Built on the first call and kept until the program ends, so callers may hold the returned
    // reference. Lookup is case-sensitive: "forest" is found, "Forest" is not.
    static const std::map<std::string, LevelType> types{
        {"forest", LevelType::Forest}, {"air", LevelType::Air}, {"water", LevelType::Water}, {"urban", LevelType::Urban}};
    return types;
}
} // namespace Vantorel
