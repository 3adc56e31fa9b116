/*
 * Opens the game window and runs the main loop: input, callbacks, rendering, overlay, screenshots,
 * buffer swap and pacing, in that order. Scripted taps and steps are pushed into SDL's event queue
 * just before it is drained, so they take the same path as a player's input and count on the same
 * frame. Each polled event is offered to the ImGui overlay first and reaches Input only if the
 * overlay does not claim it. The frame counter in Run drives the scripts and the frame limit, and
 * advances only when a frame is drawn.
 */
#include "host/sdl_host.hpp"

#include "core/log.hpp"
#include "input/screen.hpp"
#include "io/paths.hpp"
#include "render/image_io.hpp"
#include "render/renderer.hpp"
#include "scene/world.hpp"

#include <SDL.h>
#ifdef VANTOREL_HOST_IMGUI
#include <backends/imgui_impl_opengl3.h>
#include <backends/imgui_impl_sdl.h>
#include <imgui.h>
#endif

#include <chrono>
#include <optional>
#include <ctime>

namespace Vantorel::Engine {

// Returns null when the window cannot be opened, before the sensors are touched. The vsync wish is
// stored first, and Run later compares it with what the window has.
std::unique_ptr<SdlHost> SdlHost::Open(const SdlHostSettings& settings) {
    Application::SetVsync(settings.window.vsync);
    auto window = Window::Open(settings.window);
    if (!window) return nullptr;
    Input::OpenSensors();
    return std::unique_ptr<SdlHost>(new SdlHost(settings, std::move(window)));
}

SdlHost::SdlHost(const SdlHostSettings& settings, std::unique_ptr<Window> window)
    : _settings(settings), _window(std::move(window)) {}

SdlHost::~SdlHost() = default;

// Run calls this before its first frame and again when the window changes size or display. Screen
// and Input are updated before onResize, so the callback already sees the new values.
void SdlHost::UpdateScreen() {
    Window& window = *_window;
    const glm::ivec2 px = window.drawableSize();
    // Stands when SDL cannot name the window's display; the orientation is then left as it was.
    float ddpi = 96.0f;
    const int display = SDL_GetWindowDisplayIndex(window.sdlWindow());
    if (display >= 0) SDL_GetDisplayDPI(display, &ddpi, nullptr, nullptr);
    Screen::SetSize(px.x, px.y, ddpi);
    Input::SetWindowMetrics(window.pixelScale(), window.size().y);
    if (onResize) onResize(px);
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

// Scripted taps: pressed on frame 20k+10, released two frames later.
void SdlHost::PushScriptedTap(int frame) {
    const auto& taps = _settings.taps;
    // With two taps, frames 10 and 30 press and 12 and 32 release; frame 50 gives index 2, past
    // the end. The frame < 10 test comes before the remainder and index, which would go wrong on
    // negative numbers.
    if (taps.empty() || frame < 10 || (frame - 10) % 20 > 2 || (frame - 10) / 20 >= int(taps.size())) return;
    if ((frame - 10) % 20 == 1) return;
    const glm::ivec2 at = taps[size_t((frame - 10) / 20)];
    if (at.x < 0 || at.y < 0) return; // a tap that could not be read keeps its frames, clicking nothing
    SDL_Event tap{};
    tap.type = (frame - 10) % 20 == 0 ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    tap.button.button = SDL_BUTTON_LEFT;
    tap.button.x = at.x;
    tap.button.y = at.y;
    tap.button.windowID = SDL_GetWindowID(_window->sdlWindow());
    SDL_PushEvent(&tap);
}

// Script frame 0 is host frame 10. Before that, shots is left untouched, so the caller must empty
// it each frame. It is filled before the switch because a frame without input can still carry a
// screenshot.
void SdlHost::PushScriptedInput(const InputScript& script, int frame, std::vector<std::filesystem::path>& shots) {
    if (frame < 10) return;
    const ScriptFrame f = script.At(frame - 10);
    shots = f.shots;
    SDL_Event e{};
    const Uint32 window = SDL_GetWindowID(_window->sdlWindow());
    switch (f.action) {
    case ScriptFrame::Action::None: return;
    case ScriptFrame::Action::Press:
    case ScriptFrame::Action::Release:
        e.type = f.action == ScriptFrame::Action::Press ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
        e.button.button = SDL_BUTTON_LEFT;
        e.button.x = f.at.x;
        e.button.y = f.at.y;
        e.button.windowID = window;
        break;
    case ScriptFrame::Action::Move:
        e.type = SDL_MOUSEMOTION;
        e.motion.state = SDL_BUTTON_LMASK;
        e.motion.x = f.at.x;
        e.motion.y = f.at.y;
        e.motion.windowID = window;
        break;
    case ScriptFrame::Action::KeyDown:
    case ScriptFrame::Action::KeyUp:
        e.type = f.action == ScriptFrame::Action::KeyDown ? SDL_KEYDOWN : SDL_KEYUP;
        e.key.keysym.sym = SDL_Keycode(f.key);
        e.key.keysym.scancode = SDL_GetScancodeFromKey(SDL_Keycode(f.key));
        e.key.windowID = window;
        break;
    }
    SDL_PushEvent(&e);
}

void SdlHost::SaveScreenshot(const std::filesystem::path& file) {
    Image img = _window->ReadPixels();
    // Forces every pixel opaque, so alpha left in the framebuffer does not make parts of the PNG
    // see-through.
    for (size_t i = 3; i < img.rgba.size(); i += 4) img.rgba[i] = 255;
    if (SavePng(img, file)) Log::Infof("Screenshot saved to {}", file.string());
}

#ifdef VANTOREL_HOST_IMGUI
bool SdlHost::hasOverlay() { return true; }

// Needs the window's GL context to be current, as the backends attach to it. On failure _overlay
// stays null, which turns the other overlay methods into no-ops.
bool SdlHost::OpenOverlay() {
    IMGUI_CHECKVERSION();
    ImGuiContext* ctx = ImGui::CreateContext();
    ImGui::GetIO().IniFilename = nullptr; // no imgui.ini next to the game
    ImGui::StyleColorsDark();
    if (!ImGui_ImplSDL2_InitForOpenGL(_window->sdlWindow(), SDL_GL_GetCurrentContext()) ||
        !ImGui_ImplOpenGL3_Init(_window->isGles() ? "#version 300 es" : "#version 330 core")) {
        Log::Error("SdlHost: the ImGui overlay could not start; the game runs without it");
        ImGui::DestroyContext(ctx);
        return false;
    }
    _overlay = ctx;
    return true;
}

void SdlHost::CloseOverlay() {
    if (!_overlay) return;
    ImGui::SetCurrentContext(static_cast<ImGuiContext*>(_overlay));
    // The backends are shut down while their context still exists, since they keep their state in
    // it. Clearing _overlay afterwards makes a second call harmless.
    ImGui_ImplOpenGL3_Shutdown();
    ImGui_ImplSDL2_Shutdown();
    ImGui::DestroyContext(static_cast<ImGuiContext*>(_overlay));
    _overlay = nullptr;
}

// True keeps the event from the game. ImGui sees every event either way; only key presses, text,
// mouse presses and the wheel can be withheld. The Want flags date from the last NewFrame, so they
// reflect the panel as it was drawn on the previous frame.
bool SdlHost::OverlayTakes(const void* event) {
    if (!_overlay) return false;
    const SDL_Event& e = *static_cast<const SDL_Event*>(event);
    ImGui::SetCurrentContext(static_cast<ImGuiContext*>(_overlay));
    ImGui_ImplSDL2_ProcessEvent(&e);
    const ImGuiIO& io = ImGui::GetIO();
    switch (e.type) {
    // Releases always reach the game too, so a key held when a field took the keyboard
    // does not stay down.
    case SDL_KEYDOWN: return io.WantCaptureKeyboard && e.key.keysym.sym != SDLK_F1; // F1 always toggles the panel
    case SDL_TEXTINPUT: return io.WantCaptureKeyboard;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEWHEEL: return io.WantCaptureMouse;
    default: return false;
    }
}

// Runs after the scene is rendered and before screenshots are saved, so the panel lies on top and
// shows up in them. ImGui needs both backend NewFrame calls before its own.
void SdlHost::DrawOverlay() {
    if (!_overlay || !onOverlay) return;
    ImGui::SetCurrentContext(static_cast<ImGuiContext*>(_overlay));
    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplSDL2_NewFrame();
    ImGui::NewFrame();
    onOverlay(_overlay);
    ImGui::Render();
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
}
#else
// Without ImGui no event is withheld, and Run needs no conditional code of its own.
bool SdlHost::hasOverlay() { return false; }
bool SdlHost::OpenOverlay() { return false; }
void SdlHost::CloseOverlay() {}
bool SdlHost::OverlayTakes(const void*) { return false; }
void SdlHost::DrawOverlay() {}
#endif

int SdlHost::Run(World& world, Renderer& renderer) {
    Window& window = *_window;
    UpdateScreen();
    int appliedSleep = 0;
    bool appliedVsync = window.vsync();
    int frame = 0;
    _running = true;
    // Run opens the overlay only here, so onOverlay must be set before the call.
    if (onOverlay && !_overlay) OpenOverlay();
    std::optional<InputScript> script;
    if (!_settings.script.empty()) script.emplace(_settings.script);
    std::vector<std::filesystem::path> shots;
    auto last = std::chrono::steady_clock::now();
    while (_running) {
        const auto frameStart = std::chrono::steady_clock::now();
        // A fixed step makes dt independent of how fast the machine draws. Otherwise dt runs from
        // one frame start to the next and includes the pacing delay.
        const float dt = _settings.fixedStep > 0 ? _settings.fixedStep : std::chrono::duration<float>(frameStart - last).count();
        last = frameStart;
        Input::BeginFrame(dt);
        PushScriptedTap(frame);
        shots.clear();
        if (script) PushScriptedInput(*script, frame, shots);
        SDL_Event e;
        while (SDL_PollEvent(&e)) {
            // Quitting does not leave the loop at once: unless minimised, this frame is still
            // drawn and counted.
            if (e.type == SDL_QUIT) _running = false;
            if (e.type == SDL_WINDOWEVENT &&
                (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED || e.window.event == SDL_WINDOWEVENT_DISPLAY_CHANGED))
                UpdateScreen();
            if (!OverlayTakes(&e)) Input::ProcessEvent(e);
        }
        if (Input::GetButtonDown("DebugOverlay")) renderer.showStats = !renderer.showStats;
        if (Input::GetButtonDown("Fullscreen")) {
            // The mask includes the plain fullscreen bit, so either kind of fullscreen counts and
            // is left.
            const bool full = SDL_GetWindowFlags(window.sdlWindow()) & SDL_WINDOW_FULLSCREEN_DESKTOP;
            SDL_SetWindowFullscreen(window.sdlWindow(), full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
        }
        if (_settings.escapeQuits && Input::GetKeyDown(SDLK_ESCAPE)) _running = false;
        if (onTouch)
            for (const Touch& t : Input::touches()) onTouch(t);
        // Settings the game may have changed.
        if (Screen::sleepTimeout() != appliedSleep) {
            appliedSleep = Screen::sleepTimeout();
            window.SetScreenSaverAllowed(appliedSleep != SleepTimeout::NeverSleep);
        }
        // A request for vsync counts as applied only when SetVsync returns true; until then the
        // values differ and it is tried again on the next pass. A request for off is recorded as
        // off whatever it returns.
        if (Application::vsync() != appliedVsync) appliedVsync = window.SetVsync(Application::vsync()) && Application::vsync();

        // A minimised window draws nothing: wait for events instead of spinning.
        if (SDL_GetWindowFlags(window.sdlWindow()) & SDL_WINDOW_MINIMIZED) {
            // A null event pointer leaves the event queued for the poll above. Resetting last
            // keeps the wait out of the next measured dt.
            SDL_WaitEventTimeout(nullptr, 100);
            last = std::chrono::steady_clock::now();
            continue;
        }
        if (onFrame) onFrame(dt);
        const glm::ivec2 px = window.drawableSize();
        renderer.SetFrameTime(dt);
        renderer.Render(world, px.x, px.y);
        DrawOverlay();
        ++frame;
        // frame is already incremented, so At is asked about the next frame. A script of one tap
        // is 20 frames long: after host frame 29, At(20) is done and Run returns 30. A positive
        // frame limit overrides the script's end.
        const bool finalFrame = (_settings.frames > 0 && frame >= _settings.frames) ||
                                (_settings.frames == 0 && script && script->At(frame - 10).done);
        const bool shot = Input::GetButtonDown("Screenshot");
        // Saved before SwapBuffers, because a GL back buffer is undefined after a swap. A folder
        // that cannot be made sets ec instead of throwing, and the save is still tried.
        for (const auto& file : shots) {
            std::error_code ec;
            if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path(), ec);
            SaveScreenshot(file);
        }
        if (finalFrame && !_settings.screenshot.empty()) SaveScreenshot(_settings.screenshot);
        else if (shot)
            SaveScreenshot(Paths::UserDataDir() / "screenshots" / ("vantorel-" + std::to_string(std::time(nullptr)) + ".png"));
        window.SwapBuffers();
        if (finalFrame) _running = false;
        // Frame pacing for a target rate (vsync paces on its own).
        const double spent = std::chrono::duration<double>(std::chrono::steady_clock::now() - frameStart).count();
        // The cast drops fractions of a millisecond: a wait of 0.0049 s sleeps for 4 ms.
        if (double wait = Application::FrameWait(spent); wait > 0) SDL_Delay(Uint32(wait * 1000.0));
    }
    CloseOverlay();
    return frame;
}

} // namespace Vantorel::Engine
