#include "vehicles/urban_car/urban_car_config.hpp"

#include <core/log.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <sstream>

namespace Vantorel::UrbanCar {

using namespace Engine;

namespace {
constexpr std::array<std::string_view, 4> kZoneNames{"White", "Red", "Yellow", "Green"};

// A refusal that names the file and the field; the loader adds the file's path.
[[noreturn]] void Refuse(std::string_view file, const std::string& field, const std::string& why) {
    throw JsonBindError(std::string(file) + ": '" + field + "' " + why);
}

// Every value of an upgradable field present and, when asked, above 0.
void CheckValues(std::string_view file, const std::string& field, const UpgradableValue<float>& v, bool positive) {
    if (v.valuesList.empty()) Refuse(file, field, "has no value");
    for (std::size_t i = 0; i < v.valuesList.size(); ++i) {
        const float x = v.valuesList[i];
        if (!std::isfinite(x)) Refuse(file, field, "is not a finite number");
        if (positive && !(x > 0)) {
            std::ostringstream why;
            why << "must be above 0 (value " << i + 1 << " is " << x << ")";
            Refuse(file, field, why.str());
        }
    }
}
} // namespace

std::string_view ToString(ZoneType z) {
    const auto i = static_cast<std::size_t>(z);
    return i < kZoneNames.size() ? kZoneNames[i] : std::string_view("?");
}

std::optional<ZoneType> ParseZoneType(std::string_view text) {
    for (std::size_t i = 0; i < kZoneNames.size(); ++i)
        if (EqualsIgnoreCase(kZoneNames[i], text)) return static_cast<ZoneType>(i);
    return std::nullopt;
}

// ---- car -----------------------------------------------------------------------------------

void GearJson::Describe(Fields<GearJson>& f) {
    f.Field("maxTorque", &GearJson::maxTorque);
    f.Field("maxSpeed", &GearJson::maxSpeed);
    f.Field("torqueAcceleration", &GearJson::torqueAcceleration);
    f.Field("brakeTorque", &GearJson::brakeTorque);
}

void GearJson::PopulateConfig(GearConfig& c, int level) const {
    c.maxTorque = maxTorque.GetValue(level);
    c.maxSpeed = maxSpeed.GetValue(level);
    c.torqueAcceleration = torqueAcceleration.GetValue(level);
    c.brakeTorque = brakeTorque.GetValue(level);
}

void ZoneTypeModifiersJson::Describe(Fields<ZoneTypeModifiersJson>& f) {
    f.Field("zoneType", &ZoneTypeModifiersJson::zoneType);
    f.Field("flatTorque", &ZoneTypeModifiersJson::flatTorque);
    f.Field("torqueAcceleration", &ZoneTypeModifiersJson::torqueAcceleration);
}

void ZoneTypeModifiersJson::PopulateConfig(ZoneTypeModifiersConfig& c, int level) const {
    c.zoneType = zoneType;
    c.flatTorque = flatTorque.GetValue(level);
    c.torqueAcceleration = torqueAcceleration.GetValue(level);
}

ZoneTypeModifiersConfig* UrbanCarConfig::FindModifierOfType(ZoneType zoneType) {
    for (auto& m : zoneTypeModifiersConfigs)
        if (m.zoneType == zoneType) return &m;
    return nullptr;
}

void UrbanCarConfig::ApplyColor(const Vehicle::VehicleColorConfig* colorConfig) {
    if (!colorConfig) return;
    for (auto& g : gearConfigs) {
        g.maxTorque *= colorConfig->maxSpeedBonus;
        g.torqueAcceleration *= colorConfig->maxSpeedBonus;
        g.maxSpeed *= colorConfig->maxSpeedBonus;
    }
}

GeneralConfigs::WheelColliderJson UrbanCarJson::DefaultWheel() {
    auto w = GeneralConfigs::WheelColliderJson::WithStandardTyres();
    w.mass = {15};
    w.radius = {0.3f};
    w.wheelDumpingRate = {0.25f};
    w.suspensionDistance = {0.22f};
    w.forceAppPointDistance = {0.1f};
    w.springConfig.spring = {26000};
    w.springConfig.damper = {3200};
    w.springConfig.targetPosition = {0.5f};
    return w;
}

void UrbanCarJson::Describe(Fields<UrbanCarJson>& f) {
    f.Field("maxSpeed", &UrbanCarJson::maxSpeed);
    f.Field("forwardTorqueMultiplier", &UrbanCarJson::forwardTorqueMultiplier);
    f.Field("rearTorqueMultiplier", &UrbanCarJson::rearTorqueMultiplier);
    f.Field("torqueDecelerationModifier", &UrbanCarJson::torqueDecelerationModifier);
    f.Field("wheelColliderConfig", &UrbanCarJson::wheelColliderConfig);
    f.Field("zoneTypeModifiersConfigs", &UrbanCarJson::zoneTypeModifiersConfigs);
    f.Field("gearConfigs", &UrbanCarJson::gearConfigs);
}

void UrbanCarJson::PopulateConfig(UrbanCarConfig& c, int level) const {
    c.torqueDecelerationModifier = torqueDecelerationModifier.GetValue(level);
    c.forwardTorqueMultiplier = forwardTorqueMultiplier.GetValue(level);
    c.rearTorqueMultiplier = rearTorqueMultiplier.GetValue(level);
    c.wheelColliderConfig = wheelColliderConfig.GetConfig(level);
    c.zoneTypeModifiersConfigs.clear();
    for (const auto& m : zoneTypeModifiersConfigs) c.zoneTypeModifiersConfigs.push_back(m.GetConfig(level));
    c.gearConfigs.clear();
    for (const auto& g : gearConfigs) c.gearConfigs.push_back(g.GetConfig(level));
}

// ---- zones ---------------------------------------------------------------------------------

void ZoneJson::Describe(Fields<ZoneJson>& f) {
    f.Field("zoneType", &ZoneJson::zoneType);
    f.Field("zoneSize", &ZoneJson::zoneSize);
}

float GearZone::GetZoneSizeSum() const {
    float sum = 0;
    for (const auto& z : zoneConfigs) sum += z.zoneSize;
    return sum;
}

ZoneSpeedRange GearZone::GetZoneSpeedRange(float maxTorque) const {
    ZoneSpeedRange range;
    const float sum = GetZoneSizeSum();
    if (!(sum > 0)) return range;
    float bound = 0;
    for (const auto& z : zoneConfigs) {
        bound += z.zoneSize / sum * maxTorque;
        range.emplace_back(bound, z.zoneType);
    }
    return range;
}

GearZone GearZoneJson::GetConfig(int level) const {
    GearZone g;
    for (const auto& z : zoneConfigs) g.zoneConfigs.push_back({z.zoneType, z.zoneSize.GetValue(level)});
    return g;
}

void GearZoneJson::Describe(Fields<GearZoneJson>& f) {
    f.Field("zoneConfigs", &GearZoneJson::zoneConfigs);
    f.Field("zoneType", &GearZoneJson::zoneType);
}

std::optional<UrbanZoneConfig> UrbanZoneJson::GetConfig(int gear, int level) const {
    if (gear < 0 || gear >= static_cast<int>(gearZones.size())) return std::nullopt;
    return UrbanZoneConfig{gearZones[static_cast<std::size_t>(gear)].GetConfig(level)};
}

void UrbanZoneJson::Describe(Fields<UrbanZoneJson>& f) { f.Field("gearZones", &UrbanZoneJson::gearZones); }

UrbanZoneJson UrbanZoneJson::AllColouredZonesGreen() const {
    UrbanZoneJson copy = *this;
    for (auto& gear : copy.gearZones)
        for (auto& z : gear.zoneConfigs)
            if (z.zoneType != ZoneType::White) z.zoneType = ZoneType::Green;
    return copy;
}

// ---- colours -------------------------------------------------------------------------------

void ZoneColorConfig::Describe(Fields<ZoneColorConfig>& f) {
    f.Field("zoneType", &ZoneColorConfig::zoneType);
    f.Field("zoneColor", &ZoneColorConfig::zoneColor);
}

const ZoneColorConfig* ColorConfig::FindColorConfigOfType(ZoneType zoneType) const {
    for (const auto& c : zoneColorConfigs)
        if (c.zoneType == zoneType) return &c;
    return nullptr;
}

void ColorConfig::Describe(Fields<ColorConfig>& f) { f.Field("zoneColorConfigs", &ColorConfig::zoneColorConfigs); }

// ---- reading and checking ------------------------------------------------------------------

void CheckUrbanCarJson(const UrbanCarJson& car) {
    constexpr std::string_view file = "UrbanCarConfig";
    if (car.gearConfigs.empty()) Refuse(file, "gearConfigs", "has no gear");
    for (std::size_t i = 0; i < car.gearConfigs.size(); ++i) {
        const auto& g = car.gearConfigs[i];
        const std::string at = "gearConfigs[" + std::to_string(i) + "].";
        CheckValues(file, at + "maxTorque", g.maxTorque, true);
        CheckValues(file, at + "maxSpeed", g.maxSpeed, true);
        CheckValues(file, at + "torqueAcceleration", g.torqueAcceleration, true);
        CheckValues(file, at + "brakeTorque", g.brakeTorque, false);
    }
    for (std::size_t i = 0; i < car.zoneTypeModifiersConfigs.size(); ++i) {
        const auto& m = car.zoneTypeModifiersConfigs[i];
        const std::string at = "zoneTypeModifiersConfigs[" + std::to_string(i) + "].";
        CheckValues(file, at + "flatTorque", m.flatTorque, false);
        CheckValues(file, at + "torqueAcceleration", m.torqueAcceleration, false);
    }
}

void CheckUrbanZoneJson(const UrbanZoneJson& zones) {
    constexpr std::string_view file = "UrbanZonesConfig";
    if (zones.gearZones.empty()) Refuse(file, "gearZones", "has no gear");
    for (std::size_t g = 0; g < zones.gearZones.size(); ++g) {
        const auto& gear = zones.gearZones[g];
        const std::string at = "gearZones[" + std::to_string(g) + "].zoneConfigs";
        if (gear.zoneConfigs.empty()) Refuse(file, at, "has no zone");
        for (std::size_t z = 0; z < gear.zoneConfigs.size(); ++z)
            CheckValues(file, at + "[" + std::to_string(z) + "].zoneSize", gear.zoneConfigs[z].zoneSize, true);
    }
}

namespace {
template <class T>
ConfigFileEntry CheckedEntry(std::string name, void (*check)(const T&)) {
    return {name, false, [name, check](const Json& j, BindContext& ctx) {
                auto record = std::make_shared<T>();
                ctx.path.clear();
                try {
                    ReadJson(j, *record, ctx);
                } catch (const JsonBindError& e) {
                    throw JsonBindError(name + ": " + e.what());
                }
                if (check) check(*record);
                return std::static_pointer_cast<INamedConfig>(record);
            }};
}
void CheckColorConfig(const ColorConfig&) {}
} // namespace

ConfigFileEntry UrbanCarConfigEntry() { return CheckedEntry<UrbanCarJson>("UrbanCarConfig", &CheckUrbanCarJson); }
ConfigFileEntry UrbanZonesConfigEntry() { return CheckedEntry<UrbanZoneJson>("UrbanZonesConfig", &CheckUrbanZoneJson); }
ConfigFileEntry UrbanColorConfigEntry() { return CheckedEntry<ColorConfig>("ColorConfig", &CheckColorConfig); }

std::optional<std::string> UrbanContentProblem(const ConfigManager& configs, int grandTourLevel) {
    const auto* car = configs.GetConfig<UrbanCarJson>();
    if (!car) return "UrbanCarConfig is missing or was refused";
    const auto* zones = configs.GetConfig<UrbanZoneJson>();
    if (!zones) return "UrbanZonesConfig is missing or was refused";
    const auto* colors = configs.GetConfig<ColorConfig>();
    if (!colors) return "the urban ColorConfig is missing or was refused";
    if (zones->gearZones.size() < car->gearConfigs.size())
        return "UrbanZonesConfig: 'gearZones' has " + std::to_string(zones->gearZones.size()) + " gears, UrbanCarConfig has " +
               std::to_string(car->gearConfigs.size()) + ": gear " + std::to_string(zones->gearZones.size() + 1) +
               " has no zones";
    for (std::size_t g = 0; g < car->gearConfigs.size(); ++g) {
        const GearZone layout = zones->gearZones[g].GetConfig(grandTourLevel);
        for (const auto& z : layout.zoneConfigs) {
            if (!colors->FindColorConfigOfType(z.zoneType))
                return "ColorConfig: 'zoneColorConfigs' has no colour for the " + std::string(ToString(z.zoneType)) + " zone";
            // The last gear never shifts, so its zones need no modifier.
            if (z.zoneType == ZoneType::White || g + 1 == car->gearConfigs.size()) continue;
            const bool found = std::any_of(car->zoneTypeModifiersConfigs.begin(), car->zoneTypeModifiersConfigs.end(),
                                           [&](const ZoneTypeModifiersJson& m) { return m.zoneType == z.zoneType; });
            if (!found)
                return "UrbanCarConfig: 'zoneTypeModifiersConfigs' has no modifier for the " + std::string(ToString(z.zoneType)) +
                       " zone of gear " + std::to_string(g + 1);
        }
    }
    return std::nullopt;
}

} // namespace Vantorel::UrbanCar

namespace Vantorel::Engine {
void JsonConverter<Vantorel::UrbanCar::ZoneType>::Read(const Json& j, Vantorel::UrbanCar::ZoneType& out, BindContext& ctx) {
    if (j.is_number_integer()) {
        const auto v = j.get<long long>();
        if (v < 0 || v > 3) ctx.Fail("a zone type is 0 to 3 (White, Red, Yellow, Green), not " + std::to_string(v));
        out = static_cast<Vantorel::UrbanCar::ZoneType>(v);
        return;
    }
    if (j.is_string())
        if (auto z = Vantorel::UrbanCar::ParseZoneType(j.get<std::string>())) {
            out = *z;
            return;
        }
    ctx.Fail("not a zone type (White, Red, Yellow, Green): " + j.dump());
}
} // namespace Vantorel::Engine
