#pragma once
// Driving input: the on-screen buttons, any-touch acceleration, keys on a desktop, swipes
// and the gyroscope. InputListener (a long-lived service of the container) turns them into
// the two flags the vehicles read every physics step.
#include <core/event.hpp>
#include <core/reflection.hpp>
#include <input/input.hpp>
#include <scene/component.hpp>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace Vantorel {

class IPressableButton {
public:
    virtual ~IPressableButton() = default;
    virtual bool isPressed() const = 0;
};

class IClickableButton {
public:
    virtual ~IClickableButton() = default;
    virtual void SetOnClick(std::function<void()> action) = 0;
    virtual void ResetOnClick() = 0;
};

struct TouchInfo {
    glm::vec2 startPosition{0.0f}, endPosition{0.0f}; // screen pixels
    double startTime = 0, endTime = 0;                // game time, seconds
};

// Swipes of the first finger: short flicks, measured in screen widths.
class TouchInput {
public:
    Engine::Event<glm::vec2> Swiped;
    float swipeThreshold = 0.15f;
    float maxSwipeDuration = 0.5f;
    TouchInfo currentTouch;

    void UpdateInput(); // from the platform's touches, game time and screen width
    void UpdateInput(const std::vector<Engine::Touch>& touches, double now, float screenWidth);
};

// Rotation of the device accumulated frame by frame, optionally clamped.
class GyroscopeInput {
public:
    Engine::Gyroscope* gyroscope = nullptr;
    glm::vec3 gyroClampBorderMin, gyroClampBorderMax; // NaN: not set
    glm::vec3 gyroInput{0.0f};
    glm::vec3 gyroInputUnclamped{0.0f};

    GyroscopeInput();
    void Init(Engine::Gyroscope* gyro) { gyroscope = gyro; }
    void UpdateInput();
    void EnableGyroscope();
    void DisableGyroscope();
    bool isGyroEnabled() const { return gyroscope && gyroscope->enabled; }
    void ResetInput();
    // 0 at the lower border, 1 at the upper (x and y); NaN while a border is not set.
    glm::vec3 gyroInputScaled() const;
    void SetClampBorders(const glm::vec3& min, const glm::vec3& max) {
        gyroClampBorderMin = min;
        gyroClampBorderMax = max;
    }

private:
    glm::vec3 _lastScaled{0.0f};
};

// What the vehicle is told to do in one frame.
struct DriveState {
    bool accelerate = false;
    bool decelerate = false;
    bool operator==(const DriveState&) const = default;
};

class InputListener : public Engine::Component {
public:
    Engine::Event<> Boosted;
    Engine::Event<> StartedDeceleration;
    IPressableButton* accelerateButton = nullptr;
    IPressableButton* decelerateButton = nullptr;
    IClickableButton* boostButton = nullptr;
    GyroscopeInput gyroscopeInput;
    TouchInput touchInput;
    // On a desktop the keys bound to these actions press the buttons too.
    std::string accelerateAction = "Accelerate";
    std::string decelerateAction = "Brake";

    bool isAccelerating() const { return _isAccelerating; }
    bool isDecelerating() const { return _isDecelerating; }

    void SetBoostButton(IClickableButton* button);
    void SetAccelerateButton(IPressableButton* button) { accelerateButton = button; }
    void SetDeccelerateButton(IPressableButton* button) { decelerateButton = button; }
    void ResetInput();

    // A driver other than the player (the autopilot, a replay): while set, its state is
    // what the vehicles read and the buttons are not looked at. Applied at once.
    void SetDriveOverride(std::optional<DriveState> state);
    const std::optional<DriveState>& driveOverride() const { return _override; }
    DriveState state() const { return {_isAccelerating, _isDecelerating}; }

    void Awake() override;
    void Update() override;

private:
    void SetDecelerating(bool value);
    bool _isAccelerating = false;
    bool _isDecelerating = false;
    std::optional<DriveState> _override;
};

} // namespace Vantorel
