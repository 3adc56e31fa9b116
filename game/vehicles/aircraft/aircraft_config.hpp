#pragma once
// "AircraftConfig": the aircraft's handling, one value list per field indexed by its
// upgrade level. The class defaults fly, so a file that lacks a field, or gives one in the
// wrong form, keeps flying on the default (the field is logged when the file is read).
#include "foundation/config_loader.hpp"
#include "foundation/config_values.hpp"
#include "vehicles/vehicle_interfaces.hpp"

namespace Vantorel::Aircraft {

struct AircraftConfig : Vehicle::IColorAppliable {
    float horizontalSpeed = 0; // m/s along the track
    float acceleration = 0;    // m/s^2 of climb while the button is held
    float deceleration = 0;    // m/s^2 of sink while it is not
    float maxVelocityY = 0;    // m/s, the fastest climb
    float minVelocityY = 0;    // m/s, the fastest sink (negative)
    // Multiplies horizontalSpeed by the colour's bonus.
    void ApplyColor(const Vehicle::VehicleColorConfig* colorConfig) override;
};

struct AircraftJson : BaseJson<AircraftConfig> {
    UpgradableValue<float> horizontalSpeed{9.0f, 9.3f, 9.6f, 9.9f, 10.2f, 10.5f, 10.8f, 11.1f, 11.4f, 11.7f};
    UpgradableValue<float> acceleration{15.0f, 15.5f, 16.0f, 16.5f, 17.0f, 17.5f, 18.0f, 18.5f, 19.0f, 19.5f};
    UpgradableValue<float> deceleration{13.0f};
    UpgradableValue<float> maxVelocityY{6.0f, 6.1f, 6.2f, 6.3f, 6.4f, 6.5f, 6.6f, 6.7f, 6.8f, 7.0f};
    UpgradableValue<float> minVelocityY{-6.5f};

    static void Describe(Engine::Fields<AircraftJson>& f);

protected:
    void PopulateConfig(AircraftConfig& c, int level) const override;
};

// The configuration table's row for this file: reads it field by field, logging each one
// that is missing or not a number (or a list of numbers), which keeps its default.
ConfigFileEntry AircraftConfigEntry();

// The per-level record for `level` with the current air colour's bonus (or without).
AircraftConfig LoadAircraftConfig(int level, bool withColor);

} // namespace Vantorel::Aircraft
