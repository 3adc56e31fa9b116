// The boat: its speed value, the hull pushes and the air spin on a real body, the water
// obstacles, its configuration file, the water surface it rides, and one Water level won
// end to end by its autopilot.
#include "vehicle_fixture.hpp"

#include <foundation/config_manager.hpp>
#include <foundation/layers.hpp>
#include <input_camera/input.hpp>
#include <level_flow/game_state_machine.hpp>
#include <physics/collider.hpp>
#include <physics/physics_world.hpp>
#include <physics/rigidbody.hpp>
#include <render/components.hpp>
#include <scene/scene_object.hpp>
#include <track/fuel.hpp>
#include <track/water_surface.hpp>
#include <vehicles/boat/boat.hpp>
#include <session/headless_session.hpp>
#include <vehicles/boat/water_obstacles.hpp>
#include <vehicles/level_session.hpp>
#include <vehicles/vehicle_core.hpp>

#include <core/log.hpp>
#include <dev_tools/dev_tool.hpp>

#include <glm/gtc/quaternion.hpp>

using namespace Vantorel;
using namespace Vantorel::Engine;
using namespace Vantorel::Boat;
using namespace Vantorel::Vehicle;

namespace {

// MakeBoat fills the pointers at the end and must be called before they are used. Tests of a
// single component create a bare object and leave them null.
class BoatTest : public Testing::VehicleTest {
protected:
    // Flat water from x -50 to 400 at y 0, and the boat's hull with its components.
    SceneObject& MakeBoat(float y = 0.6f) {
        SceneObject& water = world->CreateObject("Water");
        water.SetLayer(Layers::Water);
        auto& surface = water.AddComponent<Water::WaterSurface>();
        surface.profile = {{-50, 0}, {400, 0}};
        surface.Awake(); // components added in code are already awake: build it from the profile now
        SceneObject& boat = world->CreateObject("Boat");
        boat.SetLayer(Layers::Vehicle);
        boat.transform().SetPosition({0, y, 0});
        body = &boat.AddComponent<Rigidbody>();
        // The hull moves in the x-y plane and turns about z alone, so contacts cannot push it off
        // the track or roll it over sideways.
        body->SetConstraints(RigidbodyConstraints::FreezePositionZ | RigidbodyConstraints::FreezeRotationX |
                             RigidbodyConstraints::FreezeRotationY);
        auto& hull = boat.AddComponent<BoxCollider>();
        hull.SetSize({4.8f, 0.7f, 1.9f});
        PhysicsMaterial slick;
        // Without friction a contact does not brake the hull, and its forward velocity can be
        // compared with the speed value.
        slick.friction = 0;
        hull.SetMaterial(slick);
        grounded = &boat.AddComponent<VehicleGroundedCollision>();
        SceneObject& nose = world->CreateObject("NoseUpPoint", &boat);
        // Nose and rear points lie 2.2 m from the centre, just inside the hull's half length of
        // 2.4, so a push there has a long lever to tilt it.
        nose.transform().SetLocalPosition({2.2f, -0.1f, 0});
        SceneObject& rear = world->CreateObject("RearUpPoint", &boat);
        rear.transform().SetLocalPosition({-2.2f, -0.1f, 0});
        movement = &boat.AddComponent<BoatMovement>();
        rotation = &boat.AddComponent<BoatRotation>();
        // The references are set by hand here, as the boat is built in code. The handler further
        // down needs its own set to reach the same body, movement and rotation.
        rotation->boatRigidbody.Reset(body);
        rotation->noseUpRotationPoint.Reset(&nose);
        rotation->rearUpRotationPoint.Reset(&rear);
        input = &boat.AddComponent<BoatInputHandler>();
        input->boatRigidbody.Reset(body);
        input->movement.Reset(movement);
        input->rotation.Reset(rotation);
        input->groundedCollision.Reset(grounded);
        movement->SetLevel(1);
        // The levels come after the references, because the weight in the config has to end up on
        // boatRigidbody.
        rotation->SetLevel(1);
        return boat;
    }
    Rigidbody* body = nullptr;
    VehicleGroundedCollision* grounded = nullptr;
    BoatMovement* movement = nullptr;
    BoatRotation* rotation = nullptr;
    BoatInputHandler* input = nullptr;
};

// ---- the speed value ------------------------------------------------------------------------

TEST_F(BoatTest, SpeedValueIsClampedAndSlowsDownTowardsZeroFromEitherSide) {
    SceneObject& o = world->CreateObject("Boat");
    auto& m = o.AddComponent<BoatMovement>();
    m.SetLevel(1);
    // Fixed numbers replace those of the level's config, so the expected values do not change when
    // the game is retuned.
    m.config.minSpeed = -4;
    m.config.deceleration = 10;
    m._maxSpeed = 15;
    m.acceleration = 10;
    m.slowDownRate = 3;
    struct Case {
        const char* what;
        float speed, multiplier;
        int op; // 0 accelerate, 1 decelerate, 2 slow down
        float dt, expected;
    };
    // The first case would reach 14 + 10 = 24 and is cut to 15, the second -13 and is cut to -4.
    // Slowing down moves the value by 3 a second: 0.2 - 1.5 stops at 0, -3 + 1.5 gives -1.5 and
    // -0.1 + 0.3 gives 0.2. The sign of speed times multiplier picks the direction, so 2 with -1
    // counts as reverse and grows to 3.5.
    const Case cases[] = {
        {"accelerating stops at the top speed", 14, 1, 0, 1.0f, 15},
        {"decelerating stops at the reverse limit", -3, 1, 1, 1.0f, -4},
        {"decelerating from forward crosses into reverse", 1, 1, 1, 0.2f, -1},
        {"forward slows to 0 and stops there", 0.2f, 1, 2, 0.5f, 0},
        {"reverse slows towards 0", -3, 1, 2, 0.5f, -1.5f},
        {"from reverse it may step over 0 to a small positive value", -0.1f, 1, 2, 0.1f, 0.2f},
        {"a forward value with a reverse multiplier counts as reverse", 2, -1, 2, 0.5f, 3.5f},
    };
    for (const auto& c : cases) {
        // Speed and multiplier are both set anew, so the cases do not depend on their order.
        m.speed = c.speed;
        m.speedMultiplier = c.multiplier;
        if (c.op == 0) m.Accelerate(c.dt);
        else if (c.op == 1) m.Decelerate(c.dt);
        else m.SlowDown(c.dt);
        EXPECT_NEAR(m.speed, c.expected, 1e-5) << c.what;
    }
    // The small positive value the step over 0 leaves is gone on the next step.
    m.speedMultiplier = 1;
    m.speed = -0.1f;
    m.SlowDown(0.1f);
    // The first call goes from -0.1 to 0.2. This one would take off 0.3 and stops at 0.
    m.SlowDown(0.1f);
    EXPECT_EQ(m.speed, 0.0f);
    // From 0, a rate of 100 for one second gives 100, which is cut to the top speed of 15.
    EXPECT_NEAR(m.GetNextSpeed(1.0f, 100.0f, -4), 15.0f, 1e-6) << "GetNextSpeed clamps without storing";
    EXPECT_EQ(m.speed, 0.0f);
}

TEST_F(BoatTest, ModifyMaxSpeedScalesAccelerationAndTopSpeedAndResetRestoresThem) {
    SceneObject& o = world->CreateObject("Boat");
    auto& m = o.AddComponent<BoatMovement>();
    m.SetLevel(1);
    // Read before the change, as the values to return to.
    const float top = m.maxSpeed(), acc = m.acceleration;
    m.ModifyMaxSpeed(1.5f);
    EXPECT_FLOAT_EQ(m.maxSpeed(), top * 1.5f);
    EXPECT_FLOAT_EQ(m.acceleration, acc * 1.5f);
    EXPECT_FLOAT_EQ(m.maxRPM(), top * 1.5f);
    m.ResetMaxSpeed();
    // Compared exactly: the reset has to bring back the stored values, while dividing by 1.5 could
    // leave a rounding error.
    EXPECT_EQ(m.maxSpeed(), top);
    EXPECT_EQ(m.acceleration, acc);
    m.speed = 8;
    m.speedMultiplier = 0.5f;
    // The speed in use is the value times the multiplier: 8 x 0.5 = 4.
    EXPECT_FLOAT_EQ(m.currentSpeed(), 4.0f);
    m.Stop();
    EXPECT_EQ(m.speed, 0.0f);
}

TEST_F(BoatTest, ColourBonusMultipliesTopSpeedAndAccelerationOnlyAndNeverCompounds) {
    VehicleColorConfig fast;
    fast.maxSpeedBonus = 1.2f;
    BoatConfig c;
    c.maxSpeed = 10;
    c.acceleration = 5;
    c.deceleration = 7;
    c.minSpeed = -3;
    c.defaultSlowDownRate = 2;
    // Without a colour the config stays as it is.
    c.ApplyColor(nullptr);
    EXPECT_EQ(c.maxSpeed, 10.0f);
    // A bonus of 1.2 turns 10 into 12 and 5 into 6. Braking, reverse and slow-down keep their
    // values.
    c.ApplyColor(&fast);
    EXPECT_FLOAT_EQ(c.maxSpeed, 12.0f);
    EXPECT_FLOAT_EQ(c.acceleration, 6.0f);
    EXPECT_EQ(c.deceleration, 7.0f);
    EXPECT_EQ(c.minSpeed, -3.0f);
    EXPECT_EQ(c.defaultSlowDownRate, 2.0f);
    ColorController::SetCurrentColor(LevelType::Water, "red");
    // Loaded twice with the colour and once without. If the bonus were written into the stored
    // config, the second load would carry it twice, as 1.2 x 1.2 = 1.44.
    const BoatConfig a = LoadBoatConfig(1, true), b = LoadBoatConfig(1, true), plain = LoadBoatConfig(1, false);
    auto* red = DependencyManager::Get<ConfigManager>()->GetConfig<VehicleColorConfig>("red");
    ASSERT_NE(red, nullptr);
    EXPECT_FLOAT_EQ(a.maxSpeed, plain.maxSpeed * red->maxSpeedBonus);
    EXPECT_EQ(a.maxSpeed, b.maxSpeed);
    EXPECT_EQ(a.boatWeight, plain.boatWeight);
    // The rotation keeps its own record without the bonus.
    SceneObject& o = world->CreateObject("Boat");
    auto& r = o.AddComponent<BoatRotation>();
    r.SetLevel(1);
    EXPECT_EQ(r.config.maxSpeed, plain.maxSpeed);
}

// ---- the hull on the water and in the air --------------------------------------------------

TEST_F(BoatTest, PushAimsForTheTiltAndNeverExceedsItsBoundOrGoesNegative) {
    SceneObject& o = world->CreateObject("Boat");
    auto& r = o.AddComponent<BoatRotation>();
    // In order: the angle to aim for, the strength, the damping and the bound. The push is
    // strength x (aim - angle) - damping x (angle - previous), held between 0 and the bound.
    const BoatRotationConfig nose{10, 2, 1, 15};
    struct Case {
        float previous, angle, expected;
    };
    const Case cases[] = {
        {0, 0, 15},    // 2 x 10 = 20, clamped to the bound
        {0, 6, 2},     // 2 x 4 - 1 x 6 (rising fast is damped)
        {6, 6, 8},     // steady below the aim
        {12, 12, 0},   // steady above it: no push, never a pull
        {14, 12, 0},   // falling back above it: 2 x -2 + 1 x 2 = -2 -> 0
        {9, 8, 5},     // falling below it: 2 x 2 + 1 x 1
    };
    for (const auto& c : cases) {
        // PushForce stores the angle it was given as the previous one for its next call, so each
        // case has to set its own.
        r.previousAngle = c.previous;
        EXPECT_FLOAT_EQ(r.PushForce(nose, c.angle), c.expected) << "previous " << c.previous << ", angle " << c.angle;
        EXPECT_EQ(r.previousAngle, c.angle);
    }
}

TEST_F(BoatTest, TiltIsTheUnsignedAngleOfTheHullsRotation) {
    MakeBoat(5);
    for (float degrees : {0.0f, 12.0f, -12.0f, 90.0f}) {
        // No frame runs after this, so the physics cannot turn the hull before the angle is read.
        // The case of -12 has to give 12.
        body->transform().SetRotation(glm::angleAxis(glm::radians(degrees), glm::vec3(0, 0, 1)));
        EXPECT_NEAR(rotation->TiltAngle(), std::abs(degrees), 1e-3) << degrees;
    }
}

TEST_F(BoatTest, OnTheWaterAcceleratingSetsTheForwardSpeedAndLiftsTheNose) {
    MakeBoat();
    RunSeconds(0.5f); // settle on the water
    ASSERT_TRUE(grounded->isGrounded()) << "the water surface counts as contact";
    Hold(true, false);
    RunSeconds(1.0f);
    EXPECT_GT(movement->speed, 5.0f);
    // The tolerance leaves room for what the water contact and the tilt do to the body between two
    // settings of its velocity.
    EXPECT_NEAR(body->velocity().x, movement->speed * movement->speedMultiplier, 0.8f);
    // The hull's forward axis in the world. Its y is the sine of the pitch, so 0.02 is about one
    // degree, and asin gives back the angle.
    const glm::vec3 f = body->transform().rotation() * glm::vec3(1, 0, 0);
    EXPECT_GT(f.y, 0.02f) << "the nose push lifts the bow";
    EXPECT_LT(glm::degrees(std::asin(f.y)), 35.0f) << "and aims for its tilt, not a flip";
    Hold(false, false);
    RunSeconds(1.0f);
    const float coasting = movement->speed;
    EXPECT_LT(coasting, 15.0f);
    Hold(false, true);
    // Long enough to use up the forward speed and go past 0 into reverse.
    RunSeconds(3.0f);
    EXPECT_LT(body->velocity().x, 0.0f) << "decelerating runs on into reverse";
    EXPECT_GE(movement->speed, movement->config.minSpeed);
}

TEST_F(BoatTest, WithoutFuelNoButtonPushesOrSpeedsUp) {
    MakeBoat();
    auto* fuel = DependencyManager::Get<FuelProcessor>();
    ASSERT_NE(fuel, nullptr);
    // MakeBoat leaves this reference unset, so a test about fuel has to set it.
    input->fuelProcessor.Reset(fuel);
    fuel->OnGameStarted(LevelType::Water);
    fuel->ReduceFuel(1e6f);
    ASSERT_FALSE(fuel->hasFuel());
    RunSeconds(0.5f);
    ASSERT_TRUE(grounded->isGrounded());
    // Known starting values: the step below must lower the first by the slow-down rate alone and
    // leave the second untouched.
    movement->speed = 6;
    rotation->previousAngle = 0;
    input->Step(true, false, 0.1f);
    EXPECT_FLOAT_EQ(movement->speed, 6.0f - movement->slowDownRate * 0.1f) << "it slows down as with no button";
    // PushForce would have stored the hull's tilt here.
    EXPECT_EQ(rotation->previousAngle, 0.0f) << "no push was computed";
    // And in the air no spin either.
    body->transform().SetPosition({0, 20, 0});
    // Set by hand, as no frame runs after the move in which the lost contact could be noticed.
    grounded->grounded = false;
    const float spin = body->angularVelocity().z;
    input->Step(true, false, 0.1f);
    // Equal to the last bit, since nothing at all may be added.
    EXPECT_EQ(body->angularVelocity().z, spin);
}

TEST_F(BoatTest, InTheAirTheButtonsSpinTheHullAndLeaveTheSpeedValue) {
    MakeBoat(30); // high above the water
    movement->speed = 9;
    const float before = body->angularVelocity().z;
    input->Step(true, false, 0.02f);
    // One step adds the whole airborneRotationForce to the spin and does not multiply it by the
    // 0.02 s.
    EXPECT_NEAR(body->angularVelocity().z - before, rotation->config.airborneRotationForce, 1e-4);
    EXPECT_EQ(movement->speed, 9.0f);
    input->Step(false, true, 0.02f);
    // The other button takes off the same amount, which brings the spin back to where it began.
    EXPECT_NEAR(body->angularVelocity().z - before, 0.0f, 1e-4);
    input->Step(false, false, 0.02f);
    EXPECT_EQ(movement->speed, 9.0f) << "no slow-down in the air either";
}

TEST_F(BoatTest, StopSetsTheForwardVelocityToZeroOnTheNextStepOnTheWater) {
    MakeBoat();
    RunSeconds(0.5f);
    movement->speed = 10;
    // A step without a button lets the value decay a little from 10 and then gives it to the body,
    // hence a bound of 9.
    input->Step(false, false, 1.0f / 60);
    EXPECT_GT(body->velocity().x, 9.0f);
    movement->Stop();
    // Stop clears the value alone. The body loses its velocity in the next step on the water,
    // which copies the 0.
    input->Step(false, false, 1.0f / 60);
    EXPECT_EQ(body->velocity().x, 0.0f);
}

TEST_F(BoatTest, WeightComesFromTheConfigAndTheTuningFieldReappliesIt) {
    MakeBoat(5);
    EXPECT_FLOAT_EQ(body->mass(), rotation->config.boatWeight);
    auto* fields = rotation->fieldsProvider();
    ASSERT_NE(fields, nullptr);
    auto& tool = world->CreateObject("Dev Tool").AddComponent<DevelopmentTool::DevTool>();
    tool.progressFields.clear();
    tool.Build();
    const DevelopmentTool::DevSection* boat = nullptr;
    for (const auto& s : tool.sections())
        if (s.name == "Boat") boat = &s;
    ASSERT_NE(boat, nullptr);
    // The movement's five fields come first (it was enabled first), then the rotation's.
    const char* order[] = {"Boat weight", "RearUpMaxRotAngle", "NoseUpMaxRotAngle", "NoseUpRotStrength", "NoseUpRotDamp",
                           "RearUpRotStrength", "RearUpRotDamp"};
    // Five fields of the movement and the seven named above, twelve in all. The size is checked
    // first because the loop reads at an offset of 5.
    ASSERT_EQ(boat->fields.size(), 5 + std::size(order));
    for (std::size_t i = 0; i < std::size(order); ++i) EXPECT_EQ(boat->fields[5 + i].label, order[i]);
    ASSERT_TRUE(tool.Submit("Boat", "Boat weight", "1500"));
    // The new weight reaches the body on submit, with no frame in between.
    EXPECT_FLOAT_EQ(body->mass(), 1500.0f);
}

// ---- water obstacles ------------------------------------------------------------------------

TEST_F(BoatTest, TrashPileSetsItsMultiplierInsideAndTheDefaultBackOnExit) {
    MakeBoat();
    SceneObject& pile = world->CreateObject("Trash");
    pile.SetLayer(Layers::Trigger);
    // The pile covers x 9 to 15. With a half length of 2.4 the hull touches it from about 6.6 and
    // is clear again at about 17.4.
    pile.transform().SetPosition({12, 0.2f, 0});
    auto& box = pile.AddComponent<BoxCollider>();
    box.SetTrigger(true);
    box.SetSize({6, 2.4f, 6});
    pile.AddComponent<Obstacle::Water::TrashPile>().speedMultiplier = 0.5f;
    RunSeconds(0.3f);
    movement->speed = 10;
    Hold(false, false);
    movement->DisableSlowDown(); // a steady value shows the multiplier alone
    float inside = -1;
    // Stops well past the pile, or after 180 frames if the boat never gets through.
    for (int i = 0; i < 180 && body->transform().position().x < 25; ++i) {
        clock->Step();
        // A negative inside means not measured yet, so this runs once, in the first frame with a
        // lowered multiplier.
        if (inside < 0 && movement->speedMultiplier < 1) {
            clock->Step(2); // the next physics step on the water sets the velocity (one at least in two frames)
            inside = body->velocity().x;
            movement->SetSpeedMultiplier(0.8f); // a skill changing it meanwhile...
        }
    }
    // The value stays at 10 and the multiplier of 0.5 halves the velocity.
    EXPECT_NEAR(inside, 5.0f, 0.3f) << "half the forward velocity at once";
    // The exit sets the configured default. Dividing the 0.8 by the pile's 0.5 would leave 1.6.
    EXPECT_EQ(movement->speedMultiplier, movement->config.defaultSpeedMultiplier) << "...is undone on the way out";
    // Beyond the far edge of the pile, so the boat really went through.
    EXPECT_GT(body->transform().position().x, 15.0f);
}

TEST_F(BoatTest, APlatformHoldsTheSpeedValueWhileTheBoatTouchesIt) {
    // The deck's top is at y 3 and the hull is 0.35 high below its centre, so it starts 0.25 m
    // above the deck and drops onto it.
    MakeBoat(3.6f);
    SceneObject& deck = world->CreateObject("Platform");
    deck.SetLayer(Layers::Ground);
    deck.transform().SetPosition({0, 2.5f, 0});
    deck.AddComponent<BoxCollider>().SetSize({40, 1, 6});
    deck.AddComponent<Obstacle::Water::ElevatedPlatform>();
    RunSeconds(0.5f);
    ASSERT_TRUE(grounded->isGrounded());
    // Touching the platform sets the rate to 0, so the value keeps its 6 exactly for the whole
    // second below.
    EXPECT_EQ(movement->slowDownRate, 0.0f);
    movement->speed = 6;
    Hold(false, false);
    RunSeconds(1.0f);
    EXPECT_EQ(movement->speed, 6.0f) << "no decay on a platform";
    // Lifted off it: the slow-down is back.
    body->transform().SetPosition({0, 15, 0});
    // From a height of 15 the hull cannot be back on the deck this soon.
    RunSeconds(0.2f);
    EXPECT_EQ(movement->slowDownRate, movement->config.defaultSlowDownRate);
}

// ---- configuration ---------------------------------------------------------------------------

TEST_F(BoatTest, AConfigWithMissingOrWrongTypedFieldsLogsThemAndKeepsTheDefaults) {
    LogCapture logs;
    BindContext ctx;
    // A mix of cases: one good field, one of the wrong type, a nested object that is half good, a
    // number in place of an object, and the rest missing.
    auto record = BoatConfigEntry().read(
        Json::parse(R"({"maxSpeed": [30], "acceleration": "fast", "noseUpRotationConfig": {"maxRotationAngle": [20], "rotationStrength": true},
                        "rearUpRotationConfig": 5})"),
        ctx);
    auto* json = dynamic_cast<BoatJson*>(record.get());
    ASSERT_NE(json, nullptr);
    // A record made without any file supplies the values to compare with.
    const BoatJson defaults;
    const BoatConfig c = json->GetConfig(1), d = defaults.GetConfig(1);
    EXPECT_EQ(c.maxSpeed, 30.0f);
    EXPECT_EQ(c.acceleration, d.acceleration);
    // A bad neighbour in the same nested object does not cost this value.
    EXPECT_EQ(c.noseUpRotationConfig.maxRotationAngle, 20.0f);
    EXPECT_EQ(c.noseUpRotationConfig.rotationStrength, d.noseUpRotationConfig.rotationStrength);
    EXPECT_EQ(c.rearUpRotationConfig.maxRotationForce, d.rearUpRotationConfig.maxRotationForce);
    EXPECT_EQ(c.boatWeight, d.boatWeight);
    EXPECT_TRUE(logs.Contains(LogLevel::Warning, "'acceleration'"));
    // Nested fields are named by their path, so the log leads to the right one.
    EXPECT_TRUE(logs.Contains(LogLevel::Warning, "noseUpRotationConfig.rotationStrength"));
    EXPECT_TRUE(logs.Contains(LogLevel::Warning, "'rearUpRotationConfig'"));
    EXPECT_TRUE(logs.Contains(LogLevel::Warning, "boatWeight")) << "a missing field is named";
    // The game's own file has every field.
    logs.Clear();
    auto* shipped = DependencyManager::Get<ConfigManager>()->GetConfig<BoatJson>();
    ASSERT_NE(shipped, nullptr);
}

// ---- the water -------------------------------------------------------------------------------

TEST_F(BoatTest, WaterSurfaceIsSolidWhereItIsStillAndDrawsMovingWaves) {
    SceneObject& o = world->CreateObject("Water");
    o.SetLayer(Layers::Water);
    auto& w = o.AddComponent<Water::WaterSurface>();
    w.profile = {{0, 0}, {10, 1}, {20, 0}};
    // The profile was set after the component awoke, so the surface is built again from it.
    w.Awake();
    EXPECT_EQ(w.ColliderSegments().size(), 2u);
    // One frame before the ray is cast, so that the physics knows the new colliders.
    clock->Step();
    auto hit = physics->Raycast({5, 10, 0}, {0, -1, 0}, 20, LayerBit(Layers::Water));
    ASSERT_TRUE(hit.has_value());
    // At x 5 the surface is halfway up the slope from 0 to 1.
    EXPECT_NEAR(hit->point.y, 0.5f, 1e-3) << "the collider keeps the still surface";
    auto* r = o.GetComponent<MeshRenderer>();
    ASSERT_TRUE(r && r->mesh);
    ASSERT_TRUE(r->sharedMaterial() && r->sharedMaterial()->transparent());
    auto a = w.BuildMesh(0.0f), b = w.BuildMesh(0.7f);
    ASSERT_TRUE(a && b);
    float moved = 0;
    // The largest vertical move of a vertex between the two moments. A wave swings by its height
    // to either side, so it cannot exceed twice the height.
    for (std::size_t i = 0; i < a->positions.size(); ++i) moved = std::max(moved, std::abs(a->positions[i].y - b->positions[i].y));
    EXPECT_GT(moved, 0.01f);
    EXPECT_LE(moved, 2 * w.waveHeight + 1e-4f);
    // Straight runs make one box each however many points they have.
    w.profile = {{0, 0}, {5, 0}, {10, 0}, {20, 0}};
    // All four points lie on one line, so they join into a single segment.
    EXPECT_EQ(w.ColliderSegments().size(), 1u);
    std::string why;
    // Two points at the same x: no mesh is built, and the reason says that x has to increase.
    w.profile = {{0, 0}, {0, 1}};
    EXPECT_EQ(w.BuildMesh(0, &why), nullptr);
    EXPECT_NE(why.find("increase"), std::string::npos);
}

// ---- a level ---------------------------------------------------------------------------------

TEST_F(BoatTest, TheAutopilotWinsAWaterLevelEndToEnd) {
    // Grand Tour level 2: a ramp jump and swells, at the vehicle level a player has there.
    HeadlessSessionOptions options;
    options.type = LevelType::Water;
    options.grandTourLevel = 2;
    options.driver = SessionDriver::Autopilot;
    HeadlessSession session(*world, *loop);
    ASSERT_TRUE(session.Open(options)) << session.error();
    // At most 90 s of game time, so a boat that gets stuck ends as a failed check.
    session.Run(90);
    const Json result = session.Finish();
    EXPECT_EQ(result.value("result", ""), "won") << result.dump();
    // Checked before the next line reads through the pointer.
    ASSERT_NE(session.vehicle(), nullptr);
    EXPECT_NE(session.vehicle()->GetComponent<BoatMovement>(), nullptr);
    // A missing count reads as 0 and fails as well.
    EXPECT_GT(result.value("jumps", 0), 0) << "it took the ramp";
    EXPECT_TRUE(Won());
}

} // namespace
