#include "physics_fixture.hpp"

namespace Vantorel::Engine::Testing {
namespace {

using SleepTest = PhysicsTest;

// A box dropped on the ground comes to rest and sleeps; each way of moving it wakes it
// and it moves as it would have awake.
TEST_F(SleepTest, ARestingBodySleepsAndWhatMovesItWakesIt) {
    struct Case {
        const char* what;
        std::function<void(Rigidbody&, SceneObject&)> push;
    };
    const Case cases[] = {
        {"a velocity", [](Rigidbody& b, SceneObject&) { b.SetVelocity({3, 0, 0}); }},
        {"a force", [](Rigidbody& b, SceneObject&) { b.AddForce({3, 0, 0}, ForceMode::VelocityChange); }},
        {"an impulse at a point", [](Rigidbody& b, SceneObject&) { b.AddForceAtPosition({30, 0, 0}, b.worldCenterOfMass(), ForceMode::Impulse); }},
        {"a move by game code", [](Rigidbody&, SceneObject& o) { o.transform().SetPosition(o.transform().position() + glm::vec3(0, 2, 0)); }},
    };
    Ground();
    for (const Case& c : cases) {
        SceneObject& box = Box("Box", {0, 0.6f, 0}, {1, 1, 1}, 10);
        Rigidbody& body = *box.GetComponent<Rigidbody>();
        Seconds(4);
        ASSERT_TRUE(body.IsSleeping()) << c.what;
        const glm::vec3 rest = box.transform().position();
        Steps(50);
        EXPECT_EQ(box.transform().position(), rest) << "asleep, it stays put";
        c.push(body, box);
        Steps(1);
        EXPECT_FALSE(body.IsSleeping()) << c.what;
        Steps(10);
        EXPECT_GT(glm::distance(box.transform().position(), rest), 0.1f) << c.what;
        world.Destroy(box);
        Steps(1);
    }
}

// A sleeping box wakes when a moving body runs into it, and a box resting on a sleeping
// one falls when the one below is taken away.
TEST_F(SleepTest, ContactAndLostSupportWakeASleepingBody) {
    Ground();
    SceneObject& low = Box("Low", {0, 0.5f, 0}, {1, 1, 1}, 10);
    SceneObject& high = Box("High", {0, 1.5f, 0}, {1, 1, 1}, 10);
    Seconds(4);
    ASSERT_TRUE(low.GetComponent<Rigidbody>()->IsSleeping());
    ASSERT_TRUE(high.GetComponent<Rigidbody>()->IsSleeping());
    SceneObject& ball = Box("Ball", {-6, 1.5f, 0}, {0.5f, 0.5f, 0.5f}, 50);
    ball.GetComponent<Rigidbody>()->SetVelocity({10, 0, 0});
    Seconds(1);
    EXPECT_GT(high.transform().position().x, 0.1f) << "the ball knocked the top box on";

    SceneObject& under = Box("Under", {10, 0.5f, 0}, {1, 1, 1}, 10);
    SceneObject& over = Box("Over", {10, 1.5f, 0}, {1, 1, 1}, 10);
    Seconds(4);
    ASSERT_TRUE(over.GetComponent<Rigidbody>()->IsSleeping());
    world.Destroy(under);
    Seconds(1);
    EXPECT_LT(over.transform().position().y, 1.0f) << "it fell once the box below had gone";
}

// A box laid asleep on the ground (as a bridge's planks are) knows its contacts with the
// ground when it wakes: it does not sink into it for a step, and the ground beneath a
// sleeper costs nothing while it sleeps.
TEST_F(SleepTest, ABodyLaidAsleepWakesStandingOnTheGround) {
    Ground();
    SceneObject& box = world.CreateObject("Plank");
    box.SetActive(false);
    box.transform().SetPosition({0, 0.5f, 0});
    box.AddComponent<BoxCollider>().SetSize({1, 1, 1});
    Rigidbody& body = box.AddComponent<Rigidbody>();
    body.SetMass(10);
    body.sleepOnStart = true;
    box.SetActive(true);
    Steps(30);
    ASSERT_TRUE(body.IsSleeping());
    body.AddForce({0.5f, 0, 0}, ForceMode::VelocityChange);
    Steps(1);
    EXPECT_FALSE(body.IsSleeping());
    EXPECT_NEAR(box.transform().position().y, 0.5f, 0.001f) << "no step of falling into the ground";
}

// The driven car never sleeps, even standing still: its wheels need the body awake
// the moment the throttle opens.
TEST_F(SleepTest, ACarOnItsWheelsStaysAwake) {
    Ground();
    SampleCar car = MakeSampleCar(world, {0, 1.0f, 0});
    Seconds(5);
    EXPECT_FALSE(car.body->IsSleeping());
}

} // namespace
} // namespace Vantorel::Engine::Testing
