/*
 * Turns configuration records into a car that accelerates without a throttle. SetLevel checks the
 * content and hands it to Setup, which leaves the gear unready; Start or FixedUpdate then calls
 * ChangeGear, which fills the working torque, rate and speed values that Step uses. Boost finds
 * the zone under the needle, may change gear, and reports the zone through TryBoosted, which the
 * sound component listens to. Until a gear is ready, Step and Boost return at once. Skills act on
 * the same working values, so the order of a skill call and a gear change matters.
 */
#include "vehicles/urban_car/urban_car.hpp"

#include "dev_tools/dev_tool.hpp"

#include "foundation/service_container.hpp"
#include "input_camera/input.hpp"
#include "level_flow/scene_loading.hpp"
#include "progression/grand_tour_config.hpp"
#include "progression/grand_tour_controller.hpp"
#include "track/fuel.hpp"
#include "vehicles/vehicle_core.hpp"

#include <audio/audio_source.hpp>
#include <core/log.hpp>
#include <scene/scene_object.hpp>
#include <scene/template.hpp>
#include <scene/transform.hpp>
#include <time/time.hpp>

#include <algorithm>
#include <cmath>

namespace Vantorel::UrbanCar {

using namespace Engine;

VANTOREL_COMPONENT(UrbanCarMovement);
VANTOREL_COMPONENT(UrbanCarInputHandler);
VANTOREL_COMPONENT(ZoneSFXProvider);

// Tour levels count from 1 but the config's hashes from 0, so a hash found at index 4 gives level
// 5. A hash that is not in the tour falls back to the tour's current level.
int CurrentUrbanTourLevel() {
    int current = 1;
    if (auto* tour = DependencyManager::Get<GrandTourController>()) current = std::max(1, tour->GetCurrentLevel(LevelType::Urban));
    auto* loader = DependencyManager::Get<LevelLoader>();
    auto* config = DependencyManager::Get<GrandTourConfig>();
    if (!loader || !config || !loader->levelHash) return current;
    const std::string& hash = *loader->levelHash;
    // Tried before the search so that, should two levels share a hash, the current one wins over
    // the first match.
    if (auto h = config->GetHash(LevelType::Urban, current - 1); h && *h == hash) return current;
    for (int i = 0;; ++i) {
        auto h = config->GetHash(LevelType::Urban, i);
        if (!h) break;
        if (*h == hash) return i + 1;
    }
    return current;
}

// ---- movement ------------------------------------------------------------------------------

void UrbanCarMovement::Awake() {
    carRigidbody.Reset(GetComponent<Rigidbody>());
    fuelProcessor.Reset(DependencyManager::Get<FuelProcessor>());
    _fields.name = "Urban Car";
    // The working values of the gear in use (a gear change replaces them), so none has a
    // file entry of its own.
    _fields.addFields = [this](DevelopmentTool::DevTool& tool) {
        using namespace DevelopmentTool;
        NumberField(tool, "Acceleration", "Urban Car", [this] { return torqueAcceleration; }, [this](float v) { torqueAcceleration = v; });
        // Goes through SetMaxTorque, unlike the other fields, so that listeners of
        // MaxTorqueChanged hear of the edit.
        NumberField(tool, "MaxTorque", "Urban Car", [this] { return _maxTorque; }, [this](float v) { SetMaxTorque(v); });
        NumberField(tool, "Brak Torque", "Urban Car", [this] { return brakeTorque; }, [this](float v) { brakeTorque = v; });
        NumberField(tool, "CurrentTorque", "Urban Car", [this] { return currentTorque; }, [this](float v) { currentTorque = v; });
    };
}

void UrbanCarMovement::Start() {
    if (axles.size() < 2) Log::Errorf("UrbanCarMovement on {}: a front and a rear axle are needed", sceneObject().name());
    // Needs the records from Setup. If they arrive after Start, FixedUpdate makes the same call
    // once the config has gears.
    if (!_gearReady && !contentProblem) ChangeGear(currentGear);
}

void UrbanCarMovement::OnDestroy() {
    CarDestroyed.Invoke();
    ModifiableBehaviour::OnDestroy();
}

void UrbanCarMovement::SetLevel(int lvl) {
    level = lvl;
    grandTourLevel = CurrentUrbanTourLevel();
    auto* configs = DependencyManager::Get<ConfigManager>();
    // A missing ConfigManager counts as a content problem too, so the code after the early return
    // can use the pointer unchecked.
    contentProblem = configs ? UrbanContentProblem(*configs, grandTourLevel) : std::optional<std::string>("no configuration");
    if (contentProblem) {
        Log::Errorf("The urban car cannot drive: {}", *contentProblem);
        // Drops whatever an earlier level set up, so that a refused level does not go on driving
        // with the old gears and zones.
        config = {};
        urbanZoneJson = defaultUrbanZone = nullptr;
        currentZoneSpeedRange.clear();
        _gearReady = false;
        return;
    }
    UrbanCarConfig built = configs->GetConfig<UrbanCarJson>()->GetConfig(lvl);
    // The colour changes a local copy, so calling SetLevel again starts from the plain record and
    // the bonus does not add up.
    built.ApplyColor(Vehicle::ColorController::GetCurrentColorConfig(LevelType::Urban));
    Setup(std::move(built), configs->GetConfig<UrbanZoneJson>(), grandTourLevel);
}

// Starts again from the first gear. The current torque and the speed factor are left as they are;
// ChangeGear applies that factor to the new gear.
void UrbanCarMovement::Setup(UrbanCarConfig carConfig, const UrbanZoneJson* zones, int tourLevel) {
    config = std::move(carConfig);
    contentProblem.reset();
    grandTourLevel = tourLevel;
    urbanZoneJson = zones;
    defaultUrbanZone = nullptr;
    currentGear = 0;
    _gearReady = false;
    // Freed only after urbanZoneJson has been moved to the new file, because it may have pointed
    // at this copy.
    _boostZoneCopy.reset();
    if (axles.size() >= 2) {
        axles[0].torqueMultiplier = config.forwardTorqueMultiplier;
        axles[1].torqueMultiplier = config.rearTorqueMultiplier;
        for (auto& a : axles) a.SetWheelSettings(config.wheelColliderConfig);
    }
    // Must follow the config assignment: one provider is built for each zone modifier in it.
    BuildZoneFields();
}

void UrbanCarMovement::SetMaxTorque(float value) {
    _maxTorque = value;
    MaxTorqueChanged.Invoke(value);
}

// Loads a gear's values but does not store the index: the caller sets currentGear first, and
// GearChanged reports that field. The current torque carries over from the gear before.
void UrbanCarMovement::ChangeGear(int gear) {
    if (gear < 0 || gear >= static_cast<int>(config.gearConfigs.size()) || !urbanZoneJson) {
        Log::Errorf("UrbanCarMovement: gear {} does not exist ({} gears)", gear + 1, config.gearConfigs.size());
        return;
    }
    currentGearConfig = config.gearConfigs[static_cast<std::size_t>(gear)];
    // Listeners of MaxTorqueChanged run here, before the new speed cap, rate and zones are in
    // place. Code that needs the whole gear should listen to GearChanged, raised last.
    SetMaxTorque(currentGearConfig.maxTorque);
    // A skill's multiplier lifts the gear's top speed as well as its rise rate: in the
    // higher gears the torque is soon at its ceiling and the speed cap is all that holds
    // the car back, so a rate alone would change nothing there.
    _maxSpeed = currentGearConfig.maxSpeed * speedMultiplier;
    torqueAcceleration = currentGearConfig.torqueAcceleration * speedMultiplier;
    brakeTorque = currentGearConfig.brakeTorque;
    auto layout = urbanZoneJson->GetConfig(gear, grandTourLevel);
    if (!layout) {
        // Checked when the level opened; a file changed since is invalid content.
        Log::Errorf("UrbanZonesConfig: gear {} has no zones", gear + 1);
        gearZones = {};
        currentZoneSpeedRange.clear();
        return;
    }
    gearZones = std::move(layout->GearZone);
    // The zone bounds come from the record's ceiling, so a MaxTorque edited through the tuning
    // field does not move them.
    currentZoneSpeedRange = gearZones.GetZoneSpeedRange(currentGearConfig.maxTorque);
    _gearReady = true;
    GearChanged.Invoke(gearZones.zoneConfigs, gearZones.GetZoneSizeSum(), currentGear);
}

// Relies on bounds in rising order. With bounds 40, 70 and 100, a torque of 40 is in the first
// zone, 40.5 in the second and 105 in the last. Without ranges it answers White, which makes Boost
// leave the gear alone.
ZoneType UrbanCarMovement::GetZoneForRange() const {
    if (currentZoneSpeedRange.empty()) return ZoneType::White;
    for (const auto& [bound, zone] : currentZoneSpeedRange)
        if (bound >= currentTorque) return zone;
    return currentZoneSpeedRange.back().second;
}

void UrbanCarMovement::Boost() {
    if (!_gearReady || isLastGear()) return;
    // Read before the gear change, which replaces the ranges the zone is looked up in.
    const ZoneType zone = GetZoneForRange();
    if (zone != ZoneType::White) {
        const ZoneTypeModifiersConfig* found = config.FindModifierOfType(zone);
        const ZoneTypeModifiersConfig modifier = found ? *found : ZoneTypeModifiersConfig{zone, 0, 0};
        if (!found) Log::Errorf("UrbanCarConfig: no modifier for the {} zone; the shift has no bonus", ToString(zone));
        ++currentGear;
        ChangeGear(currentGear);
        // Added after ChangeGear, which would overwrite it, and not scaled by the speed factor: a
        // gear rate of 8 with factor 1.5 and a bonus of 2 gives 14.
        torqueAcceleration += modifier.torqueAcceleration;
        // May lift the torque above the new gear's ceiling; the clamp in the next Step brings it
        // back.
        currentTorque += modifier.flatTorque;
    }
    // Raised after the shift: listeners get the zone the boost landed in, while the car's fields
    // already describe the new gear.
    TryBoosted.Invoke(zone);
}

void UrbanCarMovement::Step(float dt) {
    if (!_gearReady) return;
    auto* fuel = fuelProcessor.Get();
    // A car without a fuel processor runs as if its tank never empties.
    const bool hasFuel = !fuel || fuel->hasFuel();
    if (hasFuel) {
        // At 99.9 with a rate of 10 and a step of 0.02 the sum is 100.1, cut to a ceiling of 100.
        // The inner max keeps the upper limit from falling below the lower one, which std::clamp
        // does not allow.
        currentTorque = std::clamp(currentTorque + torqueAcceleration * dt, 0.0f, std::max(0.0f, _maxTorque));
        for (auto& a : axles) a.SetTorqueAndBrake(currentTorque, 0);
    } else {
        for (auto& a : axles) a.SetTorqueAndBrake(0, brakeTorque);
        // The wheels already get no torque; this lets the needle sink gradually instead of
        // dropping to zero. With a rate of 10, a modifier of 2 and a step of 0.02 it falls by 0.4.
        currentTorque = std::clamp(currentTorque - torqueAcceleration * config.torqueDecelerationModifier * dt, 0.0f,
                                   std::max(0.0f, _maxTorque));
    }
    ClampSpeed();
    ResetRotation();
}

void UrbanCarMovement::FixedUpdate() {
    if (!_gearReady && !contentProblem && !config.gearConfigs.empty()) ChangeGear(currentGear);
    Step(Time::fixedDeltaTime());
}

void UrbanCarMovement::ClampSpeed() {
    auto* rb = carRigidbody.Get();
    if (!rb) return;
    const glm::vec3 v = rb->velocity();
    const float len = glm::length(v);
    // Scales the whole vector, so the direction stays and falling counts as well: velocity (30,
    // -40, 0) has length 50 and under a cap of 25 becomes (15, -20, 0).
    if (len > _maxSpeed && len > 0) rb->SetVelocity(v * (_maxSpeed / len));
}

// Keeps the car in the x-y plane by removing the z part of its forward and up directions. A car
// already flat is left untouched.
void UrbanCarMovement::ResetRotation() {
    const glm::vec3 f = transform().forward(), u = transform().up();
    if (std::abs(f.z) < 1e-6f && std::abs(u.z) < 1e-6f) return;
    glm::vec3 nf(f.x, f.y, 0), nu(u.x, u.y, 0);
    // A direction pointing almost straight along z has nothing left to normalize, so the rotation
    // stays as it is for this step.
    if (glm::length(nf) < 1e-6f || glm::length(nu) < 1e-6f) return;
    transform().SetRotation(Transform::LookRotation(glm::normalize(nf), glm::normalize(nu)));
}

// The cap is worked out from the gear's own value, while the rate is multiplied in place, so a
// zone bonus already in it is scaled too. The stored factor is what ChangeGear uses for later
// gears.
void UrbanCarMovement::ModifyMaxSpeed(float value) {
    speedMultiplier = value;
    torqueAcceleration *= value;
    _maxSpeed = currentGearConfig.maxSpeed * value;
}

void UrbanCarMovement::ResetMaxSpeed() {
    speedMultiplier = 1.0f;
    torqueAcceleration = currentGearConfig.torqueAcceleration;
    _maxSpeed = currentGearConfig.maxSpeed;
}

void UrbanCarMovement::ModifyAcceleration(float value) { torqueAcceleration *= value; }

void UrbanCarMovement::ResetAcceleration() { torqueAcceleration = currentGearConfig.torqueAcceleration; }

void UrbanCarMovement::ModifyBoostZone() {
    if (!urbanZoneJson) return;
    if (!defaultUrbanZone) defaultUrbanZone = urbanZoneJson; // a second call keeps the file's own
    _boostZoneCopy = std::make_unique<UrbanZoneJson>(defaultUrbanZone->AllColouredZonesGreen());
    urbanZoneJson = _boostZoneCopy.get();
    // The zones and ranges in use are copies made by ChangeGear, so switching the file pointer
    // alone would change nothing until the next shift.
    ChangeGear(currentGear);
}

void UrbanCarMovement::ResetBoostZone() {
    // Set only while the skill acts, so a reset without a preceding ModifyBoostZone does nothing
    // and keeps the zone bonus.
    if (!defaultUrbanZone) return;
    urbanZoneJson = defaultUrbanZone;
    defaultUrbanZone = nullptr;
    ChangeGear(currentGear);
    _boostZoneCopy.reset();
}

// ---- tuning fields -------------------------------------------------------------------------

void UrbanCarMovement::BuildZoneFields() {
    const bool wasRegistered = _zoneFieldsRegistered;
    // The storage holds plain pointers to these providers, so they must be taken out of it before
    // the list is cleared and destroys them.
    if (wasRegistered) DisableLogic();
    _zoneFields.clear();
    for (std::size_t i = 0; i < config.zoneTypeModifiersConfigs.size(); ++i) {
        auto p = std::make_unique<SimpleFieldsProvider>();
        p->name = std::string(ToString(config.zoneTypeModifiersConfigs[i].zoneType)) + " Zone";
        p->addFields = [this, i, section = p->name](DevelopmentTool::DevTool& tool) {
            using namespace DevelopmentTool;
            // The callback keeps an index, not a reference to an element, because Setup can
            // replace the list with a shorter one.
            if (i >= config.zoneTypeModifiersConfigs.size()) return;
            // The path of the entry within the level's record: the second modifier's flat torque
            // is at /zoneTypeModifiersConfigs/1/flatTorque.
            const std::string at = "/zoneTypeModifiersConfigs/" + std::to_string(i);
            auto& m = config.zoneTypeModifiersConfigs;
            NumberField(tool, "Acceleration", section, [this, i] { return config.zoneTypeModifiersConfigs[i].torqueAcceleration; },
                        [this, i](float v) { config.zoneTypeModifiersConfigs[i].torqueAcceleration = v; },
                        LevelBinding("UrbanCarConfig", at + "/torqueAcceleration", level, [&m, i] { return m[i].torqueAcceleration; }));
            NumberField(tool, "FlatTorque", section, [this, i] { return config.zoneTypeModifiersConfigs[i].flatTorque; },
                        [this, i](float v) { config.zoneTypeModifiersConfigs[i].flatTorque = v; },
                        LevelBinding("UrbanCarConfig", at + "/flatTorque", level, [&m, i] { return m[i].flatTorque; }));
        };
        _zoneFields.push_back(std::move(p));
    }
    if (wasRegistered) EnableLogic();
}

void UrbanCarMovement::EnableLogic() {
    ModifiableBehaviour::EnableLogic();
    if (auto* s = storage()) {
        for (auto& p : _zoneFields) s->Add(p.get());
        // Remembered for DisableLogic. Without a storage the flag stays false and there is nothing
        // to remove later.
        _zoneStorage.Reset(s);
        _zoneFieldsRegistered = true;
    }
}

void UrbanCarMovement::DisableLogic() {
    // The storage it was added to, never a fresh look-up: at shutdown the container is gone.
    if (auto* s = _zoneFieldsRegistered ? _zoneStorage.Get() : nullptr)
        for (auto& p : _zoneFields) s->Remove(p.get());
    _zoneFieldsRegistered = false;
    ModifiableBehaviour::DisableLogic();
}

// ---- input ---------------------------------------------------------------------------------

void UrbanCarInputHandler::Awake() {
    movement.Reset(GetComponent<UrbanCarMovement>());
    input.Reset(DependencyManager::Get<InputListener>());
    // Without an input listener the token stays 0 and OnDestroy has nothing to unsubscribe.
    if (auto* in = input.Get())
        _token = in->Boosted.Subscribe([this] {
            // Looked up at each boost, since the callback can outlive the movement component.
            if (auto* m = movement.Get()) m->Boost();
        });
}

void UrbanCarInputHandler::OnDestroy() {
    if (auto* in = input.Get(); in && _token) in->Boosted.Unsubscribe(_token);
    _token = 0;
}

// ---- zone sounds ---------------------------------------------------------------------------

std::shared_ptr<AudioClip> ZoneSFXProvider::ClipFor(ZoneType zone) {
    for (auto& s : zonesSFX)
        if (s.zoneType == zone) return s.clip.Get();
    return nullptr;
}

void ZoneSFXProvider::Awake() {
    car.Reset(GetComponent<UrbanCarMovement>());
    if (auto* c = car.Get())
        _token = c->TryBoosted.Subscribe([this](ZoneType zone) {
            // The first entry for the zone decides: if it has no clip the boost stays silent, even
            // when a later entry for the same zone has one.
            for (auto& s : zonesSFX) {
                if (s.zoneType != zone) continue;
                if (auto clip = s.clip.Get()) {
                    if (auto* source = GetComponentInChildren<AudioSource>()) source->PlayOneShot(clip);
                    lastPlayed = s.clip.path();
                }
                break;
            }
        });
}

void ZoneSFXProvider::OnDestroy() {
    // The callback captures this component, so it must be removed while the car still exists to
    // raise the event.
    if (auto* c = car.Get(); c && _token) c->TryBoosted.Unsubscribe(_token);
    _token = 0;
}

} // namespace Vantorel::UrbanCar
