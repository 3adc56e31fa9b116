// vantorel-sim level: plays one level headless. --probe moves a kinematic probe along the
// track (no vehicle), collecting what it touches, and prints what happens as JSON lines.
// --autopilot drives the real vehicle with the game's autopilot, --replay F plays a
// recorded run again frame by frame; --record F saves the run's input.
#include "sim_command.hpp"

#include <core/json.hpp>
#include <core/log.hpp>
#include <foundation/global_event_system.hpp>
#include <foundation/layers.hpp>
#include <foundation/service_container.hpp>
#include <level_assembly/level_generator.hpp>
#include <level_flow/game_state_machine.hpp>
#include <level_flow/scene_loading.hpp>
#include <physics/collider.hpp>
#include <physics/physics_world.hpp>
#include <physics/rigidbody.hpp>
#include <progression/grand_tour_config.hpp>
#include <progression/upgrade_interface.hpp>
#include <scene/world.hpp>
#include <time/frame_loop.hpp>
#include <time/time.hpp>
#include <track/collidables.hpp>
#include <track/fuel.hpp>
#include <track/level_coin_storage.hpp>
#include <vehicles/boat/boat_autopilot.hpp>
#include <vehicles/forest_car/forest_autopilot.hpp>
#include <vehicles/forest_car/suv.hpp>
#include <vehicles/level_session.hpp>
#include <vehicles/vehicle_core.hpp>

#include <cmath>
#include <iostream>
#include <optional>

namespace {

using namespace Vantorel;
using namespace Vantorel::Engine;

struct Options {
    std::string type = "forest";
    std::string hash;
    int level = 0;
    bool probe = false;
    bool autopilot = false;
    std::string replay, record;
    int vehicleLevel = 0;
    bool events = false;
    float pilotCruise = 0, pilotBridge = 0;
    float speed = 12.0f;
    double maxSeconds = 300;
    double trace = 0; // seconds between pose lines; 0: none
} opts;

double R3(double v) { return std::round(v * 1000) / 1000; }
void Print(const Json& j) { std::cout << j.dump() << std::endl; }

// Counts the deadly objects the probe passes through.
struct DeadlyCounter : Component {
    std::function<void(SceneObject&)> touched;
    void OnTriggerEnter(Collider& other) override {
        if (other.sceneObject().GetComponent<LoseCollidable>() && touched) touched(other.sceneObject());
    }
};

int RunProbe(LevelType type, const std::string& hash) {
    World world;
    world.MakeCurrent();
    FrameLoop loop(world);
    PhysicsWorld& physics = PhysicsWorld::Of(world);
    physics.Attach(loop);
    DependencyManager::Initialize();
    auto* loader = DependencyManager::Get<LevelLoader>();
    auto* machine = DependencyManager::Get<GameStateMachine>();
    if (!loader || !machine) {
        std::cerr << "level: the game's services are missing\n";
        return 1;
    }
    loader->SetLevel(type, hash);
    const std::string sceneName = loader->SceneOf(type);
    if (sceneName.empty() || !world.LoadScene(sceneName)) {
        std::cerr << "level: no level scene for " << ToString(type) << "\n";
        return 1;
    }
    Print({{"event", "level"}, {"type", ToString(type)}, {"hash", hash}, {"scene", sceneName}});

    // The probe drives alone: the level's own vehicle is put away as soon as it appears.
    if (auto* spawned = world.FindObjectOfType<Vehicle::VehicleSpawner>(); spawned && spawned->vehicle())
        spawned->vehicle()->SetActive(false);
    Engine::SubscriptionToken spawnToken =
        Vehicle::VehicleSpawner::VehicleSpawned.Subscribe([](SceneObject* v) { v->SetActive(false); });

    // The probe: a kinematic body whose sensors take coins and fuel and see the finish.
    SceneObject& probe = world.CreateObject("Probe");
    probe.SetLayer(Layers::Default); // the vehicle layers belong to the level's car
    probe.transform().SetPosition({0, 2, 0});
    auto& body = probe.AddComponent<Rigidbody>();
    body.SetKinematic(true);
    auto& sensor = probe.AddComponent<SphereCollider>();
    sensor.SetRadius(0.9f);
    sensor.SetTrigger(true);
    probe.AddComponent<PickupableCollisionTrigger>();
    probe.AddComponent<WinCollisionTrigger>();
    // No death sensor: a track check, not a drive. Deadly objects touched are counted.
    auto& deadlyCounter = probe.AddComponent<DeadlyCounter>();

    int coins = 0, fuelTokens = 0, deadly = 0;
    auto* bus = DependencyManager::Get<GlobalEventSystem>();
    bus->AddEventHandler<EventSystem::FuelPickupEvent>([&](auto&) {
        ++fuelTokens;
        auto* fuel = DependencyManager::Get<FuelProcessor>();
        Print({{"event", "fuel"}, {"x", R3(probe.transform().position().x)}, {"gameTime", R3(Time::time())},
               {"fuel", fuel ? R3(fuel->GetFuelAmount()) : 0.0}});
    });
    deadlyCounter.touched = [&](SceneObject& o) {
        ++deadly;
        Print({{"event", "deadly"}, {"name", o.name()}, {"x", R3(probe.transform().position().x)}});
    };
    machine->StateChanged.Subscribe([&](IGameState* s) {
        Print({{"event", "state"}, {"state", s->name()}, {"gameTime", R3(Time::time())}, {"realTime", R3(Time::unscaledTime())}});
        if (dynamic_cast<DelayedGameState<WinGameState>*>(s))
            Print({{"event", "won"}, {"x", R3(probe.transform().position().x)}, {"gameTime", R3(Time::time())}});
    });

    HeadlessClock clock(loop, 1.0f / 60.0f);
    clock.Step(); // the level builder lays the level and starts the machine on its first frame
    auto* gen = world.FindObjectOfType<LevelGenerator>();
    auto* checker = world.FindObjectOfType<ChunkChecker>();
    auto* occlusion = world.FindObjectOfType<ControlledOcclusion>();
    auto* wall = world.FindObjectOfType<InvisibleWall>();
    if (!gen || !checker) {
        std::cerr << "level: the level scene has no generator and chunk checker\n";
        return 1;
    }
    auto chunks = gen->chunks();
    Print({{"event", "laid"}, {"chunks", chunks.size()}, {"coinSlots", gen->coinsTotal},
           {"length", chunks.empty() || !chunks.back()->endPoint() ? 0.0 : R3(chunks.back()->endPoint()->transform().position().x)}});
    auto window = [&] {
        Json active = Json::array();
        if (occlusion)
            for (std::size_t i = 0; i < occlusion->chunks.size(); ++i)
                if (occlusion->chunks[i]->sceneObject().activeSelf()) active.push_back(i);
        return active;
    };
    checker->ChunkChanged.Subscribe([&](Chunk* c) {
        Print({{"event", "chunk"}, {"index", checker->currentChunk}, {"name", c ? c->sceneObject().name() : ""},
               {"id", c ? c->chunkID : ""}, {"x", R3(probe.transform().position().x)}, {"window", window()}});
    });
    if (auto* start = chunks.empty() ? nullptr : chunks.front()->startPoint())
        probe.transform().SetPosition(start->transform().position() + glm::vec3(1, 1.2f, 0));
    checker->SetVehicle(&probe);
    if (wall) wall->SetVehicle(&probe);

    machine->SetTrigger(TriggerType::Tap); // tap to start
    auto* storage = DependencyManager::Get<LevelCoinStorage>();
    auto* fuel = DependencyManager::Get<FuelProcessor>();
    double nextFuelReport = 0;
    const float endX = chunks.empty() || !chunks.back()->endPoint() ? 0 : chunks.back()->endPoint()->transform().position().x;
    // Each fixed step: along x at the probe's speed, 1.2 m above the ground below it.
    loop.physicsHooks.Subscribe([&](float dt) {
        if (!dynamic_cast<PlayGameState*>(machine->currentState()) &&
            !dynamic_cast<DelayedGameState<WinGameState>*>(machine->currentState()))
            return;
        glm::vec3 p = probe.transform().position();
        p.x += opts.speed * dt;
        // Over the ground, or over the water's surface (a trigger volume) where there is water.
        auto hit = physics.Raycast(p + glm::vec3(0, 30, 0), {0, -1, 0}, 80.0f, LayerBit(Layers::Ground));
        auto water = physics.Raycast(p + glm::vec3(0, 30, 0), {0, -1, 0}, 80.0f, LayerBit(Layers::Water), QueryTriggers::Collide);
        if (water && (!hit || water->point.y > hit->point.y)) hit = water;
        if (hit) p.y = hit->point.y + 1.2f;
        probe.transform().SetPosition(p);
    });
    while (Time::unscaledTime() < opts.maxSeconds) {
        clock.Step();
        // The level's coins go back to 0 once the result is reported: count what was taken.
        if (storage && storage->CoinAmount() > coins) {
            coins = storage->CoinAmount();
            Print({{"event", "coin"}, {"coins", coins}, {"x", R3(probe.transform().position().x)}});
        }
        if (fuel && fuel->fuelTank && Time::time() >= nextFuelReport) {
            Print({{"event", "fuelLevel"}, {"gameTime", R3(Time::time())}, {"fuel", R3(fuel->GetFuelAmount())},
                   {"hasFuel", fuel->hasFuel()}});
            nextFuelReport += 1.0;
        }
        IGameState* s = machine->currentState();
        if (dynamic_cast<WinGameState*>(s) || dynamic_cast<LostGameState*>(s)) break;
        if (probe.transform().position().x > endX + 30) break; // past the end without a finish line
    }
    IGameState* s = machine->currentState();
    const bool won = dynamic_cast<WinGameState*>(s) != nullptr;
    Print({{"result", won ? "won" : "lost"},
           {"coins", coins},
           {"coinSlots", gen->coinsTotal},
           {"fuelTokens", fuelTokens},
           {"deadlyTouched", deadly},
           {"fuelLeft", fuel ? R3(fuel->GetFuelAmount()) : 0.0},
           {"gameTime", R3(Time::time())},
           {"x", R3(probe.transform().position().x)}});
    Vehicle::VehicleSpawner::VehicleSpawned.Unsubscribe(spawnToken);
    DependencyManager::Release();
    return won ? 0 : 1;
}

int RunDrive(LevelType type, const std::string& hash, const std::optional<DriveRecording>& replay) {
    World world;
    world.MakeCurrent();
    FrameLoop loop(world);
    PhysicsWorld& physics = PhysicsWorld::Of(world);
    physics.Attach(loop);
    DependencyManager::Initialize();
    // Without --vehicle-level, a Grand Tour level is driven at the level a player would have
    // reached there: 1 for the first ten, then one more every second level.
    int chosen = opts.vehicleLevel;
    if (chosen == 0 && opts.level > 10) chosen = 1 + (opts.level - 9) / 2;
    const int vehicleLevel = replay ? replay->vehicleLevel : chosen;
    if (!OpenLevel(world, {type, hash, vehicleLevel})) return 1;
    auto* machine = DependencyManager::Get<GameStateMachine>();
    auto* input = DependencyManager::Get<InputListener>();
    auto* upgrades = DependencyManager::Get<IUpgradeController>();
    const int level = std::max(1, vehicleLevel > 0 ? vehicleLevel : (upgrades ? upgrades->GetVehicleLevel(type) : 1));
    Print({{"event", "level"}, {"type", ToString(type)}, {"hash", hash}, {"vehicleLevel", level},
           {"driver", replay ? "replay" : "autopilot"}});

    DriveRecording recording;
    recording.type = type;
    recording.hash = hash;
    recording.vehicleLevel = level;
    std::unique_ptr<DriveRecorder> recorder;
    std::unique_ptr<DriveReplayer> replayer;
    std::unique_ptr<Vehicle::Forest::ForestAutopilot> pilot;
    std::unique_ptr<Boat::BoatAutopilot> boatPilot;
    SceneObject* vehicle = nullptr;
    int jumps = 0, frames = 0;
    double airtime = 0, longestJump = 0;
    std::string lostBy;
    Engine::SubscriptionToken spawnToken = Vehicle::VehicleSpawner::VehicleSpawned.Subscribe([&](SceneObject* v) { vehicle = v; });

    // Who drives: the autopilot decides at the start of each frame, before its physics steps.
    if (!replay) {
        loop.inputHooks.Subscribe([&] {
            if (!vehicle || !input) return;
            if (!pilot && !boatPilot) {
                if (type == LevelType::Water) boatPilot = std::make_unique<Boat::BoatAutopilot>(physics, *vehicle);
                else if (type != LevelType::Forest) return;
                else pilot = std::make_unique<Vehicle::Forest::ForestAutopilot>(physics, *vehicle);
                if (pilot && opts.pilotCruise > 0) pilot->cruiseSpeed = opts.pilotCruise;
                if (pilot && opts.pilotBridge > 0) pilot->bridgeSpeed = opts.pilotBridge;
            }
            if (frames == 2) machine->SetTrigger(TriggerType::Tap);
            input->SetDriveOverride(pilot ? pilot->Decide() : boatPilot->Decide());
        });
    }
    if (!replay && !opts.record.empty()) recorder = std::make_unique<DriveRecorder>(loop, recording);
    if (replay) replayer = std::make_unique<DriveReplayer>(loop, *replay);

    machine->StateChanged.Subscribe([&](IGameState* s) {
        if (opts.events) Print({{"event", "state"}, {"state", s->name()}, {"gameTime", R3(Time::time())}});
    });
    const float frameTime = 1.0f / 60.0f;
    bool hooked = false;
    auto step = [&]() -> bool {
        ++frames;
        if (replayer) return replayer->StepFrame();
        if (recorder) recorder->BeginFrame(frameTime);
        loop.Tick(frameTime);
        return true;
    };
    auto* storage = DependencyManager::Get<LevelCoinStorage>();
    auto* fuel = DependencyManager::Get<FuelProcessor>();
    bool ended = false;
    int coinsTaken = 0; // the level's coins go back to 0 once the result is reported
    double nextTrace = 0;
    while (Time::unscaledTime() < opts.maxSeconds) {
        if (!step()) break;
        if (storage) coinsTaken = std::max(coinsTaken, storage->CoinAmount());
        if (opts.trace > 0 && vehicle && Time::time() >= nextTrace) {
            nextTrace = Time::time() + opts.trace;
            const glm::vec3 p = vehicle->transform().position(), f = vehicle->transform().forward();
            Json line{{"event", "pose"}, {"gameTime", R3(Time::time())}, {"x", R3(p.x)}, {"y", R3(p.y)},
                      {"pitch", R3(glm::degrees(std::atan2(f.y, f.x)))}};
            if (auto* rb = vehicle->GetComponent<Rigidbody>()) line["vx"] = R3(rb->velocity().x), line["vy"] = R3(rb->velocity().y);
            if (input) line["gas"] = input->state().accelerate, line["brake"] = input->state().decelerate;
            Print(line);
        }
        if (vehicle && !hooked) {
            hooked = true;
            if (auto* sensors = vehicle->GetComponentInChildren<DeathCollisionTrigger>())
                sensors->sceneObject().AddComponent<DeadlyCounter>().touched = [&](SceneObject& o) {
                    if (lostBy.empty()) lostBy = "deadly " + o.name() + " at x " + std::to_string(int(o.transform().position().x));
                };
            if (auto* air = vehicle->GetComponent<Vehicle::VehicleAirborneTimeHandler>())
                air->Landed.Subscribe([&](float t) {
                    airtime += t;
                    if (t >= 0.4f) {
                        ++jumps;
                        longestJump = std::max(longestJump, double(t));
                        if (opts.events) Print({{"event", "jump"}, {"airtime", R3(t)}, {"x", R3(vehicle->transform().position().x)}});
                    }
                });
        }
        IGameState* s = machine->currentState();
        if (dynamic_cast<WinGameState*>(s) || dynamic_cast<LostGameState*>(s)) {
            ended = true;
            break;
        }
    }
    IGameState* s = machine->currentState();
    const bool won = dynamic_cast<WinGameState*>(s) != nullptr;
    Json summary{{"result", won ? "won" : "lost"},
                 {"time", R3(Time::time())},
                 {"coins", coinsTaken},
                 {"fuelLeft", fuel ? R3(fuel->GetFuelAmount()) : 0.0},
                 {"jumps", jumps},
                 {"airtime", R3(airtime)},
                 {"longestJump", R3(longestJump)},
                 {"vehicleLevel", level},
                 {"frames", frames},
                 {"x", vehicle ? R3(vehicle->transform().position().x) : 0.0}};
    if (vehicle) {
        const glm::vec3 p = vehicle->transform().position();
        glm::quat q = vehicle->transform().rotation();
        summary["pose"] = {p.x, p.y, q.w, q.x, q.y, q.z};
    }
    if (!ended) summary["timedOut"] = true;
    if (vehicle && !won) {
        auto* driverHit = vehicle->GetComponentInChildren<Vehicle::VehicleDriver>(true);
        auto* state = vehicle->GetComponent<Vehicle::VehicleStateHandler>();
        if (driverHit && !driverHit->hitBy.empty()) summary["lostBy"] = "driver hit by " + driverHit->hitBy;
        else if (state && !state->needToUpdate) summary["lostBy"] = "fuel";
        else if (!lostBy.empty()) summary["lostBy"] = lostBy;
        else if (ended) summary["lostBy"] = "track";
    }
    if (recorder) {
        std::string error;
        if (!recording.Save(opts.record, &error)) {
            std::cerr << "level: " << error << "\n";
            summary["recordError"] = error;
        } else {
            summary["recorded"] = opts.record;
        }
    }
    Print(summary);
    Vehicle::VehicleSpawner::VehicleSpawned.Unsubscribe(spawnToken);
    recorder.reset();
    replayer.reset();
    pilot.reset();
    boatPilot.reset();
    DependencyManager::Release();
    return won ? 0 : 1;
}

void Configure(CLI::App& sub) {
    sub.add_option("--type", opts.type, "Level type: forest, water, urban, air (a replay takes its own)");
    auto* hash = sub.add_option("--hash", opts.hash, "The level hash, e.g. 2.5fc,1.3,3.1c");
    auto* level = sub.add_option("--level", opts.level, "Grand Tour level number of that type (from 1)")->check(CLI::PositiveNumber);
    hash->excludes(level);
    sub.add_flag("--probe", opts.probe, "Move a kinematic probe along the track (no vehicle)");
    auto* pilot = sub.add_flag("--autopilot", opts.autopilot, "Drive the real vehicle with the autopilot");
    auto* replay = sub.add_option("--replay", opts.replay, "Play a recorded run again (its level and vehicle level)");
    pilot->excludes(replay);
    sub.add_option("--record", opts.record, "Save the run's input to this file (with --autopilot)")->excludes(replay);
    sub.add_option("--vehicle-level", opts.vehicleLevel, "Vehicle upgrade level (from 1)")->check(CLI::PositiveNumber);
    sub.add_option("--pilot-cruise", opts.pilotCruise, "Autopilot: cruising speed on the flat, m/s");
    sub.add_option("--pilot-bridge", opts.pilotBridge, "Autopilot: speed on plank bridges, m/s");
    sub.add_flag("--events", opts.events, "Print state changes and jumps as they happen");
    sub.add_option("--speed", opts.speed, "Probe speed, m/s")->check(CLI::PositiveNumber);
    sub.add_option("--max-seconds", opts.maxSeconds, "Give up after this much simulated time");
    sub.add_option("--trace", opts.trace, "Print the vehicle's pose every this many game seconds")->check(CLI::PositiveNumber);
}

int Run() {
    if (!opts.replay.empty()) {
        std::string error;
        static std::optional<DriveRecording> recording;
        recording = DriveRecording::Load(opts.replay, &error);
        if (!recording) {
            std::cerr << "level: the recording cannot be played: " << error << "\n";
            return 2;
        }
        return RunDrive(recording->type, recording->hash, recording);
    }
    auto type = ParseLevelType(opts.type);
    if (!type) {
        std::cerr << "level: unknown level type '" << opts.type << "' (forest, water, urban, air)\n";
        return 2;
    }
    if (opts.hash.empty() && opts.level == 0) {
        std::cerr << "level: give --hash H or --level N\n";
        return 2;
    }
    if (!opts.probe && !opts.autopilot) {
        std::cerr << "level: choose a driver: --probe, --autopilot or --replay F\n";
        return 2;
    }
    std::string hash = opts.hash;
    if (hash.empty()) {
        World scratch;
        scratch.MakeCurrent();
        DependencyManager::Initialize();
        auto* tour = DependencyManager::Get<GrandTourConfig>();
        auto h = tour ? tour->GetHash(*type, opts.level - 1) : std::nullopt;
        DependencyManager::Release();
        if (!h) {
            std::cerr << "level: the Grand Tour has no level " << opts.level << " for " << ToString(*type) << "\n";
            return 2;
        }
        hash = *h;
    }
    if (opts.autopilot) return RunDrive(*type, hash, std::nullopt);
    return RunProbe(*type, hash);
}

Vantorel::Sim::SimCommandRegistration reg{"level", "Plays one level headless and prints what happens", Configure, Run};

} // namespace
