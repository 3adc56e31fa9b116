// A 30-slot forest level driven by the autopilot, headless and not drawn, beside the
// same level stepped by the physics alone (the same bodies, every game component
// switched off, the wheels given a steady torque), in one run. Prints simulated seconds
// per wall-clock second for both, their ratio, how much of the game's frame the physics
// step takes, and the run's peak resident memory.
//
//   bench_forest_level [--seconds S]   (simulated seconds at most, 120 by default)
#include <foundation/service_container.hpp>
#include <input_camera/input.hpp>
#include <level_flow/game_state_machine.hpp>
#include <physics/collider.hpp>
#include <physics/physics_world.hpp>
#include <physics/rigidbody.hpp>
#include <physics/wheel_collider.hpp>
#include <scene/world.hpp>
#include <time/frame_loop.hpp>
#include <time/time.hpp>
#include <vehicles/forest_car/forest_autopilot.hpp>
#include <vehicles/level_session.hpp>
#include <vehicles/vehicle_core.hpp>

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <typeinfo>

using namespace Vantorel;
using namespace Vantorel::Engine;

namespace {

using Clock = std::chrono::steady_clock;
constexpr float kFrame = 1.0f / 60.0f;

// 30 slots of the shipped forest chunks the autopilot gets through, coins on every
// slot and fuel on every third.
std::string ThirtySlots() {
    std::string h;
    for (int i = 0; i < 30; ++i) {
        const int difficulty = 1 + i % 3;
        int index = 1 + (i * 7) % 5;
        if (difficulty == 3 && index == 3) index = 2;
        if (i) h += ",";
        h += std::to_string(difficulty) + "." + std::to_string(index) + (i % 3 == 0 ? "cf" : "c");
    }
    return h;
}

struct Counts {
    int bodies = 0, colliders = 0;
};
Counts CountBodies(World& world) {
    Counts c;
    for (auto* b : world.FindObjectsOfType<Rigidbody>()) c.bodies += b->isActiveAndEnabled();
    for (auto* b : world.FindObjectsOfType<Collider>()) c.colliders += b->isActiveAndEnabled();
    return c;
}

bool IsEngineComponent(const Component& c) { return std::strstr(typeid(c).name(), "6Engine") != nullptr; }

struct GameRun {
    double simSeconds = 0, wallSeconds = 0, physicsWallSeconds = 0, pilotWallSeconds = 0;
    int steps = 0;
    bool ended = false;
    std::string result = "running";
    float x = 0;
    Counts start, end;
};

GameRun RunGame(const std::string& hash, double maxSeconds) {
    GameRun out;
    World world;
    world.MakeCurrent();
    FrameLoop loop(world);
    PhysicsWorld& physics = PhysicsWorld::Of(world);
    // Time the physics step inside the game's frame: one hook before the physics world's, one after.
    Clock::time_point stepStart;
    loop.physicsHooks.Subscribe([&](float) { stepStart = Clock::now(); });
    physics.Attach(loop);
    loop.physicsHooks.Subscribe([&](float) {
        out.physicsWallSeconds += std::chrono::duration<double>(Clock::now() - stepStart).count();
        ++out.steps;
    });
    DependencyManager::Initialize();
    SceneObject* vehicle = nullptr;
    auto token = Vehicle::VehicleSpawner::VehicleSpawned.Subscribe([&](SceneObject* v) { vehicle = v; });
    if (!OpenLevel(world, {LevelType::Forest, hash, 1})) {
        std::fprintf(stderr, "bench_forest_level: the level did not open\n");
        std::exit(1);
    }
    auto* machine = DependencyManager::Get<GameStateMachine>();
    auto* input = DependencyManager::Get<InputListener>();
    std::unique_ptr<Vehicle::Forest::ForestAutopilot> pilot;
    int frames = 0;
    loop.inputHooks.Subscribe([&] {
        if (!vehicle || !input) return;
        if (!pilot) pilot = std::make_unique<Vehicle::Forest::ForestAutopilot>(physics, *vehicle);
        if (frames == 2) machine->SetTrigger(TriggerType::Tap);
        const auto t0 = Clock::now();
        input->SetDriveOverride(pilot->Decide());
        out.pilotWallSeconds += std::chrono::duration<double>(Clock::now() - t0).count();
    });
    // The first frames spawn the car and lay the level: not timed.
    for (; frames < 3; ++frames) loop.Tick(kFrame);
    out.start = CountBodies(world);
    out.steps = 0;
    out.physicsWallSeconds = 0;
    out.pilotWallSeconds = 0;
    const double simStart = Time::time();
    const auto wallStart = Clock::now();
    while (Time::time() - simStart < maxSeconds) {
        loop.Tick(kFrame);
        ++frames;
        IGameState* s = machine->currentState();
        if (dynamic_cast<WinGameState*>(s) || dynamic_cast<LostGameState*>(s)) {
            out.ended = true;
            out.result = dynamic_cast<WinGameState*>(s) ? "won" : "lost";
            break;
        }
    }
    out.wallSeconds = std::chrono::duration<double>(Clock::now() - wallStart).count();
    out.simSeconds = Time::time() - simStart;
    out.end = CountBodies(world);
    if (vehicle) out.x = vehicle->transform().position().x;
    Vehicle::VehicleSpawner::VehicleSpawned.Unsubscribe(token);
    pilot.reset();
    DependencyManager::Release();
    return out;
}

struct PhysicsRun {
    double simSeconds = 0, wallSeconds = 0;
    int disabled = 0;
    float x = 0;
    Counts start;
};

// The same level, laid the same way; then every game component is switched off and only
// the physics world steps, as many fixed steps as the game took.
PhysicsRun RunPhysicsAlone(const std::string& hash, int steps) {
    PhysicsRun out;
    World world;
    world.MakeCurrent();
    FrameLoop loop(world);
    PhysicsWorld& physics = PhysicsWorld::Of(world);
    physics.Attach(loop);
    DependencyManager::Initialize();
    SceneObject* vehicle = nullptr;
    auto token = Vehicle::VehicleSpawner::VehicleSpawned.Subscribe([&](SceneObject* v) { vehicle = v; });
    if (!OpenLevel(world, {LevelType::Forest, hash, 1})) std::exit(1);
    for (int i = 0; i < 3; ++i) loop.Tick(kFrame);
    for (auto* c : world.FindObjectsOfType<Component>(true))
        if (!IsEngineComponent(*c) && c->enabled()) {
            c->SetEnabled(false);
            ++out.disabled;
        }
    std::vector<WheelCollider*> wheels;
    if (vehicle) wheels = vehicle->GetComponentsInChildren<WheelCollider>();
    out.start = CountBodies(world);
    const float dt = world.clock().fixedDeltaTime;
    const auto wallStart = Clock::now();
    for (int i = 0; i < steps; ++i) {
        for (auto* w : wheels) {
            w->motorTorque = 550.0f; // a steady drive, about what the car's own controller gives
            w->brakeTorque = 0;
        }
        physics.Step(dt);
    }
    out.wallSeconds = std::chrono::duration<double>(Clock::now() - wallStart).count();
    out.simSeconds = steps * double(dt);
    if (vehicle) out.x = vehicle->transform().position().x;
    Vehicle::VehicleSpawner::VehicleSpawned.Unsubscribe(token);
    DependencyManager::Release();
    return out;
}

} // namespace

int main(int argc, char** argv) {
    double maxSeconds = 120;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--seconds") == 0 && i + 1 < argc) {
            maxSeconds = std::atof(argv[++i]);
            if (!(maxSeconds > 0)) {
                std::fprintf(stderr, "bench_forest_level: --seconds wants a positive number\n");
                return 2;
            }
        } else {
            std::fprintf(stderr, "usage: bench_forest_level [--seconds S]\n");
            return 2;
        }
    }
    const std::string hash = ThirtySlots();
    const GameRun game = RunGame(hash, maxSeconds);
    const PhysicsRun bare = RunPhysicsAlone(hash, game.steps);
    const double gameRate = game.simSeconds / game.wallSeconds;
    const double bareRate = bare.simSeconds / bare.wallSeconds;
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("level: 30 slots, %s\n", hash.c_str());
    std::printf("game (autopilot):  %8.1f simulated s per wall s  (%.1f s simulated in %.3f s, %d fixed steps, %s at x %.0f; "
                "%d bodies, %d colliders active at the start, %d/%d at the end)\n",
                gameRate, game.simSeconds, game.wallSeconds, game.steps, game.result.c_str(), game.x, game.start.bodies,
                game.start.colliders, game.end.bodies, game.end.colliders);
    std::printf("  of which the physics step: %.3f s (%.0f%% of the game's wall time)\n", game.physicsWallSeconds,
                100.0 * game.physicsWallSeconds / game.wallSeconds);
    std::printf("  of which the autopilot: %.3f s (%.0f%%)\n", game.pilotWallSeconds, 100.0 * game.pilotWallSeconds / game.wallSeconds);
    std::printf("physics alone:     %8.1f simulated s per wall s  (%.1f s simulated in %.3f s; %d game components off; "
                "%d bodies, %d colliders active; car at x %.0f)\n",
                bareRate, bare.simSeconds, bare.wallSeconds, bare.disabled, bare.start.bodies, bare.start.colliders, bare.x);
    std::printf("cost ratio (game / physics alone): %.2f  (goal: at most 1.25)\n", bareRate / gameRate);
    std::printf("peak resident memory: %.1f MB\n", usage.ru_maxrss / 1024.0);
    return 0;
}
