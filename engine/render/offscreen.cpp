#include "render/offscreen.hpp"

#include "core/log.hpp"
#include "render/image_io.hpp"
#include "render/window.hpp"

#include <cstdlib>

namespace Vantorel::Engine {

namespace {
struct OffscreenContext {
    Window* window = nullptr;
    Renderer* renderer = nullptr;
    bool failed = false;
};

// Kept for the process: closing the context unloads the GL driver, and a second
// screenshot would pay for loading it again.
OffscreenContext& Context() {
    static OffscreenContext* ctx = new OffscreenContext();
    return *ctx;
}
} // namespace

std::optional<Image> RenderWorldToImage(World& world, int width, int height, FrameStats* stats) {
    OffscreenContext& c = Context();
    if (!c.window && !c.failed) {
        // Screenshot runs are short: skip Mesa's on-disk shader cache (its writer thread
        // still running at exit trips the leak checker of sanitizer builds).
        setenv("MESA_SHADER_CACHE_DISABLE", "true", 0);
        WindowSettings s;
        s.title = "Vantorel offscreen";
        s.width = 64;
        s.height = 64;
        s.hidden = true;
        s.vsync = false;
        s.resizable = false;
        c.window = Window::Open(s).release();
        if (c.window) c.renderer = new Renderer();
        else c.failed = true;
    }
    if (!c.window) {
        Log::Error("No OpenGL context for an offscreen frame");
        return std::nullopt;
    }
    c.window->MakeCurrent();
    Image img = c.renderer->RenderToImage(world, width, height);
    if (stats) *stats = c.renderer->stats();
    return img;
}

bool RenderWorldToPng(World& world, int width, int height, const std::filesystem::path& file, FrameStats* stats) {
    auto img = RenderWorldToImage(world, width, height, stats);
    return img && SavePng(*img, file);
}

} // namespace Vantorel::Engine
