/*
 * Checks the physics through its public calls: motion, forces, triggers, contacts, layers,
 * queries, refused input, mesh ground and joints. A typical test places objects with the fixture,
 * advances time in 0.02 s steps, then reads transforms, velocities or the tallies of a Counter.
 * Notifications arrive during steps, so callback tests step after each change before they check.
 * Queries are also expected to answer straight after objects are made or moved, with no step
 * between. Loops that build objects for each case destroy them before the next case, since all
 * cases of a test share one world.
 */
#include "physics_fixture.hpp"

#include <cmath>
#include <limits>

#include <scene/template.hpp>

using namespace Vantorel::Engine;
using namespace Vantorel::Engine::Testing;

namespace {
// NaN compares false with everything, so a plain check such as `size <= 0` lets it pass; the
// setters are tested with it for that reason.
const float kNaN = std::numeric_limits<float>::quiet_NaN();
}

TEST_F(PhysicsTest, BodyFallsUnderGravityAndRestsOnGround) {
    Ground();
    SceneObject& box = Box("Crate", {0, 5, 0}, {1, 1, 1}, 10);
    // Ten steps are 0.2 s, a fall of about 0.2 m, so the crate is still in the air for the next
    // two checks.
    Steps(10);
    EXPECT_LT(box.transform().position().y, 5.0f);
    EXPECT_LT(box.GetComponent<Rigidbody>()->velocity().y, 0.0f);
    // The 4.5 m drop takes just under a second, which leaves about two for the crate to come to
    // rest at half its height.
    Seconds(3);
    EXPECT_NEAR(box.transform().position().y, 0.5f, 0.05f);
    EXPECT_NEAR(box.GetComponent<Rigidbody>()->velocity().y, 0.0f, 0.05f);
}

TEST_F(PhysicsTest, ForceModesChangeVelocityAsDocumented) {
    struct Case {
        ForceMode mode;
        float expectedSpeed; // after one 0.02 s step, mass 4 kg, vector (8, 0, 0)
    };
    // Force and Acceleration are spread over the step, Impulse and VelocityChange act in full;
    // Force and Impulse are divided by the mass. The four speeds are 0.04, 0.16, 2 and 8 m/s.
    const Case cases[] = {
        {ForceMode::Force, 8.0f / 4.0f * 0.02f},
        {ForceMode::Acceleration, 8.0f * 0.02f},
        {ForceMode::Impulse, 8.0f / 4.0f},
        {ForceMode::VelocityChange, 8.0f},
    };
    physics->SetGravity({0, 0, 0});
    for (const auto& c : cases) {
        SceneObject& o = Box("Probe", {0, 100, 0}, {1, 1, 1}, 4);
        auto* rb = o.GetComponent<Rigidbody>();
        rb->SetAngularDrag(0);
        ASSERT_TRUE(rb->AddForce({8, 0, 0}, c.mode));
        Steps(1);
        EXPECT_NEAR(rb->velocity().x, c.expectedSpeed, 1e-4) << static_cast<int>(c.mode);
        // The next probe starts on the same spot, and two overlapping bodies would push each other
        // apart and spoil the speed.
        world.DestroyImmediate(o);
    }
    // Torque in velocity-change mode ignores the inertia.
    SceneObject& o = Box("Spinner", {0, 100, 0}, {1, 2, 3}, 4);
    auto* rb = o.GetComponent<Rigidbody>();
    rb->SetAngularDrag(0);
    rb->AddTorque({0, 0, 2}, ForceMode::VelocityChange);
    // No step runs in between: the change shows at once. The box has a different inertia about
    // each axis, so getting exactly 2 rad/s back shows that inertia was left out.
    EXPECT_NEAR(rb->angularVelocity().z, 2.0f, 1e-5);
    // A force off the centre turns the body too.
    rb->AddForceAtPosition({0, 10, 0}, o.transform().position() + glm::vec3(1, 0, 0), ForceMode::Impulse);
    // An arm along +X with a push along +Y turns the body about +Z, the way it already spins, so
    // the speed has to rise above 2.
    EXPECT_GT(rb->angularVelocity().z, 2.0f);
}

TEST_F(PhysicsTest, BodyLockedToXYPlaneStaysInItUnderOffPlaneForcesAndCollisions) {
    Ground();
    // A tilted obstacle that would throw the body sideways.
    SceneObject& ramp = Box("Ramp", {4, 0.3f, 0.4f}, {2, 1, 2});
    ramp.transform().SetRotation(glm::angleAxis(0.5f, glm::normalize(glm::vec3(1, 0, 1))));
    SceneObject& car = Box("Body", {0, 1, 0}, {1, 0.5f, 0.8f}, 100);
    auto* rb = car.GetComponent<Rigidbody>();
    // All the pushes below have a part that this has to cancel: force along Z, torque about X and
    // Y, and a force applied off the centre.
    rb->SetConstraints(FreezeToXYPlane);
    for (int i = 0; i < 300; ++i) {
        rb->AddForce({1500, 0, 900});
        rb->AddTorque({300, 200, 50});
        rb->AddForceAtPosition({0, 100, 500}, car.transform().position() + glm::vec3(0.3f, 0.2f, 0.4f));
        if (i == 100) rb->AddForce({0, 0, 50}, ForceMode::VelocityChange);
        // Writes a Z speed directly, past the force calls. It has to be gone by the check after
        // this same step.
        if (i == 150) rb->SetVelocity({3, 2, 7});
        Steps(1);
        const glm::vec3 p = car.transform().position();
        const glm::vec3 fwd = car.transform().forward();
        // Near zero this comparison leaves practically no tolerance, so the constraint has to hold
        // the body in the plane rather than pull it back after a drift. ASSERT ends the run at the
        // first bad step instead of reporting up to 300.
        ASSERT_FLOAT_EQ(p.z, 0.0f) << "step " << i;
        ASSERT_NEAR(fwd.z, 1.0f, 1e-5) << "turned out of the plane at step " << i;
        ASSERT_FLOAT_EQ(rb->velocity().z, 0.0f);
        ASSERT_NEAR(rb->angularVelocity().x, 0.0f, 1e-6);
        ASSERT_NEAR(rb->angularVelocity().y, 0.0f, 1e-6);
    }
    // Guards against a hollow pass: a body that never moved would also have stayed in the plane.
    EXPECT_GT(car.transform().position().x, 1.5f) << "the body moved in the plane, up to the ramp";
}

TEST_F(PhysicsTest, BodyPassingThroughTriggerEntersAndExitsOnceEach) {
    SceneObject& gate = Box("Gate", {0, 0, 0}, {1, 4, 4}, 0, true);
    auto& gateCount = gate.AddComponent<Counter>();
    physics->SetGravity({0, 0, 0});
    SceneObject& ball = world.CreateObject("Ball");
    ball.transform().SetPosition({-5, 0, 0});
    ball.AddComponent<SphereCollider>().SetRadius(0.3f);
    auto& rb = ball.AddComponent<Rigidbody>();
    auto& ballCount = ball.AddComponent<Counter>();
    rb.SetVelocity({5, 0, 0});
    // 110 steps at 0.1 m each take the ball from -5 to about 6. It overlaps the gate while its
    // centre is between -0.8 and 0.8, some 16 steps, so there is time for stay calls as well.
    Seconds(2.2f);
    ASSERT_GT(ball.transform().position().x, 5.0f);
    // Both sides are held to the same counts, since a trigger pair notifies the trigger and the
    // body that passes through it.
    for (auto* c : {&gateCount, &ballCount}) {
        EXPECT_EQ(c->triggerEnter, 1);
        EXPECT_EQ(c->triggerExit, 1);
        EXPECT_GT(c->triggerStay, 0);
        EXPECT_EQ(c->collisionEnter, 0);
    }
    EXPECT_EQ(gateCount.lastOther, ball.GetComponent<Collider>());
    EXPECT_EQ(ballCount.lastOther, gate.GetComponent<Collider>());
    EXPECT_NEAR(rb.velocity().x, 5.0f, 1e-3) << "a trigger does not push";
}

TEST_F(PhysicsTest, LeavingTheWorldInsideATriggerSendsExitOnce) {
    enum class How { Deactivate, Destroy, DestroyImmediate, DisableCollider, DeactivateTrigger };
    for (How how : {How::Deactivate, How::Destroy, How::DestroyImmediate, How::DisableCollider, How::DeactivateTrigger}) {
        SCOPED_TRACE(static_cast<int>(how));
        physics->SetGravity({0, 0, 0});
        SceneObject& zone = Box("Zone", {0, 0, 0}, {4, 4, 4}, 0, true);
        auto& zoneCount = zone.AddComponent<Counter>();
        SceneObject& crate = Box("Crate", {0, 0, 0}, {1, 1, 1}, 5);
        auto& crateCount = crate.AddComponent<Counter>();
        // The crate is created inside the zone, so the entry has to come from the overlap alone,
        // without any movement across the edge.
        Steps(2);
        ASSERT_EQ(zoneCount.triggerEnter, 1);
        switch (how) {
        case How::Deactivate: crate.SetActive(false); break;
        case How::Destroy: world.Destroy(crate); break;
        case How::DestroyImmediate: world.DestroyImmediate(crate); break;
        case How::DisableCollider: crate.GetComponent<Collider>()->SetEnabled(false); break;
        case How::DeactivateTrigger: zone.SetActive(false); break;
        }
        // Five steps rather than one, so that an exit sent again on a later step would be counted.
        Steps(5);
        if (how == How::DeactivateTrigger) {
            EXPECT_EQ(crateCount.triggerExit, 1);
            EXPECT_EQ(zoneCount.triggerExit, 0) << "the side that left hears nothing";
        } else {
            EXPECT_EQ(zoneCount.triggerExit, 1);
        }
        if (how == How::Deactivate || how == How::DisableCollider) {
            // Coming back inside is a new entry.
            crate.SetActive(true);
            // Both switches are set whichever one was turned off; the other is already on. The
            // counts then go on from before, so the new entry makes two while the exits stay at
            // one.
            crate.GetComponent<Collider>()->SetEnabled(true);
            Steps(2);
            EXPECT_EQ(zoneCount.triggerEnter, 2);
            EXPECT_EQ(zoneCount.triggerExit, 1);
        }
        world.DestroyImmediate(zone);
        // In the two destroy cases the crate is already gone and the reference must not be used
        // again.
        if (how != How::Destroy && how != How::DestroyImmediate) world.DestroyImmediate(crate);
    }
}

TEST_F(PhysicsTest, PickUpDeactivatedFromItsOwnEnterCallbackGetsNoMoreCalls) {
    physics->SetGravity({0, 0, 0});
    SceneObject& coin = Box("Coin", {0, 0, 0}, {1, 1, 1}, 0, true);
    auto& coinCount = coin.AddComponent<Counter>();
    // Switches the coin off in the middle of the notification, while the physics is still handing
    // out this step's calls.
    coinCount.onTriggerEnter = [&](Collider&) { coin.SetActive(false); };
    SceneObject& car = Box("Car", {0, 0, 0}, {1, 1, 1}, 5);
    auto& carCount = car.AddComponent<Counter>();
    Steps(5);
    EXPECT_EQ(coinCount.triggerEnter, 1);
    EXPECT_EQ(coinCount.triggerStay, 0);
    // The car stays in the world, so it is told that the coin left, although the coin did so by
    // being switched off.
    EXPECT_EQ(carCount.triggerExit, 1);
    // Zero or one: the test leaves open whether the car's own enter call still goes out once the
    // coin has switched itself off.
    EXPECT_LE(carCount.triggerEnter, 1);
    EXPECT_EQ(carCount.triggerStay, 0);
}

TEST_F(PhysicsTest, CollisionReportsContactsOnBothObjects) {
    SceneObject& ground = Ground();
    auto& groundCount = ground.AddComponent<Counter>();
    SceneObject& crate = Box("Crate", {0, 2, 0}, {1, 1, 1}, 10);
    auto& crateCount = crate.AddComponent<Counter>();
    // The 1.5 m drop takes about 0.55 s, so the crate lies on the ground for over a second, far
    // more than the ten stay calls asked for.
    Seconds(2);
    EXPECT_EQ(crateCount.collisionEnter, 1);
    EXPECT_EQ(groundCount.collisionEnter, 1);
    EXPECT_GT(crateCount.collisionStay, 10);
    // Counter stores the collision in the enter call only, so these values describe the first
    // impact and not the later rest.
    ASSERT_FALSE(crateCount.lastCollision.contacts.empty());
    EXPECT_EQ(crateCount.lastCollision.collider, ground.GetComponent<Collider>());
    EXPECT_NEAR(crateCount.lastCollision.contacts[0].normal.y, 1.0f, 1e-3) << "points towards the receiver";
    EXPECT_NEAR(crateCount.lastCollision.contacts[0].point.y, 0.0f, 0.05f);
    // The velocity is the other object's as seen from the receiver. The crate lands at about 5.4
    // m/s downwards, so for it the ground moves up at that speed.
    EXPECT_GT(crateCount.lastCollision.relativeVelocity.y, 1.0f) << "the ground came up at the falling crate";
    // The same contact seen from the ground: each receiver gets the normal turned towards itself,
    // so the sign flips.
    EXPECT_NEAR(groundCount.lastCollision.contacts[0].normal.y, -1.0f, 1e-3);
    // Lifted off: exit once on both.
    crate.transform().SetPosition({0, 5, 0});
    Steps(2);
    EXPECT_EQ(crateCount.collisionExit, 1);
    EXPECT_EQ(groundCount.collisionExit, 1);
}

TEST_F(PhysicsTest, LayerMatrixFiltersContactsAndTriggers) {
    constexpr int kGhost = 9;
    physics->SetLayerCollision(kGhost, 0, false);
    // Set as (9, 0) and read as (0, 9): the matrix is symmetric, so the order of the two layers
    // does not matter.
    EXPECT_FALSE(physics->GetLayerCollision(0, kGhost));
    Ground();
    SceneObject& ghost = Box("Ghost", {0, 1, 0}, {1, 1, 1}, 1);
    ghost.SetLayer(kGhost);
    SceneObject& solid = Box("Solid", {3, 1, 0}, {1, 1, 1}, 1);
    // The sensor lies under the ground, from y = -4 to -2. The ghost falls some 11 m in 1.5 s and
    // so passes right through it, while the solid box stops on the ground above and cannot add to
    // the count.
    SceneObject& sensor = Box("Sensor", {0, -3, 0}, {4, 2, 4}, 0, true);
    auto& sensorCount = sensor.AddComponent<Counter>();
    Seconds(1.5f);
    EXPECT_LT(ghost.transform().position().y, -1.0f) << "fell through the ground";
    EXPECT_NEAR(solid.transform().position().y, 0.5f, 0.05f);
    EXPECT_EQ(sensorCount.triggerEnter, 0) << "the ghost layer does not touch layer 0 triggers either";
    // Turned back on, contacts come back.
    physics->SetLayerCollision(kGhost, 0, true);
    ghost.transform().SetPosition({0, 1, 0});
    // Moving the transform does not stop the body. Without this reset the ghost would keep its
    // fall speed of nearly 15 m/s into the second drop.
    ghost.GetComponent<Rigidbody>()->SetVelocity({0, 0, 0});
    Seconds(1.5f);
    EXPECT_NEAR(ghost.transform().position().y, 0.5f, 0.05f);
}

TEST_F(PhysicsTest, RaycastsHonourLayerMasksAndTriggers) {
    SceneObject& near = Box("Near", {3, 0, 0}, {1, 1, 1});
    near.SetLayer(4);
    Box("Far", {6, 0, 0}, {1, 1, 1});
    Box("Window", {1.5f, 0, 0}, {0.2f, 1, 1}, 0, true);
    const glm::vec3 o{0, 0, 0}, dir{1, 0, 0};
    struct Case {
        LayerMask mask;
        QueryTriggers triggers;
        const char* expected;
        float distance;
    };
    // The distances are to the near faces: Window begins at 1.5 - 0.1 = 1.4, Near at 2.5 and Far
    // at 5.5. Masking out layer 4 removes Near and lets the ray reach Far. A null name means that
    // no hit is expected.
    const Case cases[] = {
        {kAllLayers, QueryTriggers::Ignore, "Near", 2.5f},
        {kAllLayers, QueryTriggers::Collide, "Window", 1.4f},
        {~LayerBit(4), QueryTriggers::Ignore, "Far", 5.5f},
        {LayerBit(7), QueryTriggers::Collide, nullptr, 0},
    };
    for (const auto& c : cases) {
        auto hit = physics->Raycast(o, dir, 20, c.mask, c.triggers);
        if (!c.expected) {
            EXPECT_FALSE(hit.has_value());
            continue;
        }
        ASSERT_TRUE(hit.has_value()) << c.expected;
        EXPECT_EQ(hit->collider->sceneObject().name(), c.expected);
        EXPECT_NEAR(hit->distance, c.distance, 1e-3);
        EXPECT_NEAR(hit->normal.x, -1.0f, 1e-4);
        // The ray starts at the origin and runs along +X, so the hit's x equals its distance.
        EXPECT_NEAR(hit->point.x, c.distance, 1e-3);
    }
    // The results come sorted by distance, so Window is first and Far last.
    auto all = physics->RaycastAll(o, dir, 20, kAllLayers, QueryTriggers::Collide);
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0].collider->sceneObject().name(), "Window");
    EXPECT_EQ(all[2].collider->sceneObject().name(), "Far");
    // The nearest solid face is at 2.5 m. Triggers are not asked for here, and so the window at
    // 1.4 m does not count.
    EXPECT_FALSE(physics->Raycast(o, dir, 2.0f).has_value()) << "too short";
    // Overlaps.
    auto inSphere = physics->OverlapSphere({3, 0, 0}, 0.8f);
    ASSERT_EQ(inSphere.size(), 1u);
    EXPECT_EQ(inSphere[0]->sceneObject().name(), "Near");
    // The second argument is half the size, so the box reaches from x = 2.3 to 6.7 and covers both
    // Near and Far. Read as a full size it would reach from 3.4 to 5.6.
    EXPECT_EQ(physics->OverlapBox({4.5f, 0, 0}, {2.2f, 0.2f, 0.2f}).size(), 2u);
    EXPECT_TRUE(physics->OverlapBox({4.5f, 0, 0}, {2.2f, 0.2f, 0.2f}, glm::quat(1, 0, 0, 0), LayerBit(4)).size() == 1u);
    EXPECT_TRUE(physics->OverlapSphere({10, 0, 0}, 1.0f).empty());
}

TEST_F(PhysicsTest, RaycastHitsBodyColliderAndTeleportedObjects) {
    SceneObject& crate = Box("Crate", {0, 10, 0}, {1, 1, 1}, 3);
    crate.GetComponent<Rigidbody>()->SetUseGravity(false);
    auto hit = physics->Raycast({0, 0, 0}, {0, 1, 0}, 20);
    ASSERT_TRUE(hit.has_value());
    EXPECT_EQ(hit->collider, crate.GetComponent<Collider>());
    EXPECT_EQ(hit->rigidbody(), crate.GetComponent<Rigidbody>());
    EXPECT_NEAR(hit->distance, 9.5f, 1e-3);
    SceneObject& wall = Box("Wall", {0, 3, 0}, {1, 1, 1});
    // No step runs between the move and the ray. A hit at 1.5 m shows that the query uses the new
    // place; the old one would give 2.5 m.
    wall.transform().SetPosition({0, 2, 0});
    hit = physics->Raycast({0, 0, 0}, {0, 1, 0}, 20);
    ASSERT_TRUE(hit.has_value());
    EXPECT_EQ(hit->collider->sceneObject().name(), "Wall");
    EXPECT_NEAR(hit->distance, 1.5f, 1e-3);
}

// Overlap queries against a triangle mesh (the track's ground): a box or sphere touching
// it finds it once, one that stays clear does not; the list-filling form gives the same.
TEST_F(PhysicsTest, OverlapQueriesFindATriangleMeshTheyTouch) {
    SceneObject& ground = world.CreateObject("Ground Mesh");
    // A 10 m square in two triangles, wound so that their normals point up. A query that crosses
    // the shared diagonal touches both triangles and still has to report the collider once.
    MeshData quad{{{-5, 0, -5}, {5, 0, -5}, {5, 0, 5}, {-5, 0, 5}}, {0, 2, 1, 0, 3, 2}};
    ASSERT_TRUE(ground.AddComponent<MeshCollider>().SetMesh(quad));
    Steps(1);
    struct Case {
        glm::vec3 at, half;
        bool touches;
    };
    std::vector<Collider*> list{nullptr, nullptr}; // filled afresh each time
    // The first two boxes differ by 0.1 m in height: one ends 0.05 m above the ground, the other
    // reaches 0.05 m into it. The third hangs half over the edge at x = 5, and the last begins at
    // x = 6, clear of it.
    for (const Case& c : {Case{{0, 0.3f, 0}, {1, 0.25f, 1}, false}, Case{{0, 0.2f, 0}, {1, 0.25f, 1}, true},
                          Case{{4.9f, -0.1f, 0}, {0.5f, 0.5f, 0.5f}, true}, Case{{7, 0, 0}, {1, 1, 1}, false}}) {
        const auto found = physics->OverlapBox(c.at, c.half);
        ASSERT_EQ(found.size(), c.touches ? 1u : 0u) << c.at.x << " " << c.at.y;
        if (c.touches) EXPECT_EQ(found[0]->sceneObject().name(), "Ground Mesh");
        EXPECT_TRUE(physics->OverlapBox(c.at, c.half, glm::quat(1, 0, 0, 0), kAllLayers, QueryTriggers::Ignore, list));
        EXPECT_EQ(list, found);
        // The sphere takes the box's half height as its radius, and with these figures it touches
        // in the same cases as the box.
        EXPECT_EQ(physics->OverlapSphere(c.at, c.half.y).size(), c.touches ? 1u : 0u) << c.at.x << " " << c.at.y;
    }
    // A half extent of 0 is refused, and the caller is left with an empty list rather than results
    // it could take for an answer.
    EXPECT_FALSE(physics->OverlapBox({0, 0, 0}, {0, 1, 1}, glm::quat(1, 0, 0, 0), kAllLayers, QueryTriggers::Ignore, list));
    EXPECT_TRUE(list.empty());
}

TEST_F(PhysicsTest, BadInputIsRefusedWithAnErrorAndNeverReachesTheWorld) {
    LogCapture log;
    SceneObject& o = world.CreateObject("Bad");
    auto& box = o.AddComponent<BoxCollider>();
    const glm::vec3 badSizes[] = {{0, 1, 1}, {1, -1, 1}, {1, 1, kNaN}};
    for (const auto& s : badSizes) EXPECT_FALSE(box.SetSize(s));
    EXPECT_EQ(box.size(), glm::vec3(1.0f)) << "the old size is kept";
    auto& sphere = world.CreateObject("BadSphere").AddComponent<SphereCollider>();
    EXPECT_FALSE(sphere.SetRadius(0));
    EXPECT_FALSE(sphere.SetRadius(-2));
    auto& capsule = world.CreateObject("BadCapsule").AddComponent<CapsuleCollider>();
    EXPECT_FALSE(capsule.SetSize(0.5f, 0, 1));
    EXPECT_FALSE(capsule.SetSize(0.5f, 2, 3));
    auto& hull = world.CreateObject("BadHull").AddComponent<ConvexHullCollider>();
    // Four points in one plane enclose no volume, so there is no hull to build.
    EXPECT_FALSE(hull.SetPoints({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}})) << "flat";
    EXPECT_FALSE(hull.SetPoints({{0, 0, 0}, {1, 0, 0}}));
    // A mesh collider without triangles stays out of the world.
    auto& mesh = world.CreateObject("BadMesh").AddComponent<MeshCollider>();
    EXPECT_FALSE(mesh.SetMesh(MeshData{}));
    EXPECT_FALSE(mesh.SetMesh(MeshData{{{0, 0, 0}, {1, 0, 0}, {0, 0, 1}}, {0, 1, 5}})) << "index out of range";
    // Three points on one line: the indices are valid, but the only triangle has no area, which
    // leaves nothing to collide with.
    EXPECT_FALSE(mesh.SetMesh(MeshData{{{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}, {0, 1, 2}})) << "degenerate";
    EXPECT_FALSE(hull.inWorld());
    Steps(1);
    EXPECT_FALSE(mesh.inWorld());
    // Asked again after a step, since a step must not add a collider that was refused earlier.
    EXPECT_FALSE(hull.inWorld());
    // Everything refused so far sits at the origin, inside this sphere. Box and sphere may be
    // found, as they keep their earlier valid sizes; the mesh and the hull have none to fall back
    // on.
    for (Collider* c : physics->OverlapSphere({0, 0, 0}, 5, kAllLayers, QueryTriggers::Collide))
        EXPECT_TRUE(c != &mesh && c != &hull) << "a refused collider is not in the world";

    // Forces that are not numbers leave the body as it was.
    SceneObject& crate = Box("Crate", {0, 50, 0}, {1, 1, 1}, 2);
    auto* rb = crate.GetComponent<Rigidbody>();
    EXPECT_FALSE(rb->AddForce({kNaN, 0, 0}));
    EXPECT_FALSE(rb->AddForceAtPosition({0, 1, 0}, {kNaN, 0, 0}, ForceMode::Impulse));
    EXPECT_FALSE(rb->AddTorque({0, std::numeric_limits<float>::infinity(), 0}));
    EXPECT_FALSE(rb->SetVelocity({0, kNaN, 0}));
    EXPECT_FALSE(rb->SetMass(0));
    EXPECT_FALSE(rb->SetMass(-3));
    EXPECT_FALSE(physics->SetGravity({0, kNaN, 0}));
    // A NaN that had got in would spread through the position and speed in these steps, so the
    // finite checks come after them.
    Steps(3);
    EXPECT_TRUE(std::isfinite(crate.transform().position().x));
    EXPECT_TRUE(std::isfinite(rb->velocity().y));
    EXPECT_FLOAT_EQ(rb->mass(), 2.0f);
    EXPECT_FALSE(physics->Raycast({0, 0, 0}, {0, 0, 0}, 10).has_value());
    EXPECT_FALSE(physics->Raycast({kNaN, 0, 0}, {0, 1, 0}, 10).has_value());
    EXPECT_TRUE(physics->OverlapSphere({0, 0, 0}, -1).empty());
    // The calls refused above number 22: twelve on shapes, six on the body, one on gravity and
    // three queries.
    EXPECT_GE(log.Count(LogLevel::Error), 20u);
    EXPECT_TRUE(log.Contains(LogLevel::Error, "BoxCollider"));
    EXPECT_TRUE(log.Contains(LogLevel::Error, "no triangles"));
}

TEST_F(PhysicsTest, TemplateDataWithBadSizeIsRefusedAtEnable) {
    LogCapture log;
    // A template can write sizes that the setters would refuse; the collider then stays out.
    Json data = {{"name", "Plank"},
                 {"components", {{{"type", "BoxCollider"}, {"fields", {{"size", {2, 0, 1}}}}}}}};
    // Instantiate is not told which world to use; the object lands in the current one, which the
    // fixture's constructor set.
    SceneObject* plank = Instantiate(data);
    ASSERT_NE(plank, nullptr);
    Steps(1);
    EXPECT_FALSE(plank->GetComponent<BoxCollider>()->inWorld());
    EXPECT_TRUE(log.Contains(LogLevel::Error, "refused"));
    // The ray runs straight down through the place where the plank would be, so a miss confirms
    // what inWorld says.
    EXPECT_FALSE(physics->Raycast({0, 5, 0}, {0, -1, 0}, 10).has_value());
}

TEST_F(PhysicsTest, TriangleMeshGroundCarriesBodies) {
    SceneObject& g = world.CreateObject("MeshGround");
    ASSERT_TRUE(g.AddComponent<MeshCollider>().SetMesh(
        MakeGridMesh(-20, 40, 10, 40, 10, [](float x, float) { return 0.1f * std::sin(x); })));
    SceneObject& ball = world.CreateObject("Ball");
    ball.transform().SetPosition({0.3f, 3, 0});
    ball.AddComponent<SphereCollider>().SetRadius(0.5f);
    ball.AddComponent<Rigidbody>();
    Seconds(2);
    // The ground waves by 0.1 m either way and the ball may roll, so its centre rests somewhere
    // around 0.5. The wide band only catches a ball that fell through or was thrown up.
    EXPECT_GT(ball.transform().position().y, 0.0f);
    EXPECT_LT(ball.transform().position().y, 1.0f);
    auto hit = physics->Raycast({0, 5, 0}, {0, -1, 0}, 10, ~LayerBit(1) & kAllLayers);
    ASSERT_TRUE(hit.has_value());
}

TEST_F(PhysicsTest, HingeSwingsAboutItsAnchorAndBreaksUnderTooMuchForce) {
    // A plank hanging from the world by a hinge at its top edge.
    SceneObject& plank = Box("Plank", {0, 5, 0}, {0.2f, 2, 0.2f}, 5);
    auto& hinge = plank.AddComponent<HingeJoint>();
    // The anchor is in the plank's own space: 1 m above the centre at y = 5 is the world point (0,
    // 6, 0), which the loop checks after each step.
    hinge.anchor = {0, 1, 0};
    hinge.SetAxis({0, 0, 1});
    plank.GetComponent<Rigidbody>()->SetVelocity({4, 0, 0});
    for (int i = 0; i < 100; ++i) {
        Steps(1);
        const glm::vec3 top = plank.transform().TransformPoint({0, 1, 0});
        ASSERT_NEAR(glm::length(top - glm::vec3(0, 6, 0)), 0.0f, 0.05f) << "step " << i;
    }
    // Angle and turning speed are added because either may be near zero at a given moment: the
    // speed at the end of a swing, the angle when the plank hangs straight. Both vanish only if it
    // does not swing.
    EXPECT_GT(std::fabs(plank.transform().eulerAngles().z) + std::fabs(plank.GetComponent<Rigidbody>()->angularVelocity().z), 0.01f);

    // A fixed joint that holds a small load but breaks under a heavy one.
    SceneObject& crate = Box("Hanging", {5, 5, 0}, {1, 1, 1}, 10);
    auto& fixed = crate.AddComponent<FixedJoint>();
    // The crate weighs about 98 N, a tenth of this limit, while the push further down is 100 times
    // the limit.
    fixed.breakForce = 1000;
    int broken = 0;
    fixed.broken.Subscribe([&](float) { ++broken; });
    Seconds(1);
    EXPECT_EQ(broken, 0);
    EXPECT_NEAR(crate.transform().position().y, 5.0f, 0.02f);
    crate.GetComponent<Rigidbody>()->AddForce({0, -100000, 0});
    Steps(3);
    EXPECT_EQ(broken, 1);
    // The joint is gone after breaking, so `fixed` must not be used from here on; the test looks
    // only at the crate and the counter.
    EXPECT_EQ(crate.GetComponent<FixedJoint>(), nullptr) << "a broken joint is destroyed";
    Seconds(1);
    EXPECT_LT(crate.transform().position().y, 2.0f) << "falls once free";
    // Counted again a second later, so a joint that reported its break on each step would fail.
    EXPECT_EQ(broken, 1);
}

// The same hinge on a plank kept in the plane across its axis (as a bridge's planks are):
// it swings about its anchor just as well, and a load past its breakForce breaks it.
TEST_F(PhysicsTest, HingeOnABodyKeptInItsPlaneSwingsAndBreaks) {
    SceneObject& plank = Box("Plank", {0, 5, 0}, {0.2f, 2, 0.2f}, 5);
    plank.GetComponent<Rigidbody>()->SetConstraints(56); // no slide along the axis, no tilt off it
    auto& hinge = plank.AddComponent<HingeJoint>();
    hinge.anchor = {0, 1, 0};
    hinge.SetAxis({0, 0, 1});
    hinge.breakForce = 5000;
    int broken = 0;
    hinge.broken.Subscribe([&](float) { ++broken; });
    plank.GetComponent<Rigidbody>()->SetVelocity({4, 0, 0});
    float swing = 0;
    for (int i = 0; i < 100; ++i) {
        Steps(1);
        const glm::vec3 top = plank.transform().TransformPoint({0, 1, 0});
        // The length takes in all three axes, so a slide along the hinge axis would count as much
        // as a loose anchor.
        ASSERT_NEAR(glm::length(top - glm::vec3(0, 6, 0)), 0.0f, 0.05f) << "step " << i;
        // The largest angle of the run is kept, because the plank may be passing through the
        // vertical when the loop ends.
        swing = std::max(swing, std::fabs(plank.transform().eulerAngles().z));
    }
    EXPECT_GT(swing, 10.0f) << "it turns about the axis";
    EXPECT_EQ(broken, 0);
    // 200 times the break force, so the joint gives way whatever the swing adds or takes off at
    // that moment.
    plank.GetComponent<Rigidbody>()->AddForce({0, -1000000, 0});
    Steps(3);
    EXPECT_EQ(broken, 1);
    Seconds(1);
    EXPECT_LT(plank.transform().position().y, 2.0f) << "falls once free";
}

TEST_F(PhysicsTest, KinematicBodyPushesDynamicOnes) {
    Ground();
    // The mass matters only because Box adds a Rigidbody when it is above 0, and the next line
    // needs one to make kinematic.
    SceneObject& pusher = Box("Pusher", {-2, 0.5f, 0}, {1, 1, 1}, 1);
    pusher.GetComponent<Rigidbody>()->SetKinematic(true);
    SceneObject& crate = Box("Crate", {0, 0.5f, 0}, {1, 1, 1}, 1);
    Steps(5);
    for (int i = 0; i < 100; ++i) {
        // 0.05 m per step is 2.5 m/s. The pusher meets the crate when its centre is at x = -1 and
        // ends at 2.95, so a crate pushed all the way ends near 3.95. Small moves matter: a single
        // jump would skip the contact.
        pusher.transform().SetPosition({-2 + 0.05f * i, 0.5f, 0});
        Steps(1);
    }
    EXPECT_GT(crate.transform().position().x, 1.5f);
    EXPECT_NEAR(pusher.transform().position().y, 0.5f, 1e-5) << "a kinematic body is not moved by gravity";
}

namespace Vantorel::Engine::Testing {
namespace {

// Triggers of each shape riding on a body over a triangle-mesh ground: each hears the
// ground once on the way down into it and once on the way out, and a trigger kept a
// hand's width above the ground never hears it.
TEST_F(PhysicsTest, TriggersOnABodyTouchAMeshGroundOnceInAndOnceOut) {
    SceneObject& g = world.CreateObject("MeshGround");
    ASSERT_TRUE(g.AddComponent<MeshCollider>().SetMesh(MakeGridMesh(-20, 40, 10, 40, 10, [](float, float) { return 0.0f; })));
    auto& groundCount = g.AddComponent<Counter>();
    physics->SetGravity({0, 0, 0});
    SceneObject& carrier = world.CreateObject("Carrier");
    carrier.transform().SetPosition({0, 2, 0});
    auto& rb = carrier.AddComponent<Rigidbody>();
    rb.SetKinematic(true);
    // Hangs a child with one trigger shape under the carrier. The child has no body of its own and
    // is moved through the parent's, and its own Counter keeps each shape's calls apart.
    auto sensor = [&](const char* name, float lowest, auto make) -> Counter& {
        SceneObject& o = world.CreateObject(name, &carrier);
        o.transform().SetLocalPosition({0, 0, 0});
        make(o, lowest);
        return o.AddComponent<Counter>();
    };
    // Each reaches `lowest` below the carrier.
    Counter& box = sensor("Box", 0.5f, [](SceneObject& o, float h) {
        auto& c = o.AddComponent<BoxCollider>();
        c.SetSize({1, 2 * h, 1});
        c.SetTrigger(true);
    });
    Counter& sphere = sensor("Sphere", 0.4f, [](SceneObject& o, float h) {
        auto& c = o.AddComponent<SphereCollider>();
        c.SetRadius(h);
        c.SetTrigger(true);
    });
    // The counterexample: it reaches only 0.1 m down, so at the carrier's lowest point of 0.25 m
    // it stays 0.15 m clear.
    Counter& high = sensor("High", 0.1f, [](SceneObject& o, float h) {
        auto& c = o.AddComponent<BoxCollider>();
        c.SetSize({1, 2 * h, 1});
        c.SetTrigger(true);
    });
    // Down to 0.25 m above the ground, held there, and back up.
    for (float y = 2; y >= 0.25f; y -= 0.05f) {
        carrier.transform().SetPosition({0, y, 0});
        Steps(1);
    }
    // Nothing moves in these steps, so they may add stay calls but no second entry and no exit.
    // Box and sphere reach 0.5 and 0.4 m down and are both well into the ground here.
    Steps(10);
    EXPECT_EQ(box.triggerEnter, 1);
    EXPECT_EQ(sphere.triggerEnter, 1);
    EXPECT_GT(box.triggerStay, 5);
    EXPECT_EQ(box.triggerExit, 0);
    // Going up, the sphere comes free above 0.4 m and the box above 0.5 m, which has to give one
    // exit each.
    for (float y = 0.25f; y <= 2; y += 0.05f) {
        carrier.transform().SetPosition({0, y, 0});
        Steps(1);
    }
    for (Counter* c : {&box, &sphere}) {
        EXPECT_EQ(c->triggerEnter, 1);
        EXPECT_EQ(c->triggerExit, 1);
        EXPECT_EQ(c->collisionEnter, 0);
        EXPECT_EQ(c->lastOther, g.GetComponent<Collider>());
    }
    EXPECT_EQ(high.triggerEnter, 0) << "0.15 m above the ground";
    // One entry for the box and one for the sphere. A third would mean that the high trigger was
    // heard as well.
    EXPECT_EQ(groundCount.triggerEnter, 2);
    EXPECT_EQ(groundCount.triggerExit, 2);
}

} // namespace
} // namespace Vantorel::Engine::Testing

namespace Vantorel::Engine::Testing {
namespace {

// Boxes alike share one shape: a change to one box's size is its own, and the others rest
// as they did.
TEST_F(PhysicsTest, CollidersAlikeShareAShapeYetChangeAlone) {
    Ground();
    SceneObject& a = Box("A", {-4, 2, 0}, {1, 1, 1}, 1);
    SceneObject& b = Box("B", {0, 2, 0}, {1, 1, 1}, 1);
    Seconds(2);
    for (SceneObject* o : {&a, &b}) EXPECT_NEAR(o->transform().position().y, 0.5f, 0.05f) << o->name();
    // The box grows about its centre at y = 0.5, so its lower face is suddenly half a metre inside
    // the ground. The physics has to lift it until it rests at 1.0.
    b.GetComponent<BoxCollider>()->SetSize({2, 2, 2});
    Seconds(2);
    // A stands 4 m away and still has the size that B started with. If the resize had changed the
    // shape they share, A would have been lifted to 1.0 too.
    EXPECT_NEAR(a.transform().position().y, 0.5f, 0.05f);
    EXPECT_NEAR(b.transform().position().y, 1.0f, 0.05f);
    // A box made later like the first still rests as it does.
    SceneObject& d = Box("D", {8, 2, 0}, {1, 1, 1}, 1);
    Seconds(2);
    // D asks for the 1 m size after B has left it. A stored shape that had been altered in place
    // would make D rest at 1.0.
    EXPECT_NEAR(d.transform().position().y, 0.5f, 0.05f);
}

} // namespace
} // namespace Vantorel::Engine::Testing
