#pragma once
// "ForestCarConfig": the forest car's handling, one value list per field indexed by the
// car's upgrade level. The class defaults are a playable car, so a file that lacks a
// field keeps driving (the missing field is logged when the file is read).
#include "foundation/config_loader.hpp"
#include "foundation/config_values.hpp"
#include "foundation/general_configs.hpp"
#include "vehicles/vehicle_interfaces.hpp"

namespace Vantorel::Vehicle::Forest {

// The forest car's settings at one level: what SUVMovement and SUVRotation drive with.
// Torques are the wheels' motor torque before each axle's share, in N m.
struct ForestCarConfig : IColorAppliable {
    float acceleration = 0;    // N m per second the torque rises by while accelerating
    float deceleration = 0;    // N m per second it falls by while reversing
    float slowdown = 0;        // N m per second it goes back towards 0 with no button (and while braking)
    float breakPercentage = 0; // the brake torque, as a share of maxTorque
    float maxTorque = 0;       // N m forward at most
    float minTorque = 0;       // N m: the reverse limit (negative)
    float centerOfMassY = 0;   // m: the body's centre of mass above (positive) its origin
    float maxSpeed = 0;        // m/s: the body's speed is clamped to this
    float forwardTorqueMultiplier = 0, rearTorqueMultiplier = 0; // each axle's share of the torque and the brake
    float rotationForce = 0;   // rad/s added to the spin in the air, each physics step a button is held
    GeneralConfigs::WheelColliderConfig wheelColliderConfig; // the four wheels' WheelSettings
    // Multiplies maxSpeed, maxTorque and acceleration by the colour's bonus.
    void ApplyColor(const VehicleColorConfig* colorConfig) override;
};

struct ForestCarJson : BaseJson<ForestCarConfig> {
    UpgradableValue<float> acceleration{1400, 1500, 1600, 1700, 1800, 1900, 2000, 2100, 2200, 2300};
    UpgradableValue<float> deceleration{1200, 1250, 1300, 1350, 1400, 1450, 1500, 1550, 1600, 1650};
    UpgradableValue<float> slowdown{900};
    UpgradableValue<float> breakPercentage{0.8f};
    UpgradableValue<float> maxTorque{1100, 1180, 1260, 1340, 1420, 1500, 1580, 1660, 1740, 1820};
    UpgradableValue<float> minTorque{-700};
    UpgradableValue<float> centerOfMassY{-0.45f};
    UpgradableValue<float> maxSpeed{17, 18, 19, 20, 21, 22, 23, 24, 25, 26};
    UpgradableValue<float> forwardTorqueMultiplier{0.5f};
    UpgradableValue<float> rearTorqueMultiplier{0.5f};
    UpgradableValue<float> rotationForce{0.06f};
    GeneralConfigs::WheelColliderJson wheelColliderConfig = DefaultWheel();

    static GeneralConfigs::WheelColliderJson DefaultWheel();
    static void Describe(Engine::Fields<ForestCarJson>& f);

protected:
    void PopulateConfig(ForestCarConfig& c, int level) const override;
};

// The configuration table's row for this file: reads it and logs every field it lacks.
ConfigFileEntry ForestCarConfigEntry();

} // namespace Vantorel::Vehicle::Forest
