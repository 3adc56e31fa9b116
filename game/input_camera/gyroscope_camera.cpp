/*
 * Turns accumulated device tilt into a small orbit of the camera around a pivot, and brings the
 * camera back to its starting pose when the screen orientation changes. Start records that pose;
 * Update then runs one of two modes, chosen by needToCentralizeCamera. ApplyParallax turns the
 * camera by the change in angle since the last frame, and Centralize blends it home and zeroes the
 * stored angles to match.
 */
#include "input_camera/gyroscope_camera.hpp"

#include "foundation/service_container.hpp"
#include "input_camera/input.hpp"

#include <core/log.hpp>
#include <scene/scene_object.hpp>
#include <scene/template.hpp>
#include <scene/transform.hpp>
#include <time/time.hpp>

#include <glm/gtc/quaternion.hpp>

#include <algorithm>
#include <cmath>

namespace Vantorel {

using namespace Engine;

void GyroscopeCamera::Describe(Fields<GyroscopeCamera>& f) {
    f.Field("centralizationDuration", &GyroscopeCamera::centralizationDuration);
    f.Field("viewPoint", &GyroscopeCamera::viewPoint);
    f.Field("gyroClampMin", &GyroscopeCamera::gyroClampMin);
    f.Field("gyroClampMax", &GyroscopeCamera::gyroClampMax);
    f.Field("xRotationCurve", &GyroscopeCamera::xRotationCurve);
    f.Field("yRotationCurve", &GyroscopeCamera::yRotationCurve);
}

void GyroscopeCamera::Start() {
    _input.Reset(DependencyManager::Get<InputListener>());
    if (auto* in = _input.Get()) {
        in->gyroscopeInput.EnableGyroscope();
        // gyroInputScaled gives NaN until both borders are set, and ApplyParallax skips such
        // frames, so the camera needs this call to move.
        in->gyroscopeInput.SetClampBorders(gyroClampMin, gyroClampMax);
    } else {
        Log::Warning("GyroscopeCamera: no input listener; the menu camera stays still");
    }
    lastOrientation = Screen::orientation();
    defaultPosition = transform().position();
    defaultEulerAngles = transform().eulerAngles();
    needToCentralizeCamera = false;
}

void GyroscopeCamera::Update() {
    if (needToCentralizeCamera) {
        Centralize();
        return;
    }
    auto* in = _input.Get();
    if (in && in->gyroscopeInput.isGyroEnabled()) ApplyParallax();
}

glm::vec3 GyroscopeCamera::Pivot() const {
    if (auto* p = viewPoint.Get()) return p->transform().position();
    return transform().position() + transform().forward() * 10.0f;
}

void GyroscopeCamera::ApplyParallax() {
    // Update calls this only with a listener present, so the pointer is not checked again.
    const glm::vec3 scaled = _input.Get()->gyroscopeInput.gyroInputScaled();
    if (std::isnan(scaled.x) || std::isnan(scaled.y)) return;
    const float a = xRotationCurve.Evaluate(scaled.x), b = yRotationCurve.Evaluate(scaled.y);
    // Turn around the pivot: about the world's up axis, then about its right axis.
    const glm::vec3 pivot = Pivot();
    auto rotateAround = [&](const glm::vec3& axis, float degrees) {
        const glm::quat q = glm::angleAxis(glm::radians(degrees), axis);
        transform().SetPosition(pivot + q * (transform().position() - pivot));
        transform().SetRotation(q * transform().rotation());
    };
    // Only the difference is applied: if the last X angle was 1 and the curve now gives 3, the
    // camera turns by -2 degrees about X. Applying the whole angle every frame would keep it
    // spinning.
    rotateAround({0, 1, 0}, lastAngleY - b);
    rotateAround({1, 0, 0}, lastAngleX - a);
    lastAngleX = a;
    lastAngleY = b;
    if (Screen::orientation() != lastOrientation) {
        centralizationStartPosition = transform().position();
        glm::vec3 e = transform().eulerAngles();
        // Brings angles above 180 to their negative equal: 357 becomes -3, so a blend to 0 covers
        // 3 degrees, not 357.
        for (int i = 0; i < 3; ++i)
            if (e[i] > 180.0f) e[i] -= 360.0f;
        centralizationStartEulerAngles = e;
        centralizationStartTime = Time::time();
        needToCentralizeCamera = true;
    }
}

void GyroscopeCamera::Centralize() {
    // A duration of zero or less ends the glide on its first call and avoids the division.
    const float u = centralizationDuration > 0
                        ? static_cast<float>((Time::time() - centralizationStartTime) / centralizationDuration)
                        : 1.0f;
    const float c = std::clamp(u, 0.0f, 1.0f);
    transform().SetEulerAngles(glm::mix(centralizationStartEulerAngles, defaultEulerAngles, c));
    transform().SetPosition(glm::mix(centralizationStartPosition, defaultPosition, c));
    if (u >= 1.0f) {
        // The tilt gathered during the glide is dropped together with the angles; otherwise the
        // first parallax frame would jump by it.
        lastAngleX = lastAngleY = 0;
        if (auto* in = _input.Get()) in->gyroscopeInput.ResetInput();
        lastOrientation = Screen::orientation();
        needToCentralizeCamera = false;
    }
}

VANTOREL_COMPONENT(GyroscopeCamera);

} // namespace Vantorel
