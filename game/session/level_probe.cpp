/*
 * Checks a level's track by moving a sensor sphere along it at constant speed in place of the
 * vehicle, reporting what it meets as JSON lines. The level comes from an opened session, but the
 * probe steps the frame loop with its own clock. A physics hook moves the sphere while event
 * handlers count fuel and deadly touches, and the main loop watches coins, fuel level and the end.
 * The handlers refer to local variables, so guards unsubscribe them on every return.
 */
#include "session/level_probe.hpp"

#include "foundation/events/track_events.hpp"
#include "foundation/global_event_system.hpp"
#include "foundation/layers.hpp"
#include "foundation/service_container.hpp"
#include "level_assembly/level_generator.hpp"
#include "level_flow/game_state_machine.hpp"
#include "session/headless_session.hpp"
#include "track/collidables.hpp"
#include "track/fuel.hpp"
#include "track/level_coin_storage.hpp"
#include "vehicles/vehicle_core.hpp"

#include <physics/collider.hpp>
#include <physics/physics_world.hpp>
#include <physics/rigidbody.hpp>
#include <scene/world.hpp>
#include <time/frame_loop.hpp>
#include <time/time.hpp>

#include <cmath>
#include <optional>

namespace Vantorel {

using namespace Engine;

namespace {
double R3(double v) { return std::round(v * 1000) / 1000; }
} // namespace

// Needs a session whose Open succeeded. The session's own Step is not used, so its frame count and
// coin total do not advance during the probe.
Json RunLevelProbe(HeadlessSession& session, const LevelProbeOptions& options, const std::function<void(const Json&)>& print) {
    World& world = session.world();
    FrameLoop& loop = session.loop();
    PhysicsWorld& physics = session.physics();
    auto* machine = session.machine();
    auto Print = [&](const Json& j) {
        if (print) print(j);
    };
    // There is no machine until a level is opened; the caller then gets a null JSON value and no
    // lines.
    if (!machine) return nullptr;

    // The probe drives alone: the level's own vehicle is put away as soon as it appears.
    if (auto* spawned = world.FindObjectOfType<Vehicle::VehicleSpawner>(); spawned && spawned->vehicle())
        spawned->vehicle()->SetActive(false);
    SubscriptionToken spawnToken = Vehicle::VehicleSpawner::VehicleSpawned.Subscribe([](SceneObject* v) { v->SetActive(false); });
    // Ends the subscription on the early returns too; otherwise vehicles spawned later would still
    // be switched off.
    struct Unsubscribe {
        SubscriptionToken token;
        ~Unsubscribe() { Vehicle::VehicleSpawner::VehicleSpawned.Unsubscribe(token); }
    } unsubscribe{spawnToken};

    // The probe: a kinematic body whose sensors take coins and fuel and see the finish.
    SceneObject& probe = world.CreateObject("Probe");
    probe.SetLayer(Layers::Default); // the vehicle layers belong to the level's car
    probe.transform().SetPosition({0, 2, 0});
    auto& body = probe.AddComponent<Rigidbody>();
    // Kinematic, so gravity and contacts do not move it: its path comes from the physics hook
    // alone.
    body.SetKinematic(true);
    auto& sensor = probe.AddComponent<SphereCollider>();
    // With its centre held 1.2 above the surface, the sphere reaches from 0.3 to 2.1 above it.
    sensor.SetRadius(0.9f);
    sensor.SetTrigger(true);
    probe.AddComponent<PickupableCollisionTrigger>();
    probe.AddComponent<WinCollisionTrigger>();
    // No death sensor: a track check, not a drive. Deadly objects touched are counted.
    auto& deadlyCounter = probe.AddComponent<DeadlyTouchCounter>();

    int coins = 0, fuelTokens = 0, deadly = 0;
    auto* bus = DependencyManager::Get<GlobalEventSystem>();
    const auto fuelToken = bus->AddEventHandler<EventSystem::FuelPickupEvent>([&](auto&) {
        ++fuelTokens;
        auto* fuel = DependencyManager::Get<FuelProcessor>();
        Print({{"event", "fuel"}, {"x", R3(probe.transform().position().x)}, {"gameTime", R3(Time::time())},
               {"fuel", fuel ? R3(fuel->GetFuelAmount()) : 0.0}});
    });
    deadlyCounter.touched = [&](SceneObject& o) {
        // Counts entries, not distinct objects: touching the same one twice adds two.
        ++deadly;
        Print({{"event", "deadly"}, {"name", o.name()}, {"x", R3(probe.transform().position().x)}});
    };
    const SubscriptionToken stateToken = machine->StateChanged.Subscribe([&](IGameState* s) {
        Print({{"event", "state"}, {"state", s->name()}, {"gameTime", R3(Time::time())}, {"realTime", R3(Time::unscaledTime())}});
        // The delayed win comes before WinGameState, so this line marks where the finish was met,
        // while the loop runs on until the final state.
        if (dynamic_cast<DelayedGameState<WinGameState>*>(s))
            Print({{"event", "won"}, {"x", R3(probe.transform().position().x)}, {"gameTime", R3(Time::time())}});
    });

    // What the probe subscribed ends with it; the session goes on.
    SubscriptionToken chunkToken = 0;
    ChunkChecker* checker = nullptr;
    std::optional<SubscriptionToken> moveHook;
    // Releases on every way out. The lambda reads checker and moveHook by reference at that
    // moment, so on an early return the ones not yet set are skipped. It is declared after the
    // variables it uses and is therefore destroyed before them.
    struct Hooks {
        std::function<void()> release;
        ~Hooks() { release(); }
    } hooks{[&] {
        bus->RemoveEventHandler<EventSystem::FuelPickupEvent>(fuelToken);
        machine->StateChanged.Unsubscribe(stateToken);
        if (checker) checker->ChunkChanged.Unsubscribe(chunkToken);
        if (moveHook) loop.physicsHooks.Unsubscribe(*moveHook);
    }};

    HeadlessClock clock(loop, 1.0f / 60.0f);
    clock.Step(); // the level builder lays the level and starts the machine on its first frame
    auto* gen = world.FindObjectOfType<LevelGenerator>();
    checker = world.FindObjectOfType<ChunkChecker>();
    auto* occlusion = world.FindObjectOfType<ControlledOcclusion>();
    auto* wall = world.FindObjectOfType<InvisibleWall>();
    // Both exist only once the level is laid, hence the search after the first step. Without them
    // there is no track to follow.
    if (!gen || !checker) return nullptr;
    auto chunks = gen->chunks();
    Print({{"event", "laid"}, {"chunks", chunks.size()}, {"coinSlots", gen->coinsTotal},
           {"length", chunks.empty() || !chunks.back()->endPoint() ? 0.0 : R3(chunks.back()->endPoint()->transform().position().x)}});
    // Lists the indices of the chunks currently active, which shows with each chunk change what
    // the occlusion keeps switched on around the probe.
    auto window = [&] {
        Json active = Json::array();
        if (occlusion)
            for (std::size_t i = 0; i < occlusion->chunks.size(); ++i)
                if (occlusion->chunks[i]->sceneObject().activeSelf()) active.push_back(i);
        return active;
    };
    chunkToken = checker->ChunkChanged.Subscribe([&](Chunk* c) {
        Print({{"event", "chunk"}, {"index", checker->currentChunk}, {"name", c ? c->sceneObject().name() : ""},
               {"id", c ? c->chunkID : ""}, {"x", R3(probe.transform().position().x)}, {"window", window()}});
    });
    // Starts 1 past the start point and 1.2 above it; without a start point the probe stays at (0,
    // 2, 0).
    if (auto* start = chunks.empty() ? nullptr : chunks.front()->startPoint())
        probe.transform().SetPosition(start->transform().position() + glm::vec3(1, 1.2f, 0));
    // The level's vehicle is inactive, so the chunk checker and the wall have to follow the probe
    // instead; otherwise the chunk changes would not match its position.
    checker->SetVehicle(&probe);
    if (wall) wall->SetVehicle(&probe);

    machine->SetTrigger(TriggerType::Tap); // tap to start
    auto* storage = DependencyManager::Get<LevelCoinStorage>();
    auto* fuel = DependencyManager::Get<FuelProcessor>();
    double nextFuelReport = 0;
    // With no end point this is 0, and the loop below stops once the probe is beyond x = 30.
    const float endX = chunks.empty() || !chunks.back()->endPoint() ? 0 : chunks.back()->endPoint()->transform().position().x;
    const float speed = options.speed;
    // Each fixed step: along x at the probe's speed, 1.2 m above the ground below it.
    const SubscriptionToken moveToken = loop.physicsHooks.Subscribe([&, speed](float dt) {
        // Moves only during play and the delayed win; in other states, such as before the tap
        // takes effect, the probe stands still.
        if (!dynamic_cast<PlayGameState*>(machine->currentState()) &&
            !dynamic_cast<DelayedGameState<WinGameState>*>(machine->currentState()))
            return;
        glm::vec3 p = probe.transform().position();
        p.x += speed * dt;
        // Over the ground, or over the water's surface (a trigger volume) where there is water.
        auto hit = physics.Raycast(p + glm::vec3(0, 30, 0), {0, -1, 0}, 80.0f, LayerBit(Layers::Ground));
        auto water = physics.Raycast(p + glm::vec3(0, 30, 0), {0, -1, 0}, 80.0f, LayerBit(Layers::Water), QueryTriggers::Collide);
        if (water && (!hit || water->point.y > hit->point.y)) hit = water;
        if (hit) p.y = hit->point.y + 1.2f;
        probe.transform().SetPosition(p);
    });
    moveHook = moveToken;
    // Measured on the world's unscaled clock, so time that passed before the probe started counts
    // towards the limit.
    while (Time::unscaledTime() < options.maxSeconds) {
        clock.Step();
        // The level's coins go back to 0 once the result is reported: count what was taken.
        if (storage && storage->CoinAmount() > coins) {
            coins = storage->CoinAmount();
            Print({{"event", "coin"}, {"coins", coins}, {"x", R3(probe.transform().position().x)}});
        }
        if (fuel && fuel->fuelTank && Time::time() >= nextFuelReport) {
            Print({{"event", "fuelLevel"}, {"gameTime", R3(Time::time())}, {"fuel", R3(fuel->GetFuelAmount())},
                   {"hasFuel", fuel->hasFuel()}});
            // Advances by whole seconds from 0 instead of from the current time, so a report that
            // comes slightly late does not shift the following ones.
            nextFuelReport += 1.0;
        }
        IGameState* s = machine->currentState();
        if (dynamic_cast<WinGameState*>(s) || dynamic_cast<LostGameState*>(s)) break;
        if (probe.transform().position().x > endX + 30) break; // past the end without a finish line
    }
    IGameState* s = machine->currentState();
    // Only the final win state counts as won. Reaching the time limit or running past the end
    // reads "lost", and deadly touches are listed without changing the result.
    const bool won = dynamic_cast<WinGameState*>(s) != nullptr;
    Json result{{"result", won ? "won" : "lost"},
                {"coins", coins},
                {"coinSlots", gen->coinsTotal},
                {"fuelTokens", fuelTokens},
                {"deadlyTouched", deadly},
                {"fuelLeft", fuel ? R3(fuel->GetFuelAmount()) : 0.0},
                {"gameTime", R3(Time::time())},
                {"x", R3(probe.transform().position().x)}};
    Print(result);
    return result;
}

} // namespace Vantorel
