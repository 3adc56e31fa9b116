#pragma once
// The urban car: it drives by itself. While the tank has fuel its motor torque rises at
// the gear's rate up to the gear's ceiling; the player's one control is the boost, a gear
// shift that lands in one of the coloured zones of the torque dial (White: no shift;
// Red, Yellow, Green: the next gear plus that zone's bonus). It stands on the forest
// car's wheels and axles.
//
// UrbanCarMovement is the car; UrbanCarInputHandler turns the input's boosts into
// Boost(); ZoneSFXProvider plays the sound of the zone each boost landed in.
#include "input_camera/modifiable_behaviour.hpp"
#include "vehicles/forest_car/suv.hpp"
#include "vehicles/urban_car/urban_car_config.hpp"
#include "vehicles/vehicle_interfaces.hpp"

#include <audio/audio_clip.hpp>
#include <core/event.hpp>
#include <core/reflection.hpp>
#include <io/resources.hpp>
#include <physics/rigidbody.hpp>
#include <scene/component.hpp>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Vantorel {
class InputListener;
class FuelProcessor;
} // namespace Vantorel

namespace Vantorel::UrbanCar {

class UrbanCarMovement : public ModifiableBehaviour, public ICameraTarget, public Vehicle::ILeveledComponent,
                         public Vehicle::IRPMProvider, public Vehicle::IMaxSpeedProvider, public Vehicle::IBoostZoneProvider,
                         public Vehicle::IAccelerationProvider, public Vehicle::IGroundable {
public:
    // The gear's zones (in file order), their size sum and the gear index (0-based).
    Engine::Event<const std::vector<ZoneConfig>&, float, int> GearChanged;
    Engine::Event<float> MaxTorqueChanged;
    Engine::Event<> CarDestroyed;
    // Every boost that was tried, White (no shift) included; none in the last gear.
    Engine::Event<ZoneType> TryBoosted;

    GearConfig currentGearConfig;
    UrbanCarConfig config;
    const UrbanZoneJson* urbanZoneJson = nullptr;    // the zone file in use
    const UrbanZoneJson* defaultUrbanZone = nullptr; // the file's own, while the boost-zone skill acts
    GearZone gearZones;                              // the current gear's layout
    int currentGear = 0;
    ZoneSpeedRange currentZoneSpeedRange;
    Engine::Ref<FuelProcessor> fuelProcessor;
    float speedMultiplier = 1.0f;
    Engine::Ref<Engine::Rigidbody> carRigidbody;
    std::vector<Vehicle::Forest::Axle> axles; // 0 front, 1 rear
    float torqueAcceleration = 0; // torque units per second
    float brakeTorque = 0;        // on the wheels while the tank is empty
    float currentTorque = 0;
    float _maxSpeed = 0;          // m/s, on the whole velocity
    int level = 0;                // the car's upgrade level
    int grandTourLevel = 1;       // the urban Grand Tour level whose zone sizes are used
    // Why this car cannot drive (content refused or incomplete); nothing when it can.
    std::optional<std::string> contentProblem;

    // Builds the car for its upgrade level: "UrbanCarConfig" with the urban colour's bonus,
    // the zone file, the wheels. The first gear is set up on the car's first frame.
    void SetLevel(int level) override;
    // What SetLevel does once the records are built: takes this car record (colour bonus
    // already applied) and zone file (kept by pointer) and sets the wheels up. Tests and
    // tools give their own.
    void Setup(UrbanCarConfig carConfig, const UrbanZoneJson* zones, int tourLevel);
    // Makes `gear` the current gear's values and zones (the zone bonus is dropped).
    void ChangeGear(int gear);
    // A shift: nothing in the last gear; a White zone only reports itself; another zone
    // moves up one gear and adds its modifier's rate and flat torque.
    void Boost();
    // The zone the needle stands in: the first whose upper bound is at least the torque,
    // else the highest.
    ZoneType GetZoneForRange() const;
    bool canBoost() const { return !currentZoneSpeedRange.empty() && GetZoneForRange() != ZoneType::White; }
    bool isLastGear() const { return currentGear + 1 >= static_cast<int>(config.gearConfigs.size()); }
    bool gearReady() const { return _gearReady; }
    // One physics step: torque up with fuel (or down and braking without), wheels, speed.
    void Step(float deltaTime);
    void ClampSpeed();

    // Skills: a top-speed factor that scales the rise rate of this gear and every later
    // one, until ResetMaxSpeed() (the factor back to 1, the gear's own rate).
    void ModifyMaxSpeed(float value) override;
    void ResetMaxSpeed() override;
    // Skills: the current rise rate times `value`, until ResetAcceleration() or a shift.
    void ModifyAcceleration(float value) override;
    void ResetAcceleration() override;
    // Skills: every coloured zone counts as Green until ResetBoostZone(); both set up the
    // current gear again.
    void ModifyBoostZone() override;
    void ResetBoostZone() override;

    // The camera and HUD see the torque as the speed.
    float currentSpeed() const override { return currentTorque; }
    float maxSpeed() const override { return _maxSpeed; }
    float maxTorque() const { return _maxTorque; }
    void SetMaxTorque(float value);
    float maxRPM() const override { return _maxTorque; }
    float currentRPM() const override { return currentTorque; }
    bool isGrounded() const override { return true; }

    void Awake() override;
    void Start() override;
    void FixedUpdate() override;
    void OnDestroy() override;
    IFieldsProvider* fieldsProvider() override { return &_fields; }
    static void Describe(Engine::Fields<UrbanCarMovement>& f) { f.Field("axles", &UrbanCarMovement::axles); }

protected:
    void EnableLogic() override;
    void DisableLogic() override;

private:
    void BuildZoneFields();
    void ResetRotation();
    float _maxTorque = 0;
    bool _gearReady = false;
    bool _zoneFieldsRegistered = false;
    Engine::Ref<FieldsProvidersStorage> _zoneStorage;
    std::unique_ptr<UrbanZoneJson> _boostZoneCopy;
    SimpleFieldsProvider _fields;
    std::vector<std::unique_ptr<SimpleFieldsProvider>> _zoneFields;
};

// The Grand Tour level an urban car takes its zone sizes from: the tour's current urban
// level, unless the level being played is another level of the tour (a level opened by
// number or hash), whose number is taken then.
int CurrentUrbanTourLevel();

class UrbanCarInputHandler : public Engine::Component {
public:
    Engine::Ref<UrbanCarMovement> movement;
    Engine::Ref<InputListener> input;
    void Awake() override;
    void OnDestroy() override;

private:
    Engine::SubscriptionToken _token = 0;
};

struct ZoneSound {
    ZoneType zoneType = ZoneType::White;
    Engine::AssetRef<Engine::AudioClip> clip;
    static void Describe(Engine::Fields<ZoneSound>& f) {
        f.Field("zoneType", &ZoneSound::zoneType);
        f.Field("clip", &ZoneSound::clip);
    }
};

// Plays, once per tried boost, the first sound of that zone (through the AudioSource on
// the same object, whose group is the sound effects').
class ZoneSFXProvider : public Engine::Component {
public:
    std::vector<ZoneSound> zonesSFX;
    Engine::Ref<UrbanCarMovement> car;
    // The clip played for a zone, or nothing.
    std::shared_ptr<Engine::AudioClip> ClipFor(ZoneType zone);
    std::string lastPlayed; // the resource path of the last clip played (for checks)
    void Awake() override;
    void OnDestroy() override;
    static void Describe(Engine::Fields<ZoneSFXProvider>& f) { f.Field("zonesSFX", &ZoneSFXProvider::zonesSFX); }

private:
    Engine::SubscriptionToken _token = 0;
};

} // namespace Vantorel::UrbanCar
