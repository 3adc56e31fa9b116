/*
 * Gathers driving flags, swipes and device tilt once per frame. InputListener::Update sets the
 * accelerate and brake flags from an override if there is one, else from the buttons, touches or
 * keys, and then advances the gyroscope and touch helpers in either case. Boosts, swipes and the
 * start of braking go out as events, while the flags and the tilt are state that others poll.
 * Awake must hand over the gyroscope before enabling it has an effect.
 */
#include "input_camera/input.hpp"

#include <foundation/config_values.hpp>
#include <input/screen.hpp>
#include <scene/template.hpp>
#include <time/time.hpp>

#include <algorithm>
#include <cmath>

namespace Vantorel {

using namespace Engine;

VANTOREL_COMPONENT(InputListener);

// ---- TouchInput ------------------------------------------------------------------------

void TouchInput::UpdateInput() {
    UpdateInput(Input::touches(), Time::time(), float(std::max(1, Screen::width())));
}

// Looks at the first touch only: Began stores the start, Ended or Canceled measures the flick, and
// other phases change nothing.
void TouchInput::UpdateInput(const std::vector<Touch>& touches, double now, float screenWidth) {
    if (touches.empty() || screenWidth <= 0) return;
    const Touch& t = touches.front();
    if (t.phase == TouchPhase::Began) {
        currentTouch.startPosition = t.position;
        currentTouch.startTime = now;
    } else if (t.phase == TouchPhase::Ended || t.phase == TouchPhase::Canceled) {
        currentTouch.endPosition = t.position;
        currentTouch.endTime = now;
        if (currentTouch.endTime - currentTouch.startTime > maxSwipeDuration) return;
        // Both axes are divided by the width, so the threshold is the same length in pixels each
        // way. On a 1000 pixel wide screen a move of (200, 50) gives (0.2, 0.05); y is under 0.15
        // and Swiped receives (0.2, 0).
        glm::vec2 delta = (currentTouch.endPosition - currentTouch.startPosition) / screenWidth;
        glm::vec2 dir(std::abs(delta.x) < swipeThreshold ? 0.0f : delta.x, std::abs(delta.y) < swipeThreshold ? 0.0f : delta.y);
        if (dir != glm::vec2(0.0f)) Swiped.Invoke(dir);
    }
}

// ---- GyroscopeInput --------------------------------------------------------------------

GyroscopeInput::GyroscopeInput()
    : gyroClampBorderMin(Utils::DefaultTypesHelper::nanVector()), gyroClampBorderMax(Utils::DefaultTypesHelper::nanVector()) {}

void GyroscopeInput::UpdateInput() {
    if (!isGyroEnabled()) return;
    // Once per frame, not scaled by the frame time: the rate is the frame's rotation.
    gyroInputUnclamped += gyroscope->rotationRate;
    gyroInput += gyroscope->rotationRate;
    // Clamping the running sum means tilting back answers at once: held at 0.6, a step of -0.1
    // gives 0.5 however far the device went past the border.
    if (!Utils::DefaultTypesHelper::IsNan(gyroClampBorderMin) && !Utils::DefaultTypesHelper::IsNan(gyroClampBorderMax))
        gyroInput = glm::clamp(gyroInput, gyroClampBorderMin, gyroClampBorderMax);
}

void GyroscopeInput::EnableGyroscope() {
    if (gyroscope) gyroscope->enabled = true;
}
void GyroscopeInput::DisableGyroscope() {
    if (gyroscope) gyroscope->enabled = false;
}
void GyroscopeInput::ResetInput() {
    gyroInput = glm::vec3(0.0f);
    gyroInputUnclamped = glm::vec3(0.0f);
}

glm::vec3 GyroscopeInput::gyroInputScaled() const {
    if (Utils::DefaultTypesHelper::IsNan(gyroClampBorderMin) || Utils::DefaultTypesHelper::IsNan(gyroClampBorderMax))
        return Utils::DefaultTypesHelper::nanVector();
    glm::vec3 range = gyroClampBorderMax - gyroClampBorderMin;
    // With borders -0.6 and 0.6, an input of 0.3 gives 0.9 / 1.2 = 0.75. Equal borders give 0
    // instead of a division by zero.
    auto scale = [](float v, float lo, float span) { return span == 0 ? 0.0f : (v - lo) / span; };
    return {scale(gyroInput.x, gyroClampBorderMin.x, range.x), scale(gyroInput.y, gyroClampBorderMin.y, range.y), 0.0f};
}

// ---- InputListener ---------------------------------------------------------------------

void InputListener::Awake() { gyroscopeInput.Init(&Input::gyro()); }

void InputListener::SetBoostButton(IClickableButton* button) {
    boostButton = button;
    // The callback holds this, so the listener has to outlive the button's use of it.
    if (button) button->SetOnClick([this] { Boosted.Invoke(); });
}

// Writes the flags directly, so no event fires; an override still in place sets them again on the
// next Update.
void InputListener::ResetInput() {
    _isAccelerating = false;
    _isDecelerating = false;
}

// The event fires only on the change from false to true, so a brake held over many frames reports
// once.
void InputListener::SetDecelerating(bool value) {
    if (value == _isDecelerating) return;
    _isDecelerating = value;
    if (value) StartedDeceleration.Invoke();
}

void InputListener::SetDriveOverride(std::optional<DriveState> state) {
    _override = state;
    // Clearing the override leaves the flags as they are until the next Update reads the controls.
    if (!state) return;
    _isAccelerating = state->accelerate;
    SetDecelerating(state->decelerate);
}

void InputListener::Update() {
    if (_override) {
        _isAccelerating = _override->accelerate;
        SetDecelerating(_override->decelerate);
    } else {
        // A button that is set decides alone; touches and the key count only without one.
        if (accelerateButton) _isAccelerating = accelerateButton->isPressed();
        else _isAccelerating = Input::touchCount() > 0 || Input::GetButton(accelerateAction);
        if (decelerateButton) SetDecelerating(decelerateButton->isPressed());
        else SetDecelerating(Input::GetButton(decelerateAction));
    }
    gyroscopeInput.UpdateInput();
    touchInput.UpdateInput();
}

} // namespace Vantorel
