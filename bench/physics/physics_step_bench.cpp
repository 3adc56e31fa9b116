// Steps per second of a driving scene: the four-wheeled car on a ground mesh of 20,000
// triangles, 200 static boxes and 20 triggers. Once through our physics world (wheel
// colliders, notifications, transform mirroring) and once with the same bodies in bare
// Bullet driven by its own btRaycastVehicle. Prints both and the ratio of the step times.
//
//   bench_physics_step [--steps N]
#include <core/log.hpp>
#include <physics/physics_world.hpp>
#include <physics/sample_car.hpp>
#include <scene/scene_object.hpp>
#include <scene/world.hpp>
#include <time/frame_loop.hpp>

#include <BulletCollision/CollisionDispatch/btGhostObject.h>
#include <btBulletDynamicsCommon.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace Vantorel::Engine;

namespace {
// Both runs advance by this step, so the default 3000 steps stand for 60 s of driving.
constexpr float kDt = 0.02f;
constexpr float kTorque = 120.0f; // N m per wheel: a steady drive that keeps the car on its wheels
constexpr float kLength = 1000.0f;
constexpr int kCellsX = 1000, kCellsZ = 10; // 2 x 1000 x 10 = 20,000 triangles

// Shared by both runs so that the cars meet the same bumps; the two waves add up to at most 0.2 m
// above or below zero.
float Height(float x, float z) { return 0.15f * std::sin(x * 0.7f) + 0.05f * std::sin(z * 1.3f + x * 0.2f); }
// Runs from x = 10 to x = 985.1 (i = 199), with the sides alternating. The 1 m cubes start 2.5 m
// out from the centre line, so they load the world without standing in the car's way.
glm::vec3 BoxAt(int i) { return {10.0f + 4.9f * static_cast<float>(i), 2.5f, (i % 2 ? 3.0f : -3.0f)}; }
// Runs from x = 20 to x = 780, on the car's line, so the number of enters depends on how far the
// car gets.
glm::vec3 TriggerAt(int i) { return {20.0f + 40.0f * static_cast<float>(i), 1.5f, 0.0f}; }

double Seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

struct Result {
    double stepsPerSecond;
    float distance;
};

// Adds to enters without resetting it, so the caller passes a zeroed counter for each run.
Result RunOurs(int steps, int& enters) {
    World world;
    world.MakeCurrent();
    FrameLoop loop(world);
    PhysicsWorld& physics = PhysicsWorld::Of(world);
    SceneObject& ground = world.CreateObject("Ground");
    ground.AddComponent<MeshCollider>().SetMesh(MakeGridMesh(-20, kLength, 10, kCellsX, kCellsZ, Height));
    for (int i = 0; i < 200; ++i) {
        SceneObject& b = world.CreateObject("Box");
        b.transform().SetPosition(BoxAt(i));
        b.AddComponent<BoxCollider>().SetSize({1, 1, 1});
    }
    // The pointer has no default, so it must be set right after the component is added, before a
    // step can report an enter.
    struct Count : Component {
        int* n;
        void OnTriggerEnter(Collider&) override { ++*n; }
    };
    for (int i = 0; i < 20; ++i) {
        SceneObject& t = world.CreateObject("Trigger");
        t.transform().SetPosition(TriggerAt(i));
        auto& c = t.AddComponent<BoxCollider>();
        c.SetSize({1, 3, 4});
        c.SetTrigger(true);
        t.AddComponent<Count>().n = &enters;
    }
    SampleCar car = MakeSampleCar(world, {0, 1.2f, 0});
    car.SetMotorTorque(kTorque);
    // Kept outside the timing so that setup isn't charged to the steps; the car therefore gets one
    // step more than is counted.
    physics.Step(kDt); // builds everything
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < steps; ++i) physics.Step(kDt);
    const double s = Seconds(std::chrono::steady_clock::now() - start);
    if (std::getenv("BENCH_DEBUG"))
        std::fprintf(stderr, "ours x=%.1f y=%.2f up.y=%.2f v=%.2f grounded=%d\n", car.root->transform().position().x,
                     car.root->transform().position().y, car.root->transform().up().y, car.speed(), car.grounded());
    // The car starts at x = 0, so its final x is also the distance driven.
    return {steps / s, car.root->transform().position().x};
}

// Builds the same scene by hand. Bullet keeps plain pointers to the shapes, bodies and helpers
// given to it, so these stay alive as locals until the timed loop is over.
Result RunBare(int steps, int& enters) {
    btDefaultCollisionConfiguration config;
    btCollisionDispatcher dispatcher(&config);
    btDbvtBroadphase broadphase;
    btGhostPairCallback ghostCallback;
    // Ghost objects learn of their overlaps through this callback; without it the triggers'
    // overlap counts would stay at zero.
    broadphase.getOverlappingPairCache()->setInternalGhostPairCallback(&ghostCallback);
    btSequentialImpulseConstraintSolver solver;
    btDiscreteDynamicsWorld world(&dispatcher, &broadphase, &solver, &config);
    world.setGravity(btVector3(0, -9.81f, 0));

    const MeshData mesh = MakeGridMesh(-20, kLength, 10, kCellsX, kCellsZ, Height);
    std::vector<btVector3> verts;
    for (auto& v : mesh.vertices) verts.emplace_back(v.x, v.y, v.z);
    std::vector<int> idx(mesh.indices.begin(), mesh.indices.end());
    // Refers to idx and verts without copying them, so neither vector may be resized or destroyed
    // while the ground shape is in use. The vertex stride is a whole btVector3, which steps over
    // its padding component.
    btTriangleIndexVertexArray arrays(static_cast<int>(idx.size() / 3), idx.data(), 3 * sizeof(int),
                                      static_cast<int>(verts.size()), verts[0].m_floats, sizeof(btVector3));
    btBvhTriangleMeshShape groundShape(&arrays, true);
    // btRaycastVehicle's ray only stands on rigid bodies: static ones of mass 0.
    btRigidBody groundObj(btRigidBody::btRigidBodyConstructionInfo(0, nullptr, &groundShape));
    world.addRigidBody(&groundObj);

    btBoxShape boxShape(btVector3(0.5f, 0.5f, 0.5f));
    std::vector<std::unique_ptr<btRigidBody>> boxes;
    for (int i = 0; i < 200; ++i) {
        auto o = std::make_unique<btRigidBody>(btRigidBody::btRigidBodyConstructionInfo(0, nullptr, &boxShape));
        const glm::vec3 p = BoxAt(i);
        // Placed before it is added, because the broadphase takes the body's bounds from its
        // transform at that moment.
        o->setWorldTransform(btTransform(btQuaternion::getIdentity(), btVector3(p.x, p.y, p.z)));
        world.addRigidBody(o.get());
        boxes.push_back(std::move(o));
    }
    btBoxShape triggerShape(btVector3(0.5f, 1.5f, 2.0f));
    std::vector<std::unique_ptr<btPairCachingGhostObject>> triggers;
    // Whether each trigger was occupied after the previous step, which is what turns overlaps into
    // enters below.
    std::vector<int> inside(20, 0);
    for (int i = 0; i < 20; ++i) {
        auto g = std::make_unique<btPairCachingGhostObject>();
        g->setCollisionShape(&triggerShape);
        g->setCollisionFlags(btCollisionObject::CF_NO_CONTACT_RESPONSE);
        const glm::vec3 p = TriggerAt(i);
        g->setWorldTransform(btTransform(btQuaternion::getIdentity(), btVector3(p.x, p.y, p.z)));
        // Like ours: a trigger only pairs with moving bodies.
        world.addCollisionObject(g.get(), btBroadphaseProxy::SensorTrigger,
                                 btBroadphaseProxy::AllFilter ^ (btBroadphaseProxy::SensorTrigger | btBroadphaseProxy::StaticFilter));
        triggers.push_back(std::move(g));
    }

    // The chassis: the same box and mass, centre of mass lowered the same way.
    btBoxShape chassisBox(btVector3(0.9f, 0.4f, 2.0f));
    btCompoundShape chassisShape;
    // A Bullet body's origin is its centre of mass, so raising the box by 0.3 puts the mass centre
    // 0.3 m below the middle of the box.
    chassisShape.addChildShape(btTransform(btQuaternion::getIdentity(), btVector3(0, 0.3f, 0)), &chassisBox);
    btVector3 inertia;
    chassisShape.calculateLocalInertia(1500, inertia);
    // The quarter turn about y points the chassis's local z, its forward axis, along world x. With
    // the 0.3 offset the box's middle starts at y = 1.2, the height RunOurs gives its car.
    btDefaultMotionState motion(btTransform(btQuaternion(btVector3(0, 1, 0), SIMD_HALF_PI), btVector3(0, 0.9f, 0)));
    btRigidBody chassis(btRigidBody::btRigidBodyConstructionInfo(1500, &motion, &chassisShape, inertia));
    // A chassis that fell asleep would not respond to the engine force.
    chassis.setActivationState(DISABLE_DEACTIVATION);
    // Together with the angular factor this holds the car in the plane z = 0: it can move along x
    // and y and pitch about z, but not drift sideways or roll over.
    chassis.setLinearFactor(btVector3(1, 1, 0));
    chassis.setAngularFactor(btVector3(0, 0, 1));
    world.addRigidBody(&chassis);

    btRaycastVehicle::btVehicleTuning tuning;
    tuning.m_suspensionStiffness = 35000.0f / 1500.0f; // Bullet scales spring and damper by the chassis mass
    tuning.m_suspensionDamping = 4500.0f / 1500.0f;
    tuning.m_suspensionCompression = 4500.0f / 1500.0f;
    // Far above the roughly 3,680 N each wheel carries at rest (1500 x 9.81 / 4), so the cap
    // doesn't shape the ride.
    tuning.m_maxSuspensionForce = 1e6f;
    tuning.m_frictionSlip = 1.0f;
    // In centimetres, unlike the other lengths here: 0.3 m of travel.
    tuning.m_maxSuspensionTravelCm = 30;
    btDefaultVehicleRaycaster raycaster(&world);
    btRaycastVehicle vehicle(tuning, &chassis, &raycaster);
    // Right, up and forward are the chassis's local x, y and z.
    vehicle.setCoordinateSystem(0, 1, 2);
    // The world then updates the vehicle within each step; without this the wheels would neither
    // carry nor drive the chassis.
    world.addAction(&vehicle);
    const btVector3 down(0, -1, 0), axle(-1, 0, 0);
    for (int i = 0; i < 4; ++i) {
        // Wheels 0 and 1 are the front pair at z = 1.3, 2 and 3 the rear; even ones sit at x =
        // -0.8, odd ones at 0.8.
        const float x = (i % 2 ? 0.8f : -0.8f), z = (i < 2 ? 1.3f : -1.3f);
        vehicle.addWheel(btVector3(x, 0.0f, z), down, axle, 0.3f, 0.35f, tuning, i < 2);
    }

    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < steps; ++i) {
        // Bullet wants a force at the tyre, so the torque is divided by the wheel radius: 120 /
        // 0.35 is about 343 N per wheel.
        for (int w = 0; w < 4; ++w) vehicle.applyEngineForce(kTorque / 0.35f, w);
        // Zero substeps makes Bullet take exactly one step of kDt, with no time carried over or
        // interpolated, so one call matches one physics.Step in RunOurs.
        world.stepSimulation(kDt, 0, kDt);
        // What a user does for triggers by hand: look at each ghost's overlaps.
        for (int t = 0; t < 20; ++t) {
            const int n = triggers[t]->getNumOverlappingObjects();
            // Counts only the change from empty to occupied: overlaps of 0, 1, 1, 0 over four
            // steps make one enter.
            if (n > 0 && !inside[t]) ++enters;
            inside[t] = n > 0;
        }
        for (int w = 0; w < 4; ++w) vehicle.updateWheelTransform(w, false);
        if (std::getenv("BENCH_DEBUG") && i % 100 == 0)
            std::fprintf(stderr, "bare %d y=%.2f x=%.2f contact=%d v=%.2f\n", i, chassis.getWorldTransform().getOrigin().y(),
                         chassis.getWorldTransform().getOrigin().x(), vehicle.getWheelInfo(0).m_raycastInfo.m_isInContact,
                         vehicle.getCurrentSpeedKmHour());
    }
    const double s = Seconds(std::chrono::steady_clock::now() - start);
    const float distance = chassis.getWorldTransform().getOrigin().x();
    // Everything is taken out of the world before the locals go. They are destroyed in reverse
    // order, bodies before the world, whose destructor would otherwise visit objects that no
    // longer exist.
    world.removeAction(&vehicle);
    world.removeRigidBody(&chassis);
    for (auto& t : triggers) world.removeCollisionObject(t.get());
    for (auto& b : boxes) world.removeRigidBody(b.get());
    world.removeRigidBody(&groundObj);
    return {steps / s, distance};
}
} // namespace

int main(int argc, char** argv) {
    int steps = 3000;
    // A --steps without a value is ignored, and anything below 100, including text that atoi reads
    // as 0, becomes 100.
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--steps") == 0) steps = std::max(100, std::atoi(argv[i + 1]));
    Log::SetMinimumLevel(LogLevel::Warning);
    int oursEnters = 0, bareEnters = 0;
    // Alternate twice and keep the better run of each, against noise from other work.
    Result ours{0, 0}, bare{0, 0};
    for (int round = 0; round < 2; ++round) {
        int e1 = 0, e2 = 0;
        Result b = RunBare(steps, e2);
        Result o = RunOurs(steps, e1);
        // The enter count is taken from the same run as the kept speed. The zero starting rates
        // let the first round always win.
        if (o.stepsPerSecond > ours.stepsPerSecond) ours = o, oursEnters = e1;
        if (b.stepsPerSecond > bare.stepsPerSecond) bare = b, bareEnters = e2;
    }
    // Rates are inverse to step times, so this is our step time over bare Bullet's: 20,000 against
    // 16,000 steps per second gives 1.25, within the goal, while 20,000 against 15,000 gives 1.33
    // and misses it.
    const double ratio = bare.stepsPerSecond / ours.stepsPerSecond;
    std::printf("{\"bench\":\"physics_step\",\"steps\":%d,\"triangles\":%d,\"boxes\":200,\"triggers\":20,"
                "\"ours_steps_per_s\":%.0f,\"ours_us_per_step\":%.1f,\"ours_distance_m\":%.1f,\"ours_trigger_enters\":%d,"
                "\"bare_steps_per_s\":%.0f,\"bare_us_per_step\":%.1f,\"bare_distance_m\":%.1f,\"bare_trigger_enters\":%d,"
                "\"cost_ratio\":%.3f,\"goal\":1.3,\"met\":%s}\n",
                steps, 2 * kCellsX * kCellsZ, ours.stepsPerSecond, 1e6 / ours.stepsPerSecond, ours.distance, oursEnters,
                bare.stepsPerSecond, 1e6 / bare.stepsPerSecond, bare.distance, bareEnters, ratio,
                ratio <= 1.3 ? "true" : "false");
    // Missing the goal doesn't change the exit code; a script has to read "met" from the printed
    // line.
    return 0;
}
