// Queries only read: a scene stepped with rays and overlap boxes cast all over it between the
// steps ends exactly where the same scene ends without them. (Cosmetic code such as shadows
// and surface sensors asks the physics world every frame; a headless run may not.)
#include "physics_fixture.hpp"

#include <cmath>
#include <memory>
#include <vector>

using namespace Vantorel::Engine;

namespace {

struct BodyState {
    glm::vec3 position, velocity, angularVelocity;
    glm::quat rotation;
};

// A car drives into a stack of boxes past a kinematic lift that game code moves every frame,
// a wall it teleports now and then and a trigger that bobs; boxes are dropped in and taken
// out as it goes. `query` runs between the frames, right after the game's moves.
std::vector<BodyState> Play(bool query) {
    World world;
    world.MakeCurrent();
    FrameLoop loop{world};
    HeadlessClock clock{loop, 0.02f};
    PhysicsWorld& physics = PhysicsWorld::Of(world);
    physics.Attach(loop);

    auto box = [&](const char* name, glm::vec3 pos, glm::vec3 size, float mass, bool trigger = false) -> SceneObject& {
        return Testing::MakeBox(world, name, pos, size, mass, trigger);
    };
    box("Ground", {40, -0.5f, 0}, {200, 1, 20}, 0);
    box("Ramp", {14, 0.2f, 0}, {4, 0.4f, 6}, 0).transform().SetRotation(glm::angleAxis(0.12f, glm::vec3(0, 0, 1)));
    for (int i = 0; i < 6; ++i) box("Stack", {24.0f + (i % 2) * 0.3f, 0.5f + i * 1.01f, 0}, {1, 1, 1}, 40);
    SceneObject& lift = box("Lift", {32, 0.3f, 0}, {3, 0.6f, 4}, 10);
    lift.GetComponent<Rigidbody>()->SetKinematic(true);
    SceneObject& wall = box("Wall", {45, 1, 0}, {0.5f, 2, 6}, 0);
    SceneObject& token = box("Token", {20, 1.2f, 0}, {1, 1, 1}, 0, true);
    SampleCar car = MakeSampleCar(world, {0, 1.0f, 0});
    car.SetMotorTorque(450);

    std::vector<SceneObject*> dropped;
    std::vector<Collider*> found;
    for (int frame = 0; frame < 320; ++frame) {
        const float t = frame * 0.02f;
        lift.transform().SetPosition({32, 0.3f + 1.2f * std::sin(t * 2.0f), 0});
        token.transform().SetPosition({20, 1.2f + 0.25f * std::sin(t * 5.0f), 0});
        if (frame % 40 == 20) wall.transform().SetPosition({45.0f + (frame / 40) % 3, 1, 0});
        if (frame % 12 == 5) {
            const float x = car.root->transform().position().x + 6.0f;
            SceneObject& d = box("Dropped", {x, 3.0f + (frame % 3), 0.3f * (frame % 5) - 0.6f}, {0.6f, 0.6f, 0.6f}, 15);
            dropped.push_back(&d);
        }
        if (frame % 30 == 29 && !dropped.empty()) {
            world.DestroyImmediate(*dropped.front());
            dropped.erase(dropped.begin());
        }
        if (query) {
            for (int i = 0; i < 24; ++i) {
                const glm::vec3 at{-4.0f + i * 2.5f, 8.0f, 0.4f * (i % 3) - 0.4f};
                physics.Raycast(at, {0, -1, 0}, 12.0f, kAllLayers, (i % 2) ? QueryTriggers::Collide : QueryTriggers::Ignore);
                physics.OverlapBox(at - glm::vec3(0, 7.0f, 0), {0.8f, 0.8f, 0.8f}, glm::quat(1, 0, 0, 0), kAllLayers,
                                   QueryTriggers::Collide, found);
            }
            physics.RaycastAll({-5, 1, 0}, {1, 0, 0}, 80.0f, kAllLayers, QueryTriggers::Collide);
            physics.OverlapSphere(car.root->transform().position(), 3.0f, kAllLayers, QueryTriggers::Collide);
        }
        clock.Step(1);
        if (query) physics.Raycast(car.root->transform().position() + glm::vec3(0, 3, 0), {0, -1, 0}, 10.0f);
    }
    std::vector<BodyState> out;
    for (Rigidbody* rb : world.FindObjectsOfType<Rigidbody>())
        out.push_back({rb->transform().position(), rb->velocity(), rb->angularVelocity(), rb->transform().rotation()});
    return out;
}

TEST(QueryIndependence, QueriesBetweenTheStepsLeaveTheSimulationBitForBit) {
    const auto quiet = Play(false);
    const auto asked = Play(true);
    ASSERT_EQ(quiet.size(), asked.size());
    ASSERT_GT(quiet.size(), 10u);
    for (std::size_t i = 0; i < quiet.size(); ++i) {
        EXPECT_EQ(quiet[i].position, asked[i].position) << i;
        EXPECT_EQ(quiet[i].rotation, asked[i].rotation) << i;
        EXPECT_EQ(quiet[i].velocity, asked[i].velocity) << i;
        EXPECT_EQ(quiet[i].angularVelocity, asked[i].angularVelocity) << i;
    }
}

} // namespace

namespace {
using Vantorel::Engine::Testing::PhysicsTest;

// Between the steps a query sees what game code moved where it is now, and no longer where
// the last step left it: a wall, a kinematic lift and a trigger, each moved up by 5 m.
TEST_F(PhysicsTest, QueriesSeeWhatGameCodeMovedWhereItIsNowBeforeTheStepReadsIt) {
    SceneObject& wall = Box("Wall", {0, 0, 0}, {1, 1, 1});
    SceneObject& lift = Box("Lift", {4, 0, 0}, {1, 1, 1}, 5);
    lift.GetComponent<Rigidbody>()->SetKinematic(true);
    SceneObject& token = Box("Token", {8, 0, 0}, {1, 1, 1}, 0, true);
    Steps(1);
    std::vector<Collider*> found;
    for (SceneObject* o : {&wall, &lift, &token}) {
        const glm::vec3 was = o->transform().position();
        o->transform().SetPosition(was + glm::vec3(0, 5, 0));
        for (const glm::vec3& at : {was, was + glm::vec3(0, 5, 0)}) {
            const bool there = at != was;
            auto hit = physics->Raycast(at + glm::vec3(0, 0, -3), {0, 0, 1}, 6, kAllLayers, QueryTriggers::Collide);
            EXPECT_EQ(hit.has_value() && &hit->collider->sceneObject() == o, there) << o->name() << " y " << at.y;
            physics->OverlapBox(at, {0.2f, 0.2f, 0.2f}, glm::quat(1, 0, 0, 0), kAllLayers, QueryTriggers::Collide, found);
            EXPECT_EQ(found.size() == 1 && &found[0]->sceneObject() == o, there) << o->name() << " y " << at.y;
        }
    }
    Steps(1); // read by the step: the same answers from Bullet's own world
    for (SceneObject* o : {&wall, &lift, &token})
        EXPECT_EQ(physics->OverlapSphere(o->transform().position(), 0.2f, kAllLayers, QueryTriggers::Collide).size(), 1u)
            << o->name();
}
} // namespace
