#pragma once
// Screen: what game code reads of the display, and the few settings it may change.
// The window shell keeps it up to date (size, orientation) and applies the settings
// (sleep time-out, target frame rate) each frame.
#include <glm/glm.hpp>

namespace Vantorel::Engine {

enum class ScreenOrientation { Portrait, PortraitUpsideDown, LandscapeLeft, LandscapeRight };

// Screen::sleepTimeout values: never dim the screen while the game runs, or follow the system.
namespace SleepTimeout {
constexpr int NeverSleep = -1;
constexpr int SystemSetting = -2;
} // namespace SleepTimeout

class Screen {
public:
    // Drawable size in pixels.
    static int width();
    static int height();
    static float dpi();
    static ScreenOrientation orientation();
    // Called by the shell when the window or display changes. The orientation is taken
    // from the display when it reports one, else from the aspect (wider is landscape).
    static void SetSize(int width, int height, float dpi = 96.0f);
    static void SetOrientation(ScreenOrientation o);
    static void ClearReportedOrientation();

    static int sleepTimeout();
    static void SetSleepTimeout(int value);
};

// Application-wide frame pacing: frames per second the loop aims for (-1: as fast as the
// display's vsync allows), and vsync itself.
class Application {
public:
    static int targetFrameRate();
    static void SetTargetFrameRate(int fps);
    static bool vsync();
    static void SetVsync(bool on);
    // How long the loop should wait after a frame that took `frameSeconds` to keep to
    // the target rate (0 when there is none or the frame was slow).
    static double FrameWait(double frameSeconds);
};

} // namespace Vantorel::Engine
