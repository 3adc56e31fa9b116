#pragma once
// "BoatConfig": the boat's handling, one value list per field indexed by the boat's
// upgrade level, and the two hull pushes (nose up while accelerating, stern up while
// decelerating). The class defaults are a playable boat, so a file that lacks a field, or
// gives it in the wrong form, keeps sailing on the default (the field is logged).
#include "foundation/config_loader.hpp"
#include "foundation/config_values.hpp"
#include "vehicles/vehicle_interfaces.hpp"

namespace Vantorel::Boat {

struct BoatRotationConfig {
    float maxRotationAngle = 0;  // degrees: the tilt the push aims for
    float rotationStrength = 0;  // newtons per degree of tilt still missing
    float rotationDampening = 0; // newtons per degree of tilt change since the last push
    float maxRotationForce = 0;  // newtons: the push never exceeds this
};

struct BoatRotationJson {
    UpgradableValue<float> maxRotationAngle{0};
    UpgradableValue<float> rotationStrength{0};
    UpgradableValue<float> rotationDampening{0};
    UpgradableValue<float> maxRotationForce{0};
    BoatRotationConfig GetConfig(int level) const {
        return {maxRotationAngle.GetValue(level), rotationStrength.GetValue(level), rotationDampening.GetValue(level),
                maxRotationForce.GetValue(level)};
    }
    static void Describe(Engine::Fields<BoatRotationJson>& f) {
        f.Field("maxRotationAngle", &BoatRotationJson::maxRotationAngle);
        f.Field("rotationStrength", &BoatRotationJson::rotationStrength);
        f.Field("rotationDampening", &BoatRotationJson::rotationDampening);
        f.Field("maxRotationForce", &BoatRotationJson::maxRotationForce);
    }
};

// One level's values. The speed value is what the buttons move; the forward velocity on
// the water is the speed value times the speed multiplier.
struct BoatConfig : Vehicle::IColorAppliable {
    float acceleration = 0;         // speed value per second while accelerating
    float deceleration = 0;         // speed value per second while decelerating
    float defaultSlowDownRate = 0;  // speed value per second towards 0 with no button
    float defaultSpeedMultiplier = 0; // speed value -> m/s in open water
    float minSpeed = 0;             // reverse (negative)
    float maxSpeed = 0;
    BoatRotationConfig noseUpRotationConfig;
    BoatRotationConfig rearUpRotationConfig;
    float boatWeight = 0;           // kg
    float airborneRotationForce = 0; // rad/s added per physics step while spinning in the air
    // Multiplies maxSpeed and acceleration by the colour's bonus.
    void ApplyColor(const Vehicle::VehicleColorConfig* colorConfig) override;
};

struct BoatJson : BaseJson<BoatConfig> {
    UpgradableValue<float> acceleration{9, 9.5f, 10, 10.5f, 11, 11.5f, 12, 12.5f, 13, 13.5f};
    UpgradableValue<float> deceleration{14};
    UpgradableValue<float> defaultSlowDownRate{2.5f};
    UpgradableValue<float> defaultSpeedMultiplier{1};
    UpgradableValue<float> minSpeed{-4};
    UpgradableValue<float> maxSpeed{15, 16, 17, 18, 19, 20, 21, 22, 23, 24};
    BoatRotationJson noseUpRotationConfig = DefaultNoseUp();
    BoatRotationJson rearUpRotationConfig = DefaultRearUp();
    UpgradableValue<float> boatWeight{900};
    UpgradableValue<float> airborneRotationForce{0.07f};

    static BoatRotationJson DefaultNoseUp();
    static BoatRotationJson DefaultRearUp();
    static void Describe(Engine::Fields<BoatJson>& f);

protected:
    void PopulateConfig(BoatConfig& c, int level) const override;
};

// The configuration table's row for this file: reads it, logs every field it lacks or
// cannot use, and keeps the class default for those.
ConfigFileEntry BoatConfigEntry();

// The per-level record for `level` with the current water colour's bonus (or without).
BoatConfig LoadBoatConfig(int level, bool withColor);

} // namespace Vantorel::Boat
