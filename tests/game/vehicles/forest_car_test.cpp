// The forest car's handling on the real wheel colliders, the vehicle core's losing rules,
// airborne time, colours, and one level won end to end by the autopilot.
#include "vehicle_fixture.hpp"

#include <foundation/config_manager.hpp>
#include <foundation/layers.hpp>
#include <input_camera/input.hpp>
#include <level_flow/game_state_machine.hpp>
#include <level_flow/scene_loading.hpp>
#include <physics/collider.hpp>
#include <physics/physics_world.hpp>
#include <physics/rigidbody.hpp>
#include <physics/sample_car.hpp>
#include <render/components.hpp>
#include <scene/scene_object.hpp>
#include <track/fuel.hpp>
#include <session/headless_session.hpp>
#include <vehicles/forest_car/suv.hpp>
#include <vehicles/level_session.hpp>
#include <vehicles/vehicle_core.hpp>
#include <foundation/events/app_events.hpp>
#include <foundation/global_event_system.hpp>

#include <core/log.hpp>

using namespace Vantorel;
using namespace Vantorel::Engine;
using namespace Vantorel::Vehicle;
using namespace Vantorel::Vehicle::Forest;

namespace {

// The pointers below stay null until MakeCar runs. Tests that need only one component build a bare
// object in the world instead and leave them unused.
class ForestCarTest : public Testing::VehicleTest {
protected:
    // A flat ground and the sample car's body and wheels with the forest car's components.
    SceneObject& MakeCar(float y = 1.0f) {
        SceneObject& ground = world->CreateObject("Ground");
        ground.SetLayer(Layers::Ground);
        ground.AddComponent<MeshCollider>().SetMesh(MakeGridMesh(-50, 400, 10, 40, 2, [](float, float) { return 0.0f; }));
        SampleCar sample = MakeSampleCar(*world, {0, y, 0});
        SceneObject& car = *sample.root;
        car.SetLayer(Layers::Vehicle);
        movement = &car.AddComponent<SUVMovement>();
        movement->axles.resize(2);
        // i / 2 sends wheels 0 and 1 to axle 0 and wheels 2 and 3 to axle 1, so the sample car
        // must list its front pair first for the forward and rear multipliers to reach the right
        // wheels.
        for (int i = 0; i < 4; ++i) movement->axles[i / 2].wheels.push_back({Ref<WheelCollider>(sample.wheels[i]), {}});
        movement->suvRigidbody.Reset(sample.body);
        rotation = &car.AddComponent<SUVRotation>();
        controller = &car.AddComponent<SUVInputController>();
        // The components are added by hand here and no spawner sets them up, so the level is given
        // to both of them explicitly.
        movement->SetLevel(1);
        rotation->SetLevel(1);
        body = sample.body;
        return car;
    }
    // The machine took a Lost: it is in the lost state or on the delay before it.
    static bool Losing(const GameStateMachine& machine) {
        // Both types are accepted because a caller may look right after the trigger, while the
        // delay still runs. A test that needs the lost panel has to wait for LostGameState itself.
        return dynamic_cast<DelayedGameState<LostGameState>*>(machine.currentState()) ||
               dynamic_cast<LostGameState*>(machine.currentState());
    }

    // These don't own anything: they point into the last car MakeCar built and dangle once that
    // car is destroyed, until the next MakeCar overwrites them.
    SUVMovement* movement = nullptr;
    SUVRotation* rotation = nullptr;
    SUVInputController* controller = nullptr;
    Rigidbody* body = nullptr;
};

TEST_F(ForestCarTest, TorqueRisesToMaxAndSlowsDownToZeroFromEitherSide) {
    MakeCar();
    const ForestCarConfig& c = movement->config;
    movement->currentTorque = 0;
    movement->Accelerate(0.1f);
    EXPECT_FLOAT_EQ(movement->currentTorque, c.acceleration * 0.1f);
    // A 100 s step overshoots the limit by far, so this checks the clamp and not the rate.
    movement->Accelerate(100.0f);
    EXPECT_FLOAT_EQ(movement->currentTorque, c.maxTorque);
    // One second of slowdown takes off more than 10, so a plain subtraction would end below zero
    // and the car would start to reverse by itself. The run from -10 checks the same from the
    // other side.
    movement->currentTorque = 10;
    movement->Slowdown(1.0f);
    EXPECT_FLOAT_EQ(movement->currentTorque, 0.0f); // never crosses zero
    movement->currentTorque = -10;
    movement->Slowdown(1.0f);
    EXPECT_FLOAT_EQ(movement->currentTorque, 0.0f);
}

TEST_F(ForestCarTest, DecelerateBrakesAtSpeedAndReversesNearStandstill) {
    MakeCar();
    const ForestCarConfig& c = movement->config;
    // speed and torque are the state before the call; brakes says whether a brake must be set, and
    // after is the torque expected once Decelerate returns.
    struct Case { float speed, torque; bool brakes; float after; };
    const float dt = 0.02f;
    const Case cases[] = {
        {3.0f, 500.0f, true, 500.0f - c.slowdown * dt},   // brake, torque decays
        {1.0f, 500.0f, false, -c.deceleration * dt},      // straight to 0, then falls
        {-2.0f, -100.0f, false, -100.0f - c.deceleration * dt},
        {0.0f, c.minTorque, false, c.minTorque},          // stops at the reverse limit
    };
    for (const Case& k : cases) {
        // The velocity is written straight to the body and no physics step follows, so Decelerate
        // sees exactly this speed. At 3 it brakes and at 1 it already reverses, so the switch lies
        // between the two.
        body->SetVelocity({k.speed, 0, 0});
        movement->currentTorque = k.torque;
        // Decelerate leaves its result in currentBrake, so a brake from the case before would be
        // mistaken for one set by this case.
        movement->currentBrake = 0;
        movement->Decelerate(dt);
        EXPECT_EQ(movement->currentBrake > 0, k.brakes) << k.speed;
        EXPECT_NEAR(movement->currentTorque, k.after, 1e-3) << k.speed;
    }
}

TEST_F(ForestCarTest, BothButtonsBrakeEachAxleByItsShareAndKeepTheTorque) {
    MakeCar();
    // The car starts above the ground and has to settle first. In the air the lock keeps the
    // torque too, and the torque check below would then pass without any braking.
    RunSeconds(0.5f);
    movement->currentTorque = 400;
    controller->Step(true, true, 0.02f);
    // The full brake is a share of the maximum torque, and each axle then takes its multiplier of
    // it. The wheels are read after the step, since the value in movement is already cleared by
    // then.
    const float brake = movement->config.maxTorque * movement->config.breakPercentage;
    EXPECT_FLOAT_EQ(movement->currentTorque, 400.0f);
    EXPECT_FLOAT_EQ(movement->axles[0].wheels[0].wheelCollider->brakeTorque, movement->config.forwardTorqueMultiplier * brake);
    EXPECT_FLOAT_EQ(movement->axles[1].wheels[0].wheelCollider->brakeTorque, movement->config.rearTorqueMultiplier * brake);
    EXPECT_FLOAT_EQ(movement->currentBrake, 0.0f); // the brake lasts one step
}

TEST_F(ForestCarTest, SpeedIsClampedInEveryDirection) {
    MakeCar();
    // The diagonal case has a length of about 84.9. It shows that the limit applies to the length
    // of the whole vector: clamping each axis by itself would leave a diagonal faster than the
    // maximum.
    for (glm::vec3 v : {glm::vec3(100, 0, 0), glm::vec3(0, -100, 0), glm::vec3(-60, 60, 0)}) {
        body->SetVelocity(v);
        movement->ClampSpeed();
        EXPECT_NEAR(glm::length(body->velocity()), movement->maxSpeed(), 1e-3);
        // The dot product of the two unit vectors is 1 only when they point the same way, so the
        // clamp may shorten the velocity but not turn it.
        EXPECT_NEAR(glm::dot(glm::normalize(body->velocity()), glm::normalize(v)), 1.0f, 1e-4);
    }
}

TEST_F(ForestCarTest, ModifyMaxSpeedThenResetRestoresTheLevelValues) {
    MakeCar();
    const float speed = movement->maxSpeed(), torque = movement->maxTorque(), acc = movement->acceleration;
    movement->ModifyMaxSpeed(1.5f);
    EXPECT_FLOAT_EQ(movement->maxSpeed(), speed * 1.5f);
    movement->ResetMaxSpeed();
    // Exact equality: the level's values must be restored as they were, since dividing the
    // modified ones by 1.5 again could leave a rounding error that builds up over repeated uses.
    EXPECT_EQ(movement->maxSpeed(), speed);
    EXPECT_EQ(movement->maxTorque(), torque);
    EXPECT_EQ(movement->acceleration, acc);
}

// Both passes hold the accelerator for the same 4 s, so the speeds differ by the vehicle level
// alone.
TEST_F(ForestCarTest, DrivesForwardOnTheWheelsAndHigherLevelsAreFaster) {
    float reached[2] = {};
    for (int i = 0; i < 2; ++i) {
        MakeCar();
        movement->SetLevel(i == 0 ? 1 : 10);
        Hold(true, false);
        RunSeconds(4.0f);
        reached[i] = movement->currentSpeed();
        // The first car has to go before the next MakeCar puts another at the same starting point,
        // where the two would collide.
        world->DestroyImmediate(movement->sceneObject());
    }
    EXPECT_GT(reached[0], 8.0f);
    // The margin of 1 keeps small differences between two runs from counting as a faster car.
    EXPECT_GT(reached[1], reached[0] + 1.0f);
}

TEST_F(ForestCarTest, AirborneButtonsSpinTheCarAndTheLockKeepsTheTorque) {
    SceneObject& car = MakeCar(30.0f); // high above the ground
    (void)car;
    movement->currentTorque = 300;
    // The controller is stepped by hand and the clock stands still, so the physics adds nothing
    // and the change in spin comes from the buttons alone.
    const float before = body->angularVelocity().z;
    controller->Step(true, false, 0.02f);
    // The whole rotationForce is added in a single call, not scaled by the 0.02 s passed in, so
    // the spin gained in the air depends on how many steps the button is held.
    EXPECT_NEAR(body->angularVelocity().z - before, movement->config.rotationForce, 1e-4);
    EXPECT_FLOAT_EQ(movement->currentTorque, 300.0f); // locked in the air
    // The other button adds the same amount the opposite way, which brings the spin back to where
    // it started.
    controller->Step(false, true, 0.02f);
    EXPECT_NEAR(body->angularVelocity().z - before, 0.0f, 1e-4);
    // With the lock off the accelerator raises the torque even though no wheel touches the ground.
    movement->LockAirborneMovement = false;
    controller->Step(true, false, 0.02f);
    EXPECT_GT(movement->currentTorque, 300.0f);
}

TEST_F(ForestCarTest, OutOfFuelIgnoresTheButtons) {
    MakeCar();
    auto* fuel = DependencyManager::Get<FuelProcessor>();
    ASSERT_NE(fuel, nullptr);
    fuel->OnGameStarted(LevelType::Forest);
    // The amount is far more than a tank holds, and the check that follows makes sure the tank
    // really is empty before the buttons are tried.
    fuel->ReduceFuel(1e6f);
    ASSERT_FALSE(fuel->hasFuel());
    RunSeconds(0.5f); // settle on the wheels
    movement->currentTorque = 500;
    controller->Step(true, false, 0.1f);
    // The accelerator is held, yet the torque falls by slowdown * 0.1, the same as with the
    // buttons released.
    EXPECT_FLOAT_EQ(movement->currentTorque, 500.0f - movement->config.slowdown * 0.1f);
}

TEST_F(ForestCarTest, EmptyTankLosesAtOnceStandingAndAfterTheGraceTimeRolling) {
    auto* fuel = DependencyManager::Get<FuelProcessor>();
    auto* machine = DependencyManager::Get<GameStateMachine>();
    ASSERT_TRUE(fuel && machine);
    fuel->OnGameStarted(LevelType::Forest);
    for (float speed : {0.0f, 10.0f}) {
        // Each pass begins in the play state, because the pass before has left the machine in
        // another one or has ended there by hand.
        machine->SetState(std::make_unique<PlayGameState>(*machine));
        SceneObject& o = world->CreateObject("Vehicle");
        auto& rb = o.AddComponent<Rigidbody>();
        // Without gravity the body keeps the speed it is given. Falling would give the standing
        // vehicle a speed of its own and it would be treated as rolling.
        rb.SetUseGravity(false);
        auto& state = o.AddComponent<VehicleStateHandler>();
        state.maxNoFuelTime = 0.5f;
        rb.SetVelocity({speed, 0, 0});
        fuel->ReduceFuel(1e6f);
        int frames = 0;
        // The limit of 200 frames is over 3 s, well past the 0.5 s of grace, so a loss that never
        // comes fails the test instead of hanging it.
        while (state.needToUpdate && frames < 200) {
            clock->Step();
            ++frames;
        }
        ASSERT_FALSE(state.needToUpdate) << "speed " << speed << ": an empty tank never lost";
        // Standing, the first frame already loses. Rolling, 0.5 s is 30 frames, and the tolerance
        // of 0.02 s lets the count be off by one frame either way.
        if (speed == 0) EXPECT_EQ(frames, 1);
        else EXPECT_NEAR(frames * (1.0f / 60.0f), 0.5f, 0.02f);
        // The machine was told: the play state gives way to the (delayed) lost state.
        clock->Step();
        EXPECT_TRUE(Losing(*machine)) << "speed " << speed << ": " << machine->currentState()->name();
        // Fired once: playing on with the tank still empty, the machine is not told again.
        machine->SetState(std::make_unique<PlayGameState>(*machine));
        clock->Step(3);
        EXPECT_NE(dynamic_cast<PlayGameState*>(machine->currentState()), nullptr)
            << "speed " << speed << ": " << machine->currentState()->name();
        // The tank is shared by both passes, so it is filled here and the rolling vehicle begins
        // with fuel and runs dry in its own pass.
        fuel->FullyReplenishFuel();
        world->DestroyImmediate(o);
    }
}

TEST_F(ForestCarTest, FuelBackResetsTheNoFuelTime) {
    SceneObject& o = world->CreateObject("Vehicle");
    auto& state = o.AddComponent<VehicleStateHandler>();
    // Two seconds are already on the count, so a value of 0 afterwards can only come from the
    // reset. Without it a second empty tank would have less grace than the first.
    state.noFuelTime = 2;
    state.SetHasFuel(true);
    EXPECT_EQ(state.noFuelTime, 0.0f);
}

// Lets a test switch the ground contact on and off between frames, without wheels, a body or a
// collision.
struct FakeGround : Component, IGroundable {
    bool grounded = true;
    bool isGrounded() const override { return grounded; }
};

TEST_F(ForestCarTest, ABounceRaisesAirborneThenLandedWithOneFrame) {
    SceneObject& o = world->CreateObject("Vehicle");
    auto& g = o.AddComponent<FakeGround>();
    auto& air = o.AddComponent<VehicleAirborneTimeHandler>();
    int gone = 0;
    std::vector<float> landed;
    air.GoneAirborne.Subscribe([&] { ++gone; });
    air.Landed.Subscribe([&](float t) { landed.push_back(t); });
    // One frame on the ground, one in the air, one on the ground again: the shortest bounce there
    // is. It must raise one event each way, and the time reported must be the single frame of 1/60
    // s.
    clock->Step();
    g.grounded = false;
    clock->Step();
    g.grounded = true;
    clock->Step();
    EXPECT_EQ(gone, 1);
    ASSERT_EQ(landed.size(), 1u);
    EXPECT_NEAR(landed[0], 1.0f / 60.0f, 1e-5);
}

TEST_F(ForestCarTest, DriverTriggerLosesWhenTheGroundEntersIt) {
    auto* machine = DependencyManager::Get<GameStateMachine>();
    SceneObject& ground = world->CreateObject("Ground");
    ground.SetLayer(Layers::Ground);
    ground.AddComponent<BoxCollider>().SetSize({50, 1, 10});
    SceneObject& car = world->CreateObject("Car");
    car.transform().SetPosition({0, 3, 0});
    // The body has no solid collider of its own, so nothing holds the car up and it falls until
    // the seat's box reaches the ground.
    car.AddComponent<Rigidbody>();
    SceneObject& seat = world->CreateObject("DriverTrigger", &car);
    seat.SetLayer(Layers::Driver);
    auto& box = seat.AddComponent<BoxCollider>();
    box.SetSize({1, 1, 1});
    // A trigger reports what enters it without pushing back, which is what lets the driver notice
    // the ground.
    box.SetTrigger(true);
    auto& driver = seat.AddComponent<VehicleDriver>();
    machine->SetState(std::make_unique<PlayGameState>(*machine));
    clock->Step(60); // the car falls 2.5 m, the seat onto the ground
    EXPECT_EQ(driver.hitBy, "Ground");
    EXPECT_TRUE(Losing(*machine)) << machine->currentState()->name();
}

TEST_F(ForestCarTest, ColourBonusAppliesOnceAndOnlyWithAConfig) {
    VehicleColorConfig fast;
    fast.maxSpeedBonus = 1.2f;
    ForestCarConfig c;
    c.maxSpeed = 10;
    c.maxTorque = 100;
    c.acceleration = 50;
    // No colour config means no bonus, and the values stay as they are. With the bonus of 1.2 the
    // same factor goes to all three: 10 becomes 12, 100 becomes 120 and 50 becomes 60.
    c.ApplyColor(nullptr);
    EXPECT_EQ(c.maxSpeed, 10.0f);
    c.ApplyColor(&fast);
    EXPECT_FLOAT_EQ(c.maxSpeed, 12.0f);
    EXPECT_FLOAT_EQ(c.maxTorque, 120.0f);
    EXPECT_FLOAT_EQ(c.acceleration, 60.0f);
    // A fresh record per level: no compounding.
    ColorController::SetCurrentColor(LevelType::Forest, "red");
    // If the bonus were written into the shared config, b would carry it twice and differ from a.
    // The third record is loaded without the colour and is the base the factor is measured
    // against.
    ForestCarConfig a = LoadForestCarConfig(1, true), b = LoadForestCarConfig(1, true), plain = LoadForestCarConfig(1, false);
    EXPECT_EQ(a.maxSpeed, b.maxSpeed);
    auto* red = DependencyManager::Get<ConfigManager>()->GetConfig<VehicleColorConfig>("red");
    ASSERT_NE(red, nullptr);
    EXPECT_FLOAT_EQ(a.maxSpeed, plain.maxSpeed * red->maxSpeedBonus);
}

TEST_F(ForestCarTest, PaintedPartsFollowTheirTypesColourEvents) {
    SceneObject& car = world->CreateObject("Car");
    auto& changer = car.AddComponent<VehicleColorChanger>();
    SceneObject& part = world->CreateObject("Body", &car);
    part.AddComponent<MeshRenderer>();
    auto& painted = part.AddComponent<PaintedPart>();
    // Each colour name is paired with its materials, and a name not in this list leaves the part
    // as it was painted last.
    painted.materials = {{"defaultColor", {AssetRef<Material>("Materials/Vehicles/ForestDefault")}},
                         {"red", {AssetRef<Material>("Materials/Vehicles/Forest_red")}}};
    clock->Step(); // Start paints the stored colour: none, the default
    EXPECT_EQ(painted.currentColor, "defaultColor");
    changer.ChangeColorTo("red");
    EXPECT_EQ(painted.currentColor, "red");
    changer.ChangeColorTo("no such colour");
    EXPECT_EQ(painted.currentColor, "red");
    auto* bus = DependencyManager::Get<GlobalEventSystem>();
    // The part does have a material under this name, so only the check of the level type can keep
    // it red here.
    bus->CallEvent(EventSystem::ChangeColorEvent(LevelType::Water, "defaultColor"));
    EXPECT_EQ(painted.currentColor, "red");
    bus->CallEvent(EventSystem::ChangeColorEvent(LevelType::Forest, ""));
    EXPECT_EQ(painted.currentColor, "defaultColor");
}

TEST_F(ForestCarTest, AConfigWithAMissingFieldLogsItAndKeepsTheDefault) {
    // The capture has to exist before the read, since the warning is logged while the fields are
    // bound.
    LogCapture logs;
    BindContext ctx;
    auto record = ForestCarConfigEntry().read(Json::parse(R"({"maxSpeed": [30]})"), ctx);
    auto* json = dynamic_cast<ForestCarJson*>(record.get());
    ASSERT_NE(json, nullptr);
    EXPECT_EQ(json->GetConfig(1).maxSpeed, 30.0f);
    // The missing field is compared with a freshly built record, so the test stays right when the
    // default is tuned.
    EXPECT_EQ(json->GetConfig(1).maxTorque, ForestCarJson().GetConfig(1).maxTorque);
    EXPECT_TRUE(logs.Contains(LogLevel::Warning, "maxTorque"));
}

TEST_F(ForestCarTest, TheAutopilotWinsALevelEndToEnd) {
    HeadlessSessionOptions options;
    options.hash = "1.4c,1.5c,1.5cf";
    options.vehicleLevel = 1;
    // The 60 is the limit for the run; an autopilot that gets stuck ends without a win and the
    // result is printed whole.
    const Json result = DriveWithTheAutopilot(options, 60);
    EXPECT_EQ(result.value("result", ""), "won") << result.dump();
    // The reported result and the state machine are two separate answers, and both have to say the
    // level was won.
    EXPECT_TRUE(Won());
}

} // namespace

namespace {

TEST_F(ForestCarTest, RetryPlaysTheLevelAgainFromItsStart) {
    ASSERT_TRUE(OpenLevel(*world, {LevelType::Forest, "1.4c,1.5c", 1}));
    SceneObject* vehicle = nullptr;
    // Subscribed before the first step, because the vehicle is spawned during it and the notice
    // would be missed otherwise.
    auto token = VehicleSpawner::VehicleSpawned.Subscribe([&](SceneObject* v) { vehicle = v; });
    clock->Step();
    ASSERT_NE(vehicle, nullptr);
    const float startX = vehicle->transform().position().x;
    DependencyManager::Get<GameStateMachine>()->SetTrigger(TriggerType::Tap);
    Hold(true, false);
    RunSeconds(6);
    EXPECT_GT(vehicle->transform().position().x, startX + 10.0f);
    // The loss is triggered by hand, so the test doesn't depend on the car crashing at a certain
    // place.
    DependencyManager::Get<GameStateMachine>()->SetTrigger(TriggerType::Lost);
    // The lost state comes after a delay, and the retry button is looked for only once that delay
    // is over.
    RunSeconds(3);
    ASSERT_NE(dynamic_cast<LostGameState*>(DependencyManager::Get<GameStateMachine>()->currentState()), nullptr);

    // The lost panel's retry button: the level scene again, a fresh car at the start, waiting for a tap.
    RestartLevelButton* retry = nullptr;
    // Several buttons of this type may exist. The one wanted has no key action and is active
    // together with all its parents, so it is the one a player could press.
    for (auto* b : world->FindObjectsOfType<RestartLevelButton>(true))
        if (b->keyAction.empty() && b->sceneObject().activeInHierarchy()) retry = b;
    ASSERT_NE(retry, nullptr) << "the lost panel shows a retry button";
    int restarts = 0;
    auto restarting = RestartLevelButton::Restarting().Subscribe([&] { ++restarts; });
    // Cleared so that only the spawn after the restart can fill it; the old pointer would
    // otherwise pass the null check below.
    vehicle = nullptr;
    retry->Restart();
    retry->Restart(); // twice in a frame: once
    clock->Step(2);
    // Both handlers capture locals of this test by reference, so they have to be removed before
    // those go out of scope.
    RestartLevelButton::Restarting().Unsubscribe(restarting);
    VehicleSpawner::VehicleSpawned.Unsubscribe(token);
    EXPECT_EQ(restarts, 1);
    ASSERT_NE(vehicle, nullptr);
    EXPECT_NEAR(vehicle->transform().position().x, startX, 0.5f);
    // Looked up again after the reload and not kept from before, since the level scene has been
    // built anew.
    auto* machine = DependencyManager::Get<GameStateMachine>();
    ASSERT_NE(machine, nullptr);
    EXPECT_NE(dynamic_cast<WaitForTapState*>(machine->currentState()), nullptr) << machine->currentState()->name();
    EXPECT_EQ(world->FindObjectsOfType<SUVMovement>().size(), 1u) << "the old car is gone";
}

} // namespace

namespace {

// Grand Tour levels that each lean on one part of the autopilot: lips over spike pits
// (10), plank bridges over spikes and big jumps (16), moving spike balls and bridges (18),
// at the vehicle level a player would have there.
class GrandTourForestLevel : public ForestCarTest, public ::testing::WithParamInterface<int> {};

TEST_P(GrandTourForestLevel, TheAutopilotWinsIt) {
    // Only the tour level is set; the track and the vehicle level are left to follow from it.
    HeadlessSessionOptions options;
    options.grandTourLevel = GetParam(); // at the vehicle level a player would have there
    const Json result = DriveWithTheAutopilot(options, 90);
    EXPECT_EQ(result.value("result", ""), "won") << "level " << GetParam() << ": " << result.dump();
    EXPECT_TRUE(Won());
}

// Each value becomes a test of its own, so a failure names the level and the others still run.
INSTANTIATE_TEST_SUITE_P(Autopilot, GrandTourForestLevel, ::testing::Values(10, 16, 18));

} // namespace
