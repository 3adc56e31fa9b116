#include "gl_test_support.hpp"

#include <SDL.h>

#include <cstdlib>

// Mesa's software rasteriser keeps a few allocations for the life of the process.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libGLX_mesa\nleak:libgallium\nleak:swrast_dri\nleak:libLLVM\nleak:libEGL_mesa\nleak:libglapi\n"
           "leak:libX11\nleak:libdbus\nleak:SDL_\nleak:libSDL2\nleak:dri\nleak:llvm\n";
}

namespace Vantorel::Engine::Testing {

void GlTest::SetUp() {
    world = std::make_unique<World>();
    world->MakeCurrent();
}

bool GlTest::OpenContext(bool gles) {
    // No on-disk shader cache: tests stay independent of earlier runs, and the cache's
    // writer thread does not race the leak checker at exit.
    setenv("MESA_SHADER_CACHE_DISABLE", "true", 0);
    WindowSettings s;
    s.width = 320;
    s.height = 240;
    s.hidden = true;
    s.vsync = false;
    s.gles = gles;
    s.resizable = false;
    // One window per kind of context for the whole test program, never closed: closing
    // unloads the GL driver, and the driver's own leftovers would then show as leaks of
    // no known module.
    static Window* kept[2] = {nullptr, nullptr};
    Window*& slot = kept[gles ? 1 : 0];
    if (!slot) slot = Window::Open(s).release();
    if (!slot) return false;
    window = slot;
    window->MakeCurrent();
    renderer = std::make_unique<Renderer>();
    return true;
}

void GlTest::TearDown() {
    renderer.reset();
    if (world) world->Clear();
    world.reset();
    window = nullptr;
}

ImageDiff Compare(const Image& a, const Image& b, int threshold) {
    ImageDiff d;
    if (a.width != b.width || a.height != b.height) return {255, 1};
    size_t over = 0, n = size_t(a.width) * size_t(a.height);
    double sum = 0;
    for (size_t i = 0; i < n; ++i) {
        int worst = 0;
        for (int c = 0; c < 3; ++c) {
            int diff = std::abs(int(a.rgba[i * 4 + c]) - int(b.rgba[i * 4 + c]));
            sum += diff;
            worst = std::max(worst, diff);
        }
        if (worst > threshold) ++over;
    }
    d.meanAbs = sum / double(n * 3);
    d.shareOver = double(over) / double(n);
    return d;
}

glm::u8vec4 PixelAt(const Image& img, int x, int y) {
    const uint8_t* p = &img.rgba[(size_t(y) * size_t(img.width) + size_t(x)) * 4];
    return {p[0], p[1], p[2], p[3]};
}

} // namespace Vantorel::Engine::Testing
