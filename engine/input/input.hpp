#pragma once
// Input: touches, keys and the gyroscope, as game code reads them during a frame.
//
// Touches: every finger on a touch screen is a touch; on a desktop the left mouse button
// is a touch too (fingerId kMouseFingerId), so game code handles only touches. Positions
// are in drawable pixels with (0,0) at the bottom-left, y up (as Camera screen points).
// Phases follow a touch's life: Began (its first frame), Moved or Stationary, then Ended
// (its last frame, then it is gone) or Canceled.
//
// The shell calls BeginFrame() once a frame before handing it the frame's SDL events
// through ProcessEvent(); tests feed synthetic events the same way.
#include "input/screen.hpp"

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include <map>
#include <optional>
#include <string>
#include <vector>

union SDL_Event;

namespace Vantorel::Engine {

enum class TouchPhase { Began, Moved, Stationary, Ended, Canceled };

struct Touch {
    int fingerId = 0;
    glm::vec2 position{0.0f};      // pixels, bottom-left origin
    glm::vec2 deltaPosition{0.0f}; // since the last frame
    TouchPhase phase = TouchPhase::Began;
};

constexpr int kMouseFingerId = 1000;

// Gyroscope: attitude and rotation rate of the device, and the gravity direction. From
// the SDL gyro and accelerometer when the device has them; else a stand-in that tilts
// with the keys (bindings "TiltLeft"/"TiltRight") or with a right-button mouse drag.
struct Gyroscope {
    bool enabled = false;
    bool hardware = false;          // a real sensor feeds it
    glm::quat attitude{1, 0, 0, 0};
    glm::vec3 rotationRate{0.0f};   // rad/s
    glm::vec3 gravity{0, -1, 0};    // unit, device space
    float tilt = 0;                 // roll in radians, positive to the right (stand-in and sensor)
};

class Input {
public:
    static void BeginFrame(float deltaTime = 1.0f / 60.0f);
    static void ProcessEvent(const SDL_Event& e);
    // Forget everything (tests, focus loss).
    static void Reset();

    // --- touches ---
    static int touchCount();
    static const Touch& GetTouch(int index);
    static const std::vector<Touch>& touches();
    static bool touchSupported();
    // Mouse position (pixels, bottom-left origin) and buttons (0 left, 1 right, 2 middle).
    static glm::vec2 mousePosition();
    static bool GetMouseButton(int button);
    static bool GetMouseButtonDown(int button);
    static bool GetMouseButtonUp(int button);
    static float mouseScrollDelta();

    // --- keyboard: SDL key codes (SDLK_*) ---
    static bool GetKey(int keycode);
    static bool GetKeyDown(int keycode);
    static bool GetKeyUp(int keycode);
    // Named actions bound to keys (see docs/controls.md): held, pressed this frame,
    // released this frame. An unknown name reads false.
    static bool GetButton(const std::string& action);
    static bool GetButtonDown(const std::string& action);
    static bool GetButtonUp(const std::string& action);
    static const std::map<std::string, std::vector<int>>& bindings();
    static void Bind(const std::string& action, std::vector<int> keycodes);
    static void ResetBindings();

    // --- gyroscope ---
    static Gyroscope& gyro();
    // Opens the SDL gyroscope/accelerometer if the device has one (the shell calls it
    // after SDL is up); the stand-in otherwise.
    static void OpenSensors();

    // The window's pixel scale (drawable pixels per window unit) and window height in
    // window units, so mouse coordinates become bottom-left drawable pixels.
    static void SetWindowMetrics(float pixelScale, int windowHeight);
};

} // namespace Vantorel::Engine
