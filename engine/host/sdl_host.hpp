#pragma once
// SdlHost: the platform around the game on a desktop (SDL2 + OpenGL). It owns the window
// and its context, feeds SDL's events to Input and the screen's size and orientation to
// Screen, toggles fullscreen ("Fullscreen"), applies the sleep and vsync settings the game
// changes, waits while minimised, paces frames to Application's target rate, renders the
// world and saves screenshots ("Screenshot", or the last frame of a counted run).
//
//   auto host = SdlHost::Open(settings);      // null (logged) when SDL or GL fail
//   host->onFrame = [&](float dt) { loop.Tick(dt); };
//   host->Run(world, renderer);               // until the window closes
//
// The game's own work each frame is onFrame's; the host knows nothing of the game.
#include "host/input_script.hpp"
#include "input/input.hpp"
#include "render/window.hpp"

#include <glm/vec2.hpp>

#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

namespace Vantorel::Engine {

class World;
class Renderer;

struct SdlHostSettings {
    WindowSettings window;
    int frames = 0;                      // frames to run; 0: until the window closes
    std::filesystem::path screenshot;    // the last frame of a counted run is saved here (PNG)
    std::vector<glm::ivec2> taps;        // scripted left clicks (window units), one every 20 frames from frame 10
    std::vector<ScriptStep> script;      // a scripted session (input_script.hpp) from frame 10; with frames
                                         // 0 the window closes when it ends
    float fixedStep = 0;                 // > 0: every frame advances the game by this many seconds
    bool escapeQuits = false;            // Escape closes the window (the demo)
};

class SdlHost {
public:
    static std::unique_ptr<SdlHost> Open(const SdlHostSettings& settings);
    ~SdlHost();
    SdlHost(const SdlHost&) = delete;
    SdlHost& operator=(const SdlHost&) = delete;

    // Each frame, after the events were read, with the frame's real seconds: the game's work.
    std::function<void(float dt)> onFrame;
    // Each touch of the frame (mouse or finger), for a UI's pointers.
    std::function<void(const Touch& touch)> onTouch;
    // The drawable size in pixels, when the window opens and whenever it changes.
    std::function<void(glm::ivec2 pixels)> onResize;
    // Drawn over the world each frame with Dear ImGui, in builds with the developer panel
    // (hasOverlay()): the host owns the ImGui context (passed as an ImGuiContext*) and its
    // SDL2 and OpenGL3 backends. Keys and clicks ImGui takes (typing in a field, a click on
    // its window) do not reach the game's input.
    std::function<void(void* imguiContext)> onOverlay;
    static bool hasOverlay();

    // Runs frames until the window closes or the counted frames are done; returns the
    // frames drawn. Calls onResize once first.
    int Run(World& world, Renderer& renderer);
    void Quit() { _running = false; }

    Window& window() { return *_window; }

private:
    explicit SdlHost(const SdlHostSettings& settings, std::unique_ptr<Window> window);
    void UpdateScreen();
    void PushScriptedTap(int frame);
    // The script's input of this frame; the screenshots it asks for go into `shots`.
    void PushScriptedInput(const InputScript& script, int frame, std::vector<std::filesystem::path>& shots);
    void SaveScreenshot(const std::filesystem::path& file);
    bool OpenOverlay();
    void CloseOverlay();
    void DrawOverlay();
    // true: the overlay takes this event (an SDL_Event*) and the game does not see it.
    bool OverlayTakes(const void* event);

    SdlHostSettings _settings;
    std::unique_ptr<Window> _window;
    bool _running = true;
    void* _overlay = nullptr; // the ImGui context while Run draws one
};

} // namespace Vantorel::Engine
