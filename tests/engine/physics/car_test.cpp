// The sample four-wheeled car (1500 kg, wheels of 0.35 m) against the numbers a driver
// would expect.
#include "physics_fixture.hpp"

#include <glm/gtc/constants.hpp>

#include <cmath>

using namespace Vantorel::Engine;
using namespace Vantorel::Engine::Testing;

namespace {
// These two repeat the sample car's own figures by hand. The expected loads, braking distance and
// rpm are worked out from them, so a change to that car has to be made here as well.
constexpr float kRadius = 0.35f;
constexpr float kMass = 1500.0f;

class CarTest : public PhysicsTest {
protected:
    // The ground comes first so that the car has something to land on. Its 1.5 s is 75 steps;
    // tests that start from here rely on the springs being at rest, or the settling would show up
    // in their speeds and loads.
    SampleCar FlatCar() {
        Ground();
        SampleCar car = MakeSampleCar(world, {0, 1.0f, 0});
        Seconds(1.5f); // settle on the springs
        return car;
    }
    // Drives with `torque` per wheel until the car reaches `speed`; false if it never does.
    bool DriveUpTo(const SampleCar& car, float speed, float torque = 500) {
        car.SetMotorTorque(torque);
        // The cap of 1000 steps is 20 s of simulated time and ends the loop for a car that cannot
        // get there. Speed is read after each step, so the car overshoots by at most one step's
        // gain.
        for (int i = 0; i < 1000 && car.speed() < speed; ++i) Steps(1);
        // The torque goes off on success and on failure alike, so the caller gets a coasting car
        // and can brake it without the motor working against it.
        car.SetMotorTorque(0);
        return car.speed() >= speed;
    }
};
} // namespace

TEST_F(CarTest, RestsOnItsSpringsNearTheirTargetPosition) {
    SampleCar car = FlatCar();
    EXPECT_NEAR(car.body->velocity().y, 0, 0.02f);
    for (auto* w : car.wheels) {
        ASSERT_TRUE(w->isGrounded());
        WheelHit hit;
        ASSERT_TRUE(w->GetGroundHit(hit));
        // A quarter of the weight is 1500 x 9.81 / 4 = 3679 N. The 10% band, about 368 N, allows
        // for a centre of mass that does not load front and rear quite alike.
        EXPECT_NEAR(hit.force, kMass * 9.81f / 4, 0.1f * kMass * 9.81f / 4) << "each wheel carries its share";
        EXPECT_NEAR(hit.normal.y, 1.0f, 1e-3);
        EXPECT_EQ(hit.collider->sceneObject().name(), "Ground");
        glm::vec3 p;
        glm::quat q;
        w->GetWorldPose(p, q);
        EXPECT_NEAR(p.y, kRadius, 0.02f) << "the wheel centre stands one radius above the ground";
        // Half of the 0.3 m travel is used at rest (target 0.5), within a few centimetres.
        const float top = w->transform().position().y;
        // The wheel's own transform marks the top of the travel and does not move down with the
        // spring; GetWorldPose gives the lowered centre.
        EXPECT_NEAR(top - p.y, 0.15f, 0.03f);
    }
    // An exact comparison: settling on flat ground must bring no sideways drift at all, not even a
    // rounding error.
    EXPECT_EQ(car.root->transform().position().z, 0.0f);
}

TEST_F(CarTest, AcceleratesOnFlatGroundUnderMotorTorque) {
    SampleCar car = FlatCar();
    const float x0 = car.root->transform().position().x;
    car.SetMotorTorque(400);
    float last = car.speed();
    for (int s = 0; s < 3; ++s) {
        Seconds(1);
        // Checked second by second, so a car that leaps forward and then stalls fails here even if
        // its final speed would pass.
        EXPECT_GT(car.speed(), last + 1.5f) << "second " << s;
        last = car.speed();
    }
    // 4 x 400 N m over 0.35 m pushes 4571 N: about 3 m/s^2 less what spins the wheels up.
    EXPECT_GT(car.speed(), 7.0f);
    EXPECT_LT(car.speed(), 9.5f);
    // An even push that ends at the slowest speed accepted above, 7 m/s, covers 7 x 3 / 2 = 10.5
    // m, so 9 m leaves some room.
    EXPECT_GT(car.root->transform().position().x - x0, 9.0f);
    EXPECT_TRUE(car.grounded());
}

TEST_F(CarTest, StopsUnderBrakeTorqueWithinTheExpectedDistance) {
    SampleCar car = FlatCar();
    ASSERT_TRUE(DriveUpTo(car, 10.0f));
    const float v0 = car.speed();
    const float x0 = car.root->transform().position().x;
    // Per wheel: below the grip even of the unloaded rear wheels, so they keep rolling.
    const float brake = 600;
    car.SetBrakeTorque(brake);
    // The step limit is 10 s. A stop from 10 m/s at 4.6 m/s^2 takes about 2.2 s, so only a car
    // that does not brake runs into it.
    int steps = 0;
    while (car.speed() > 0.05f && steps < 500) Steps(1), ++steps;
    const float distance = car.root->transform().position().x - x0;
    const float decel = 4 * brake / kRadius / kMass; // 4.6 m/s^2
    // Constant deceleration gives v^2 / 2a: from 10 m/s that is 100 / 9.14 = 10.9 m, and the
    // checks accept about 8.8 to 13.7 m.
    const float expected = v0 * v0 / (2 * decel);
    EXPECT_GT(distance, 0.8f * expected);
    EXPECT_LT(distance, 1.25f * expected);
    // The brake is still on during this second, so a brake that pushed the car backwards after the
    // stop would show as speed.
    Seconds(1);
    EXPECT_NEAR(car.speed(), 0.0f, 0.1f) << "stays stopped while braked";
    // Locked wheels (a huge brake torque) slide on the asymptote of the curve: longer.
    SampleCar again = car;
    // The copy points at the same body and wheels as `car`, so this releases the brake set above.
    // Without it DriveUpTo would push against 600 N m on each wheel.
    again.SetBrakeTorque(0);
    ASSERT_TRUE(DriveUpTo(again, 10.0f));
    const float v1 = again.speed();
    const float x1 = again.root->transform().position().x;
    again.SetBrakeTorque(1e5f);
    for (int i = 0; i < 500 && again.speed() > 0.05f; ++i) Steps(1);
    const float sliding = again.root->transform().position().x - x1;
    // Sliding friction grows with the weight, so the mass cancels out and the deceleration is the
    // curve value times g.
    const float lockedExpected = v1 * v1 / (2 * 0.5f * 9.81f); // asymptote value 0.5
    EXPECT_GT(sliding, 0.8f * lockedExpected);
    EXPECT_LT(sliding, 1.25f * lockedExpected);
}

TEST_F(CarTest, ClimbsAFifteenDegreeSlopeWithEnoughTorqueAndRollsBackWithout) {
    // A positive turn about Z lifts the +X end, so +X is uphill for the rest of the test.
    const glm::quat slope = glm::angleAxis(glm::radians(15.0f), glm::vec3(0, 0, 1));
    SceneObject& hill = Box("Hill", {0, 0, 0}, {400, 1, 20});
    // The box is 1 m thick. Moving its centre half of that along the slope's own normal puts the
    // top face through the origin, from which the car's start is measured.
    hill.transform().SetPositionAndRotation(slope * glm::vec3(0, -0.5f, 0), slope);
    struct Case {
        float torque;
        bool climbs;
    };
    // Holding the car takes 1500 x 9.81 x sin 15 x 0.35 / 4 = 333 N m per wheel.
    for (Case c : {Case{700, true}, Case{0, false}}) {
        SCOPED_TRACE(c.torque);
        SampleCar car = MakeSampleCar(world, slope * glm::vec3(0, 1.0f, 0));
        // The slope multiplies from the left, so it tilts the car in world space and keeps the
        // heading it was built with.
        car.root->transform().SetRotation(slope * car.root->transform().rotation());
        // Unbraked, the car would already be rolling downhill when the start position is taken.
        car.SetBrakeTorque(1e5f); // hold while settling
        Seconds(1);
        car.SetBrakeTorque(0);
        car.SetMotorTorque(c.torque);
        const glm::vec3 start = car.root->transform().position();
        Seconds(3);
        const glm::vec3 moved = car.root->transform().position() - start;
        // Projecting on the uphill direction leaves out the settling across the slope, and the
        // sign tells climbing from rolling back. With no torque, g x sin 15 = 2.54 m/s^2 gives
        // about -11 m in 3 s, far past the -3 m asked for.
        const float along = glm::dot(moved, slope * glm::vec3(1, 0, 0));
        if (c.climbs) {
            EXPECT_GT(along, 3.0f);
            EXPECT_GT(car.speed(), 0.5f);
        } else {
            EXPECT_LT(along, -3.0f);
            EXPECT_LT(car.speed(), -1.0f);
        }
        EXPECT_TRUE(car.grounded());
        // The next case builds its car in the same place, so this one has to be gone at once.
        world.DestroyImmediate(*car.root);
    }
}

TEST_F(CarTest, WheelRpmMatchesGroundSpeedWhenRolling) {
    SampleCar car = FlatCar();
    ASSERT_TRUE(DriveUpTo(car, 8.0f));
    Seconds(1); // coast: no torque, no slip
    // Speed over radius is the spin in rad/s: 8 m/s gives 22.9 rad/s, or about 218 rpm.
    const float expectedRpm = car.speed() / kRadius * 60 / glm::two_pi<float>();
    for (auto* w : car.wheels) {
        EXPECT_NEAR(w->rpm(), expectedRpm, 0.01f * expectedRpm);
        WheelHit hit;
        ASSERT_TRUE(w->GetGroundHit(hit));
        EXPECT_NEAR(hit.forwardSlip, 0, 0.01f);
    }
    // The visible wheel turns with the spin.
    glm::vec3 p;
    glm::quat q0, q1;
    car.wheels[0]->GetWorldPose(p, q0);
    Steps(1);
    car.wheels[0]->GetWorldPose(p, q1);
    // The product is the turn made between the two poses. At about 8 m/s one 0.02 s step turns the
    // wheel some 0.46 rad, well over the limit and well short of a half turn, where the angle
    // would become ambiguous.
    EXPECT_GT(glm::angle(q1 * glm::inverse(q0)), 0.1f);
}

TEST_F(CarTest, WheelsInTheAirSpinFreelyAndReportNoGround) {
    // Without gravity the car hangs at 20 m, so the second of spinning brings no fall.
    physics->SetGravity({0, 0, 0});
    SampleCar car = MakeSampleCar(world, {0, 20, 0});
    car.SetMotorTorque(50);
    Seconds(1);
    for (auto* w : car.wheels) {
        EXPECT_FALSE(w->isGrounded());
        WheelHit hit;
        EXPECT_FALSE(w->GetGroundHit(hit));
        EXPECT_GT(w->rpm(), 100.0f);
    }
    EXPECT_NEAR(car.body->velocity().x, 0, 1e-4) << "no ground, no push";
    EXPECT_FALSE(car.grounded());
}

TEST_F(CarTest, WheelRaysSkipLayersThatDoNotCollide) {
    constexpr int kCarLayer = 8;
    SceneObject& g = Ground();
    g.SetLayer(3);
    physics->SetLayerCollision(kCarLayer, 3, false);
    SampleCar car = MakeSampleCar(world, {0, 1.0f, 0});
    // The whole tree changes layer before the first step, so no step runs with part of the car
    // still on a layer that meets the ground.
    car.root->SetLayerRecursively(kCarLayer);
    Steps(5);
    for (auto* w : car.wheels) EXPECT_FALSE(w->isGrounded());
}

namespace Vantorel::Engine::Testing {
namespace {

class WheelSettingsTest : public PhysicsTest {};

// A template's wheel fields keep their names; they land in the wheel's settings record.
TEST_F(WheelSettingsTest, TemplateFieldsFillTheSettingsRecord) {
    auto& wheel = world.CreateObject("Wheel").AddComponent<WheelCollider>();
    BindContext ctx;
    ReadJson(Json::parse(R"({"mass": 12, "radius": 0.35, "wheelDampingRate": 0.5, "suspensionDistance": 0.2,
                             "forceAppPointDistance": 0.1, "center": [0, 0.4, 1],
                             "suspensionSpring": {"spring": 20000, "damper": 3000, "targetPosition": 0.4},
                             "sidewaysFriction": {"stiffness": 2}})"),
             wheel, ctx);
    const WheelSettings& s = wheel.settings();
    EXPECT_EQ(s.mass, 12.0f);
    EXPECT_EQ(s.radius, 0.35f);
    EXPECT_EQ(s.wheelDampingRate, 0.5f);
    EXPECT_EQ(s.suspensionDistance, 0.2f);
    EXPECT_EQ(s.forceAppPointDistance, 0.1f);
    EXPECT_EQ(s.center, glm::vec3(0, 0.4f, 1));
    EXPECT_EQ(s.suspensionSpring.spring, 20000.0f);
    EXPECT_EQ(s.suspensionSpring.targetPosition, 0.4f);
    EXPECT_EQ(s.sidewaysFriction.stiffness, 2.0f);
    // A key left out of the JSON keeps its default. The sideways curve above was given only its
    // stiffness, the forward one nothing.
    EXPECT_EQ(s.forwardFriction.extremumSlip, WheelFrictionCurve::Forward().extremumSlip);
    EXPECT_EQ(wheel.mass(), 12.0f); // the getters read the same record
    const Json written = WriteJson(wheel);
    EXPECT_EQ(written.at("radius").get<float>(), 0.35f);
    // The record is an inner grouping: its fields are written directly on the component, in the
    // form that ReadJson took above.
    EXPECT_FALSE(written.contains("settings"));
}

// One value that cannot be used refuses the whole record, logged, and the wheel keeps its own.
TEST_F(WheelSettingsTest, SetSettingsTakesAllOrNothing) {
    auto& wheel = world.CreateObject("Wheel").AddComponent<WheelCollider>();
    WheelSettings good;
    good.mass = 15;
    good.radius = 0.4f;
    ASSERT_TRUE(wheel.SetSettings(good));
    struct Case {
        const char* name;
        // The lambdas capture nothing, so they convert to plain function pointers. Each one spoils
        // a single field of an otherwise good record.
        void (*spoil)(WheelSettings&);
    };
    const Case cases[] = {
        {"mass 0", [](WheelSettings& s) { s.mass = 0; }},
        {"negative radius", [](WheelSettings& s) { s.radius = -1; }},
        {"negative damping", [](WheelSettings& s) { s.wheelDampingRate = -0.1f; }},
        {"negative travel", [](WheelSettings& s) { s.suspensionDistance = -0.1f; }},
        {"infinite force point", [](WheelSettings& s) { s.forceAppPointDistance = INFINITY; }},
        {"NaN centre", [](WheelSettings& s) { s.center.y = NAN; }},
        {"negative spring", [](WheelSettings& s) { s.suspensionSpring.spring = -5; }},
        {"sideways asymptote before extremum", [](WheelSettings& s) { s.sidewaysFriction.asymptoteSlip = 0.1f; }},
    };
    for (const Case& c : cases) {
        // A new capture for each case, so the error of an earlier case cannot satisfy this one's
        // check.
        LogCapture logs;
        WheelSettings bad = good;
        bad.radius = 0.45f; // a good change beside the bad one: not taken either
        c.spoil(bad);
        EXPECT_FALSE(wheel.SetSettings(bad)) << c.name;
        EXPECT_TRUE(logs.Contains(LogLevel::Error, "refused")) << c.name;
        EXPECT_EQ(wheel.settings().mass, 15.0f) << c.name;
        EXPECT_EQ(wheel.settings().radius, 0.4f) << c.name;
    }
}

} // namespace
} // namespace Vantorel::Engine::Testing
