// Costs of the spine: a frame's Update dispatch over 10,000 components, a container
// look-up, a bus dispatch to 100 handlers, and heap allocations per steady frame.
#include <foundation/events/fuel_tank_events.hpp>
#include <foundation/global_event_system.hpp>
#include <foundation/service_container.hpp>
#include <level_flow/game_state_machine.hpp>
#include <scene/world.hpp>
#include <time/frame_loop.hpp>
#include <time/time.hpp>

#include "../allocation_counter.hpp"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>


using namespace Vantorel;
using namespace Vantorel::Engine;

namespace {

// Measures engine costs with Google Benchmark: update dispatch, service look-up, event dispatch
// and allocations per frame. The frame benchmarks build a world from small components, make it
// current and drive it through FrameLoop with a fixed 1/60 s tick. Setup stays outside the timed
// loops. Allocations are read from the counter behind the replaced global operator new.
struct Spinner : Component {
    float angle = 0;
    void Update() override { angle += Time::deltaTime() * 90.0f; }
};
// Gives the fixed steps a transform read and write to do, so the allocation count covers them as
// well as Update.
struct Mover : Component {
    void FixedUpdate() override {
        auto p = transform().localPosition();
        p.x += 0.01f;
        transform().SetLocalPosition(p);
    }
};
// Never finishes; it counts its resumes in n, which is held by reference and must outlive the last
// of them. At 1/60 s a tick, a 0.1 s wait ends about every sixth frame, so most frames only check
// the wait.
Routine Ticker(int& n) {
    for (;;) {
        ++n;
        co_await Wait::Seconds(0.1);
    }
}

// Adds objects times componentsEach Spinners: 1000 and 10 give the 10,000 of the dispatch
// benchmark, 200 and 5 give 1,000.
void BuildScene(World& world, int objects, int componentsEach) {
    for (int i = 0; i < objects; ++i) {
        auto& o = world.CreateObject("obj");
        for (int c = 0; c < componentsEach; ++c) o.AddComponent<Spinner>();
    }
}

void BM_FrameUpdateDispatch10k(benchmark::State& state) {
    World world;
    world.MakeCurrent();
    FrameLoop loop(world);
    BuildScene(world, 1000, 10);
    loop.Tick(1.0f / 60); // Start runs once
    for (auto _ : state) loop.Tick(1.0f / 60);
    state.counters["components"] = static_cast<double>(world.liveComponentCount());
}
BENCHMARK(BM_FrameUpdateDispatch10k)->Unit(benchmark::kMicrosecond);

void BM_DependencyManagerGet(benchmark::State& state) {
    World world;
    world.MakeCurrent();
    DependencyManager::Initialize();
    // DoNotOptimize keeps the compiler from dropping a look-up whose result is unused.
    for (auto _ : state) benchmark::DoNotOptimize(DependencyManager::Get<GameStateMachine>());
    DependencyManager::Release();
}
BENCHMARK(BM_DependencyManagerGet);

void BM_BusDispatch100Handlers(benchmark::State& state) {
    GlobalEventSystem bus;
    int sum = 0;
    // All the handlers add to the same sum, so each has a visible effect and one CallEvent makes
    // 100 handler calls.
    for (int i = 0; i < 100; ++i)
        bus.AddEventHandler<EventSystem::FreezeFuelBarEvent>([&sum](const EventSystem::FreezeFuelBarEvent& e) { sum += e.isFreezed; });
    const EventSystem::FreezeFuelBarEvent ev(true);
    for (auto _ : state) {
        bus.CallEvent(ev);
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_BusDispatch100Handlers);

// A steady level-like scene: updates, fixed steps, routines waiting and resuming, the
// state machine playing. The goal is no heap allocation at all per frame.
void BM_SteadyFrameAllocations(benchmark::State& state) {
    World world;
    world.MakeCurrent();
    FrameLoop loop(world);
    DependencyManager::Initialize();
    BuildScene(world, 200, 5);
    auto& movers = world.CreateObject("movers");
    for (int i = 0; i < 100; ++i) movers.AddComponent<Mover>();
    int ticks = 0;
    for (int i = 0; i < 20; ++i) movers.AddComponent<Spinner>().StartRoutine(Ticker(ticks));
    auto* machine = DependencyManager::Get<GameStateMachine>();
    machine->Run(LevelType::Forest);
    machine->SetState(std::make_unique<PlayGameState>(*machine));
    // 120 ticks are two simulated seconds, enough for each Ticker to resume about 20 times.
    // First-time work such as Start and growing buffers is then over before the baseline is read.
    for (int i = 0; i < 120; ++i) loop.Tick(1.0f / 60); // warm up
    long long frames = 0;
    // The counter covers the whole program, so only the difference across the loop counts. 30
    // allocations over 120 frames would report 0.25.
    const long long before = BenchAllocations::count.load();
    for (auto _ : state) {
        loop.Tick(1.0f / 60);
        ++frames;
    }
    const long long allocs = BenchAllocations::count.load() - before;
    // Guards against dividing by zero when no frame ran.
    state.counters["allocs_per_frame"] = frames ? static_cast<double>(allocs) / static_cast<double>(frames) : 0.0;
    DependencyManager::Release();
}
BENCHMARK(BM_SteadyFrameAllocations)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
