// The aircraft: the clamped climb and sink, the forward speed that holds, air currents and
// counter-flows through real triggers, the grounded sensor, the empty-tank loss, the
// engine sound that follows the climb, the config's bad input, and one level won end to
// end by the autopilot.
#include "vehicle_fixture.hpp"

#include <audio/audio_clip.hpp>
#include <audio/audio_filters.hpp>
#include <audio/audio_source.hpp>
#include <core/log.hpp>
#include <dev_tools/dev_tool.hpp>
#include <foundation/config_manager.hpp>
#include <foundation/events/app_events.hpp>
#include <foundation/global_event_system.hpp>
#include <foundation/layers.hpp>
#include <input_camera/input.hpp>
#include <input_camera/modifiable_behaviour.hpp>
#include <level_assembly/chunk.hpp>
#include <level_flow/game_state_machine.hpp>
#include <physics/collider.hpp>
#include <physics/physics_world.hpp>
#include <physics/rigidbody.hpp>
#include <scene/scene_object.hpp>
#include <track/fuel.hpp>
#include <vehicles/aircraft/air_obstacles.hpp>
#include <vehicles/aircraft/aircraft.hpp>
#include <vehicles/aircraft/aircraft_engine_sfx.hpp>
#include <session/headless_session.hpp>
#include <vehicles/level_session.hpp>
#include <vehicles/vehicle_core.hpp>

#include <cstdio>

using namespace Vantorel;
using namespace Vantorel::Engine;
using namespace Vantorel::Aircraft;
using namespace Vantorel::Obstacle::Air;

namespace {

// The pointers at the end refer to the aircraft of the latest MakeAircraft call. They stay null in
// tests that put an aircraft together by themselves.
class AircraftTest : public Testing::VehicleTest {
protected:
    void SetUp() override {
        VehicleTest::SetUp();
        clock->SetFrameTime(0.02f); // one physics step a frame
    }
    // An aircraft body in open air with the aircraft's components at level 1.
    SceneObject& MakeAircraft(glm::vec3 at = {0, 10, 0}) {
        SceneObject& a = world->CreateObject("Aircraft");
        a.SetLayer(Layers::Vehicle);
        a.transform().SetPosition(at);
        body = &a.AddComponent<Rigidbody>();
        // The mass turns impulses into speed: 900 on 600 kg adds 1.5 m/s.
        body->SetMass(600);
        a.AddComponent<BoxCollider>().SetSize({4.6f, 0.8f, 1.1f});
        movement = &a.AddComponent<AircraftMovement>();
        handler = &a.AddComponent<AircraftInputHandler>();
        // Loads the level's config. Tests that change movement->config do it after this call, so
        // their values are the ones in force.
        movement->SetLevel(1);
        return a;
    }
    // A trigger box of the level with one component of type T on it.
    template <class T>
    T& MakeVolume(const char* name, glm::vec3 center, glm::vec3 size) {
        SceneObject& o = world->CreateObject(name);
        o.SetLayer(Layers::Trigger);
        o.transform().SetPosition(center);
        auto& box = o.AddComponent<BoxCollider>();
        box.SetSize(size);
        box.SetTrigger(true);
        // The component comes last, when the trigger box is already there. Its fields are set by
        // the caller through the returned reference.
        return o.AddComponent<T>();
    }
    // The aircraft has one button: accelerate climbs.
    void Hold(bool climb) { VehicleTest::Hold(climb, false); }

    // Opens an air level in the fixture's world, lets the aircraft's registered autopilot
    // fly it for at most `seconds` and returns the session's result line.
    Json Fly(HeadlessSessionOptions options, double seconds) {
        // Replaces the 0.02 s frame of SetUp for the whole flight.
        clock->SetFrameTime(1.0f / 60.0f);
        options.type = LevelType::Air;
        options.driver = SessionDriver::Autopilot;
        HeadlessSession session(*world, *loop);
        // A failure comes back as a result other than "won", so the caller's check fails and
        // prints the reason with the dump.
        if (!session.Open(options)) return {{"result", "not opened"}, {"error", session.error()}};
        if (!session.vehicle() && session.Step() && !session.vehicle()) return {{"result", "no vehicle"}};
        // Without this check, a win by some other vehicle would pass for one by the aircraft.
        if (!session.vehicle()->GetComponent<AircraftMovement>()) return {{"result", "not an aircraft"}};
        session.Run(seconds);
        return session.Finish();
    }

    Rigidbody* body = nullptr;
    AircraftMovement* movement = nullptr;
    AircraftInputHandler* handler = nullptr;
};

// The velocity carries over from one case to the next. At 10 m/s² a step of 0.02 s changes it by
// 0.2: one step gives 0.2, 23 more 4.8, the next 5.0, and 30 further steps stay there. Sinking
// takes 44 steps from 4.8 to -4.0, where it stops.
TEST_F(AircraftTest, VerticalVelocityRisesAndFallsByTheStepAndStopsAtEitherLimit) {
    MakeAircraft();
    clock->Step(); // Start: gravity off
    ASSERT_FALSE(body->useGravity());
    movement->config.acceleration = 10;
    movement->config.deceleration = 10;
    movement->config.maxVelocityY = 5;
    movement->config.minVelocityY = -4;
    body->SetVelocity({0, 0, 0});
    struct Case { bool climb; int steps; float vy; };
    const Case cases[] = {{true, 1, 0.2f}, {true, 23, 4.8f}, {true, 1, 5.0f}, {true, 30, 5.0f},
                          {false, 1, 4.8f}, {false, 44, -4.0f}, {false, 10, -4.0f}};
    for (const Case& c : cases) {
        // The handler is stepped directly and the clock stands still, so the handler's own change
        // of velocity is what gets measured.
        for (int i = 0; i < c.steps; ++i) handler->Step(c.climb, 0.02f);
        EXPECT_NEAR(body->velocity().y, c.vy, 1e-4f) << (c.climb ? "climbing" : "sinking") << " to " << c.vy;
    }
}

TEST_F(AircraftTest, ForwardSpeedStaysAtTheCurrentSpeedWhateverPushesIt) {
    SceneObject& a = MakeAircraft();
    Hold(true);
    clock->Step(5);
    const float speed = movement->currentSpeed();
    // Makes sure that the aircraft really flies, since a speed near 0 would make the checks below
    // say little.
    ASSERT_GT(speed, 5.0f);
    // On 600 kg this takes 10 m/s off the forward velocity, far more than the tolerance in the
    // loop.
    handler->AddForce({-6000, 0}); // an impulse backwards: gone at the next step
    const float x0 = a.transform().position().x;
    for (int i = 0; i < 50; ++i) {
        clock->Step();
        EXPECT_NEAR(body->velocity().x, speed, 1e-3f);
    }
    // Fifty frames of 0.02 s are one second, so the distance equals the speed. The height is left
    // out because the climb is held, while z must stay on the track's plane.
    EXPECT_NEAR(a.transform().position().x - x0, speed * 1.0f, 0.25f);
    EXPECT_NEAR(a.transform().position().z, 0.0f, 1e-4f);
}

TEST_F(AircraftTest, TwoCurrentsEnteredInOneStepBothPush) {
    MakeAircraft({0, 10, 0});
    movement->config.maxVelocityY = 50; // no clamp in the way of what is measured
    // Both boxes have the same place and size, so the aircraft enters them in the same physics
    // step. The nose is 2.3 m ahead of the centre and the boxes begin at x 5, which leaves 2.7 m
    // to fly.
    auto& a = MakeVolume<AirCurrent>("Current A", {6, 10, 0}, {2, 8, 6});
    auto& b = MakeVolume<AirCurrent>("Current B", {6, 10, 0}, {2, 8, 6});
    a.airForce = {0, 900};  // +1.5 m/s on 600 kg
    b.airForce = {0, 1500}; // +2.5 m/s
    Hold(false);
    // One step before the measuring starts, so that what happens at Start is not taken for a jump.
    clock->Step();
    float biggestJump = 0;
    float last = body->velocity().y;
    for (int i = 0; i < 80; ++i) {
        clock->Step();
        const float vy = body->velocity().y;
        // Keeps the largest rise between two frames. Two impulses in separate steps would show
        // about 2.5 at most, and a lost one no more than that.
        biggestJump = std::max(biggestJump, vy - last);
        last = vy;
    }
    // The aircraft goes on sinking in the step that brings the impulses, so one step of
    // deceleration is missing from the 1.5 + 2.5 = 4 m/s.
    const float sinkStep = movement->config.deceleration * 0.02f;
    EXPECT_NEAR(biggestJump, 4.0f - sinkStep, 0.05f) << "both impulses in the step the aircraft flew into them";
}

TEST_F(AircraftTest, CounterFlowSlowsInsideAndRestoresTheSpeedOnLeaving) {
    struct Case { const char* what; bool resetInside; float modifyInside; };
    // A skill resetting the speed inside the flow used to double it on leaving (the exit
    // divided whatever speed there was by the modifier): the exit gives back the speed the
    // aircraft would have had without the flow.
    const Case cases[] = {{"plain", false, 1}, {"reset inside", true, 1}, {"boost inside", false, 1.5f}};
    for (const Case& c : cases) {
        SceneObject& a = MakeAircraft({0, 10, 0});
        auto& flow = MakeVolume<CounterAirFlow>("Flow", {8, 10, 0}, {4, 8, 6});
        flow.speedModifier = 0.5f;
        // The speed before the flow, to which each expected value refers. If it were 10, the flow
        // would make it 5, and the aircraft would leave at 10 in the first two cases and at 15 in
        // the boosted one.
        const float level = movement->config.horizontalSpeed;
        Hold(false);
        // Without sinking the aircraft stays at height 10, in the middle of the flow.
        movement->config.deceleration = 0; // level flight
        body->SetVelocity({level, 0, 0});
        float inside = 0;
        // The flow ends at x 10 and the tail is 2.3 m behind the centre, so the aircraft is out
        // from 12.3 on and 16 leaves room. The limit of 200 frames ends the loop if it never gets
        // there.
        for (int i = 0; i < 200 && a.transform().position().x < 16; ++i) {
            clock->Step();
            // An inside of 0 means not measured yet, so the speed is read and the skill applied
            // once, in the first frame within the flow.
            if (movement->counterFlowCount() == 1 && inside == 0) {
                inside = movement->currentSpeed();
                if (c.resetInside) movement->ResetMaxSpeed();
                if (c.modifyInside != 1) movement->ModifyMaxSpeed(c.modifyInside);
            }
        }
        EXPECT_NEAR(inside, level * 0.5f, 1e-4f) << c.what;
        // The aircraft has to be counted out again, or the speeds below would be those inside the
        // flow.
        EXPECT_EQ(movement->counterFlowCount(), 0u) << c.what;
        EXPECT_NEAR(movement->currentSpeed(), level * c.modifyInside, 1e-4f) << c.what;
        EXPECT_NEAR(body->velocity().x, level * c.modifyInside, 1e-3f) << c.what;
        // Both go at once, because the next case builds its own aircraft and flow in the same
        // places.
        world->DestroyImmediate(a);
        world->DestroyImmediate(flow.sceneObject());
    }
}

TEST_F(AircraftTest, AFlowPutAwayWithTheAircraftInsideLetsGoOfIt) {
    MakeAircraft({8, 10, 0});
    // The box reaches from x -12 to 28. The aircraft starts inside and cannot fly out in two
    // frames, so what releases it must be the deactivation.
    auto& flow = MakeVolume<CounterAirFlow>("Flow", {8, 10, 0}, {40, 8, 6});
    flow.speedModifier = 0.5f;
    clock->Step(2);
    ASSERT_EQ(movement->counterFlowCount(), 1u);
    flow.sceneObject().SetActive(false); // its chunk hidden
    // No frame runs in between: the flow has to let go during SetActive itself, without waiting
    // for a trigger exit from the physics.
    EXPECT_EQ(movement->counterFlowCount(), 0u);
    EXPECT_NEAR(movement->currentSpeed(), movement->config.horizontalSpeed, 1e-4f);
}

TEST_F(AircraftTest, WithoutFuelItSinksToTheLowestVelocityKeepsItsSpeedAndLoses) {
    SceneObject& a = MakeAircraft({0, 40, 0});
    auto& state = a.AddComponent<Vehicle::VehicleStateHandler>();
    // One second of grace is 50 frames of 0.02 s, the figure checked at the end.
    state.maxNoFuelTime = 1.0f;
    auto* fuel = DependencyManager::Get<FuelProcessor>();
    auto* machine = DependencyManager::Get<GameStateMachine>();
    fuel->OnGameStarted(LevelType::Air);
    // Far more than a tank is expected to hold. The assertion below makes sure that it is empty
    // before the flight begins.
    fuel->ReduceFuel(1e6f);
    ASSERT_FALSE(fuel->hasFuel());
    Hold(true); // held in vain
    int frames = 0;
    // Ends when the handler stops updating. The limit of 300 frames, 6 s, keeps a loss that never
    // comes from hanging the test.
    while (state.needToUpdate && frames < 300) {
        clock->Step();
        ++frames;
        // Checked in each frame, since a short climb at the start would no longer show in the
        // final velocity.
        EXPECT_LE(body->velocity().y, 0.0f);
    }
    EXPECT_NEAR(body->velocity().y, movement->config.minVelocityY, 1e-4f);
    EXPECT_NEAR(body->velocity().x, movement->config.horizontalSpeed, 1e-3f);
    EXPECT_NEAR(frames * 0.02f, 1.0f, 0.05f) << "lost after the grace time on an empty tank";
    EXPECT_TRUE(machine->HasTrigger(TriggerType::Lost) || !state.needToUpdate);
}

TEST_F(AircraftTest, GroundedWhileTheGroundStaysInTheSensorUntilItLeaves) {
    SceneObject& ground = world->CreateObject("Ground");
    ground.SetLayer(Layers::Ground);
    ground.transform().SetPosition({0, -0.5f, 0});
    // The top of the ground is at y 0. With the aircraft at 0.6 the sensor reaches into it, and at
    // 3 it hangs clear above.
    ground.AddComponent<BoxCollider>().SetSize({8, 1, 6});
    SceneObject& a = world->CreateObject("Aircraft");
    a.SetLayer(Layers::Vehicle);
    a.transform().SetPosition({0, 0.6f, 0});
    auto& rb = a.AddComponent<Rigidbody>();
    // A kinematic body does not fall, so the aircraft stays at the heights the test gives it.
    rb.SetKinematic(true);
    SceneObject& sensor = world->CreateObject("GroundSensor");
    sensor.SetParent(&a);
    sensor.SetLayer(Layers::Vehicle);
    auto& box = sensor.AddComponent<BoxCollider>();
    box.SetSize({2, 0.4f, 1});
    box.SetCenter({0, -0.5f, 0});
    box.SetTrigger(true);
    // Added to the aircraft, not to the sensor, and after the sensor is in place: it has to hear
    // of the contacts of a child's trigger.
    auto& grounded = a.AddComponent<AircraftGroundedCollision>();
    clock->Step(2);
    EXPECT_TRUE(grounded.isGrounded());
    a.transform().SetPosition({0, 3, 0});
    clock->Step(2);
    EXPECT_FALSE(grounded.isGrounded());
    // Coming back checks that leaving did not put the sensor out of use.
    a.transform().SetPosition({0, 0.6f, 0});
    clock->Step(2);
    EXPECT_TRUE(grounded.isGrounded());
}

TEST_F(AircraftTest, TheAircraftAndTheAirVolumesOfferTheirTuningFields) {
    auto* storage = DependencyManager::Get<FieldsProvidersStorage>();
    ASSERT_NE(storage, nullptr);
    MakeAircraft();
    auto& current = MakeVolume<AirCurrent>("Current", {30, 10, 0}, {2, 8, 6});
    auto& flow = MakeVolume<CounterAirFlow>("Flow", {40, 10, 0}, {2, 8, 6});
    auto& tool = world->CreateObject("Dev Tool").AddComponent<DevelopmentTool::DevTool>();
    tool.RebuildIfNeeded();
    // Gives the labels of a section in the order shown. An unknown section gives an empty list, so
    // the comparison fails instead of crashing.
    auto names = [&](const std::string& section) {
        std::vector<std::string> n;
        for (const auto& s : tool.sections())
            if (s.name == section)
                for (const auto& f : s.fields) n.push_back(f.label);
        return n;
    };
    // Comparing whole lists also catches a wrong order or an extra field.
    EXPECT_EQ(names("Aircraft"), (std::vector<std::string>{"CurrentSpeed", "Acceleration", "Deceleration"}));
    EXPECT_TRUE(tool.Submit("Aircraft", "CurrentSpeed", "4"));
    EXPECT_TRUE(tool.Submit("Aircraft", "Acceleration", "21"));
    EXPECT_FLOAT_EQ(movement->currentSpeed(), 4.0f);
    EXPECT_FLOAT_EQ(movement->config.acceleration, 21.0f);
    // Outside a chunk the volumes are grouped under the bare chunk label.
    EXPECT_EQ(names(Chunk::LABEL_PART), (std::vector<std::string>{"Air force", "Speed modifier"}));
    EXPECT_EQ(tool.FindField(Chunk::LABEL_PART, "Air force")->text, "(0, 6000)");
    EXPECT_TRUE(tool.Submit(Chunk::LABEL_PART, "Air force", "(0, 1234)"));
    EXPECT_TRUE(tool.Submit(Chunk::LABEL_PART, "Speed modifier", "0.25"));
    // A vector field refuses a single number.
    EXPECT_FALSE(tool.Submit(Chunk::LABEL_PART, "Air force", "1234"));
    EXPECT_FLOAT_EQ(current.airForce.y, 1234.0f);
    EXPECT_FLOAT_EQ(flow.speedModifier, 0.25f);
}

// One bad element spoils its whole array: in the last case the acceleration falls back to the
// default although the first element is a number. The good horizontalSpeed beside it is still
// read.
TEST_F(AircraftTest, AConfigWithAMissingOrWrongTypedFieldLogsItAndKeepsTheDefault) {
    struct Case { const char* json; const char* field; };
    const Case cases[] = {{R"({"horizontalSpeed": [12]})", "acceleration"},
                          {R"({"horizontalSpeed": [12], "acceleration": "fast"})", "acceleration"},
                          {R"({"horizontalSpeed": [12], "acceleration": [1, "x"]})", "acceleration"}};
    for (const Case& c : cases) {
        // A new capture for each case, so a warning from an earlier one cannot satisfy this check.
        LogCapture logs;
        BindContext ctx;
        auto record = AircraftConfigEntry().read(Json::parse(c.json), ctx);
        auto* json = dynamic_cast<AircraftJson*>(record.get());
        ASSERT_NE(json, nullptr) << c.json;
        EXPECT_EQ(json->GetConfig(1).horizontalSpeed, 12.0f) << c.json;
        EXPECT_EQ(json->GetConfig(3).acceleration, AircraftJson().GetConfig(3).acceleration) << c.json;
        EXPECT_TRUE(logs.Contains(LogLevel::Warning, c.field)) << c.json;
    }
    LogCapture logs;
    BindContext ctx;
    // A document that is an array and not an object still yields a record, and the warning names
    // the config.
    auto record = AircraftConfigEntry().read(Json::parse("[1, 2]"), ctx);
    ASSERT_NE(dynamic_cast<AircraftJson*>(record.get()), nullptr);
    EXPECT_TRUE(logs.Contains(LogLevel::Warning, "AircraftConfig"));
}

TEST_F(AircraftTest, EngineSoundFollowsHowLongTheClimbIsHeldAndObeysTheMute) {
    SceneObject& a = world->CreateObject("Aircraft");
    a.SetActive(false); // awakes once its fields are set, as a template's would
    auto& source = a.AddComponent<AudioSource>();
    // With this off, the playing checked below must have been started by the engine sound
    // component.
    source.SetPlayOnAwake(false);
    auto& lowPass = a.AddComponent<AudioLowPassFilter>();
    auto& sfx = a.AddComponent<AircraftEngineSFX>();
    sfx.volumeCurve.keys = {{0, 0.2f}, {1, 1.0f}};
    sfx.pitchCurve.keys = {{0, 0.8f}, {1, 1.4f}};
    sfx.lpfCurve.keys = {{0, 1000}, {1, 9000}};
    sfx.increaseSpeed = 2;
    sfx.decreaseSpeed = 1;
    sfx.clip = AssetRef<AudioClip>("Sounds/Engines/aircraft");
    a.SetActive(true);
    // The time at which the last keys of the three curves stand.
    EXPECT_FLOAT_EQ(sfx.maxTime, 1.0f);
    EXPECT_TRUE(source.isPlaying());
    EXPECT_TRUE(source.loop());
    struct Case { bool climb; int frames; float time; };
    // Time goes on from case to case. Climbing adds 2 x 0.05 = 0.1 a frame: 0.5 after five, then
    // 1.0, where it stops. Letting go takes off 0.05: 0.8 after four frames, then down to 0.
    const Case cases[] = {{true, 5, 0.5f}, {true, 10, 1.0f}, {false, 4, 0.8f}, {false, 20, 0.0f}};
    for (const Case& c : cases) {
        for (int i = 0; i < c.frames; ++i) sfx.Step(c.climb, 0.05f);
        EXPECT_NEAR(sfx.currentTime, c.time, 0.051f);
        // Evaluated at the time actually reached, so the wide tolerance on currentTime does not
        // loosen these checks.
        EXPECT_NEAR(source.volume(), sfx.volumeCurve.Evaluate(sfx.currentTime), 1e-5f);
        EXPECT_NEAR(source.pitch(), sfx.pitchCurve.Evaluate(sfx.currentTime), 1e-5f);
        EXPECT_NEAR(lowPass.cutoffFrequency(), sfx.lpfCurve.Evaluate(sfx.currentTime), 1.0f);
    }
    auto* bus = DependencyManager::Get<GlobalEventSystem>();
    bus->CallEvent(EventSystem::MuteSfxEvent(true));
    // Checked straight after the event, with no frame in between.
    EXPECT_TRUE(source.mute());
    bus->CallEvent(EventSystem::MuteSfxEvent(false));
    EXPECT_FALSE(source.mute());
}

TEST_F(AircraftTest, TheAutopilotWinsAnAirLevelEndToEnd) {
    HeadlessSessionOptions options;
    options.grandTourLevel = 1;
    const Json result = Fly(options, 120);
    // The empty default makes a line without a result fail too.
    EXPECT_EQ(result.value("result", ""), "won") << result.dump();
    EXPECT_GT(result.value("coins", 0), 0) << result.dump();
    EXPECT_TRUE(Won());
}

// The whole Air Grand Tour at the vehicle level a player would have at each level (one
// more every second level after the tenth). Long: run it on purpose, in a release build,
// with --gtest_also_run_disabled_tests --gtest_filter='*GrandTourAirLevel*' (or the
// simulator: vantorel-sim level --type air --level N --autopilot).
class GrandTourAirLevel : public AircraftTest, public ::testing::WithParamInterface<int> {};

// The DISABLED_ prefix keeps GoogleTest from running it unless it is asked to.
TEST_P(GrandTourAirLevel, DISABLED_TheAutopilotWinsIt) {
    HeadlessSessionOptions options;
    options.grandTourLevel = GetParam();
    const Json result = Fly(options, 150);
    // Printed for wins as well, so a run leaves a line for each level.
    std::printf("air level %d: %s\n", GetParam(), result.dump().c_str());
    EXPECT_EQ(result.value("result", ""), "won") << result.dump();
}

// The end of Range is exclusive: levels 1 to 20.
INSTANTIATE_TEST_SUITE_P(Autopilot, GrandTourAirLevel, ::testing::Range(1, 21));

} // namespace
