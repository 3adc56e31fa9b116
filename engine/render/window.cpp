/*
 * Opens an SDL window with an OpenGL context and wraps the calls that size, pace, present and read
 * it back. Open settles the video driver, starts SDL video, sets the GL attributes, then creates
 * the window and last the context, because SDL reads those attributes during creation. The gl
 * calls and the swap interval act on whichever context is current, so with several windows
 * MakeCurrent has to come first.
 */
#include "render/window.hpp"

#include "core/log.hpp"
#include "render/gl.hpp"

#include <SDL.h>

#include <cstdlib>
#include <cstring>

namespace Vantorel::Engine {

// An SDL_VIDEODRIVER that is already set wins, and an empty variable counts as unset. The choice
// is left in the environment, where SDL looks when video starts, so this must run before
// SDL_InitSubSystem. A later call finds "offscreen" there and still returns true.
bool Window::ChooseVideoDriver() {
    const char* driver = std::getenv("SDL_VIDEODRIVER");
    if (driver && *driver) return std::strcmp(driver, "offscreen") == 0;
    const char* x = std::getenv("DISPLAY");
    const char* wl = std::getenv("WAYLAND_DISPLAY");
    if ((x && *x) || (wl && *wl)) return false;
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    return true;
}

std::unique_ptr<Window> Window::Open(const WindowSettings& s) {
    ChooseVideoDriver();
    if (!SDL_WasInit(SDL_INIT_VIDEO) && SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        Log::Errorf("Could not start SDL video: {}", SDL_GetError());
        return nullptr;
    }
    // Keep the GL driver loaded for the life of the process: closing the last window
    // would otherwise unload it (and Mesa's per-process state with it), and a window
    // opened later (a second screenshot, a test) would pay the load again.
    static const bool pinned = SDL_GL_LoadLibrary(nullptr) == 0;
    (void)pinned;
    // GL attributes are global to SDL and outlast a window, so without the reset a setting from an
    // earlier Open could carry over into this one.
    SDL_GL_ResetAttributes();
    if (s.gles) {
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_ES);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
    } else {
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_FLAGS, SDL_GL_CONTEXT_FORWARD_COMPATIBLE_FLAG);
    }
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 8);

    Uint32 flags = SDL_WINDOW_OPENGL;
    if (s.resizable) flags |= SDL_WINDOW_RESIZABLE;
    if (s.highDpi) flags |= SDL_WINDOW_ALLOW_HIGHDPI;
    if (s.hidden) flags |= SDL_WINDOW_HIDDEN;
    if (s.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;

    // The unique_ptr owns the window from here on, so each early return below lets the destructor
    // release what was already made.
    std::unique_ptr<Window> w(new Window());
    w->_window = SDL_CreateWindow(s.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, s.width, s.height, flags);
    if (!w->_window) {
        Log::Errorf("Could not open a window ({}): {}", SDL_GetCurrentVideoDriver() ? SDL_GetCurrentVideoDriver() : "no driver",
                    SDL_GetError());
        return nullptr;
    }
    w->_context = SDL_GL_CreateContext(w->_window);
    if (!w->_context) {
        Log::Errorf("Could not create an OpenGL {} context: {}", s.gles ? "ES 3.0" : "3.3 core", SDL_GetError());
        return nullptr;
    }
    w->_gles = s.gles;
    // SetVsync and glVersion both need a current context, so this comes before them.
    SDL_GL_MakeCurrent(w->_window, w->_context);
    w->SetVsync(s.vsync);
    Log::Infof("Window {}x{} on '{}', {}", s.width, s.height, w->videoDriver(), w->glVersion());
    return w;
}

// The context goes before the window it draws to. Either may be null when Open gave up halfway.
Window::~Window() {
    if (_context) SDL_GL_DeleteContext(_context);
    if (_window) SDL_DestroyWindow(_window);
}

glm::ivec2 Window::size() const {
    int w = 0, h = 0;
    SDL_GetWindowSize(_window, &w, &h);
    return {w, h};
}

glm::ivec2 Window::drawableSize() const {
    int w = 0, h = 0;
    SDL_GL_GetDrawableSize(_window, &w, &h);
    if (w <= 0 || h <= 0) return size();
    return {w, h};
}

float Window::pixelScale() const {
    glm::ivec2 s = size();
    return s.x > 0 ? float(drawableSize().x) / float(s.x) : 1.0f;
}

void Window::SetSize(int width, int height) { SDL_SetWindowSize(_window, width, height); }

bool Window::SetVsync(bool on) {
    if (!on) {
        SDL_GL_SetSwapInterval(0);
        _vsync = false;
        return true;
    }
    // Adaptive first (tears instead of halving the rate on a late frame), then plain.
    _vsync = SDL_GL_SetSwapInterval(-1) == 0 || SDL_GL_SetSwapInterval(1) == 0;
    return _vsync;
}

void Window::SetScreenSaverAllowed(bool allowed) {
    if (allowed) SDL_EnableScreenSaver();
    else SDL_DisableScreenSaver();
}

std::string Window::glVersion() const {
    const char* v = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    const char* r = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    return std::string(v ? v : "?") + " / " + (r ? r : "?");
}

std::string Window::videoDriver() const {
    const char* d = SDL_GetCurrentVideoDriver();
    return d ? d : "";
}

void Window::MakeCurrent() { SDL_GL_MakeCurrent(_window, _context); }

void Window::SwapBuffers() { SDL_GL_SwapWindow(_window); }

// GL returns the bottom row first, so the copy flips the rows: at height 720, image row 0 comes
// from raw row 719. The read framebuffer stays bound to 0 and the pack alignment stays at 1
// afterwards.
Image Window::ReadPixels() const {
    glm::ivec2 s = drawableSize();
    Image img(s.x, s.y);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    std::vector<uint8_t> raw(img.rgba.size());
    glReadPixels(0, 0, s.x, s.y, GL_RGBA, GL_UNSIGNED_BYTE, raw.data());
    const size_t row = size_t(s.x) * 4;
    for (int y = 0; y < s.y; ++y) std::memcpy(&img.rgba[size_t(y) * row], &raw[size_t(s.y - 1 - y) * row], row);
    return img;
}

} // namespace Vantorel::Engine
