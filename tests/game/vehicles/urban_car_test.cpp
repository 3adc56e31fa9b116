// The urban car: zones and boosts, the last gear, the empty tank, the skills' modifiers,
// the refused files, the dial and messages, and one level won by the autopilot.
#include "test_world.hpp"

#include <core/log.hpp>
#include <foundation/config_loader.hpp>
#include <foundation/config_manager.hpp>
#include <foundation/layers.hpp>
#include <front_end/hud/boost_button.hpp>
#include <front_end/hud/speedometer.hpp>
#include <front_end/hud/urban_hud_panel.hpp>
#include <front_end/hud/urban_message_viewer.hpp>
#include <input_camera/input.hpp>
#include <level_flow/game_state_machine.hpp>
#include <physics/collider.hpp>
#include <progression/grand_tour_config.hpp>
#include <physics/physics_world.hpp>
#include <physics/rigidbody.hpp>
#include <physics/sample_car.hpp>
#include <render/components.hpp>
#include <scene/scene_object.hpp>
#include <track/fuel.hpp>
#include <ui/image.hpp>
#include <ui/text.hpp>
#include <vehicles/level_session.hpp>
#include <vehicles/urban_car/urban_autopilot.hpp>
#include <vehicles/urban_car/urban_car.hpp>
#include <vehicles/vehicle_core.hpp>

#include <cmath>

using namespace Vantorel;
using namespace Vantorel::Engine;
using namespace Vantorel::UrbanCar;

namespace {

// Three gears of ceiling 100, 200 and 300, the zones White 40, Red 20, Yellow 20, Green 20.
UrbanCarConfig SmallCar() {
    UrbanCarConfig c;
    // With 0.25 on both axles, a wheel gets a quarter of the torque or brake: 80 becomes 20. The
    // tests below rely on these small numbers to work out expected values by hand.
    c.forwardTorqueMultiplier = c.rearTorqueMultiplier = 0.25f;
    c.torqueDecelerationModifier = 1.5f;
    c.wheelColliderConfig = UrbanCarJson::DefaultWheel().GetConfig(1);
    // Each gear lists its torque ceiling, top speed, torque rise per second and brake torque, in
    // that order.
    c.gearConfigs = {{100, 8, 10, 50}, {200, 12, 20, 60}, {300, 16, 30, 70}};
    // Each zone lists the flat torque added at the shift and then the bonus to the rise per
    // second, so Red gives 1 and 2. White has no entry, because a boost there does not shift.
    c.zoneTypeModifiersConfigs = {{ZoneType::Red, 1, 2}, {ZoneType::Yellow, 3, 4}, {ZoneType::Green, 5, 6}};
    return c;
}

UrbanZoneJson FortyTwentyTwentyTwenty(int gears = 3) {
    UrbanZoneJson z;
    for (int g = 0; g < gears; ++g) {
        GearZoneJson gear;
        // The sizes are lists because a file may give a value for each level. With a single value
        // the layout is the same whatever level is asked for, and they add up to 100, so a size
        // reads as a percentage.
        gear.zoneConfigs = {{ZoneType::White, {40}}, {ZoneType::Red, {20}}, {ZoneType::Yellow, {20}}, {ZoneType::Green, {20}}};
        z.gearZones.push_back(gear);
    }
    return z;
}

class UrbanCarTest : public Testing::GameTest {
protected:
    void SetUp() override {
        GameTest::SetUp();
        physics = &PhysicsWorld::Of(*world);
        // The physics is attached to the loop so that stepping the clock also moves the bodies;
        // without it the cars would stand still.
        physics->Attach(*loop);
        // Registers the services that the tests and the car components fetch through Get, so it
        // has to run before a car is built.
        DependencyManager::Initialize();
    }
    // A flat ground and the sample car's body and wheels with the urban car's components.
    UrbanCarMovement& MakeCar(const UrbanZoneJson* zonesToUse = nullptr) {
        SceneObject& ground = world->CreateObject("Ground");
        ground.SetLayer(Layers::Ground);
        ground.AddComponent<MeshCollider>().SetMesh(MakeGridMesh(-50, 400, 10, 40, 2, [](float, float) { return 0.0f; }));
        SampleCarParams params;
        params.mass = 900;
        params.wheelRadius = 0.33f;
        SampleCar sample = MakeSampleCar(*world, {0, 1.0f, 0}, params);
        SceneObject& car = *sample.root;
        car.SetLayer(Layers::Vehicle);
        movement = &car.AddComponent<UrbanCarMovement>();
        movement->axles.resize(2);
        // Wheels 0 and 1 go to axle 0, wheels 2 and 3 to axle 1, as i / 2 gives 0, 0, 1, 1. The
        // axles are resized first because the loop indexes them.
        for (int i = 0; i < 4; ++i) movement->axles[i / 2].wheels.push_back({Ref<WheelCollider>(sample.wheels[i]), {}});
        movement->carRigidbody.Reset(sample.body);
        car.AddComponent<UrbanCarInputHandler>();
        // The layout is kept in the fixture because the movement holds a pointer to it and not a
        // copy; a local would be gone when MakeCar returns. Callers that pass their own layout
        // must keep it alive as well.
        zones = FortyTwentyTwentyTwenty();
        movement->Setup(SmallCar(), zonesToUse ? zonesToUse : &zones, 1);
        // Setup comes first, as the first gear takes its ceiling, rate and zones from the config
        // and layout given there.
        movement->ChangeGear(0);
        body = sample.body;
        // The list is emptied and the subscription made last, so a test sees only the boosts it
        // causes itself.
        boosts.clear();
        movement->TryBoosted.Subscribe([this](ZoneType z) { boosts.push_back(z); });
        return *movement;
    }
    void RunSeconds(float s) { clock->Step(int(s * 60)); }
    static bool Won() { return dynamic_cast<WinGameState*>(DependencyManager::Get<GameStateMachine>()->currentState()) != nullptr; }

    // Opens an urban level and lets the autopilot shift for at most `seconds`; the car.
    SceneObject* DriveWithTheAutopilot(const std::string& hash, int vehicleLevel, float seconds, ShiftStyle style,
                                       UrbanAutopilot** pilotOut = nullptr) {
        // A null return means that the level did not open or no vehicle appeared. A lost or
        // unfinished run still returns the vehicle, so callers have to check the state machine for
        // the outcome.
        if (!OpenLevel(*world, {LevelType::Urban, hash, vehicleLevel})) return nullptr;
        SceneObject* vehicle = nullptr;
        auto token = Vehicle::VehicleSpawner::VehicleSpawned.Subscribe([&](SceneObject* v) { vehicle = v; });
        clock->Step();
        // The handler captures a local by reference, so it must be removed before this method
        // returns.
        Vehicle::VehicleSpawner::VehicleSpawned.Unsubscribe(token);
        if (!vehicle) return nullptr;
        // The pilot is a member, so its list of shifts can still be read after the drive. The next
        // drive replaces it, and a pointer handed out through pilotOut is valid only until then.
        pilot = std::make_unique<UrbanAutopilot>(*vehicle);
        pilot->style = style;
        if (pilotOut) *pilotOut = pilot.get();
        auto* machine = DependencyManager::Get<GameStateMachine>();
        machine->SetTrigger(TriggerType::Tap);
        for (int i = 0; i < int(seconds * 60); ++i) {
            // The pilot decides before the step, so a boost it calls for takes effect in the frame
            // whose torque it looked at.
            pilot->Decide();
            clock->Step();
            // Stops as soon as the level is decided. Otherwise the loop ends after the given
            // seconds with the level still in play, which the callers see as neither won nor lost.
            if (dynamic_cast<WinGameState*>(machine->currentState()) || dynamic_cast<LostGameState*>(machine->currentState())) break;
        }
        return vehicle;
    }

    PhysicsWorld* physics = nullptr;
    UrbanCarMovement* movement = nullptr;
    Rigidbody* body = nullptr;
    UrbanZoneJson zones;
    std::vector<ZoneType> boosts;
    std::unique_ptr<UrbanAutopilot> pilot;
};

TEST_F(UrbanCarTest, ZonesSplitTheCeilingByTheirShares) {
    const GearZone layout = FortyTwentyTwentyTwenty().GetConfig(0, 1)->GearZone;
    EXPECT_FLOAT_EQ(layout.GetZoneSizeSum(), 100.0f);
    // The bounds are running sums of the shares: 40, then 40 + 20 = 60, 80 and 100 of a ceiling of
    // 100. A gear with a ceiling of 200 would get 80, 120, 160 and 200 from the same layout.
    const ZoneSpeedRange range = layout.GetZoneSpeedRange(100);
    ASSERT_EQ(range.size(), 4u);
    const std::pair<float, ZoneType> expected[] = {{40, ZoneType::White}, {60, ZoneType::Red}, {80, ZoneType::Yellow}, {100, ZoneType::Green}};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_NEAR(range[i].first, expected[i].first, 1e-4f) << i;
        EXPECT_EQ(range[i].second, expected[i].second) << i;
    }
}

TEST_F(UrbanCarTest, ABoostShiftsWithTheModifierOfTheZoneTheNeedleStandsIn) {
    // rateBonus is added to the rise per second of the new gear and flat to the torque itself;
    // both are 0 where no shift takes place.
    struct Case { float torque; ZoneType zone; bool shifts; float rateBonus, flat; };
    const Case cases[] = {
        {35.0f, ZoneType::White, false, 0, 0},
        {40.0f, ZoneType::White, false, 0, 0}, // a bound belongs to the zone below it
        {59.9f, ZoneType::Red, true, 2, 1},
        {79.0f, ZoneType::Yellow, true, 4, 3},
        {100.0f, ZoneType::Green, true, 6, 5},
        {130.0f, ZoneType::Green, true, 6, 5}, // above every bound: the highest
    };
    MakeCar();
    for (const Case& c : cases) {
        // The case before may have shifted up, so both the index and the gear's own values are put
        // back. Changing the gear also drops the rate bonus that shift left behind.
        movement->currentGear = 0;
        movement->ChangeGear(0);
        movement->currentTorque = c.torque;
        boosts.clear();
        ASSERT_EQ(movement->GetZoneForRange(), c.zone) << c.torque;
        EXPECT_EQ(movement->canBoost(), c.zone != ZoneType::White) << c.torque;
        movement->Boost();
        // The attempt is reported even in the White zone, where nothing shifts. That is how a
        // message can tell the player it was too early.
        ASSERT_EQ(boosts.size(), 1u) << c.torque;
        EXPECT_EQ(boosts[0], c.zone);
        EXPECT_EQ(movement->currentGear, c.shifts ? 1 : 0) << c.torque;
        EXPECT_FLOAT_EQ(movement->maxTorque(), c.shifts ? 200.0f : 100.0f);
        // For 59.9 in Red the rate becomes 20 + 2 = 22 and the torque 59.9 + 1 = 60.9. At 40 in
        // White both stay as they were, 10 and 40.
        EXPECT_FLOAT_EQ(movement->torqueAcceleration, (c.shifts ? 20.0f : 10.0f) + c.rateBonus);
        EXPECT_FLOAT_EQ(movement->currentTorque, c.torque + c.flat);
    }
    // The next step clamps the torque to the gear's ceiling.
    movement->currentGear = 1;
    movement->ChangeGear(1);
    // Boost itself doesn't clamp, so a torque above the ceiling can exist until the next step.
    // Here 250 stands for that and must come down to the second gear's 200.
    movement->currentTorque = 250;
    movement->Step(1.0f / 60.0f);
    EXPECT_FLOAT_EQ(movement->currentTorque, 200.0f);
}

TEST_F(UrbanCarTest, TheLastGearIgnoresBoostsAndRaisesNothing) {
    MakeCar();
    movement->currentGear = 2;
    movement->ChangeGear(2);
    // 300 is the third gear's ceiling and lies in Green, so in a lower gear this boost would
    // shift. What stops it here is the gear alone.
    movement->currentTorque = 300;
    ASSERT_TRUE(movement->isLastGear());
    movement->Boost();
    DependencyManager::Get<InputListener>()->Boosted.Invoke(); // through the input as well
    // Not even the attempt is reported, unlike in the White zone, so nothing that listens reacts
    // to a boost in the last gear.
    EXPECT_TRUE(boosts.empty());
    EXPECT_EQ(movement->currentGear, 2);
    EXPECT_FLOAT_EQ(movement->torqueAcceleration, 30.0f);
}

TEST_F(UrbanCarTest, AnEmptyTankBrakesAndLetsTheTorqueFallThenItRisesAgain) {
    MakeCar();
    auto* fuel = DependencyManager::Get<FuelProcessor>();
    ASSERT_NE(fuel, nullptr);
    // The fuel processor has to be started for the level type before its tank means anything to
    // the car.
    fuel->OnGameStarted(LevelType::Urban);
    ASSERT_TRUE(fuel->hasFuel());
    movement->currentTorque = 80;
    movement->Step(0.1f);
    EXPECT_FLOAT_EQ(movement->currentTorque, 81.0f); // 10 a second
    EXPECT_FLOAT_EQ(movement->axles[0].wheels[0].wheelCollider->brakeTorque, 0.0f);

    fuel->ReduceFuel(1e6f);
    ASSERT_FALSE(fuel->hasFuel());
    movement->Step(0.1f);
    // The torque falls at the gear's own rate times the deceleration modifier: 10 * 1.5 * 0.1 =
    // 1.5, so 81 becomes 79.5.
    EXPECT_FLOAT_EQ(movement->currentTorque, 81.0f - 10 * 1.5f * 0.1f);
    auto* wheel = movement->axles[0].wheels[0].wheelCollider.Get();
    EXPECT_FLOAT_EQ(wheel->motorTorque, 0.0f);
    EXPECT_FLOAT_EQ(wheel->brakeTorque, 0.25f * 50); // the gear's brake, the axle's share
    // 100 steps would take off 150, nearly twice what is left, so this shows the stop at zero.
    for (int i = 0; i < 100; ++i) movement->Step(0.1f);
    EXPECT_FLOAT_EQ(movement->currentTorque, 0.0f); // never below 0

    // The torque is set while the tank is still empty. After refilling, the rise goes on from this
    // 30 and does not jump back to an earlier value.
    movement->currentTorque = 30;
    fuel->FullyReplenishFuel();
    movement->Step(0.1f);
    EXPECT_FLOAT_EQ(movement->currentTorque, 31.0f); // from where it stood
    // The brake has to be released in the same step that drives again, or the wheels would be held
    // while the motor turns them.
    EXPECT_FLOAT_EQ(wheel->brakeTorque, 0.0f);
    EXPECT_FLOAT_EQ(wheel->motorTorque, 0.25f * 31);
}

TEST_F(UrbanCarTest, ModifyMaxSpeedScalesThisGearsRateAndEveryLaterOneUntilReset) {
    MakeCar();
    const float cap = movement->maxSpeed();
    movement->ModifyMaxSpeed(2);
    EXPECT_FLOAT_EQ(movement->torqueAcceleration, 20.0f);
    EXPECT_FLOAT_EQ(movement->maxSpeed(), 2 * cap) << "the gear's top speed is lifted too";
    // 65 lies between 60 and 80. The multiplier applies to the gear's own rate and not to the
    // zone's bonus, so the new rate is 2 * 20 + 4 = 44 and not 48.
    movement->currentTorque = 65; // Yellow: +4
    movement->Boost();
    EXPECT_FLOAT_EQ(movement->torqueAcceleration, 2 * 20.0f + 4);
    // In the second gear the bounds are 80, 120, 160 and 200, so 190 is Green and the rate becomes
    // 2 * 30 + 6 = 66.
    movement->currentTorque = 190; // Green: +6
    movement->Boost();
    EXPECT_EQ(movement->currentGear, 2);
    EXPECT_FLOAT_EQ(movement->torqueAcceleration, 2 * 30.0f + 6);
    const float thirdCap = movement->currentGearConfig.maxSpeed;
    EXPECT_FLOAT_EQ(movement->maxSpeed(), 2 * thirdCap);
    movement->ResetMaxSpeed();
    EXPECT_FLOAT_EQ(movement->speedMultiplier, 1.0f);
    // The reset goes back to the gear's plain 30, so the zone bonus of 6 goes together with the
    // multiplier.
    EXPECT_FLOAT_EQ(movement->torqueAcceleration, 30.0f);
    EXPECT_FLOAT_EQ(movement->maxSpeed(), thirdCap);

    // The acceleration modifier is separate from the speed one and is tried after the reset, so
    // the 45 is 30 * 1.5 with nothing else mixed in.
    movement->ModifyAcceleration(1.5f);
    EXPECT_FLOAT_EQ(movement->torqueAcceleration, 45.0f);
    movement->ResetAcceleration();
    EXPECT_FLOAT_EQ(movement->torqueAcceleration, 30.0f);
}

TEST_F(UrbanCarTest, TheBoostZoneSkillMakesEveryColouredZoneGreenAndItsEndRestoresTheFile) {
    MakeCar();
    movement->currentTorque = 50; // Red in the file
    movement->torqueAcceleration += 7; // a zone bonus in hand
    // Kept to compare addresses: the skill must switch to another layout and leave this one as the
    // file gave it.
    const UrbanZoneJson* file = movement->urbanZoneJson;
    movement->ModifyBoostZone();
    EXPECT_NE(movement->urbanZoneJson, file);
    EXPECT_EQ(movement->defaultUrbanZone, file);
    EXPECT_EQ(movement->GetZoneForRange(), ZoneType::Green);
    // The 7 in hand is gone and the gear's rate of 10 is back, because the gear is set up anew
    // with the changed zones.
    EXPECT_FLOAT_EQ(movement->torqueAcceleration, 10.0f) << "the bonus is dropped";
    ASSERT_EQ(movement->gearZones.zoneConfigs.size(), 4u);
    EXPECT_EQ(movement->gearZones.zoneConfigs[0].zoneType, ZoneType::White);
    // Only the type of a coloured zone changes. The sizes stay, so White still ends at 40 and a
    // torque of 30 below still counts as too early.
    EXPECT_FLOAT_EQ(movement->gearZones.zoneConfigs[1].zoneSize, 20.0f);
    EXPECT_EQ(file->gearZones[0].zoneConfigs[1].zoneType, ZoneType::Red) << "the file itself is untouched";
    movement->currentTorque = 30;
    EXPECT_EQ(movement->GetZoneForRange(), ZoneType::White);

    movement->currentTorque = 50;
    // The second call must not store the all-green copy as the layout to return to; if it did, the
    // reset would leave the skill on for good.
    movement->ModifyBoostZone(); // twice: the file stays the one to come back to
    movement->ResetBoostZone();
    EXPECT_EQ(movement->urbanZoneJson, file);
    // Null means that no replacement is in use, so this must be cleared along with the switch
    // back.
    EXPECT_EQ(movement->defaultUrbanZone, nullptr);
    EXPECT_EQ(movement->GetZoneForRange(), ZoneType::Red);
}

TEST_F(UrbanCarTest, TheTorqueRisesByItselfAndDrivesTheCarUpToTheGearsSpeed) {
    MakeCar();
    // 6 s at 10 a second give 60. The small tolerance covers the rounding of many short additions.
    RunSeconds(6);
    EXPECT_NEAR(movement->currentTorque, 60.0f, 0.01f);
    EXPECT_GT(body->velocity().x, 0.1f) << "the wheels push the car forward";
    // With the torque at the ceiling the car pushes as hard as this gear can, and its speed must
    // still stay within the gear's 8.
    movement->currentTorque = 100;
    RunSeconds(4);
    EXPECT_LE(glm::length(body->velocity()), 8.0f + 1e-3f);
    EXPECT_TRUE(movement->isGrounded());
}

// ---- files ---------------------------------------------------------------------------------

TEST_F(UrbanCarTest, BrokenFilesAreRefusedWithTheFileAndTheFieldNamed) {
    // entry reads the text, and field is the part of the error that must name the place. Positions
    // in brackets count from 0, while the value in a list counts from 1: the 0 in [20, 0] is value
    // 2.
    struct Case { ConfigFileEntry entry; const char* json; const char* field; };
    const Case cases[] = {
        {UrbanZonesConfigEntry(), R"({"gearZones": [{"zoneConfigs": [{"zoneType": "White", "zoneSize": 40}, {"zoneType": "Red", "zoneSize": [20, 0]}]}]})",
         "'gearZones[0].zoneConfigs[1].zoneSize' must be above 0 (value 2 is 0)"},
        {UrbanZonesConfigEntry(), R"({"gearZones": [{"zoneConfigs": [{"zoneType": "Green"}]}]})", "'gearZones[0].zoneConfigs[0].zoneSize' has no value"},
        {UrbanZonesConfigEntry(), R"({"gearZones": [{"zoneConfigs": []}]})", "'gearZones[0].zoneConfigs' has no zone"},
        {UrbanZonesConfigEntry(), R"({"gearZones": [{"zoneConfigs": [{"zoneType": "Blue", "zoneSize": 1}]}]})", "zoneType"},
        {UrbanCarConfigEntry(), R"({"gearConfigs": [{"maxTorque": 100, "maxSpeed": 8, "torqueAcceleration": 10, "brakeTorque": 5}, {"maxTorque": 200, "maxSpeed": 9, "brakeTorque": 5}]})",
         "'gearConfigs[1].torqueAcceleration' has no value"},
        {UrbanCarConfigEntry(), R"({"gearConfigs": []})", "'gearConfigs' has no gear"},
    };
    for (const Case& c : cases) {
        BindContext ctx;
        try {
            c.entry.read(Json::parse(c.json), ctx);
            // Reached only if the read accepted the text, so a file that gets through is reported
            // with its content.
            ADD_FAILURE() << "accepted: " << c.json;
        } catch (const std::exception& e) {
            const std::string what = e.what();
            EXPECT_NE(what.find(c.field), std::string::npos) << what;
            // The error has to carry the file's name as well, since a field path alone could
            // belong to more than one config.
            EXPECT_NE(what.find(c.entry.name), std::string::npos) << what;
        }
    }
    // Through the loader: the file is named and skipped, the others are read.
    LogCapture logs;
    ConfigManager manager;
    ConfigFileEntry broken = UrbanZonesConfigEntry();
    // The reader ignores what was loaded and binds a zone of size 0 instead, so the loader meets a
    // failing file while the real one on disk stays whole.
    broken.read = [](const Json&, BindContext& ctx) {
        return UrbanZonesConfigEntry().read(Json::parse(R"({"gearZones": [{"zoneConfigs": [{"zoneType": 0, "zoneSize": 0}]}]})"), ctx);
    };
    LoadConfigs(manager, {broken, UrbanColorConfigEntry()});
    // The refused file leaves no record behind, not even one with defaults, and the colours listed
    // after it are still loaded.
    EXPECT_EQ(manager.GetConfig<UrbanZoneJson>(), nullptr);
    EXPECT_NE(manager.GetConfig<ColorConfig>(), nullptr);
    EXPECT_TRUE(logs.Contains(LogLevel::Error, "Configs/UrbanZonesConfig was skipped"));
    EXPECT_TRUE(logs.Contains(LogLevel::Error, "gearZones[0].zoneConfigs[0].zoneSize"));
}

TEST_F(UrbanCarTest, AGearWithoutZonesIsInvalidContentAndTheLevelDoesNotStart) {
    auto* configs = DependencyManager::Get<ConfigManager>();
    ASSERT_NE(configs, nullptr);
    EXPECT_EQ(UrbanContentProblem(*configs, 1), std::nullopt) << "the game's own files are whole";

    // One gear more than the zone file knows.
    ConfigManager manager;
    // A copy is changed, not the game's own record. The extra gear repeats the last one, so its
    // values are valid and only its zones are absent.
    auto car = std::make_shared<UrbanCarJson>(*configs->GetConfig<UrbanCarJson>());
    car->gearConfigs.push_back(car->gearConfigs.back());
    manager.AddConfig(car);
    manager.AddConfig(std::make_shared<UrbanZoneJson>(*configs->GetConfig<UrbanZoneJson>()));
    manager.AddConfig(std::make_shared<ColorConfig>(*configs->GetConfig<ColorConfig>()));
    const auto problem = UrbanContentProblem(manager, 1);
    ASSERT_TRUE(problem.has_value());
    // The message counts gears from 1, so the number of the added gear equals the new size of the
    // list.
    EXPECT_NE(problem->find("gear " + std::to_string(car->gearConfigs.size()) + " has no zones"), std::string::npos) << *problem;

    // A car without its zone file does not drive, and the level does not open.
    LogCapture logs;
    auto* zonesInGame = configs->GetConfig<UrbanZoneJson>();
    // Here the game's own record is changed in place, because OpenLevel reads that one. The copy
    // is put back at the end so that the record is whole again.
    auto saved = *zonesInGame;
    zonesInGame->gearZones.pop_back();
    EXPECT_FALSE(OpenLevel(*world, {LevelType::Urban, "1.2c,1.1c,1.2cf", 1}));
    EXPECT_TRUE(logs.Contains(LogLevel::Error, "has no zones"));
    *zonesInGame = saved;
}

TEST_F(UrbanCarTest, ZoneLayoutsFollowTheGrandTourLevel) {
    auto* zones = DependencyManager::Get<ConfigManager>()->GetConfig<UrbanZoneJson>();
    ASSERT_NE(zones, nullptr);
    auto greenShare = [&](int tourLevel) {
        const GearZone g = zones->GetConfig(1, tourLevel)->GearZone;
        float green = 0;
        for (const auto& z : g.zoneConfigs)
            if (z.zoneType == ZoneType::Green) green += z.zoneSize;
        // The share is taken and not the size, since the sizes of a layout need not add up to 100
        // and two layouts could differ in their sum.
        return green / g.GetZoneSizeSum();
    };
    EXPECT_GT(greenShare(1), greenShare(20)) << "the green zone tightens over the tour";
    // A gear the file doesn't know gives an empty result, so callers have to check before they
    // read the zones.
    EXPECT_FALSE(zones->GetConfig(99, 1).has_value());
}

// ---- HUD -----------------------------------------------------------------------------------

TEST_F(UrbanCarTest, TheDialDrawsTheGearsZonesTheNeedleAndTheGear) {
    MakeCar();
    SceneObject& dial = world->CreateObject("Dial");
    SceneObject& zonesParent = world->CreateObject("Zones");
    zonesParent.SetParent(&dial);
    SceneObject& prefab = world->CreateObject("Zone Template");
    prefab.AddComponent<Engine::UI::Image>();
    // The template stays inactive and is not shown itself; the copies made from it have to be
    // switched on, which the loop below checks.
    prefab.SetActive(false);
    SceneObject& needle = world->CreateObject("Needle");
    SceneObject& gear = world->CreateObject("Gear");
    gear.AddComponent<Engine::UI::Text>();
    auto& speedometer = dial.AddComponent<Vantorel::UI::Speedometer>();
    // The references are set before SetCar, because the dial draws at once from whatever it has
    // been given.
    speedometer.zonePrefab.Reset(&prefab);
    speedometer.zonesParent.Reset(&zonesParent);
    speedometer.arrow.Reset(&needle);
    speedometer.gearCounter.Reset(&gear);
    speedometer.SetCar(&movement->sceneObject()); // the car's first gear is ready: drawn at once

    ASSERT_EQ(zonesParent.childCount(), 4u);
    // Drawn from the last zone to the first: Green 0.66, Yellow, Red, then White on top.
    const float fills[] = {0.66f, 0.66f - 0.2f * 2 / 3, 0.66f - 0.4f * 2 / 3, 0.66f - 0.6f * 2 / 3};
    const char* names[] = {"Green Zone", "Yellow Zone", "Red Zone", "White Zone"};
    const auto* colors = DependencyManager::Get<ConfigManager>()->GetConfig<ColorConfig>();
    // Every zone is filled from the same starting point up to its own upper bound, so the larger
    // ones must lie underneath. A zone of 20 takes 0.2 of the dial's 2/3 of a circle, about 0.133:
    // Green 0.66, Yellow 0.527, Red 0.393, White 0.26.
    for (std::size_t i = 0; i < 4; ++i) {
        SceneObject& z = zonesParent.child(i);
        EXPECT_EQ(z.name(), names[i]);
        EXPECT_NEAR(z.GetComponent<Engine::UI::Image>()->fillAmount, fills[i], 1e-4f) << names[i];
        EXPECT_TRUE(z.activeSelf());
    }
    const Color green = colors->FindColorConfigOfType(ZoneType::Green)->zoneColor;
    EXPECT_FLOAT_EQ(zonesParent.child(0).GetComponent<Engine::UI::Image>()->color.g, green.g);
    EXPECT_EQ(gear.GetComponent<Engine::UI::Text>()->text, "1");

    movement->currentTorque = 0;
    clock->Step();
    // No torque stands at 120 degrees and the ceiling at -120, a sweep of 240. The step may add
    // 10/60 of torque, which is 0.4 degrees and within the tolerance.
    EXPECT_NEAR(needle.transform().localEulerAngles().z, 120.0f, 0.5f);
    movement->currentTorque = 100;
    // Called directly, not through the clock, so the torque is still exactly 100 when the needle
    // is placed.
    speedometer.Update();
    // Angles may be reported as 0 to 360, where -120 reads as 240; the remainder brings both forms
    // to the same value.
    EXPECT_NEAR(std::remainder(needle.transform().localEulerAngles().z, 360.0f), -120.0f, 0.5f);

    movement->currentTorque = 90; // Green: the second gear
    movement->Boost();
    // Checked without a step in between, so the dial has to follow the change of gear itself and
    // not wait for its next update.
    EXPECT_EQ(gear.GetComponent<Engine::UI::Text>()->text, "2");
    EXPECT_FLOAT_EQ(speedometer.maxTorque, 200.0f);
    EXPECT_EQ(zonesParent.childCount(), 4u) << "the old zones are gone";

    // The dial is a separate object and outlives the car, so its reference must turn null rather
    // than point to a destroyed one.
    world->DestroyImmediate(movement->sceneObject());
    EXPECT_EQ(speedometer.car.Get(), nullptr) << "the dial lets go of a destroyed car";
}

TEST_F(UrbanCarTest, MessagesTellTheZoneAndTheButtonWorksOnlyInAColouredZone) {
    MakeCar();
    SceneObject& hud = world->CreateObject("Messages");
    // The component sits on the message while a child carries what is seen, so hiding the child
    // leaves the component running to count its time.
    auto message = [&](const char* name) -> SceneObject& {
        SceneObject& m = world->CreateObject(name);
        m.SetParent(&hud);
        world->CreateObject("Label").SetParent(&m);
        m.AddComponent<Vantorel::UI::TimedMessage>().showTime = 0.5f;
        return m;
    };
    SceneObject &perfect = message("Perfect"), &good = message("Good"), &soon = message("Too Soon"), &white = message("Not Yet");
    auto& viewer = hud.AddComponent<Vantorel::UI::UrbanMessageViewer>();
    viewer.perfectMessage.Reset(&perfect);
    viewer.goodMessage.Reset(&good);
    viewer.toSoonMessage.Reset(&soon);
    viewer.whiteZoneMessage.Reset(&white);
    int whiteClicks = 0;
    viewer.OnClickWhiteZone.Subscribe([&] { ++whiteClicks; });
    // The viewer finds a car through the spawner's notice.
    Vehicle::VehicleSpawner::VehicleSpawned.Invoke(&movement->sceneObject());

    // One torque from the middle of each zone of the first gear, whose bounds are 40, 60, 80 and
    // 100.
    struct Case { float torque; SceneObject* shown; };
    const Case cases[] = {{20, &white}, {50, &soon}, {70, &good}, {95, &perfect}};
    for (const Case& c : cases) {
        movement->currentGear = 0;
        movement->ChangeGear(0);
        movement->currentTorque = c.torque;
        DependencyManager::Get<InputListener>()->Boosted.Invoke();
        // No time passes between the cases, so the message before must be taken away by the new
        // one and not by its timer. Checking all four shows that two never overlap.
        for (SceneObject* m : {&perfect, &good, &soon, &white})
            EXPECT_EQ(m->GetComponent<Vantorel::UI::TimedMessage>()->shown(), m == c.shown) << c.torque << " " << m->name();
        EXPECT_EQ(c.shown->child(0).activeSelf(), true);
    }
    EXPECT_EQ(whiteClicks, 1);
    // 40 frames are about 0.67 s, past the show time of 0.5 s.
    clock->Step(40); // the message's time runs out
    EXPECT_FALSE(perfect.GetComponent<Vantorel::UI::TimedMessage>()->shown());
    EXPECT_FALSE(perfect.child(0).activeSelf());

    // The button: interactable only while the needle is in a coloured zone.
    SceneObject& buttonObject = world->CreateObject("Boost");
    buttonObject.AddComponent<Engine::UI::Button>();
    auto& button = buttonObject.AddComponent<Buttons::BoostButton>();
    // The notice is sent again because the button did not exist at the first one and knows no car
    // yet.
    Vehicle::VehicleSpawner::VehicleSpawned.Invoke(&movement->sceneObject());
    movement->currentGear = 0;
    movement->ChangeGear(0);
    movement->currentTorque = 10;
    clock->Step();
    EXPECT_FALSE(buttonObject.GetComponent<Engine::UI::Button>()->interactable());
    EXPECT_EQ(DependencyManager::Get<InputListener>()->boostButton, &button);
    movement->currentTorque = 85;
    // Updated by hand, so the button is judged at a torque of exactly 85, which is Green.
    button.Update();
    EXPECT_TRUE(buttonObject.GetComponent<Engine::UI::Button>()->interactable());
    buttonObject.GetComponent<Engine::UI::Button>()->onClick().Invoke(); // a click boosts
    EXPECT_EQ(movement->currentGear, 1);
    world->DestroyImmediate(buttonObject);
    // The listener must drop the button when it is destroyed, or it would keep pointing to an
    // object that is gone.
    EXPECT_EQ(DependencyManager::Get<InputListener>()->boostButton, nullptr);
}

// ---- whole levels --------------------------------------------------------------------------

TEST_F(UrbanCarTest, TheAutopilotWinsAnUrbanLevelShiftingInTheGreen) {
    UrbanAutopilot* used = nullptr;
    // A limit of 90 s, and the car at vehicle level 1. The pilot is handed out as well, to look at
    // its shifts after the drive.
    SceneObject* vehicle = DriveWithTheAutopilot("1.2c,1.1c,1.2cf", 1, 90, ShiftStyle::Green, &used);
    ASSERT_NE(vehicle, nullptr);
    EXPECT_TRUE(Won()) << "ended at x " << vehicle->transform().position().x;
    ASSERT_NE(used, nullptr);
    EXPECT_GE(used->CountShifts(ZoneType::Green), 3);
    // The count of Green shifts equals the count of all shifts, so none was tried in another zone.
    EXPECT_EQ(used->CountShifts(ZoneType::Green), int(used->shifts().size())) << "every shift it tried was perfect";
    // The level's HUD shows the dial of the gear it ended in.
    auto* dial = world->FindObjectOfType<Vantorel::UI::Speedometer>(true);
    ASSERT_NE(dial, nullptr);
    auto* car = vehicle->GetComponent<UrbanCarMovement>();
    ASSERT_NE(dial->gearCounter.Get(), nullptr);
    // Gears count from 0 in the car and from 1 on the dial.
    EXPECT_EQ(dial->gearCounter->GetComponent<Engine::UI::Text>()->text, std::to_string(car->currentGear + 1));
}

// The long jump at the start of the hardest levels needs the top gear at full speed: a
// driver who shifts in the green gets there, one who waits for the top of every dial is
// still a gear short at the ramp and lands in the spikes.
TEST_F(UrbanCarTest, OnAHardestLevelShiftingLateLosesWhereShiftingInTheGreenWins) {
    auto* tour = DependencyManager::Get<GrandTourConfig>();
    ASSERT_NE(tour, nullptr);
    // The list counts from 0, so 16 is the tour's level 17.
    const auto hash = tour->GetHash(LevelType::Urban, 16); // level 17
    ASSERT_TRUE(hash.has_value());
    const int vehicleLevel = 5; // what a player has there

    SceneObject* late = DriveWithTheAutopilot(*hash, vehicleLevel, 30, ShiftStyle::Late);
    ASSERT_NE(late, nullptr);
    auto* machine = DependencyManager::Get<GameStateMachine>();
    EXPECT_NE(dynamic_cast<LostGameState*>(machine->currentState()), nullptr) << "ended at x " << late->transform().position().x;
    // Read before the second drive, which replaces the pilot along with its list. No Green shift
    // at all proves that the two drives really differ in style.
    EXPECT_EQ(pilot->CountShifts(ZoneType::Green), 0);

    SceneObject* green = DriveWithTheAutopilot(*hash, vehicleLevel, 90, ShiftStyle::Green);
    ASSERT_NE(green, nullptr);
    // Won looks the state machine up again, so it judges the second drive and not the pointer
    // taken after the first.
    EXPECT_TRUE(Won()) << "ended at x " << green->transform().position().x;
}

TEST_F(UrbanCarTest, ARecordedRunWithItsBoostsPlaysBackTheSame) {
    ASSERT_TRUE(OpenLevel(*world, {LevelType::Urban, "1.2c,1.1c", 1}));
    DriveRecording recording;
    recording.type = LevelType::Urban;
    recording.hash = "1.2c,1.1c";
    SceneObject* vehicle = nullptr;
    // This subscription stays for both openings of the level and is removed only after the replay
    // has its vehicle.
    auto token = Vehicle::VehicleSpawner::VehicleSpawned.Subscribe([&](SceneObject* v) { vehicle = v; });
    glm::vec3 endPose{0};
    int endGear = 0;
    {
        DriveRecorder recorder(*loop, recording);
        // Each tick is announced to the recorder with the same dt, the first one included, in
        // which the vehicle appears. Leaving that frame out would shift the whole replay by one.
        recorder.BeginFrame(1.0f / 60.0f);
        loop->Tick(1.0f / 60.0f);
        ASSERT_NE(vehicle, nullptr);
        UrbanAutopilot autopilot(*vehicle);
        // The pilot decides inside the tick, in the input phase, so its boosts fall into the frame
        // being recorded.
        auto hook = loop->inputHooks.Subscribe([&] { autopilot.Decide(); });
        DependencyManager::Get<GameStateMachine>()->SetTrigger(TriggerType::Tap);
        for (int i = 0; i < 60 * 12; ++i) {
            recorder.BeginFrame(1.0f / 60.0f);
            loop->Tick(1.0f / 60.0f);
        }
        // The hook refers to the pilot, which ends with this block, so it has to be removed first.
        loop->inputHooks.Unsubscribe(hook);
        endPose = vehicle->transform().position();
        endGear = vehicle->GetComponent<UrbanCarMovement>()->currentGear;
        // A run without shifts would replay the same even if boosts were not recorded, so at least
        // two are required.
        ASSERT_GE(endGear, 2);
    }
    const auto file = prefsDir / "urban.json";
    ASSERT_TRUE(recording.Save(file));
    auto loaded = DriveRecording::Load(file);
    ASSERT_TRUE(loaded.has_value());
    int boosts = 0;
    // Each frame adds 0 or 1. The car starts in gear 0 and a successful boost raises it by one, so
    // a run whose boosts all shift has as many of them as its final gear.
    for (const auto& f : loaded->frames) boosts += f.boost;
    EXPECT_EQ(boosts, endGear);

    // Played again in a fresh level.
    ASSERT_TRUE(OpenLevel(*world, {LevelType::Urban, "1.2c,1.1c", 1}));
    // Cleared so that the vehicle checked below is the one spawned in the replay and not the car
    // of the recorded run.
    vehicle = nullptr;
    DriveReplayer replayer(*loop, *loaded);
    // StepFrame plays one recorded frame and returns false when none are left.
    while (replayer.StepFrame()) {}
    Vehicle::VehicleSpawner::VehicleSpawned.Unsubscribe(token);
    ASSERT_NE(vehicle, nullptr);
    EXPECT_EQ(vehicle->GetComponent<UrbanCarMovement>()->currentGear, endGear);
    // Compared without a tolerance: the same frames must give the same position to the last bit,
    // so a step that depended on real time or on leftovers of the first run would show here.
    EXPECT_EQ(vehicle->transform().position(), endPose);
}

} // namespace
