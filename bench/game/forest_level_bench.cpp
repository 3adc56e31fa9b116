// A 30-slot forest level driven by the autopilot, headless and not drawn, beside the
// same level stepped by the physics alone, in one run. Prints simulated seconds per
// wall-clock second for both, their ratio, how much of the game's frame the physics step
// takes, and the run's peak resident memory.
//
// The physics-alone run replays what the game put on the physics, fixed step by fixed
// step: each wheel's motor and brake torque and the car body's velocities as the car's
// components left them before the step (the speed clamp and the spin in the air included),
// the poses of the objects game code moves (the moving obstacles, the trailing wall), the
// chunks the game showed (through the level's own occlusion, which brings the pick-ups
// from the pool) and the pick-ups the car collected. Every game component is switched off
// and only the physics world steps, as many fixed steps as the game took, so both runs
// cover the same simulated time and the same stretch of the level; the car's final x of
// both is printed to show it.
//
// Two more runs play the same level with the vehicle's sounds and effects, the blob
// shadows, the parallax background and the particles as a window has them (all their
// per-frame work but the drawing and mixing; a headless run idles them, nobody watching),
// and switched off altogether, to show what they cost.
//
// With --type urban the same comparison runs on an urban level (the urban car shifting in
// the green zones through its registered autopilot) instead.
//
//   bench_forest_level [--type forest|urban] [--seconds S] [--repeat N] [--game-only] [--effects E]
//     --type T      forest (default) or urban
//     --seconds S   simulated seconds at most (120 by default)
//     --repeat N    plays both runs N times, one after the other, and keeps the fastest of
//                   each (3 by default): a busy machine only ever slows a run down
//     --game-only   plays only the game's run (for profilers)
//     --effects E   that run's sounds and effects: headless (default), presented or off
//
// With BENCH_ALLOC_TRACE=FILE in the environment, the first run writes the call stack of
// every allocation it counts in its steady frames to FILE (module and offset per line, "--"
// after each stack, "## FRAME STATE" before each frame), for addr2line to name.
#include <chunk_authoring/follow_path.hpp>
#include <foundation/service_container.hpp>
#include <input_camera/input.hpp>
#include <level_assembly/level_generator.hpp>
#include <level_flow/game_state_machine.hpp>
#include <physics/collider.hpp>
#include <physics/physics_world.hpp>
#include <physics/rigidbody.hpp>
#include <physics/wheel_collider.hpp>
#include <scene/world.hpp>
#include <time/frame_loop.hpp>
#include <time/time.hpp>
#include <session/autopilot.hpp>
#include <session/headless_session.hpp>
#include <vehicles/vehicle_core.hpp>

#include "../allocation_counter.hpp"
#include "effects_switch.hpp"

#include <visuals/presentation.hpp>

#include <fcntl.h>
#include <malloc.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <typeinfo>
#include <unordered_map>
#include <vector>

using namespace Vantorel;
using namespace Vantorel::Engine;

namespace {

using Clock = std::chrono::steady_clock;
// A 30-slot level is three Grand Tour levels long: the car a player would have that far on,
// so that the run lasts (at level 1 the car ends on D3_1's spikes after 25 s).
constexpr int kVehicleLevel = 5;
// The level type the bench drives (--type).
LevelType gType = LevelType::Forest;

// 30 slots of the shipped forest chunks the autopilot gets through, coins on every
// slot and fuel on every third.
std::string Slots(int count) {
    std::string h;
    if (gType == LevelType::Urban) {
        // 30 slots of the shipped urban chunks, every difficulty, coins everywhere and fuel
        // on every third.
        for (int i = 0; i < count; ++i) {
            if (i) h += ",";
            h += std::to_string(1 + (i / 2) % 4) + "." + std::to_string(1 + (i * 3) % 5) + (i % 3 == 0 ? "cf" : "c");
        }
        return h;
    }
    for (int i = 0; i < count; ++i) {
        const int difficulty = 1 + i % 3;
        int index = 1 + (i * 7) % 5;
        if (difficulty == 3 && index == 3) index = 2;
        if (i) h += ",";
        h += std::to_string(difficulty) + "." + std::to_string(index) + (i % 3 == 0 ? "cf" : "c");
    }
    return h;
}

double HeapInUseMB() {
    const struct mallinfo2 m = mallinfo2();
    return double(m.uordblks + m.hblkhd) / (1024.0 * 1024.0);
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

// Switches off every game component at and below `root`; returns how many.
int SwitchOffGameComponents(SceneObject& root) {
    int n = 0;
    root.ForEachComponentInChildren<Component>(
        [&](Component& c) {
            if (!IsEngineComponent(c) && c.enabled()) {
                c.SetEnabled(false);
                ++n;
            }
        },
        true);
    return n;
}

// What the game did to the physics, recorded per fixed step, for the physics-alone run.
struct Replay {
    int wheels = 0;
    int movers = 0;
    std::vector<float> torques;     // per step: motor and brake torque of each wheel
    std::vector<glm::vec3> bodies;  // per step: the car body's velocity and angular velocity
    std::vector<glm::vec3> poses;   // per step: the position of each moved object
    std::vector<float> carX;        // per step: the car's x after the step
    enum class Kind { ShowChunk, TakeCoin, TakeFuel };
    struct Event {
        int step; // applied before this fixed step
        Kind kind;
        int chunk, slot;
    };
    std::vector<Event> events;
};

// The objects game code moves by their transforms, in a fixed order: the moving
// obstacles and the wall that trails the car.
std::vector<SceneObject*> MovedObjects(World& world) {
    std::vector<SceneObject*> out;
    for (auto* f : world.FindObjectsOfType<ChunkAuthoring::VorhexFollowPathFollower>(true)) out.push_back(&f->sceneObject());
    for (auto* w : world.FindObjectsOfType<InvisibleWall>(true)) out.push_back(&w->sceneObject());
    return out;
}

struct CarParts {
    std::vector<WheelCollider*> wheels;
    Rigidbody* body = nullptr;
};
CarParts PartsOf(SceneObject* vehicle) {
    CarParts p;
    if (!vehicle) return p;
    p.wheels = vehicle->GetComponentsInChildren<WheelCollider>();
    if (!p.wheels.empty()) p.body = p.wheels.front()->attachedRigidbody();
    if (!p.body) p.body = vehicle->GetComponentInChildren<Rigidbody>();
    return p;
}

struct GameRun {
    double layingSeconds = 0; // opening the session and its first frames (the level laid)
    double heapPeakMB = 0;    // the largest heap in use while the level ran
    long long bodySamples = 0, asleepSamples = 0; // moving bodies seen, and of them asleep
    std::vector<float> stepMicros;                // each physics step's time
    double simSeconds = 0, wallSeconds = 0, physicsWallSeconds = 0, pilotWallSeconds = 0;
    // The frame's phases outside the physics step and the autopilot.
    double fixedUpdateSeconds = 0, updateSeconds = 0, endOfFrameSeconds = 0;
    long long frames = 0, allocations = 0, pilotAllocations = 0;
    long long drivingFrames = 0, drivingAllocations = 0; // the frames that start in play (not the countdown or the end)
    double recordSeconds = 0; // the bench's own bookkeeping for the replay, taken out of wallSeconds
    int steps = 0;
    bool ended = false;
    std::string result = "running";
    float x = 0;
    Counts start, end;
    Replay replay;
};

// The registered forest autopilot, its decisions timed and their allocations counted.
class TimedPilot : public IAutopilot {
public:
    TimedPilot(std::unique_ptr<IAutopilot> pilot, GameRun& out) : _pilot(std::move(pilot)), _out(out) {}
    DriveState Decide() override {
        const long long a0 = BenchAllocations::count.load(std::memory_order_relaxed);
        const auto t0 = Clock::now();
        const DriveState d = _pilot->Decide();
        _out.pilotWallSeconds += std::chrono::duration<double>(Clock::now() - t0).count();
        _out.pilotAllocations += BenchAllocations::count.load(std::memory_order_relaxed) - a0;
        return d;
    }

private:
    std::unique_ptr<IAutopilot> _pilot;
    GameRun& _out;
};

// How the run treats the sounds and effects: as a headless run does (nobody watches or
// listens, so they idle), as a window and a sound output have them (forced on: their whole
// per-frame work, without the drawing and the mixing), or switched off altogether.
enum class Effects { Headless, Presented, Off };
const char* ToString(Effects e) { return e == Effects::Headless ? "headless" : e == Effects::Presented ? "presented" : "off"; }

GameRun RunGame(const std::string& hash, double maxSeconds, Effects effects = Effects::Headless) {
    struct Presenting {
        explicit Presenting(bool on) { if (on) Visuals::Presentation::Force(true); }
        ~Presenting() { Visuals::Presentation::Force(std::nullopt); }
    } presenting(effects == Effects::Presented);
    GameRun out;
    Replay& rec = out.replay;
    HeadlessSession session;
    HeadlessSessionOptions options;
    options.type = gType;
    options.hash = hash;
    options.vehicleLevel = kVehicleLevel;
    options.autopilot = [&out](const AutopilotContext& c) -> std::unique_ptr<IAutopilot> {
        auto pilot = Autopilots::Make(gType, c);
        if (!pilot) return nullptr;
        return std::make_unique<TimedPilot>(std::move(pilot), out);
    };
    const auto layStart = Clock::now();
    if (!session.Open(options)) {
        std::fprintf(stderr, "bench_forest_level: the level did not open: %s\n", session.error().c_str());
        std::exit(1);
    }
    World& world = session.world();
    FrameLoop& loop = session.loop();

    // The phases between the hooks: FixedUpdate runs between the input hooks (or the last
    // step) and the next step, Update, routines and LateUpdate before the render hooks.
    Clock::time_point mark;
    loop.inputHooks.Subscribe([&] { mark = Clock::now(); });
    loop.renderHooks.Subscribe([&] {
        const auto now = Clock::now();
        out.updateSeconds += std::chrono::duration<double>(now - mark).count();
        mark = now;
    });
    loop.endOfFrameHooks.Subscribe([&] { out.endOfFrameSeconds += std::chrono::duration<double>(Clock::now() - mark).count(); });

    // Before the physics world's hook: what the car's components left on the physics.
    bool recording = false;
    CarParts car;
    std::vector<SceneObject*> moved;
    Clock::time_point stepStart;
    session.beforePhysicsStep.Subscribe([&](float) {
        BenchAllocations::Pause own;
        const auto now = Clock::now();
        out.fixedUpdateSeconds += std::chrono::duration<double>(now - mark).count();
        if (recording) {
            for (auto* w : car.wheels) {
                rec.torques.push_back(w->motorTorque);
                rec.torques.push_back(w->brakeTorque);
            }
            rec.bodies.push_back(car.body ? car.body->velocity() : glm::vec3(0));
            rec.bodies.push_back(car.body ? car.body->angularVelocity() : glm::vec3(0));
            for (auto* m : moved) rec.poses.push_back(m->transform().position());
        }
        stepStart = Clock::now();
        out.recordSeconds += std::chrono::duration<double>(stepStart - now).count();
    });
    // After it: the step's time, and the pick-ups the step's triggers collected.
    ControlledOcclusion* occlusion = nullptr;
    std::unordered_map<const DynamicOcclusionObject*, int> chunkIndex;
    std::vector<std::vector<char>> coinTaken, fuelTaken;
    loop.physicsHooks.Subscribe([&](float) {
        BenchAllocations::Pause own;
        mark = Clock::now();
        out.physicsWallSeconds += std::chrono::duration<double>(mark - stepStart).count();
        if (recording) out.stepMicros.push_back(float(1e6 * std::chrono::duration<double>(mark - stepStart).count()));
        ++out.steps;
        if (!recording) return;
        SceneObject* vehicle = session.vehicle();
        rec.carX.push_back(vehicle ? vehicle->transform().position().x : 0.0f);
        static const std::vector<DynamicOcclusionObject*> none;
        for (const DynamicOcclusionObject* o : occlusion ? occlusion->showedObject : none) {
            const Chunk* c = o->chunk.Get();
            auto it = chunkIndex.find(o);
            if (!c || it == chunkIndex.end()) continue;
            const int i = it->second;
            auto scan = [&](const auto& slots, std::vector<char>& taken, Replay::Kind kind) {
                taken.resize(slots.size());
                for (std::size_t j = 0; j < slots.size(); ++j)
                    if (auto* s = slots[j].Get(); s && s->picked() && !taken[j]) {
                        taken[j] = 1;
                        rec.events.push_back({out.steps, kind, i, static_cast<int>(j)});
                    }
            };
            scan(c->coinSpawnPoints, coinTaken[i], Replay::Kind::TakeCoin);
            scan(c->fuelSpawnPoints, fuelTaken[i], Replay::Kind::TakeFuel);
        }
        const auto now = Clock::now();
        out.recordSeconds += std::chrono::duration<double>(now - mark).count();
        mark = now;
    });

    // The first frames spawn the car, lay the level and tap to start: not timed.
    for (int i = 0; i < 3; ++i) session.Step();
    out.layingSeconds = std::chrono::duration<double>(Clock::now() - layStart).count();
    if (effects == Effects::Off) BenchEffects::SwitchOff(world);
    out.start = CountBodies(world);
    car = PartsOf(session.vehicle());
    rec.wheels = static_cast<int>(car.wheels.size());
    moved = MovedObjects(world);
    rec.movers = static_cast<int>(moved.size());
    occlusion = world.FindObjectOfType<ControlledOcclusion>(true);
    auto* checker = world.FindObjectOfType<ChunkChecker>(true);
    if (occlusion) {
        for (std::size_t i = 0; i < occlusion->chunks.size(); ++i) chunkIndex[occlusion->chunks[i]] = static_cast<int>(i);
        coinTaken.resize(occlusion->chunks.size());
        fuelTaken.resize(occlusion->chunks.size());
    }
    SubscriptionToken chunkToken = 0;
    if (checker)
        chunkToken = checker->ChunkChanged.Subscribe([&](Chunk*) {
            BenchAllocations::Pause own;
            rec.events.push_back({out.steps, Replay::Kind::ShowChunk, checker->currentChunk, 0});
        });
    // The records grow without allocating while the game runs.
    const std::size_t expected = static_cast<std::size_t>(maxSeconds / world.clock().fixedDeltaTime) + 16;
    rec.torques.reserve(expected * 2 * car.wheels.size());
    rec.bodies.reserve(expected * 2);
    rec.poses.reserve(expected * moved.size());
    rec.carX.reserve(expected);
    out.stepMicros.reserve(expected);
    rec.events.reserve(4096);
    out.steps = 0;
    out.pilotAllocations = 0;
    out.physicsWallSeconds = out.pilotWallSeconds = out.recordSeconds = 0;
    out.fixedUpdateSeconds = out.updateSeconds = out.endOfFrameSeconds = 0;
    recording = true;
    const double simStart = Time::time();
    const long long allocationsAtStart = BenchAllocations::count.load();
    static bool traced = false;
    if (const char* f = std::getenv("BENCH_ALLOC_TRACE"); f && !traced) {
        traced = true;
        BenchAllocations::traceFd = ::open(f, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    }
    const auto wallStart = Clock::now();
    while (Time::time() - simStart < maxSeconds) {
        if (BenchAllocations::traceFd >= 0) {
            BenchAllocations::Pause own;
            char m[64];
            const int len = std::snprintf(m, sizeof m, "## %lld %s\n", out.frames, session.machine() && session.machine()->currentState() ? session.machine()->currentState()->name().c_str() : "-");
            (void)!write(BenchAllocations::traceFd, m, len);
        }
        auto inPlay = [&] {
            BenchAllocations::Pause own;
            const auto* state = session.machine() ? session.machine()->currentState() : nullptr;
            return state && state->name() == "PlayGameState";
        };
        const bool playing = inPlay();
        const long long before = BenchAllocations::count.load(std::memory_order_relaxed);
        const long long pilotBefore = out.pilotAllocations;
        session.Step();
        ++out.frames;
        if (playing && inPlay()) { // a frame of driving, begun and ended in play
            ++out.drivingFrames;
            out.drivingAllocations += BenchAllocations::count.load(std::memory_order_relaxed) - before -
                                      (out.pilotAllocations - pilotBefore);
        }
        if (out.frames % 64 == 0) {
            BenchAllocations::Pause own;
            const auto t0 = Clock::now();
            out.heapPeakMB = std::max(out.heapPeakMB, HeapInUseMB());
            for (auto* b : world.FindObjectsOfType<Rigidbody>())
                if (b->inWorld() && !b->isKinematic()) {
                    ++out.bodySamples;
                    out.asleepSamples += b->IsSleeping() ? 1 : 0;
                }
            out.recordSeconds += std::chrono::duration<double>(Clock::now() - t0).count();
        }
        if (session.ended()) {
            out.ended = true;
            out.result = session.won() ? "won" : "lost";
            break;
        }
    }
    out.wallSeconds = std::chrono::duration<double>(Clock::now() - wallStart).count() - out.recordSeconds;
    out.allocations = BenchAllocations::count.load() - allocationsAtStart;
    if (BenchAllocations::traceFd >= 0) {
        ::close(BenchAllocations::traceFd);
        BenchAllocations::traceFd = -1;
    }
    out.simSeconds = Time::time() - simStart;
    out.end = CountBodies(world);
    if (SceneObject* vehicle = session.vehicle()) out.x = vehicle->transform().position().x;
    if (checker) checker->ChunkChanged.Unsubscribe(chunkToken);
    return out;
}

struct PhysicsRun {
    double simSeconds = 0, wallSeconds = 0;
    int disabled = 0, steps = 0;
    float x = 0, largestGap = 0;
    bool replayed = true;
    Counts start, end;
};

// The same level, laid the same way; then every game component is switched off and the
// physics world steps alone, with the game's run replayed on it.
PhysicsRun RunPhysicsAlone(const std::string& hash, const Replay& rec, int steps) {
    PhysicsRun out;
    out.steps = steps;
    HeadlessSession session;
    HeadlessSessionOptions options;
    options.type = gType;
    options.hash = hash;
    options.vehicleLevel = kVehicleLevel;
    options.driver = SessionDriver::None;
    if (!session.Open(options)) std::exit(1);
    World& world = session.world();
    PhysicsWorld& physics = session.physics();
    for (int i = 0; i < 3; ++i) session.Step();
    SceneObject* vehicle = session.vehicle();
    for (auto* c : world.FindObjectsOfType<Component>(true))
        if (!IsEngineComponent(*c) && c->enabled()) {
            c->SetEnabled(false);
            ++out.disabled;
        }
    const CarParts car = PartsOf(vehicle);
    const std::vector<SceneObject*> moved = MovedObjects(world);
    auto* occlusion = world.FindObjectOfType<ControlledOcclusion>(true);
    if (static_cast<int>(car.wheels.size()) != rec.wheels || static_cast<int>(moved.size()) != rec.movers || !car.body ||
        !occlusion) {
        std::fprintf(stderr, "bench_forest_level: the second laying of the level differs from the first; nothing replayed\n");
        out.replayed = false;
    }
    out.start = CountBodies(world);
    const float dt = world.clock().fixedDeltaTime;
    std::size_t next = 0;
    Clock::duration stepping{};
    for (int k = 0; k < steps; ++k) {
        if (out.replayed) {
            for (; next < rec.events.size() && rec.events[next].step <= k; ++next) {
                const Replay::Event& e = rec.events[next];
                if (e.chunk < 0 || e.chunk >= static_cast<int>(occlusion->chunks.size())) continue;
                DynamicOcclusionObject* o = occlusion->chunks[static_cast<std::size_t>(e.chunk)];
                Chunk* c = o->chunk.Get();
                if (!c) continue;
                if (e.kind == Replay::Kind::ShowChunk) {
                    occlusion->OnChunkChanged(c);
                    // The pick-ups it brought from the pool do nothing here either.
                    for (auto* shown : occlusion->showedObject) SwitchOffGameComponents(shown->sceneObject());
                    continue;
                }
                const bool coin = e.kind == Replay::Kind::TakeCoin;
                const std::size_t count = coin ? c->coinSpawnPoints.size() : c->fuelSpawnPoints.size();
                if (e.slot < 0 || static_cast<std::size_t>(e.slot) >= count) continue;
                Component* slot = coin ? static_cast<Component*>(c->coinSpawnPoints[e.slot].Get())
                                       : static_cast<Component*>(c->fuelSpawnPoints[e.slot].Get());
                if (!slot) continue;
                for (std::size_t i = 0; i < slot->sceneObject().childCount(); ++i)
                    if (auto* d = slot->sceneObject().child(i).GetComponent<DestroyableCollidable>()) {
                        d->SelfDestroy();
                        break;
                    }
            }
            const float* t = &rec.torques[static_cast<std::size_t>(k) * 2 * rec.wheels];
            for (std::size_t w = 0; w < car.wheels.size(); ++w) {
                car.wheels[w]->motorTorque = t[2 * w];
                car.wheels[w]->brakeTorque = t[2 * w + 1];
            }
            car.body->SetVelocity(rec.bodies[2 * static_cast<std::size_t>(k)]);
            car.body->SetAngularVelocity(rec.bodies[2 * static_cast<std::size_t>(k) + 1]);
            const glm::vec3* p = &rec.poses[static_cast<std::size_t>(k) * rec.movers];
            for (std::size_t m = 0; m < moved.size(); ++m)
                if (moved[m]->transform().position() != p[m]) moved[m]->transform().SetPosition(p[m]);
        } else {
            for (auto* w : car.wheels) {
                w->motorTorque = 550.0f; // a steady drive, about what the car's own controller gives
                w->brakeTorque = 0;
            }
        }
        const auto t0 = Clock::now();
        physics.Step(dt);
        stepping += Clock::now() - t0;
        if (vehicle && out.replayed && static_cast<std::size_t>(k) < rec.carX.size())
            out.largestGap = std::max(out.largestGap, std::abs(vehicle->transform().position().x - rec.carX[k]));
    }
    out.wallSeconds = std::chrono::duration<double>(stepping).count();
    out.simSeconds = steps * double(dt);
    out.end = CountBodies(world);
    if (vehicle) out.x = vehicle->transform().position().x;
    return out;
}

} // namespace

int main(int argc, char** argv) {
    double maxSeconds = 120;
    int repeat = 3;
    bool gameOnly = false;
    Effects effects = Effects::Headless;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--seconds") == 0 && i + 1 < argc) {
            maxSeconds = std::atof(argv[++i]);
            if (!(maxSeconds > 0)) {
                std::fprintf(stderr, "bench_forest_level: --seconds wants a positive number\n");
                return 2;
            }
        } else if (std::strcmp(argv[i], "--repeat") == 0 && i + 1 < argc) {
            repeat = std::atoi(argv[++i]);
            if (repeat < 1 || repeat > 100) {
                std::fprintf(stderr, "bench_forest_level: --repeat wants a whole number from 1 to 100\n");
                return 2;
            }
        } else if (std::strcmp(argv[i], "--game-only") == 0) {
            gameOnly = true;
        } else if (std::strcmp(argv[i], "--effects") == 0 && i + 1 < argc) {
            const std::string e = argv[++i];
            if (e == "presented") effects = Effects::Presented;
            else if (e == "off") effects = Effects::Off;
            else if (e != "headless") {
                std::fprintf(stderr, "bench_forest_level: --effects is headless, presented or off\n");
                return 2;
            }
        } else if (std::strcmp(argv[i], "--type") == 0 && i + 1 < argc) {
            const std::string t = argv[++i];
            if (t == "urban") gType = LevelType::Urban;
            else if (t != "forest") {
                std::fprintf(stderr, "bench_forest_level: --type is forest or urban\n");
                return 2;
            }
        } else {
            std::fprintf(stderr, "usage: bench_forest_level [--type forest|urban] [--seconds S] [--repeat N] [--game-only] [--effects headless|presented|off]\n");
            return 2;
        }
    }
    const std::string hash = Slots(30);
    GameRun game = RunGame(hash, maxSeconds, effects);
    PhysicsRun bare;
    GameRun plain, shown; // the game with its sounds and effects switched off, and presented
    if (!gameOnly) {
        bare = RunPhysicsAlone(hash, game.replay, game.steps);
        plain = RunGame(hash, maxSeconds, Effects::Off);
        shown = RunGame(hash, maxSeconds, Effects::Presented);
    }
    for (int r = 1; r < repeat; ++r) {
        GameRun again = RunGame(hash, maxSeconds, effects);
        if (again.steps != game.steps || again.x != game.x)
            std::fprintf(stderr, "bench_forest_level: run %d of the game went differently (%d steps, x %.3f)\n", r + 1, again.steps,
                         again.x);
        else if (again.wallSeconds < game.wallSeconds)
            game = std::move(again);
        if (gameOnly) continue;
        PhysicsRun bareAgain = RunPhysicsAlone(hash, game.replay, game.steps);
        if (bareAgain.wallSeconds < bare.wallSeconds) bare = bareAgain;
        GameRun plainAgain = RunGame(hash, maxSeconds, Effects::Off);
        if (plainAgain.wallSeconds < plain.wallSeconds) plain = std::move(plainAgain);
        GameRun shownAgain = RunGame(hash, maxSeconds, Effects::Presented);
        if (shownAgain.wallSeconds < shown.wallSeconds) shown = std::move(shownAgain);
    }
    const double gameRate = game.simSeconds / game.wallSeconds;
    std::printf("level: %s, 30 slots, %s; the fastest of %d runs of each\n", gType == LevelType::Urban ? "urban" : "forest",
                hash.c_str(), repeat);
    std::printf("game (autopilot):  %8.1f simulated s per wall s  (%.1f s simulated in %.3f s, %d fixed steps, %s at x %.1f; "
                "%d bodies, %d colliders active at the start, %d/%d at the end)\n",
                gameRate, game.simSeconds, game.wallSeconds, game.steps, game.result.c_str(), game.x, game.start.bodies,
                game.start.colliders, game.end.bodies, game.end.colliders);
    std::printf("  of which the physics step: %.3f s (%.0f%% of the game's wall time, %.0f us a step)\n", game.physicsWallSeconds,
                100.0 * game.physicsWallSeconds / game.wallSeconds, 1e6 * game.physicsWallSeconds / std::max(1, game.steps));
    std::printf("  of which the autopilot: %.3f s (%.0f%%)\n", game.pilotWallSeconds, 100.0 * game.pilotWallSeconds / game.wallSeconds);
    if (!game.stepMicros.empty()) {
        std::vector<float> sorted = game.stepMicros;
        std::sort(sorted.begin(), sorted.end());
        auto at = [&](double q) { return sorted[std::min(sorted.size() - 1, std::size_t(q * double(sorted.size())))]; };
        double slow = 0, all = 0;
        for (float us : sorted) {
            all += us;
            if (us > 4 * at(0.5)) slow += us;
        }
        std::printf("  physics steps: median %.0f us, 90%% %.0f us, 99%% %.0f us; the steps over 4x the median take %.0f%% of "
                    "the physics time\n",
                    at(0.5), at(0.9), at(0.99), 100.0 * slow / std::max(1.0, all));
    }
    std::printf("  moving bodies asleep: %.0f%% of those in the world, sampled every 64 frames\n",
                100.0 * double(game.asleepSamples) / double(std::max(1LL, game.bodySamples)));
    std::printf("  (the bench's own records for the replay took %.4f s more, left out)\n", game.recordSeconds);
    std::printf("  heap allocations: %.2f a frame over %lld frames (the autopilot's own: %.2f a frame)\n",
                double(game.allocations - game.pilotAllocations) / double(std::max(1LL, game.frames)), game.frames,
                double(game.pilotAllocations) / double(std::max(1LL, game.frames)));
    const long long restFrames = game.frames - game.drivingFrames;
    const long long restAllocations = game.allocations - game.pilotAllocations - game.drivingAllocations;
    std::printf("    driving: %.3f a frame over %lld frames; the countdown and the level's end (popup, saved progress): "
                "%lld over %lld frames\n",
                double(game.drivingAllocations) / double(std::max(1LL, game.drivingFrames)), game.drivingFrames,
                restAllocations, restFrames);
    const double rest = game.wallSeconds - game.physicsWallSeconds - game.pilotWallSeconds;
    std::printf("  the rest (the game's own frame work): %.3f s (%.0f%%): FixedUpdate %.3f s, Update and LateUpdate %.3f s, "
                "end of frame %.3f s\n",
                rest, 100.0 * rest / game.wallSeconds, game.fixedUpdateSeconds, game.updateSeconds, game.endOfFrameSeconds);
    rusage usage{};
    if (!gameOnly) {
        const double bareRate = bare.simSeconds / bare.wallSeconds;
        std::printf("physics alone:     %8.1f simulated s per wall s  (%.1f s simulated in %.3f s, %d fixed steps, %.0f us a step; "
                    "%s; %d game components off; %d bodies, %d colliders active at the start, %d/%d at the end; "
                    "car at x %.1f, at most %.2f m from the game's car)\n",
                    bareRate, bare.simSeconds, bare.wallSeconds, bare.steps, 1e6 * bare.wallSeconds / std::max(1, bare.steps),
                    bare.replayed ? "the game's run replayed" : "NOT replayed: a steady torque", bare.disabled,
                    bare.start.bodies, bare.start.colliders, bare.end.bodies, bare.end.colliders, bare.x, bare.largestGap);
        std::printf("cost ratio (game / physics alone): %.2f  (goal: at most 1.15)\n", bareRate / gameRate);
        const double withoutPilot = game.simSeconds / (game.wallSeconds - game.pilotWallSeconds);
        std::printf("cost ratio without the autopilot's own time: %.2f\n", bareRate / withoutPilot);
        // The sounds and effects as the game above had them, as a window has them, and off.
        std::printf("sounds and effects (the game above: %s):\n", ToString(effects));
        for (const GameRun* run : {&shown, &plain}) {
            const double rate = run->simSeconds / run->wallSeconds;
            std::printf("  %-9s %8.1f simulated s per wall s  (%.3f s, %d fixed steps, %s at x %.1f%s); cost ratio to the physics "
                        "alone %.2f; %.1f us a frame against the game above (%.2f allocations a frame)\n",
                        run == &shown ? "presented" : "off", rate, run->wallSeconds, run->steps, run->result.c_str(), run->x,
                        run->steps == game.steps && run->x == game.x ? ", the same run" : ", NOT the same run", bareRate / rate,
                        1e6 * (run->wallSeconds / double(std::max(1LL, run->frames)) - game.wallSeconds / double(std::max(1LL, game.frames))),
                        double(run->allocations - run->pilotAllocations) / double(std::max(1LL, run->frames)));
        }
    }
    getrusage(RUSAGE_SELF, &usage);
    std::printf("peak resident memory: %.1f MB\n", usage.ru_maxrss / 1024.0);

    // How the figures grow with the level's length, each length laid and played once.
    if (!gameOnly) {
        const double seconds = std::min(maxSeconds, 60.0);
        std::printf("scaling (the game with the autopilot, %.0f simulated s at most each):\n", seconds);
        std::printf("  %5s %12s %14s %16s %14s %10s\n", "slots", "laying (ms)", "allocs/frame", "frame (us)", "heap peak (MB)", "result");
        for (int slots : {10, 30, 60}) {
            const GameRun run = RunGame(Slots(slots), seconds);
            std::printf("  %5d %12.1f %14.2f %16.1f %14.1f %10s\n", slots, 1e3 * run.layingSeconds,
                        double(run.allocations - run.pilotAllocations) / double(std::max(1LL, run.frames)),
                        1e6 * run.wallSeconds / double(std::max(1LL, run.frames)), run.heapPeakMB, run.result.c_str());
        }
    }
    return 0;
}
