// vantorel: the game's window. Wiring only: window and context, input, the frame loop,
// the renderer, frame pacing; what runs in the world is the demo (--demo) or what the
// game registered (game_shell.hpp).
#include "game_shell.hpp"

#include "core/log.hpp"
#include "input/input.hpp"
#include "input/screen.hpp"
#include "io/paths.hpp"
#include "render/demo_scene.hpp"
#include "render/image_io.hpp"
#include "render/renderer.hpp"
#include "render/window.hpp"
#include "scene/world.hpp"
#include "time/frame_loop.hpp"
#if __has_include("ui/widget_gallery.hpp")
#include "ui/canvas.hpp"
#include "ui/event_system.hpp"
#include "ui/widget_gallery.hpp"
#define VANTOREL_HAS_UI 1
#endif

#include <CLI/CLI.hpp>
#include <SDL.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <iostream>
#include <thread>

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
    Game::GameArgs game;
};

void UpdateScreen(Window& window) {
    glm::ivec2 px = window.drawableSize();
    float ddpi = 96.0f;
    int display = SDL_GetWindowDisplayIndex(window.sdlWindow());
    if (display >= 0) SDL_GetDisplayDPI(display, &ddpi, nullptr, nullptr);
    Screen::SetSize(px.x, px.y, ddpi);
    Input::SetWindowMetrics(window.pixelScale(), window.size().y);
#ifdef VANTOREL_HAS_UI
    UI::Canvas::SetScreenSize(px);
#endif
    if (display >= 0) {
        switch (SDL_GetDisplayOrientation(display)) {
        case SDL_ORIENTATION_LANDSCAPE: Screen::SetOrientation(ScreenOrientation::LandscapeLeft); break;
        case SDL_ORIENTATION_LANDSCAPE_FLIPPED: Screen::SetOrientation(ScreenOrientation::LandscapeRight); break;
        case SDL_ORIENTATION_PORTRAIT: Screen::SetOrientation(ScreenOrientation::Portrait); break;
        case SDL_ORIENTATION_PORTRAIT_FLIPPED: Screen::SetOrientation(ScreenOrientation::PortraitUpsideDown); break;
        default: Screen::ClearReportedOrientation(); break;
        }
    }
}

int Run(const Options& o) {
    WindowSettings ws;
    ws.width = o.width;
    ws.height = o.height;
    ws.gles = o.gles;
    ws.fullscreen = o.fullscreen;
    ws.vsync = !o.noVsync;
    Application::SetVsync(!o.noVsync);
    Application::SetTargetFrameRate(o.fps);
    auto window = Window::Open(ws);
    if (!window) return 1;
    Input::OpenSensors();
    UpdateScreen(*window);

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

    int appliedSleep = 0;
    bool appliedVsync = window->vsync();
    bool running = true;
    int frame = 0;
    double demoTime = 0;
    auto last = std::chrono::steady_clock::now();
    while (running) {
        auto frameStart = std::chrono::steady_clock::now();
        float dt = std::chrono::duration<float>(frameStart - last).count();
        last = frameStart;
        Input::BeginFrame(dt);
        // Scripted taps (--tap): pressed on frame 20k+10, released two frames later.
        if (!o.taps.empty() && frame >= 10 && (frame - 10) % 20 <= 2 && (frame - 10) / 20 < int(o.taps.size())) {
            int x = 0, y = 0;
            if (std::sscanf(o.taps[size_t((frame - 10) / 20)].c_str(), "%d,%d", &x, &y) == 2 && (frame - 10) % 20 != 1) {
                SDL_Event tap{};
                tap.type = (frame - 10) % 20 == 0 ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
                tap.button.button = SDL_BUTTON_LEFT;
                tap.button.x = x;
                tap.button.y = y;
                tap.button.windowID = SDL_GetWindowID(window->sdlWindow());
                SDL_PushEvent(&tap);
            }
        }
        SDL_Event e;
        while (SDL_PollEvent(&e)) {
            if (e.type == SDL_QUIT) running = false;
            if (e.type == SDL_WINDOWEVENT &&
                (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED || e.window.event == SDL_WINDOWEVENT_DISPLAY_CHANGED))
                UpdateScreen(*window);
            Input::ProcessEvent(e);
        }
        if (Input::GetButtonDown("DebugOverlay")) renderer.showStats = !renderer.showStats;
        if (Input::GetButtonDown("Fullscreen")) {
            bool full = SDL_GetWindowFlags(window->sdlWindow()) & SDL_WINDOW_FULLSCREEN_DESKTOP;
            SDL_SetWindowFullscreen(window->sdlWindow(), full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
        }
        if (o.demo && Input::GetKeyDown(SDLK_ESCAPE)) running = false;
#ifdef VANTOREL_HAS_UI
        // Touches drive the UI's pointers (the UI's screen points are top-left, y down).
        for (const Touch& t : Input::touches()) {
            glm::vec2 p(t.position.x, float(Screen::height()) - t.position.y);
            switch (t.phase) {
            case TouchPhase::Began: events.PointerDown(t.fingerId, p); break;
            case TouchPhase::Moved: events.PointerMove(t.fingerId, p); break;
            case TouchPhase::Stationary: break;
            case TouchPhase::Ended: events.PointerUp(t.fingerId, p); break;
            case TouchPhase::Canceled: events.PointerCancel(t.fingerId); break;
            }
        }
#endif
        // Settings the game may have changed.
        if (Screen::sleepTimeout() != appliedSleep) {
            appliedSleep = Screen::sleepTimeout();
            window->SetScreenSaverAllowed(appliedSleep != SleepTimeout::NeverSleep);
        }
        if (Application::vsync() != appliedVsync) appliedVsync = window->SetVsync(Application::vsync()) && Application::vsync();

        // A minimised window draws nothing: wait for events instead of spinning.
        if (SDL_GetWindowFlags(window->sdlWindow()) & SDL_WINDOW_MINIMIZED) {
            SDL_WaitEventTimeout(nullptr, 100);
            last = std::chrono::steady_clock::now();
            continue;
        }
        if (!stepFrame || !stepFrame(dt)) {
            stepFrame = nullptr;
            loop.Tick(dt);
        }
        if (demo.car) {
            demoTime += double(std::min(dt, 0.1f));
            AnimateDemoScene(demo, float(demoTime));
        }
        glm::ivec2 px = window->drawableSize();
        renderer.SetFrameTime(dt);
        renderer.Render(world, px.x, px.y);
        ++frame;
        bool finalFrame = o.frames > 0 && frame >= o.frames;
        bool shot = Input::GetButtonDown("Screenshot");
        if ((finalFrame && !o.screenshot.empty()) || shot) {
            Image img = window->ReadPixels();
            for (size_t i = 3; i < img.rgba.size(); i += 4) img.rgba[i] = 255;
            std::filesystem::path file = o.screenshot;
            if (shot && (file.empty() || !finalFrame)) {
                file = Paths::UserDataDir() / "screenshots" / ("vantorel-" + std::to_string(std::time(nullptr)) + ".png");
            }
            if (SavePng(img, file)) Log::Infof("Screenshot saved to {}", file.string());
        }
        window->SwapBuffers();
        if (finalFrame) running = false;
        // Frame pacing for a target rate (vsync paces on its own).
        double spent = std::chrono::duration<double>(std::chrono::steady_clock::now() - frameStart).count();
        if (double wait = Application::FrameWait(spent); wait > 0) SDL_Delay(Uint32(wait * 1000.0));
    }
    const FrameStats& st = renderer.stats();
    std::cout << Json{{"frames", frame}, {"drawCalls", st.drawCalls}, {"triangles", st.triangles}, {"frameTimeMs", st.frameTimeMs}}.dump()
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
    app.add_option("--width", o.width, "Window width")->check(CLI::Range(64, 16384));
    app.add_option("--height", o.height, "Window height")->check(CLI::Range(64, 16384));
    app.add_flag("--gles", o.gles, "Use an OpenGL ES 3.0 context (as on a phone)");
    app.add_flag("--fullscreen", o.fullscreen, "Fullscreen on the desktop's resolution");
    app.add_flag("--no-vsync", o.noVsync, "Do not wait for the display's refresh");
    app.add_option("--fps", o.fps, "Target frame rate (default: as vsync gives)")->check(CLI::Range(1, 1000));
    app.add_option("--frames", o.frames, "Quit after this many frames")->check(CLI::NonNegativeNumber);
    app.add_option("--screenshot", o.screenshot, "Save the last frame (with --frames) as this PNG");
    app.add_flag("--stats", o.stats, "Start with the frame statistics overlay shown");
    app.add_option("--tap", o.taps, "Scripted left clicks X,Y (window units), one every 20 frames from frame 10");
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        int code = app.exit(e);
        return code == 0 ? 0 : 2;
    }
    if (!o.screenshot.empty() && o.frames == 0) o.frames = 60;
    return Run(o);
}
