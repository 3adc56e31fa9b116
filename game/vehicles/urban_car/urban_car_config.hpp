#pragma once
// The urban car's files: "UrbanCarConfig" (wheels, axle shares and one record per gear,
// indexed by the car's upgrade level), "UrbanZonesConfig" (the coloured zones of each
// gear's dial, indexed by the Grand Tour level so that the zones can tighten over the
// tour) and the urban "ColorConfig" (the colour of each zone on the dial).
//
// Both gear files are checked when they are read: a gear without all its values, a zone
// of size 0 or less, or a gear that has no zone layout is refused with the file and the
// field named, so that a level never starts with a dial that cannot be read.
#include "foundation/config_loader.hpp"
#include "foundation/config_values.hpp"
#include "foundation/general_configs.hpp"
#include "vehicles/vehicle_interfaces.hpp"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace Vantorel::UrbanCar {

// White is the part of the dial where a shift is not possible.
enum class ZoneType { White = 0, Red = 1, Yellow = 2, Green = 3 };
std::string_view ToString(ZoneType z);
std::optional<ZoneType> ParseZoneType(std::string_view text);

struct GearConfig {
    float maxTorque = 0, maxSpeed = 0, torqueAcceleration = 0, brakeTorque = 0;
};

struct GearJson : BaseJson<GearConfig> {
    UpgradableValue<float> maxTorque, maxSpeed, torqueAcceleration, brakeTorque;
    static void Describe(Engine::Fields<GearJson>& f);

protected:
    void PopulateConfig(GearConfig& c, int level) const override;
};

struct ZoneTypeModifiersConfig {
    ZoneType zoneType = ZoneType::White;
    float flatTorque = 0, torqueAcceleration = 0;
};

struct ZoneTypeModifiersJson : BaseJson<ZoneTypeModifiersConfig> {
    ZoneType zoneType = ZoneType::White;
    UpgradableValue<float> flatTorque, torqueAcceleration;
    static void Describe(Engine::Fields<ZoneTypeModifiersJson>& f);

protected:
    void PopulateConfig(ZoneTypeModifiersConfig& c, int level) const override;
};

struct UrbanCarConfig : Vehicle::IColorAppliable {
    float torqueDecelerationModifier = 0, forwardTorqueMultiplier = 0, rearTorqueMultiplier = 0;
    GeneralConfigs::WheelColliderConfig wheelColliderConfig;
    std::vector<GearConfig> gearConfigs;
    std::vector<ZoneTypeModifiersConfig> zoneTypeModifiersConfigs;
    // Declared with the others and never read: the gears carry these.
    float torqueAcceleration = 0, brakeTorque = 0, maxTorque = 0;

    // The first modifier of that zone type, or nothing.
    ZoneTypeModifiersConfig* FindModifierOfType(ZoneType zoneType);
    // Every gear's maxTorque, torqueAcceleration and maxSpeed times the colour's bonus.
    void ApplyColor(const Vehicle::VehicleColorConfig* colorConfig) override;
};

struct UrbanCarJson : BaseJson<UrbanCarConfig> {
    UpgradableValue<float> maxSpeed{30}; // read and not used: the gears carry the speed limit
    UpgradableValue<float> forwardTorqueMultiplier{0.5f};
    UpgradableValue<float> rearTorqueMultiplier{0.5f};
    UpgradableValue<float> torqueDecelerationModifier{1.5f};
    GeneralConfigs::WheelColliderJson wheelColliderConfig = DefaultWheel();
    std::vector<ZoneTypeModifiersJson> zoneTypeModifiersConfigs;
    std::vector<GearJson> gearConfigs;

    static GeneralConfigs::WheelColliderJson DefaultWheel();
    static void Describe(Engine::Fields<UrbanCarJson>& f);

protected:
    void PopulateConfig(UrbanCarConfig& c, int level) const override;
};

struct ZoneConfig {
    ZoneType zoneType = ZoneType::White;
    float zoneSize = 0;
    bool operator==(const ZoneConfig&) const = default;
};

struct ZoneJson {
    ZoneType zoneType = ZoneType::White;
    UpgradableValue<float> zoneSize;
    static void Describe(Engine::Fields<ZoneJson>& f);
};

// A torque bound and the zone below it, in the order of the zones (so by rising bound).
using ZoneSpeedRange = std::vector<std::pair<float, ZoneType>>;

// The zones of one gear's dial for one Grand Tour level.
struct GearZone {
    std::vector<ZoneConfig> zoneConfigs;
    // The zones split [0, maxTorque] in order, each by its share of the size sum; each
    // entry's key is the zone's upper bound.
    ZoneSpeedRange GetZoneSpeedRange(float maxTorque) const;
    float GetZoneSizeSum() const;
};

struct GearZoneJson {
    std::vector<ZoneJson> zoneConfigs;
    ZoneType zoneType = ZoneType::White; // not read
    GearZone GetConfig(int level) const;
    static void Describe(Engine::Fields<GearZoneJson>& f);
};

// The one field of the built zone record.
struct UrbanZoneConfig {
    ::Vantorel::UrbanCar::GearZone GearZone;
};

struct UrbanZoneJson : INamedConfig {
    std::vector<GearZoneJson> gearZones; // one per gear, 0-based like the gears
    // The gear's zones at a Grand Tour level; nothing for a gear without a layout.
    std::optional<UrbanZoneConfig> GetConfig(int gear, int level) const;
    // The boost-zone skill's copy: every zone that is not White becomes Green, sizes kept.
    UrbanZoneJson AllColouredZonesGreen() const;
    static void Describe(Engine::Fields<UrbanZoneJson>& f);
};

struct ZoneColorConfig {
    ZoneType zoneType = ZoneType::White;
    Color zoneColor;
    static void Describe(Engine::Fields<ZoneColorConfig>& f);
};

// The urban "ColorConfig": the colour of each zone on the dial.
struct ColorConfig : INamedConfig {
    std::vector<ZoneColorConfig> zoneColorConfigs;
    const ZoneColorConfig* FindColorConfigOfType(ZoneType zoneType) const;
    static void Describe(Engine::Fields<ColorConfig>& f);
};

// The checks made when the files are read: they throw, naming the file and the field.
void CheckUrbanCarJson(const UrbanCarJson& car);
void CheckUrbanZoneJson(const UrbanZoneJson& zones);

// The configuration table's rows for the three files.
ConfigFileEntry UrbanCarConfigEntry();
ConfigFileEntry UrbanZonesConfigEntry();
ConfigFileEntry UrbanColorConfigEntry();

// What keeps an urban level from starting with a working dial (a file missing or refused,
// a gear without zones at this Grand Tour level), or nothing when all is well.
std::optional<std::string> UrbanContentProblem(const ConfigManager& configs, int grandTourLevel);

} // namespace Vantorel::UrbanCar

namespace Vantorel::Engine {
// A zone type is written as its number or its name ("Green").
template <>
struct JsonConverter<Vantorel::UrbanCar::ZoneType> {
    static void Read(const Json& j, Vantorel::UrbanCar::ZoneType& out, BindContext& ctx);
    static Json Write(const Vantorel::UrbanCar::ZoneType& z) { return static_cast<int>(z); }
};
} // namespace Vantorel::Engine
