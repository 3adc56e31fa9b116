// vantorel-sim physics-demo [--seconds S] [--torque T]: drives the sample car over a
// bumpy ground mesh on the headless clock and prints one JSON line a second (speed,
// wheel rpm, ground contact), then a summary.
#include "sim_command.hpp"

#include <core/log.hpp>
#include <physics/physics_world.hpp>
#include <physics/sample_car.hpp>
#include <scene/scene_object.hpp>
#include <scene/world.hpp>
#include <time/frame_loop.hpp>

#include <cmath>
#include <cstdio>

namespace {
// Filled by the option bindings at the end of the file before Run reads it; the torque may be
// negative.
struct Options {
    double seconds = 10;
    float torque = 250;
} g_options;

// Gives the ground height at a point. The first wave repeats about every 7.9 m and the second
// about every 2.7 m along x; the last term is a steady climb of 1 mm per metre, so 0.6 m at x =
// 600.
float Bumps(float x, float z) {
    // Rolling bumps of 10-20 cm, with a small ripple across the track.
    return 0.15f * std::sin(0.8f * x) + 0.06f * std::sin(2.3f * x + 0.5f * z) + 0.02f * x * 0.05f;
}

int Run() {
    using namespace Vantorel::Engine;
    // The negated test also refuses NaN, and the upper limit keeps the frame count well inside an
    // int.
    if (!(g_options.seconds > 0) || g_options.seconds > 3600 || !std::isfinite(g_options.torque)) {
        std::fprintf(stderr, "physics-demo: --seconds must be in (0, 3600] and --torque finite\n");
        return 2;
    }
    World world;
    world.MakeCurrent();
    FrameLoop loop(world);
    PhysicsWorld& physics = PhysicsWorld::Of(world);
    // Attached before the first step, since the loop below only steps the clock and never calls
    // the physics itself.
    physics.Attach(loop);
    SceneObject& ground = world.CreateObject("Ground");
    if (!ground.AddComponent<MeshCollider>().SetMesh(MakeGridMesh(-20, 600, 8, 1200, 4, Bumps))) return 1;
    SampleCar car = MakeSampleCar(world, {0, 1.2f, 0});
    car.SetMotorTorque(g_options.torque);

    HeadlessClock clock(loop, 0.02f);
    // Rounded because the quotient may fall just under a whole number: 10 s gives 500 frames.
    // Anything under 0.01 s gives 0 frames, and the loop is skipped.
    const int frames = static_cast<int>(std::lround(g_options.seconds / 0.02));
    int groundedSteps = 0;
    float topSpeed = 0;
    // Counting from 1 makes f * 0.02 the time after the step, so the first line, at f = 50, reads
    // 1.00.
    for (int f = 1; f <= frames; ++f) {
        clock.Step(1);
        groundedSteps += car.grounded() ? 1 : 0;
        topSpeed = std::max(topSpeed, car.speed());
        if (f % 50 == 0) {
            int wheelsDown = 0;
            for (auto* w : car.wheels) wheelsDown += w->isGrounded() ? 1 : 0;
            const glm::vec3 p = car.root->transform().position();
            std::printf("{\"event\":\"tick\",\"t\":%.2f,\"x\":%.2f,\"y\":%.2f,\"speed\":%.2f,\"rpm\":%.1f,"
                        "\"wheelsOnGround\":%d,\"grounded\":%s}\n",
                        f * 0.02, p.x, p.y, car.speed(), car.averageRpm(), wheelsDown, car.grounded() ? "true" : "false");
        }
    }
    // The distance is the final x, as the car is set down at x = 0; z shows its sideways drift.
    // The share of grounded frames guards against a run of 0 frames.
    std::printf("{\"result\":\"done\",\"seconds\":%.2f,\"distance\":%.2f,\"topSpeed\":%.2f,\"groundedShare\":%.3f,"
                "\"z\":%.6f,\"steps\":%llu}\n",
                frames * 0.02, car.root->transform().position().x, topSpeed,
                frames ? static_cast<double>(groundedSteps) / frames : 0.0, car.root->transform().position().z,
                static_cast<unsigned long long>(physics.stepCount()));
    return 0;
}

Vantorel::Sim::SimCommandRegistration g_reg{
    "physics-demo", "Drives the sample car over a bumpy ground mesh and prints speed, rpm and ground contact",
    [](CLI::App& sub) {
        sub.add_option("--seconds", g_options.seconds, "how long to drive (game seconds)");
        sub.add_option("--torque", g_options.torque, "motor torque per wheel, N m");
    },
    [] { return Run(); }};
} // namespace
