#pragma once
// Window: the game's SDL2 window with its OpenGL context.
//
// Desktop: an OpenGL 3.3 core context. With `gles` it asks for OpenGL ES 3.0 (what a
// phone has); the renderer's shaders keep to the subset both share. With no display
// (no DISPLAY / WAYLAND_DISPLAY and no SDL_VIDEODRIVER set) the window opens on SDL's
// offscreen driver over Mesa's software rasteriser: the same code path, no window shown.
#include "render/ui_draw_list.hpp"

#include <glm/glm.hpp>

#include <optional>
#include <string>

struct SDL_Window;

namespace Vantorel::Engine {

struct WindowSettings {
    std::string title = "Vantorel";
    int width = 1280;
    int height = 720;
    bool resizable = true;
    bool highDpi = true;
    bool vsync = true;
    bool gles = false;    // OpenGL ES 3.0 context instead of 3.3 core
    bool hidden = false;  // no visible window (screenshots, tests)
    bool fullscreen = false;
};

class Window {
public:
    // Opens the window and its context; nothing (with a logged error) if SDL or GL fail.
    static std::unique_ptr<Window> Open(const WindowSettings& settings);
    ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    // Size in window coordinates (what mouse events use) and in drawable pixels (what
    // GL draws); they differ on high-DPI screens.
    glm::ivec2 size() const;
    glm::ivec2 drawableSize() const;
    float pixelScale() const; // drawable pixels per window unit
    void SetSize(int width, int height);

    bool vsync() const { return _vsync; }
    // Returns false when the driver refused (the frame pacing of the shell covers it).
    bool SetVsync(bool on);
    // Whether the screen may go dark while the game runs (false: keep it awake).
    void SetScreenSaverAllowed(bool allowed);

    bool isGles() const { return _gles; }
    std::string glVersion() const;
    std::string videoDriver() const;

    void SwapBuffers();
    // Makes this window's context the current one (after another window's was).
    void MakeCurrent();
    // The back buffer as an image (rows top to bottom).
    Image ReadPixels() const;
    SDL_Window* sdlWindow() const { return _window; }

    // Sets SDL_VIDEODRIVER=offscreen when nothing says which driver to use and there is
    // no display to open a window on. True if it chose offscreen.
    static bool ChooseVideoDriver();

private:
    Window() = default;
    SDL_Window* _window = nullptr;
    void* _context = nullptr;
    bool _vsync = false;
    bool _gles = false;
};

} // namespace Vantorel::Engine
