// The window's frame time with a level running: a forest level driven by the autopilot,
// drawn into a 1280x720 window on whatever GL the machine has (Mesa's llvmpipe here, with
// SDL_VIDEODRIVER=offscreen), glFinish after each frame so that the drawing is counted.
// In one run it prints:
//   - the tap-to-start screen against the same frame with the start overlay hidden;
//   - driving frames with the UI on and off (in alternating blocks of frames), and the
//     same with the vehicle's effects, the blob shadows and the parallax background off
//     (a second play of the same level, which goes the same way: the effects do not touch
//     the physics).
// Each figure is the game's frame (its update) plus the drawing, and the drawing alone.
//
//   SDL_VIDEODRIVER=offscreen bench_window_frame [--level N] [--frames F] [--shots DIR]
//     --shots DIR   also saves, from the first play: the tap-to-start screen (tap.png), the
//                   frame a moment after each of the first fuel tokens is taken
//                   (fuel_K.png), and one every 3 s of driving (drive_S.png)
#include <input/screen.hpp>
#include <foundation/service_container.hpp>
#include <level_flow/game_state_machine.hpp>
#include <render/image_io.hpp>
#include <time/time.hpp>
#include <track/fuel.hpp>
#include <render/gl.hpp>
#include <render/renderer.hpp>
#include <render/window.hpp>

#include "../bench_window.hpp"
#include <scene/scene_object.hpp>
#include <scene/world.hpp>
#include <session/headless_session.hpp>
#include <ui/canvas.hpp>
#include <visuals/presentation.hpp>

#include "effects_switch.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace Vantorel;
using namespace Vantorel::Engine;

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kWidth = 1280, kHeight = 720;
constexpr int kBlock = 20; // frames per block of one setting

struct Sample {
    std::vector<double> frameMs, drawMs;
    void Add(double frame, double draw) {
        frameMs.push_back(frame);
        drawMs.push_back(draw);
    }
};

double Median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}
double Mean(const std::vector<double>& v) {
    double s = 0;
    for (double x : v) s += x;
    return v.empty() ? 0 : s / double(v.size());
}

void Print(const char* what, const Sample& s) {
    std::printf("  %-44s frame %6.2f ms (median %6.2f), of it drawing %6.2f ms  [%zu frames]\n", what, Mean(s.frameMs),
                Median(s.frameMs), Mean(s.drawMs), s.frameMs.size());
}

double Draw(Renderer& renderer, World& world, Window& window) {
    const auto t0 = Clock::now();
    renderer.Render(world, kWidth, kHeight);
    glFinish();
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    window.SwapBuffers();
    return ms;
}

void ShowUi(World& world, bool on) {
    for (auto* c : world.FindObjectsOfType<UI::Canvas>(true)) c->SetEnabled(on);
}

bool OpenLevel(HeadlessSession& session, int level, SessionDriver driver) {
    HeadlessSessionOptions o;
    o.type = LevelType::Forest;
    o.grandTourLevel = level;
    o.driver = driver;
    if (!session.Open(o)) {
        std::fprintf(stderr, "bench_window_frame: the level did not open: %s\n", session.error().c_str());
        return false;
    }
    return true;
}

// Driving frames: each frame is the game's step and the drawing; the UI goes off and on in
// blocks of kBlock frames.
std::string gShots; // folder for the screenshots; empty: none

void Shot(Renderer& renderer, World& world, const std::string& name) {
    if (gShots.empty()) return;
    const std::string file = gShots + "/" + name;
    if (SavePng(renderer.RenderToImage(world, kWidth, kHeight), file)) std::printf("  saved %s\n", file.c_str());
}

void Drive(HeadlessSession& session, Renderer& renderer, Window& window, int frames, Sample& uiOn, Sample& uiOff, bool shots) {
    World& world = session.world();
    float fuel = -1;
    int fuelShots = 0, fuelAt = -1;
    double nextShot = 6;
    for (int i = 0; i < frames && !session.ended(); ++i) {
        const bool ui = (i / kBlock) % 2 == 0;
        if (i % kBlock == 0) ShowUi(world, ui);
        if (shots) {
            ShowUi(world, true);
            // A token taken: the flash shows for a few frames from the next one.
            if (auto* tank = DependencyManager::Get<FuelProcessor>()) {
                const float now = tank->GetFuelAmount();
                // (the tank is filled once before the start: not a token)
                if (fuel >= 0 && now > fuel + 0.5f && Time::time() > 5 && fuelAt < 0 && fuelShots < 3) fuelAt = i + 4;
                fuel = now;
            }
            if (i == fuelAt) {
                Shot(renderer, world, "fuel_" + std::to_string(++fuelShots) + ".png");
                fuelAt = -1;
            }
            if (Time::time() >= nextShot) {
                Shot(renderer, world, "drive_" + std::to_string(int(nextShot)) + ".png");
                nextShot += 3;
            }
            ShowUi(world, ui);
        }
        const auto t0 = Clock::now();
        session.Step();
        const double draw = Draw(renderer, world, window);
        const double frame = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
        if (i >= 2 * kBlock) (ui ? uiOn : uiOff).Add(frame, draw); // the first blocks warm the caches up
    }
    ShowUi(world, true);
}

} // namespace

int main(int argc, char** argv) {
    int level = 5, frames = 600;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--level") == 0 && i + 1 < argc) level = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "--frames") == 0 && i + 1 < argc) frames = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "--shots") == 0 && i + 1 < argc) gShots = argv[++i];
        else {
            std::fprintf(stderr, "usage: bench_window_frame [--level N] [--frames F] [--shots DIR]\n");
            return 2;
        }
    }
    if (level < 1 || frames < 4 * kBlock) {
        std::fprintf(stderr, "bench_window_frame: --level from 1, --frames at least %d\n", 4 * kBlock);
        return 2;
    }
    auto window = Bench::OpenBenchWindow(kWidth, kHeight);
    if (!window) {
        std::fprintf(stderr, "bench_window_frame: no window (set SDL_VIDEODRIVER=offscreen without a display)\n");
        return 1;
    }
    const GLubyte* gl = glGetString(GL_RENDERER);
    std::printf("forest level %d at %dx%d on %s\n", level, kWidth, kHeight, gl ? reinterpret_cast<const char*>(gl) : "?");
    Screen::SetSize(kWidth, kHeight, 96.0f);
    UI::Canvas::SetScreenSize({kWidth, kHeight});
    Renderer renderer;
    // As in the game's window, with its sound: the engine's layers follow too.
    Visuals::Presentation::Force(true);

    // The tap-to-start screen: the level laid and waiting for the tap; nothing moves, so
    // only the drawing differs between the two.
    {
        HeadlessSession waiting;
        if (!OpenLevel(waiting, level, SessionDriver::None)) return 1;
        for (int i = 0; i < 3; ++i) waiting.Step();
        World& world = waiting.world();
        SceneObject* tap = nullptr;
        if (auto* view = world.FindObjectOfType<GameStateView>()) tap = view->tapButton.Get();
        Sample shown, hidden;
        for (int i = 0; i < 10; ++i) Draw(renderer, world, *window);
        for (int i = 0; i < 8 * kBlock; ++i) {
            const bool overlay = (i / kBlock) % 2 == 0;
            if (tap) tap->SetActive(overlay);
            const double ms = Draw(renderer, world, *window);
            (overlay ? shown : hidden).Add(ms, ms);
        }
        if (tap) tap->SetActive(true);
        Shot(renderer, world, "tap.png");
        std::printf("the tap-to-start screen (drawing only)%s:\n", tap ? "" : " (NO start overlay found)");
        Print("with the start overlay", shown);
        Print("the same frame without it", hidden);
        std::printf("  the overlay costs %.2f ms (%.2fx the frame without it)\n", Mean(shown.drawMs) - Mean(hidden.drawMs),
                    Mean(shown.drawMs) / std::max(1e-9, Mean(hidden.drawMs)));
    }

    Sample fxUi, fxNoUi, plainUi, plainNoUi;
    {
        HeadlessSession game;
        if (!OpenLevel(game, level, SessionDriver::Autopilot)) return 1;
        Drive(game, renderer, *window, frames, fxUi, fxNoUi, !gShots.empty());
    }
    int switchedOff = 0;
    {
        HeadlessSession game;
        if (!OpenLevel(game, level, SessionDriver::Autopilot)) return 1;
        for (int i = 0; i < 3; ++i) game.Step();
        switchedOff = BenchEffects::SwitchOff(game.world());
        Drive(game, renderer, *window, frames, plainUi, plainNoUi, false);
    }
    std::printf("driving (the game's step and the drawing, the autopilot at the wheel):\n");
    Print("effects and parallax on, UI on", fxUi);
    Print("effects and parallax on, UI off", fxNoUi);
    Print("effects and parallax off, UI on", plainUi);
    Print("effects and parallax off, UI off", plainNoUi);
    std::printf("  the UI costs %.2f ms a frame; the effects and parallax %.2f ms (%d components switched off)\n",
                Mean(fxUi.frameMs) - Mean(fxNoUi.frameMs), Mean(fxUi.frameMs) - Mean(plainUi.frameMs), switchedOff);
    return 0;
}
