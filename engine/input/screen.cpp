/*
 * Holds the display and pacing values in file-level variables that the shell and game code read
 * and set; nothing here touches the window itself.
 */
#include "input/screen.hpp"

#include <optional>

namespace Vantorel::Engine {

namespace {
int g_width = 1280, g_height = 720;
float g_dpi = 96.0f;
std::optional<ScreenOrientation> g_reported;
int g_sleep = SleepTimeout::NeverSleep;
int g_targetFps = -1;
bool g_vsync = true;
} // namespace

int Screen::width() { return g_width; }
int Screen::height() { return g_height; }
float Screen::dpi() { return g_dpi; }
ScreenOrientation Screen::orientation() {
    // A reported orientation wins over the aspect until it is cleared. A square screen counts as
    // landscape.
    if (g_reported) return *g_reported;
    return g_width >= g_height ? ScreenOrientation::LandscapeLeft : ScreenOrientation::Portrait;
}
void Screen::SetSize(int w, int h, float dpi) {
    // At least 1, so that code dividing by the size never meets zero.
    g_width = w > 0 ? w : 1;
    g_height = h > 0 ? h : 1;
    g_dpi = dpi > 0 ? dpi : 96.0f;
}
void Screen::SetOrientation(ScreenOrientation o) { g_reported = o; }
void Screen::ClearReportedOrientation() { g_reported.reset(); }
int Screen::sleepTimeout() { return g_sleep; }
void Screen::SetSleepTimeout(int v) { g_sleep = v; }

int Application::targetFrameRate() { return g_targetFps; }
// Zero and negative rates are stored as -1, no target.
void Application::SetTargetFrameRate(int fps) { g_targetFps = fps > 0 ? fps : -1; }
bool Application::vsync() { return g_vsync; }
void Application::SetVsync(bool on) { g_vsync = on; }
// At 60 fps a frame that took 0.010 s waits about 0.0067 s; one that took 0.020 s waits 0.
double Application::FrameWait(double frameSeconds) {
    if (g_targetFps <= 0) return 0;
    double wait = 1.0 / double(g_targetFps) - frameSeconds;
    return wait > 0 ? wait : 0;
}

} // namespace Vantorel::Engine
