// Laying a 30-slot level (time and heap allocations), and a steady frame while the
// visibility window moves through the level: pick-ups come from and go back to the pools,
// so after a warm-up lap no frame should allocate.
#include <foundation/service_container.hpp>
#include <level_assembly/level_generator.hpp>
#include <physics/physics_world.hpp>
#include <scene/world.hpp>
#include <time/frame_loop.hpp>

#include "../allocation_counter.hpp"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>

using namespace Vantorel;
using namespace Vantorel::Engine;

namespace {

// 30 slots from the shipped Forest catalogue, coins and fuel on every third.
std::string ThirtySlots(bool pickUps = true) {
    std::string h;
    for (int i = 0; i < 30; ++i) {
        if (i) h += ",";
        h += std::to_string(1 + i % 4) + "." + std::to_string(1 + (i * 7) % 5);
        if (pickUps) h += i % 3 == 0 ? "cf" : "c";
    }
    return h;
}

struct Level {
    World world;
    FrameLoop loop{world};
    LevelGenerator* gen = nullptr;
    ChunkChecker* checker = nullptr;
    SceneObject* vehicle = nullptr;
    Level() {
        world.MakeCurrent();
        PhysicsWorld::Of(world).Attach(loop);
        DependencyManager::Initialize();
        auto& obj = world.CreateObject("Level");
        checker = &obj.AddComponent<ChunkChecker>();
        obj.AddComponent<ControlledOcclusion>();
        gen = &obj.AddComponent<LevelGenerator>();
        vehicle = &world.CreateObject("vehicle");
    }
    ~Level() { DependencyManager::Release(); }
};

void BM_LayThirtySlotLevel(benchmark::State& state) {
    Level level;
    const std::string hash = ThirtySlots();
    long long allocs = 0, runs = 0;
    for (auto _ : state) {
        const long long before = BenchAllocations::count.load();
        level.gen->GenerateLevel(hash, LevelType::Forest);
        allocs += BenchAllocations::count.load() - before;
        ++runs;
        state.PauseTiming();
        level.world.EndOfFrame();
        state.ResumeTiming();
    }
    state.counters["chunks"] = static_cast<double>(level.gen->chunks().size());
    state.counters["allocs_per_lay"] = static_cast<double>(allocs) / static_cast<double>(runs);
}
BENCHMARK(BM_LayThirtySlotLevel)->Unit(benchmark::kMillisecond);

void BM_SteadyFrameWindowMoving(benchmark::State& state) {
    Level level;
    level.gen->GenerateLevel(ThirtySlots(state.range(0) != 0), LevelType::Forest);
    level.checker->SetVehicle(level.vehicle);
    auto chunks = level.gen->chunks();
    const float endX = chunks.back()->endPoint()->transform().position().x;
    float x = 0;
    auto frame = [&] {
        x += 0.4f; // 24 m/s at 60 frames a second
        if (x > endX) x = 0;
        level.vehicle->transform().SetPosition({x, 0, 0});
        level.loop.Tick(1.0f / 60);
    };
    // Warm-up: one lap there and back fills every pool and every list to its size.
    const int lap = static_cast<int>(endX / 0.4f) + 10;
    for (int i = 0; i < 2 * lap; ++i) frame();
    long long frames = 0;
    const long long before = BenchAllocations::count.load();
    for (auto _ : state) {
        frame();
        ++frames;
    }
    state.counters["allocs_per_frame"] = static_cast<double>(BenchAllocations::count.load() - before) / static_cast<double>(frames);
    state.counters["level_m"] = endX;
}
// Argument 1: with coins and fuel; 0: the same chunks bare (what the chunks' own
// activation costs).
BENCHMARK(BM_SteadyFrameWindowMoving)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
