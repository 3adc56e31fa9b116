// What a plank bridge costs and how far it gives: a 22 m chain of 1.5 m planks between two
// kinematic posts (as the track's bridges are laid), stepped at 0.02 s through three
// stretches: left alone for 10 s (it settles, then sleeps), a 1200 kg box parked in the
// middle for 3 s (the sag under a car), and the box driven across at 8 m/s. For each hinge
// setting it prints the microseconds a step of each stretch, the sag and whether a hinge broke.
// The planks are held in the track's plane, so their hinges are solved trimmed to the two rows
// that hold them; the "whole hinges" rows solve all five rows of each, as bridges were before.
//
//   bench_bridge [--repeat N] [--drag D]   (D: the planks' drag, 1 as laid; 0.05 as they were)
#include <physics/collider.hpp>
#include <physics/joint.hpp>
#include <physics/physics_world.hpp>
#include <physics/rigidbody.hpp>
#include <scene/scene_object.hpp>
#include <scene/world.hpp>
#include <time/frame_loop.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace Vantorel::Engine;

namespace {
using Clock = std::chrono::steady_clock;
constexpr float kDt = 0.02f;
float gDrag = 1.0f; // the planks' drag as the track lays them (--drag)

struct Setting {
    const char* name;
    int iterations;
    float erp;
    bool whole = false; // every hinge solved whole (all five rows), as bridges were before
};

struct Figures {
    double idleUs = 0, parkedUs = 0, crossingUs = 0;
    float parkedSag = 0, crossingSag = 0;
    int broken = 0, awakeAtEndOfIdle = 0;
};

Figures Run(const Setting& setting) {
    World world;
    world.MakeCurrent();
    PhysicsWorld& physics = PhysicsWorld::Of(world);
    physics.trimPlanarHinges = !setting.whole;
    std::vector<SceneObject*> planks;
    auto box = [&](const std::string& name, glm::vec3 pos, glm::vec3 size, float mass) -> SceneObject& {
        SceneObject& o = world.CreateObject(name);
        o.transform().SetPosition(pos);
        o.AddComponent<BoxCollider>().SetSize(size);
        o.AddComponent<Rigidbody>().SetMass(mass);
        return o;
    };
    const float from = 10, to = 32, plankWidth = 1.5f, plankMass = 250;
    const int n = std::max(2, static_cast<int>(std::floor((to - from) / plankWidth + 1e-3f)));
    const float w = (to - from) / n;
    auto post = [&](const char* name, float x) {
        Rigidbody* rb = box(name, {x, -0.125f, 0}, {0.3f, 0.25f, 6}, 100).GetComponent<Rigidbody>();
        rb->SetUseGravity(false);
        rb->SetKinematic(true);
        return rb;
    };
    Figures f;
    Rigidbody* prev = post("Start", from);
    Rigidbody* end = post("End", to);
    auto hinge = [&](SceneObject& p, Rigidbody* other, float ax) {
        auto& h = p.AddComponent<HingeJoint>();
        h.connectedBody = Ref<Rigidbody>(other);
        h.anchor = {ax, 0, 0};
        h.SetAxis({0, 0, 1});
        h.breakForce = 2000000;
        h.solverIterations = setting.iterations;
        h.errorCorrection = setting.erp;
        h.broken.Subscribe([&](float) { ++f.broken; });
    };
    for (int i = 0; i < n; ++i) {
        SceneObject& p = box("Plank", {from + (i + 0.5f) * w, -0.125f, 0}, {w * 0.96f, 0.25f, 6}, plankMass);
        p.GetComponent<Rigidbody>()->SetConstraints(56);
        p.GetComponent<Rigidbody>()->SetDrag(gDrag); // as the track's planks are laid
        p.GetComponent<Rigidbody>()->SetAngularDrag(0.5f);
        hinge(p, prev, -w / 2);
        if (i == n - 1) hinge(p, end, w / 2);
        prev = p.GetComponent<Rigidbody>();
        planks.push_back(&p);
    }
    auto lowest = [&] {
        float y = 0;
        for (auto* p : planks) y = std::min(y, p->transform().position().y);
        return -y;
    };
    auto steps = [&](int count, auto&& before) {
        Clock::duration spent{};
        for (int k = 0; k < count; ++k) {
            before();
            const auto t0 = Clock::now();
            physics.Step(kDt);
            spent += Clock::now() - t0;
        }
        return 1e6 * std::chrono::duration<double>(spent).count() / count;
    };
    f.idleUs = steps(500, [] {});
    for (auto* p : planks) f.awakeAtEndOfIdle += p->GetComponent<Rigidbody>()->IsSleeping() ? 0 : 1;
    SceneObject& car = box("Car", {21, 1.0f, 0}, {3.5f, 1.0f, 2}, 1200);
    Rigidbody* carBody = car.GetComponent<Rigidbody>();
    carBody->SetConstraints(56);
    f.parkedUs = steps(150, [] {});
    f.parkedSag = lowest();
    carBody->transform().SetPosition({from - 1.0f, 1.0f, 0});
    carBody->SetVelocity({0, 0, 0});
    f.crossingUs = steps(150, [&] {
        const glm::vec3 v = carBody->velocity();
        if (car.transform().position().x < to + 2) carBody->SetVelocity({8.0f, v.y, 0});
        f.crossingSag = std::max(f.crossingSag, lowest());
    });
    return f;
}
} // namespace

int main(int argc, char** argv) {
    int repeat = 3;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--repeat") == 0 && i + 1 < argc) {
            repeat = std::atoi(argv[++i]);
            if (repeat < 1 || repeat > 100) {
                std::fprintf(stderr, "bench_bridge: --repeat wants a whole number from 1 to 100\n");
                return 2;
            }
        } else if (std::strcmp(argv[i], "--drag") == 0 && i + 1 < argc) {
            gDrag = static_cast<float>(std::atof(argv[++i]));
            if (!(gDrag >= 0)) {
                std::fprintf(stderr, "bench_bridge: --drag wants a number from 0 up\n");
                return 2;
            }
        } else {
            std::fprintf(stderr, "usage: bench_bridge [--repeat N] [--drag D]\n");
            return 2;
        }
    }
    const Setting settings[] = {{"100 it., whole hinges", 100, 0.9f, true}, {"60 it., whole hinges", 60, 0.9f, true},
                                {"100 iterations, erp 0.9", 100, 0.9f}, {"60 iterations, erp 0.9", 60, 0.9f},
                                {"40 iterations, erp 0.9", 40, 0.9f},   {"30 iterations, erp 0.9", 30, 0.9f},
                                {"20 iterations, erp 0.9", 20, 0.9f},   {"10 iterations, erp 0.9", 10, 0.9f},
                                {"world's defaults", 0, 0.0f}};
    std::printf("a 22 m bridge of 14 planks (250 kg, drag %.2f), a 1200 kg box; the fastest of %d runs; us a step\n", gDrag, repeat);
    std::printf("%-26s %10s %8s %10s %10s %9s %13s %7s\n", "hinges", "alone", "awake", "parked", "sag (m)", "crossing",
                "sag crossing", "broken");
    for (const Setting& s : settings) {
        Figures best = Run(s);
        for (int r = 1; r < repeat; ++r) {
            Figures again = Run(s);
            best.idleUs = std::min(best.idleUs, again.idleUs);
            best.parkedUs = std::min(best.parkedUs, again.parkedUs);
            best.crossingUs = std::min(best.crossingUs, again.crossingUs);
        }
        std::printf("%-26s %10.1f %5d/14 %10.1f %10.2f %9.1f %13.2f %7d\n", s.name, best.idleUs, best.awakeAtEndOfIdle,
                    best.parkedUs, best.parkedSag, best.crossingUs, best.crossingSag, best.broken);
    }
    return 0;
}
