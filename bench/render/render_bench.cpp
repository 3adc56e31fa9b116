// Renderer benchmark: a scene of 300 mesh renderers with 10 materials (200 track pieces,
// each its own extruded mesh, and 100 props sharing 4 meshes) plus a UI of 150 elements,
// drawn three ways in the same run:
//   unbatched   one draw call per renderer slot (batching off)
//   instanced   renderers sharing material and mesh in one instanced call
//   static      instanced, and the track pieces combined per material once
// Prints draw calls, triangles and frame time (CPU + GPU, glFinish each frame) per frame,
// and the ratios. The goal: at most 60 draw calls for the batched scene.
#include "../bench_window.hpp"
#include "core/log.hpp"
#include "render/camera.hpp"
#include "render/components.hpp"
#include "render/gl.hpp"
#include "render/renderer.hpp"
#include "render/static_batching.hpp"
#include "render/window.hpp"
#include "scene/scene_object.hpp"
#include "scene/world.hpp"
#ifdef VANTOREL_BENCH_HAS_UI
#include "ui/canvas.hpp"
#include "ui/rect_transform.hpp"
#include "ui/widget_gallery.hpp"
#endif

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <iostream>

using namespace Vantorel::Engine;

namespace {

// Builds one scene and renders it three times with the same renderer, so the figures differ only
// through the batching switch and the combined track. main fills the world and the UI, then calls
// Measure once per mode; Measure warms up, times the frames and returns means. The order of the
// modes matters: CombineStaticMeshes changes the track in place, so the mode that needs it comes
// last. The results go to stdout as a table followed by one JSON line.
constexpr int kWidth = 1280, kHeight = 720;

// The draw call and triangle fields hold sums while Measure runs and means per frame once it
// returns. Times are in milliseconds.
struct Figures {
    double drawCalls = 0, triangles = 0, meanMs = 0, p90Ms = 0;
};

// frames must be above zero: it is a divisor, and an empty ms would make ms.size() - 1 wrap
// around. main passes at least 5.
Figures Measure(Renderer& r, World& w, Window& window, int frames) {
    for (int i = 0; i < 5; ++i) r.Render(w, kWidth, kHeight); // uploads, first compiles
    // Waits for the warm-up work on the GPU, which would otherwise be charged to the first timed
    // frame.
    glFinish();
    std::vector<double> ms;
    Figures f;
    for (int i = 0; i < frames; ++i) {
        auto t0 = std::chrono::steady_clock::now();
        r.Render(w, kWidth, kHeight);
        glFinish();
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
        // The swap comes after the time is taken, so a wait for the display does not count as
        // frame time.
        window.SwapBuffers();
        f.drawCalls += r.stats().drawCalls;
        f.triangles += r.stats().triangles;
    }
    f.drawCalls /= frames;
    f.triangles /= frames;
    for (double m : ms) f.meanMs += m / double(frames);
    std::sort(ms.begin(), ms.end());
    // The index is cut down to a whole number: 60 frames give 59 * 0.9 = 53.1, so element 53 of
    // the sorted times.
    f.p90Ms = ms[size_t(double(ms.size() - 1) * 0.9)];
    return f;
}

// Stays within -2.1 and 2.1, well above the -8 floor of the track profiles, so an outline cannot
// cross itself.
float Ground(float x) { return 1.5f * std::sin(x * 0.05f) + 0.6f * std::sin(x * 0.23f); }

} // namespace

int main(int argc, char** argv) {
    // Text that is not a number becomes 0 through atoi and is then raised to 5.
    int frames = argc > 1 ? std::max(5, std::atoi(argv[1])) : 60;
    auto window = Vantorel::Bench::OpenBenchWindow(kWidth, kHeight);
    if (!window) return 1;
    World world;
    world.MakeCurrent();
    Renderer renderer;

    std::vector<std::shared_ptr<Material>> mats;
    for (int i = 0; i < 10; ++i) mats.push_back(Material::Lit({0.3f + 0.07f * float(i), 0.8f - 0.05f * float(i), 0.4f, 1}, "M" + std::to_string(i)));

    SceneObject& camObj = world.CreateObject("Camera");
    camObj.transform().SetPosition({0, 8, -150});
    Camera& cam = camObj.AddComponent<Camera>();
    cam.fieldOfView = 35;
    camObj.AddComponent<Light>();

    // 200 track pieces of 1 m along X, each with its own profile mesh: two slots.
    SceneObject& track = world.CreateObject("Track");
    for (int i = 0; i < 200; ++i) {
        float x0 = -100.0f + float(i), x1 = x0 + 1.0f;
        // The x positions are in the mesh itself, not in the transform. Each piece ends at the x
        // where the next one starts and takes its height from the same function, so the surface
        // has no steps. As the outlines differ, instancing finds no shared mesh here.
        std::vector<glm::vec2> profile = {{x0, -8}, {x1, -8}, {x1, Ground(x1)}, {x0 + 0.5f, Ground(x0 + 0.5f)}, {x0, Ground(x0)}};
        SceneObject& piece = world.CreateObject("Piece", &track);
        piece.transform().SetLocalPosition({0, 0, -4});
        auto& r = piece.AddComponent<MeshRenderer>();
        r.mesh = Mesh::ExtrudeProfile(profile, 8);
        // The first slot alternates between two materials and the second is the same for all
        // pieces, so the 400 slots use three materials.
        r.materials = {mats[size_t(i % 2)], mats[2]};
    }
    // 100 props from 4 shared meshes and the other 7 materials.
    std::shared_ptr<Mesh> props[4] = {Mesh::Box(), Mesh::Cylinder(0.5f, 1, 16), Mesh::Sphere(0.5f, 16, 10), Mesh::Cylinder(0.4f, 0.1f, 20)};
    // The mesh repeats every 4 props and the material every 7, so the pair repeats every 28: the
    // 100 props form 28 mesh and material pairs of 3 or 4 props each.
    for (int i = 0; i < 100; ++i) {
        float x = -98.0f + float(i) * 1.96f;
        SceneObject& o = world.CreateObject("Prop");
        o.transform().SetPosition({x, Ground(x) + 1.5f + float(i % 3), float(i % 5) - 2});
        auto& r = o.AddComponent<MeshRenderer>();
        r.mesh = props[i % 4];
        r.SetMaterial(mats[size_t(3 + i % 7)]);
    }

    int uiElements = 0;
    // Declared at this level because the renderer is given its address below, and the list has to
    // outlive the last Measure call.
    UiDrawList quads;
#ifdef VANTOREL_BENCH_HAS_UI
    UI::Canvas::SetScreenSize({kWidth, kHeight});
    {
        // Enough cards in the gallery's scroll view for 150 elements.
        World probe;
        probe.MakeCurrent();
        // Rebuilds the gallery in the probe world and counts its elements, so trial layouts leave
        // the measured scene untouched.
        auto count = [&](int cards) {
            probe.Clear();
            UI::BuildWidgetGallery(probe, cards);
            return int(probe.FindObjectsOfType<UI::RectTransform>(true).size());
        };
        int base = count(0), per = std::max(1, count(10) - base);
        // If the gallery has 50 elements without cards and 10 cards add 40, this gives 100 / 4 =
        // 25 cards. Rounding up avoids falling short, and a gallery already above 150 gets none.
        int cards = std::max(0, int(std::ceil(double(150 - base) / (double(per) / 10.0))));
        probe.Clear();
        world.MakeCurrent();
        UI::BuildWidgetGallery(world, cards);
        uiElements = int(world.FindObjectsOfType<UI::RectTransform>(true).size());
    }
#else
    for (int i = 0; i < 150; ++i) {
        // A grid of 15 columns and 10 rows; the last quad ends at (1200, 620), inside the window.
        float x = float(i % 15) * 80.0f + 20, y = float(i / 15) * 60.0f + 40;
        quads.AddQuad(x, y, x + 60, y + 40, 0, 0, 1, 1, 255, 255, 255, 160);
    }
    renderer.extraUiLists.push_back(&quads);
    uiElements = 150;
#endif

    renderer.batching = false;
    Figures unbatched = Measure(renderer, world, *window, frames);
    renderer.batching = true;
    Figures instanced = Measure(renderer, world, *window, frames);
    CombineStaticMeshes(track);
    Figures combined = Measure(renderer, world, *window, frames);
    // Read after the last Measure call, so it describes the final frame of the combined mode.
    int uiBatches = renderer.stats().uiBatches;

    std::printf("render bench: 300 mesh renderers (200 unique track pieces, 100 props), 10 materials, %d UI elements "
                "(%d UI draw calls), %dx%d, %s, %d frames each\n",
                uiElements, uiBatches, kWidth, kHeight, window->glVersion().c_str(), frames);
    auto row = [](const char* name, const Figures& f) {
        std::printf("  %-34s draw calls %6.1f  triangles %8.0f  frame %7.2f ms (p90 %7.2f)\n", name, f.drawCalls, f.triangles, f.meanMs,
                    f.p90Ms);
    };
    row("one draw call per renderer slot", unbatched);
    row("instanced", instanced);
    row("instanced + static track batching", combined);
    std::printf("  draw calls: unbatched / batched = %.1f / %.1f = %.1fx fewer; frame time %.2fx faster\n", unbatched.drawCalls,
                combined.drawCalls, unbatched.drawCalls / std::max(1.0, combined.drawCalls), unbatched.meanMs / std::max(1e-6, combined.meanMs));
    std::printf("  goal: at most 60 draw calls batched: %s (%.0f)\n", combined.drawCalls <= 60 ? "met" : "NOT met", combined.drawCalls);
    Json summary = {{"bench", "render"},
                    {"uiElements", uiElements},
                    {"unbatched", {{"drawCalls", unbatched.drawCalls}, {"frameMs", unbatched.meanMs}}},
                    {"instanced", {{"drawCalls", instanced.drawCalls}, {"frameMs", instanced.meanMs}}},
                    {"batched", {{"drawCalls", combined.drawCalls}, {"frameMs", combined.meanMs}}},
                    {"drawCallRatio", unbatched.drawCalls / std::max(1.0, combined.drawCalls)},
                    {"goalMet", combined.drawCalls <= 60}};
    // A missed goal shows in the text and in goalMet, while the exit status stays 0.
    std::cout << summary.dump() << std::endl;
    world.Clear();
    return 0;
}
