// vantorel: the game's window. Wiring only: the options, the desktop host (window, events,
// pacing, screenshots: engine/host), the world, its frame loop and the renderer; what runs
// in the world is the demo (--demo) or what the game registered (game_shell.hpp).
#include "game_shell.hpp"

#include "core/log.hpp"
#include "host/sdl_host.hpp"
#include "input/input.hpp"
#include "input/screen.hpp"
#include "io/temporary_data_dir.hpp"
#include "render/demo_scene.hpp"
#include "render/renderer.hpp"
#include "scene/world.hpp"
#include "time/frame_loop.hpp"
#if __has_include("ui/widget_gallery.hpp")
#include "ui/canvas.hpp"
#include "ui/event_system.hpp"
#include "ui/widget_gallery.hpp"
#define VANTOREL_HAS_UI 1
#endif

#ifdef VANTOREL_DEV_PANEL
#include "dev_tools/dev_tool.hpp"
#include "dev_tools/dev_tool_view.hpp"
#endif

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <iostream>

using namespace Vantorel;
using namespace Vantorel::Engine;

// Sanitizer builds: the desktop's D-Bus client and the GL driver keep a few allocations
// for the life of the process.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus\nleak:libGLX_mesa\nleak:libgallium\n"; }

namespace {

struct Options {
    bool demo = false;
    bool noUi = false;
    int width = 1280, height = 720;
    bool gles = false, fullscreen = false, noVsync = false;
    int fps = -1;
    int frames = 0; // 0: until closed
    std::string screenshot;
    bool stats = false;
    std::vector<std::string> taps; // "X,Y": a left click there (window units), one every 20 frames
    std::string script;            // steps (host/input_script.hpp), or @FILE
    float step = 0;                // fixed seconds per frame
    std::string cameraImage;       // the camera shows this picture (or folder) wherever the scanner opens
    Game::GameArgs game;
};

int Run(const Options& o) {
    SdlHostSettings hs;
    hs.window.width = o.width;
    hs.window.height = o.height;
    hs.window.gles = o.gles;
    hs.window.fullscreen = o.fullscreen;
    hs.window.vsync = !o.noVsync;
    hs.frames = o.frames;
    hs.screenshot = o.screenshot;
    hs.escapeQuits = o.demo;
    for (const std::string& tap : o.taps) {
        glm::ivec2 at{};
        if (std::sscanf(tap.c_str(), "%d,%d", &at.x, &at.y) == 2) hs.taps.push_back(at);
        else hs.taps.push_back({-1, -1}); // unreadable: skipped, the others keep their frames
    }
    if (!o.script.empty()) {
        std::string text = o.script;
        if (text[0] == '@') {
            std::ifstream in(text.substr(1));
            if (!in) {
                std::cerr << "vantorel: --script: cannot read " << text.substr(1) << "\n";
                return 2;
            }
            text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        std::string error;
        auto steps = ParseInputScript(text, &error);
        if (!steps) {
            std::cerr << "vantorel: --script: " << error << "\n";
            return 2;
        }
        hs.script = std::move(*steps);
    }
    hs.fixedStep = o.step;
    Application::SetTargetFrameRate(o.fps);
    auto host = SdlHost::Open(hs);
    if (!host) return 1;

    World world;
    world.MakeCurrent();
    Renderer renderer;
    renderer.showStats = o.stats;
    FrameLoop loop(world);
    DemoScene demo;
    std::function<bool(float)> stepFrame;
    std::shared_ptr<void> session;
#ifdef VANTOREL_HAS_UI
    UI::EventSystem events;
    host->onResize = [](glm::ivec2 px) { UI::Canvas::SetScreenSize(px); };
    // Touches drive the UI's pointers (the UI's screen points are top-left, y down).
    host->onTouch = [&events](const Touch& t) {
        glm::vec2 p(t.position.x, float(Screen::height()) - t.position.y);
        switch (t.phase) {
        case TouchPhase::Began: events.PointerDown(t.fingerId, p); break;
        case TouchPhase::Moved: events.PointerMove(t.fingerId, p); break;
        case TouchPhase::Stationary: break;
        case TouchPhase::Ended: events.PointerUp(t.fingerId, p); break;
        case TouchPhase::Canceled: events.PointerCancel(t.fingerId); break;
        }
    };
#endif
    if (o.demo) {
        demo = BuildDemoScene(world);
#ifdef VANTOREL_HAS_UI
        if (!o.noUi) UI::BuildWidgetGallery(world);
#endif
    } else if (auto& start = Game::RegisteredGameStart()) {
        Game::GameArgs args = o.game;
        args.loop = &loop;
        args.stepFrame = &stepFrame;
        args.session = &session;
        if (!start(world, args)) {
            Log::Error("The game could not start");
            return 1;
        }
    } else {
        Log::Warning("This build has no game to start; showing the demo (use --demo)");
        demo = BuildDemoScene(world);
    }

#ifdef VANTOREL_DEV_PANEL
    // The developer panel over the game (its button, F1); player builds have none.
    if (!o.demo)
        host->onOverlay = [&world, button = Ref<DevelopmentTool::DevToolButton>()](void* imgui) mutable {
            if (!button) button.Reset(DevelopmentTool::EnsureDevTool(world));
            if (auto* b = button.Get()) DevelopmentTool::DrawDevTool(imgui, *b);
        };
#endif
    // A frame: the game's own frame function (a replay's, a recording's) or the loop's tick.
    double demoTime = 0;
    host->onFrame = [&](float dt) {
        if (!stepFrame || !stepFrame(dt)) {
            stepFrame = nullptr;
            loop.Tick(dt);
        }
        if (demo.car) {
            demoTime += double(std::min(dt, 0.1f));
            AnimateDemoScene(demo, float(demoTime));
        }
    };
    const int frames = host->Run(world, renderer);
    const FrameStats& st = renderer.stats();
    std::cout << Json{{"frames", frames}, {"drawCalls", st.drawCalls}, {"triangles", st.triangles}, {"frameTimeMs", st.frameTimeMs}}.dump()
              << std::endl;
    stepFrame = nullptr;
    session.reset();
    world.Clear();
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    Options o;
    CLI::App app{"vantorel: the game. Keys: see docs/controls.md (F3 shows frame statistics)."};
    app.add_flag("--demo", o.demo, "Opens the demo: a lit 3D scene with a screen of every UI widget");
    app.add_flag("--no-ui", o.noUi, "With --demo: the 3D scene alone");
    app.add_option("--level", o.game.level, "Level to play, TYPE:N");
    app.add_option("--hash", o.game.hash, "Level to play by hash (with --type)");
    app.add_option("--type", o.game.type, "Level type for --hash");
    auto* replay = app.add_option("--replay", o.game.replay, "Play a recorded run (vantorel-sim level --record F) in the window");
    app.add_option("--record", o.game.record, "Save the run's input to this file when the window closes (play it with --replay)")
        ->excludes(replay);
    app.add_option("--driver", o.game.driver, "Drive with this driver and their skill (a DriverConfigs name, or none)");
    app.add_option("--scan-image", o.game.scanImage, "Open the code scanner with this picture (or folder of pictures) as the camera")
        ->excludes(replay);
    app.add_option("--camera-image", o.cameraImage,
                   "The camera shows this picture (or folder of pictures) wherever the code scanner opens (the garage's SCAN CODE)")
        ->check(CLI::ExistingPath);
    app.add_option("--width", o.width, "Window width")->check(CLI::Range(64, 16384));
    app.add_option("--height", o.height, "Window height")->check(CLI::Range(64, 16384));
    app.add_flag("--gles", o.gles, "Use an OpenGL ES 3.0 context (as on a phone)");
    app.add_flag("--fullscreen", o.fullscreen, "Fullscreen on the desktop's resolution");
    app.add_flag("--no-vsync", o.noVsync, "Do not wait for the display's refresh");
    app.add_option("--fps", o.fps, "Target frame rate (default: as vsync gives)")->check(CLI::Range(1, 1000));
    app.add_option("--frames", o.frames, "Quit after this many frames")->check(CLI::NonNegativeNumber);
    app.add_option("--screenshot", o.screenshot, "Save the last frame (with --frames) as this PNG");
    app.add_flag("--stats", o.stats, "Start with the frame statistics overlay shown");
    auto* taps = app.add_option("--tap", o.taps, "Scripted left clicks X,Y (window units), one every 20 frames from frame 10");
    app.add_option("--script", o.script,
                   "Scripted input from frame 10, steps separated by ';' (or @FILE, one a line): tap X,Y | drag X1,Y1 X2,Y2 [FRAMES] | "
                   "key NAME | wait FRAMES | shot FILE.png; the window closes when it ends (unless --frames)")
        ->excludes(taps);
    app.add_option("--step", o.step, "Advance the game by this many seconds every frame (a scripted run plays the same on any machine)")
        ->check(CLI::Range(0.001, 0.1));
    app.add_flag("--autopilot", o.game.autopilot, "The autopilot drives every level started in the window (and taps to start it)");
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        int code = app.exit(e);
        return code == 0 ? 0 : 2;
    }
    if (!o.screenshot.empty() && o.frames == 0) o.frames = 60;
    // A scripted, replayed, autopiloted or timed run is nobody's game: unless a folder is
    // named, it keeps its data in a fresh folder of its own, not in the player's.
    const bool automated = !o.script.empty() || !o.game.replay.empty() || o.game.autopilot || o.frames > 0 || !o.taps.empty();
    Engine::TemporaryDataDir dataDir;
    if (automated && !Engine::TemporaryDataDir::Given()) dataDir.Make(); // else the player's folder, as for any start
    if (!o.cameraImage.empty()) {
        Game::UseCameraPicture(o.cameraImage);
    }
    return Run(o);
}
