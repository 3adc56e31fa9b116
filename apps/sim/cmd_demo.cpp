// `vantorel-sim --demo --screenshot FILE`: renders the demo scene (the lit track scene with
// the widget screen over it) offscreen into a PNG. Needs no display: with none, SDL's
// offscreen driver over Mesa's software rasteriser is picked by itself.
#include "sim_command.hpp"

#include "core/log.hpp"
#include "render/demo_scene.hpp"
#include "render/image_io.hpp"
#include "render/renderer.hpp"
#include "render/window.hpp"
#include "scene/world.hpp"
#include "time/frame_loop.hpp"
#if __has_include("ui/widget_gallery.hpp")
#include "ui/canvas.hpp"
#include "ui/widget_gallery.hpp"
#define VANTOREL_DEMO_HAS_UI 1
#endif

#include <cstdlib>
#include <iostream>

namespace {

using namespace Vantorel::Engine;

int RenderDemo(const std::string& screenshot) {
    if (screenshot.empty()) {
        // Without a file the demo stays the level state machine's, where there is one.
        for (auto& cmd : Vantorel::Sim::SimCommands())
            if (cmd.name == "statemachine-demo") return cmd.run();
    }
    const int width = 1280, height = 720;
    // A one-shot run gains nothing from Mesa's on-disk shader cache, and its writer
    // thread still running at exit trips the leak checker of sanitizer builds.
    setenv("MESA_SHADER_CACHE_DISABLE", "true", 0);
    WindowSettings settings;
    settings.title = "Vantorel demo";
    settings.width = width;
    settings.height = height;
    settings.hidden = true;
    settings.vsync = false;
    settings.resizable = false;
    auto window = Window::Open(settings);
    if (!window) {
        std::cerr << "vantorel-sim: no OpenGL context for the demo\n";
        return 1;
    }
    int result = 0;
    {
        World world;
        world.MakeCurrent();
        Renderer renderer;
        DemoScene scene = BuildDemoScene(world);
#ifdef VANTOREL_DEMO_HAS_UI
        UI::Canvas::SetScreenSize({width, height});
        UI::BuildWidgetGallery(world);
#endif
        FrameLoop loop(world);
        HeadlessClock clock(loop, 1.0f / 60.0f);
        // A second of play so the dust trail and the UI's transitions have settled.
        for (int i = 0; i < 60; ++i) {
            clock.Step();
            AnimateDemoScene(scene, float(i) / 60.0f);
        }
        Image frame = renderer.RenderToImage(world, width, height);
        const FrameStats& st = renderer.stats();
        if (!screenshot.empty() && !SavePng(frame, screenshot)) result = 1;
        Json line = {{"demo", "render"},
                     {"screenshot", screenshot},
                     {"width", width},
                     {"height", height},
                     {"videoDriver", window->videoDriver()},
                     {"gl", window->glVersion()},
                     {"drawCalls", st.drawCalls},
                     {"triangles", st.triangles},
                     {"renderers", st.renderersDrawn},
                     {"particles", st.particles},
                     {"uiBatches", st.uiBatches},
                     {"ok", result == 0}};
        std::cout << line.dump() << std::endl;
        world.Clear();
    }
    window.reset();
    // SDL stays initialised until the process ends: the GL driver it loaded is kept for
    // the process' life (see Window::Open), and quitting would orphan SDL's hold on it.
    return result;
}

static Vantorel::Sim::SimDemoRegistration demo{[](const std::string& screenshot) { return RenderDemo(screenshot); }};

} // namespace
