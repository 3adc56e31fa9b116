#pragma once
// The menu camera's parallax: the view turns a little around a point of the menu scene as
// the player tilts the device, and glides back to its authored pose after a screen
// rotation. Without a gyroscope (a desktop with no sensor and no stand-in tilt) it stays put.
#include <anim/animation_clip.hpp>
#include <core/object.hpp>
#include <core/reflection.hpp>
#include <input/screen.hpp>
#include <scene/component.hpp>

#include <glm/vec3.hpp>

namespace Vantorel {

class InputListener;

class GyroscopeCamera : public Engine::Component {
public:
    float centralizationDuration = 0.2f;      // seconds the camera takes to glide back
    Engine::Ref<Engine::SceneObject> viewPoint; // what the camera turns around (none: a point 10 m ahead)
    glm::vec3 gyroClampMin{-0.6f, -0.6f, 0.0f};
    glm::vec3 gyroClampMax{0.6f, 0.6f, 0.0f};
    // Scaled tilt (0 at the lower border, 1 at the upper) to degrees.
    Engine::AnimationCurve xRotationCurve{"", "", {{0.0f, -3.0f}, {1.0f, 3.0f}}};
    Engine::AnimationCurve yRotationCurve{"", "", {{0.0f, -5.0f}, {1.0f, 5.0f}}};

    bool needToCentralizeCamera = false;
    float lastAngleX = 0, lastAngleY = 0;
    Engine::ScreenOrientation lastOrientation = Engine::ScreenOrientation::LandscapeLeft;
    glm::vec3 defaultPosition{0.0f}, defaultEulerAngles{0.0f};
    glm::vec3 centralizationStartPosition{0.0f}, centralizationStartEulerAngles{0.0f};
    double centralizationStartTime = 0;

    static void Describe(Engine::Fields<GyroscopeCamera>& f);

    void Start() override;
    void Update() override;

private:
    void ApplyParallax();
    void Centralize();
    glm::vec3 Pivot() const;
    Engine::Ref<InputListener> _input;
};

} // namespace Vantorel
