// The part of Input that reads SDL: its events, its touch devices and the device's motion
// sensors. The window's programs link it; the headless ones need none of SDL.
#include "input/input.hpp"
#include "input/input_state.hpp"

#include "core/log.hpp"
#include "input/screen.hpp"

#include <SDL.h>

#include <algorithm>
#include <cmath>

namespace Vantorel::Engine {

using namespace InputDetail;

// Applies one SDL event to the shared state, then rebuilds the touch list, so game code sees the
// change without waiting for the next BeginFrame. Call it after the frame's BeginFrame, which
// would otherwise wipe the presses and releases recorded here.
void Input::ProcessEvent(const SDL_Event& e) {
    auto& s = S();
    if (s.bindings.empty()) s.bindings = DefaultBindings();
    switch (e.type) {
    case SDL_KEYDOWN:
        // Auto-repeat is dropped, so GetKeyDown is true only in the frame of the real press.
        if (!e.key.repeat && !s.keysHeld.count(e.key.keysym.sym)) {
            s.keysHeld.insert(e.key.keysym.sym);
            s.keysDown.insert(e.key.keysym.sym);
        }
        break;
    case SDL_KEYUP:
        // A release counts only for a key known to be held. After a focus loss has let go of it, a
        // late key-up adds no second release.
        if (s.keysHeld.erase(e.key.keysym.sym)) s.keysUp.insert(e.key.keysym.sym);
        break;
    case SDL_MOUSEMOTION:
        if (e.motion.which == SDL_TOUCH_MOUSEID) break; // SDL's copy of a finger
        s.mouse = MousePixels(e.motion.x, e.motion.y);
        // Motion without the left button moves the pointer but no touch, as the mouse is a touch
        // only while pressed.
        if (s.mouseHeld[0]) TouchMove(kMouseFingerId, s.mouse);
        break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
        if (e.button.which == SDL_TOUCH_MOUSEID) break;
        s.mouse = MousePixels(e.button.x, e.button.y);
        int b = e.button.button == SDL_BUTTON_LEFT ? 0 : e.button.button == SDL_BUTTON_RIGHT ? 1 : e.button.button == SDL_BUTTON_MIDDLE ? 2 : -1;
        // Other buttons still update the pointer position above, but have no slot in the
        // three-entry arrays.
        if (b < 0) break;
        bool down = e.type == SDL_MOUSEBUTTONDOWN;
        if (down && !s.mouseHeld[b]) s.mouseDown[b] = true;
        if (!down && s.mouseHeld[b]) s.mouseUp[b] = true;
        s.mouseHeld[b] = down;
        if (b == 0) {
            if (down) TouchDown(kMouseFingerId, s.mouse);
            else TouchUp(kMouseFingerId, s.mouse, false);
        }
        if (b == 1) {
            s.tiltDrag = down && !s.gyro.hardware;
            s.tiltDragStart = s.mouse.x;
        }
        break;
    }
    case SDL_MOUSEWHEEL: s.scroll += e.wheel.preciseY; break;
    case SDL_FINGERDOWN:
    case SDL_FINGERMOTION:
    case SDL_FINGERUP: {
        s.touchSeen = true;
        // SDL gives finger positions as fractions of the window with y down. On a 1280x720 screen
        // (0.25, 0.25) becomes (320, 540), measured from the bottom-left.
        glm::vec2 pos(std::clamp(e.tfinger.x, 0.0f, 1.0f) * float(Screen::width()),
                      (1.0f - std::clamp(e.tfinger.y, 0.0f, 1.0f)) * float(Screen::height()));
        auto it = s.fingerIds.find(e.tfinger.fingerId);
        if (e.type == SDL_FINGERDOWN) {
            // The remainder keeps finger ids within 0 to 999, so none equals the mouse's 1000.
            if (it == s.fingerIds.end()) it = s.fingerIds.emplace(e.tfinger.fingerId, s.nextFingerId++ % kMouseFingerId).first;
            // Motion and release of a finger with no recorded press are ignored by the branch
            // below.
            TouchDown(it->second, pos);
        } else if (it != s.fingerIds.end()) {
            if (e.type == SDL_FINGERMOTION) TouchMove(it->second, pos);
            else {
                // The touch ends before its map entry goes, since the entry holds the id. SDL may
                // reuse its own id afterwards, and the next press then gets a new one here.
                TouchUp(it->second, pos, false);
                s.fingerIds.erase(it);
            }
        }
        break;
    }
    case SDL_WINDOWEVENT:
        // Keys released while the window had no focus never send their up: let go of them.
        if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST) ReleaseEverything();
        break;
    case SDL_SENSORUPDATE: {
        Gyroscope& g = s.gyro;
        void* sensor = SDL_SensorFromInstanceID(e.sensor.which);
        if (!sensor) break;
        if (sensor == s.gyroSensor) {
            g.rotationRate = {e.sensor.data[0], e.sensor.data[1], e.sensor.data[2]};
            glm::vec3 angle = g.rotationRate * s.lastDelta;
            float len = glm::length(angle);
            // The axis is angle / len, so a zero turn has to be skipped. Normalising after each
            // step stops rounding errors from building up in the quaternion.
            if (len > 0) g.attitude = glm::normalize(g.attitude * glm::angleAxis(len, angle / len));
        } else if (sensor == s.accelSensor) {
            glm::vec3 a(e.sensor.data[0], e.sensor.data[1], e.sensor.data[2]);
            // Near free fall the reading has no usable direction; the last gravity and tilt are
            // kept.
            if (glm::length(a) > 1e-3f) {
                g.gravity = -glm::normalize(a); // at rest the sensor reads the reaction to gravity
                g.tilt = std::atan2(g.gravity.x, -g.gravity.y);
            }
        }
        break;
    }
    default: break;
    }
    RebuildView();
}


// A finger event already received is proof enough, even if SDL lists no touch device.
bool Input::touchSupported() { return S().touchSeen || SDL_GetNumTouchDevices() > 0; }

void Input::OpenSensors() {
    auto& s = S();
    if (!SDL_WasInit(SDL_INIT_SENSOR) && SDL_InitSubSystem(SDL_INIT_SENSOR) != 0) return;
    for (int i = 0; i < SDL_NumSensors(); ++i) {
        SDL_SensorType type = SDL_SensorGetDeviceType(i);
        // The first sensor of each kind wins; handles already open are kept if this is called
        // again.
        if (type == SDL_SENSOR_GYRO && !s.gyroSensor) s.gyroSensor = SDL_SensorOpen(i);
        if (type == SDL_SENSOR_ACCEL && !s.accelSensor) s.accelSensor = SDL_SensorOpen(i);
    }
    s.gyro.hardware = s.gyroSensor || s.accelSensor;
    s.gyro.enabled = true;
    Log::Infof("Gyroscope: {}", s.gyro.hardware ? "device sensor" : "stand-in (Q/E keys or right-button drag)");
}

} // namespace Vantorel::Engine
