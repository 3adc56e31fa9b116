// How the renderer finds what it draws, on a whole level: a Grand Tour level opened and
// driven by its autopilot, drawn offscreen each frame, and at each frame the renderer's
// look-ups (the light, the cameras, the mesh renderers, the particle systems, and the main
// camera that game code asks for) made both ways in the same run:
//   tree walk   World::FindObjectsOfType<T>() for each type, the whole scene tree each time
//   groups      World::Enabled<T>(), the enabled components of a type kept by the world
// Both keep only what is active and enabled, as the renderer does, and must find the same
// components (checked every frame, in any order: the groups keep the order of registration),
// the same light and the same main camera. Prints the microseconds of one frame's look-ups each
// way, their ratio, the whole frame (Renderer::Render, CPU + GPU with glFinish) beside
// them, and the level's size: objects, components, and those of the four types.
//
//   bench_level_render [--type forest|water|urban|air] [--level N] [--frames F] [--repeat R]
//     --level N    the Grand Tour level (20 by default, the longest of the tour)
//     --frames F   frames drawn and measured once the car drives (600 by default: ten
//                  seconds of play, the tap and the countdown before them not drawn)
//     --repeat R   each frame's look-ups are made R times each way (20 by default); the
//                  figure is the mean of one
//     --screenshot FILE   saves the last frame as a PNG (to see that the level is drawn)
#include <foundation/level_type.hpp>
#include <level_flow/game_state_machine.hpp>
#include <session/headless_session.hpp>

#include <core/json.hpp>
#include <render/camera.hpp>
#include <render/components.hpp>
#include <render/gl.hpp>
#include <render/image_io.hpp>
#include <render/particle_system.hpp>
#include <render/renderer.hpp>
#include <render/window.hpp>

#include "../bench_window.hpp"
#include <scene/scene_object.hpp>
#include <scene/world.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

using namespace Vantorel;
using namespace Vantorel::Engine;

namespace {

using WallClock = std::chrono::steady_clock;
constexpr int kWidth = 1280, kHeight = 720;

// What one frame's look-ups find.
struct Found {
    Light* light = nullptr;
    std::vector<Camera*> cameras;
    std::vector<MeshRenderer*> renderers;
    std::vector<ParticleSystem*> particles;
    Camera* main = nullptr;
};

template <class T>
std::vector<T*> Sorted(std::vector<T*> v) {
    std::sort(v.begin(), v.end());
    return v;
}
// The same components, whatever their order: the groups keep the order of registration,
// the tree walk the scene's.
bool SameSets(const Found& a, const Found& b) {
    return Sorted(a.cameras) == Sorted(b.cameras) && Sorted(a.renderers) == Sorted(b.renderers) &&
           Sorted(a.particles) == Sorted(b.particles);
}

template <class T, class Range>
void KeepLive(const Range& range, std::vector<T*>& out) {
    out.clear();
    for (T* c : range)
        if (c->isActiveAndEnabled()) out.push_back(c);
}

// Camera::main's choice among the live cameras: the one tagged MainCamera, else the lowest depth.
Camera* MainOf(const std::vector<Camera*>& live) {
    Camera* best = nullptr;
    for (Camera* c : live) {
        if (c->sceneObject().tag() == "MainCamera") return c;
        if (!best || c->depth < best->depth) best = c;
    }
    return best;
}

template <class Source>
void LookUp(Source&& source, Found& f) {
    f.light = nullptr;
    for (Light* l : source(static_cast<Light*>(nullptr)))
        if (l->isActiveAndEnabled()) {
            f.light = l;
            break;
        }
    KeepLive(source(static_cast<Camera*>(nullptr)), f.cameras);
    KeepLive(source(static_cast<MeshRenderer*>(nullptr)), f.renderers);
    KeepLive(source(static_cast<ParticleSystem*>(nullptr)), f.particles);
    std::vector<Camera*> live;
    KeepLive(source(static_cast<Camera*>(nullptr)), live);
    f.main = MainOf(live);
}

void ByTreeWalk(const World& w, Found& f) {
    LookUp([&](auto* tag) { return w.FindObjectsOfType<std::remove_pointer_t<decltype(tag)>>(); }, f);
}
void ByGroups(World& w, Found& f) {
    LookUp([&](auto* tag) -> const auto& { return w.Enabled<std::remove_pointer_t<decltype(tag)>>(); }, f);
}

double Micros(WallClock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

struct Sizes {
    int objects = 0, components = 0;
};
Sizes CountTree(const World& w) {
    Sizes s;
    std::function<void(const SceneObject&)> visit = [&](const SceneObject& o) {
        ++s.objects;
        s.components += int(o.componentCount());
        for (std::size_t i = 0; i < o.childCount(); ++i) visit(o.child(i));
    };
    for (Scene* scene : w.loadedScenes())
        for (std::size_t i = 0; i < scene->rootCount(); ++i) visit(scene->root(i));
    return s;
}

int Usage() {
    std::cerr << "usage: bench_level_render [--type forest|water|urban|air] [--level N] [--frames F] [--repeat R] "
                 "[--screenshot FILE]\n";
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    LevelType type = LevelType::Forest;
    int level = 20, frames = 600, repeat = 20;
    std::string screenshot;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (i + 1 >= argc) return Usage();
        const std::string v = argv[++i];
        if (a == "--type") {
            auto t = ParseLevelType(v);
            if (!t) return Usage();
            type = *t;
        } else if (a == "--level") level = std::atoi(v.c_str());
        else if (a == "--frames") frames = std::max(1, std::atoi(v.c_str()));
        else if (a == "--repeat") repeat = std::max(1, std::atoi(v.c_str()));
        else if (a == "--screenshot") screenshot = v;
        else return Usage();
    }
    setenv("MESA_SHADER_CACHE_DISABLE", "true", 0);
    auto window = Bench::OpenBenchWindow(kWidth, kHeight);
    if (!window) {
        std::cerr << "bench_level_render: no OpenGL context\n";
        return 1;
    }
    int code = 0;
    {
        HeadlessSession session;
        HeadlessSessionOptions options;
        options.type = type;
        options.grandTourLevel = level;
        if (!session.Open(options)) {
            std::cerr << "bench_level_render: " << session.error() << "\n";
            return session.openError() == HeadlessSession::OpenError::BadInput ? 2 : 1;
        }
        World& world = session.world();
        Renderer renderer;
        for (int i = 0; i < 5 && session.Step(); ++i) renderer.Render(world, kWidth, kHeight); // uploads, compiles
        glFinish();
        // Measured while the car drives: the tap and the countdown are played undrawn.
        while (session.Step() && !session.ended() && !dynamic_cast<PlayGameState*>(session.machine()->currentState())) {}
        const float startX = session.vehicle() ? session.vehicle()->transform().position().x : 0.0f;

        Found walked, grouped;
        double walkUs = 0, groupUs = 0, frameMs = 0;
        int measured = 0, mismatches = 0, otherChoice = 0, maxRenderers = 0;
        Sizes sizes;
        for (int i = 0; i < frames && !session.ended() && session.Step(); ++i) {
            // Alternated so that neither way always meets warm caches left by the other.
            const bool walkFirst = i % 2 == 0;
            for (int pass = 0; pass < 2; ++pass) {
                const bool walk = (pass == 0) == walkFirst;
                const auto t0 = WallClock::now();
                for (int r = 0; r < repeat; ++r) walk ? ByTreeWalk(world, walked) : ByGroups(world, grouped);
                (walk ? walkUs : groupUs) += Micros(WallClock::now() - t0) / repeat;
            }
            if (!SameSets(walked, grouped)) ++mismatches;
            if (walked.light != grouped.light || walked.main != grouped.main) ++otherChoice;
            const auto f0 = WallClock::now();
            renderer.Render(world, kWidth, kHeight);
            glFinish();
            frameMs += std::chrono::duration<double, std::milli>(WallClock::now() - f0).count();
            window->SwapBuffers();
            maxRenderers = std::max(maxRenderers, int(grouped.renderers.size()));
            if (i % 60 == 0) {
                const Sizes s = CountTree(world);
                sizes.objects = std::max(sizes.objects, s.objects);
                sizes.components = std::max(sizes.components, s.components);
            }
            ++measured;
        }
        if (measured == 0) {
            std::cerr << "bench_level_render: the level ended before a frame was measured\n";
            return 1;
        }
        walkUs /= measured;
        groupUs /= measured;
        frameMs /= measured;
        if (!screenshot.empty() && !SavePng(renderer.RenderToImage(world, kWidth, kHeight), screenshot)) code = 1;
        if (mismatches) code = 1;

        const float endX = session.vehicle() ? session.vehicle()->transform().position().x : 0.0f;
        std::printf("level render bench: %s Grand Tour level %d, %d frames of driving (x %.0f to %.0f) at %dx%d, %s\n",
                    ToLowerString(type).c_str(), level, measured, startX, endX, kWidth, kHeight, window->glVersion().c_str());
        std::printf("  level: up to %d objects, %d components; %d live mesh renderers, %zu cameras, %zu particle systems (last frame)\n",
                    sizes.objects, sizes.components, maxRenderers, grouped.cameras.size(), grouped.particles.size());
        std::printf("  renderer's look-ups per frame:  tree walk %8.1f us   groups %8.1f us   %.1fx less\n", walkUs, groupUs,
                    walkUs / std::max(1e-9, groupUs));
        std::printf("  whole frame (Renderer::Render)  %8.2f ms: the tree walk would be %.1f %% of it, the groups are %.2f %%\n",
                    frameMs, 100.0 * walkUs / 1000.0 / frameMs, 100.0 * groupUs / 1000.0 / frameMs);
        std::printf("  both ways found the same components: %s; the same light and main camera: %s\n",
                    mismatches ? "NO" : "yes, every frame", otherChoice ? "NO" : "yes, every frame");
        Json summary = {{"bench", "level_render"},
                        {"type", ToLowerString(type)},
                        {"level", level},
                        {"frames", measured},
                        {"objects", sizes.objects},
                        {"components", sizes.components},
                        {"treeWalkUs", walkUs},
                        {"groupsUs", groupUs},
                        {"ratio", walkUs / std::max(1e-9, groupUs)},
                        {"frameMs", frameMs},
                        {"sameComponents", mismatches == 0},
                        {"sameLightAndMainCamera", otherChoice == 0}};
        std::cout << summary.dump() << std::endl;
    }
    window.reset();
    return code;
}
