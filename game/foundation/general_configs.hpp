#pragma once
// Configuration records shared by several vehicles and rules: wheels, springs, friction,
// upgrades and the general level rules.
#include "foundation/config_values.hpp"
#include "foundation/level_type.hpp"

#include <map>
#include <string>

namespace Vantorel::GeneralConfigs {

struct FrictionConfig {
    float extremumSlip = 0, extremumValue = 0, asymptoteSlip = 0, asymptoteValue = 0;
    float stiffnes = 0;
};

struct FrictionJson : BaseJson<FrictionConfig> {
    UpgradableValue<float> extremumSlip, extremumValue, asymptoteSlip, asymptoteValue, stiffness;
    static void Describe(Engine::Fields<FrictionJson>& f);

protected:
    void PopulateConfig(FrictionConfig& c, int level) const override;
};

struct SpringConfig {
    float spring = 0, damper = 0, targetPosition = 0;
};

struct SpringJson : BaseJson<SpringConfig> {
    UpgradableValue<float> spring;         // JSON "SpringBounciness"
    UpgradableValue<float> damper;         // JSON "Damping"
    UpgradableValue<float> targetPosition;
    static void Describe(Engine::Fields<SpringJson>& f);

protected:
    void PopulateConfig(SpringConfig& c, int level) const override;
};

struct WheelColliderConfig {
    float mass = 0, radius = 0, wheelDumpingRate = 0, suspensionDistance = 0, forceAppPointDistance = 0;
    SpringConfig springConfig;
    FrictionConfig forwardFriction, sidewaysFriction;
};

struct WheelColliderJson : BaseJson<WheelColliderConfig> {
    UpgradableValue<float> mass, radius, wheelDumpingRate;
    UpgradableValue<float> suspensionDistance; // JSON "Suspension"
    UpgradableValue<float> forceAppPointDistance;
    SpringJson springConfig;
    FrictionJson forwardFriction, sidewaysFriction;
    static void Describe(Engine::Fields<WheelColliderJson>& f);
    // The tyre curves every wheeled vehicle starts from (a vehicle's own defaults set the rest).
    static WheelColliderJson WithStandardTyres();

protected:
    void PopulateConfig(WheelColliderConfig& c, int level) const override;
};

struct UpgradesConfig : INamedConfig {
    int maxLevel = 0;
    UpgradableValue<int> upgradePrices;
    static void Describe(Engine::Fields<UpgradesConfig>& f);
};

struct MinigamesGeneralConfig : INamedConfig {
    float maxNoFuelTime = 0; // seconds a vehicle may go on with an empty tank before the level is lost
    static void Describe(Engine::Fields<MinigamesGeneralConfig>& f);
};

} // namespace Vantorel::GeneralConfigs

namespace Vantorel {
// Level-type codes the backend sends in stat records: "forest", "air", "water", "urban".
struct ParsedTypesStorage {
    static const std::map<std::string, LevelType>& Types();
};
} // namespace Vantorel
