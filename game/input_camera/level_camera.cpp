#include "input_camera/level_camera.hpp"

#include "vehicles/vehicle_core.hpp"

#include <input/screen.hpp>
#include <render/camera.hpp>
#include <scene/scene_object.hpp>
#include <scene/template.hpp>
#include <scene/world.hpp>
#include <time/time.hpp>

#include <algorithm>
#include <cmath>

namespace Vantorel {

using namespace Engine;

void CameraPreset::Describe(Fields<CameraPreset>& f) {
    f.Field("aspect", &CameraPreset::aspect);
    f.Field("distance", &CameraPreset::distance);
    f.Field("fieldOfView", &CameraPreset::fieldOfView);
}

void LevelCamera::Describe(Fields<LevelCamera>& f) {
    f.Field("presets", &LevelCamera::presets);
    f.Field("height", &LevelCamera::height);
    f.Field("pitch", &LevelCamera::pitch);
    f.Field("screenOffset", &LevelCamera::screenOffset);
    f.Field("pullBackPerSpeed", &LevelCamera::pullBackPerSpeed);
    f.Field("maxPullBack", &LevelCamera::maxPullBack);
    f.Field("lookAheadTime", &LevelCamera::lookAheadTime);
    f.Field("maxLookAhead", &LevelCamera::maxLookAhead);
    f.Field("followSharpness", &LevelCamera::followSharpness);
    f.Field("speedSmoothing", &LevelCamera::speedSmoothing);
    f.Field("snapDistance", &LevelCamera::snapDistance);
}

void LevelCamera::Awake() {
    _spawnToken = Vehicle::VehicleSpawner::VehicleSpawned.Subscribe([this](SceneObject* v) { SetTarget(v); });
    // A vehicle spawned before this camera woke.
    if (!_target)
        if (auto* spawner = sceneObject().world().FindObjectOfType<Vehicle::VehicleSpawner>(); spawner && spawner->vehicle())
            SetTarget(spawner->vehicle());
}

void LevelCamera::OnDestroy() {
    if (_spawnToken) Vehicle::VehicleSpawner::VehicleSpawned.Unsubscribe(_spawnToken);
    _spawnToken = 0;
}

void LevelCamera::SetTarget(SceneObject* target) {
    _target = target;
    _tracking = false;
    _velocity = glm::vec3(0);
}

const CameraPreset& LevelCamera::PresetFor(float aspect) const {
    static const CameraPreset fallback;
    if (presets.empty()) return fallback;
    const CameraPreset* best = &presets.front();
    for (const CameraPreset& p : presets)
        if (std::abs(p.aspect - aspect) < std::abs(best->aspect - aspect)) best = &p;
    return *best;
}

glm::vec3 LevelCamera::DesiredPosition(const glm::vec3& position, const glm::vec3& velocity, float aspect) const {
    const CameraPreset& preset = PresetFor(aspect);
    const float speed = std::sqrt(velocity.x * velocity.x + velocity.y * velocity.y);
    const float pull = std::clamp(speed * pullBackPerSpeed, 0.0f, std::max(0.0f, maxPullBack));
    const float ahead = std::clamp(velocity.x * lookAheadTime, -maxLookAhead, maxLookAhead);
    return {position.x + screenOffset + ahead, position.y + height, position.z - (preset.distance + pull)};
}

float LevelCamera::Aspect() const {
    if (auto* cam = sceneObject().GetComponent<Camera>()) return cam->aspect();
    return Screen::height() > 0 ? float(Screen::width()) / float(Screen::height()) : 16.0f / 9.0f;
}

void LevelCamera::ApplyLens(float aspect) {
    if (auto* cam = sceneObject().GetComponent<Camera>()) cam->fieldOfView = PresetFor(aspect).fieldOfView;
    const float down = std::tan(glm::radians(pitch));
    transform().SetRotation(Transform::LookRotation(glm::normalize(glm::vec3(0, -down, 1))));
}

void LevelCamera::Snap() {
    SceneObject* t = _target.Get();
    if (!t) return;
    const float aspect = Aspect();
    ApplyLens(aspect);
    transform().SetPosition(DesiredPosition(t->transform().position(), _velocity, aspect));
    _lastTarget = t->transform().position();
    _tracking = true;
}

void LevelCamera::LateUpdate() {
    SceneObject* t = _target.Get();
    if (!t) return;
    const glm::vec3 p = t->transform().position();
    const float dt = Time::deltaTime();
    if (!_tracking || glm::length(p - _lastTarget) > snapDistance) {
        _velocity = glm::vec3(0);
        Snap();
        return;
    }
    if (dt <= 0) return; // paused: the camera holds still
    const glm::vec3 seen = (p - _lastTarget) / dt;
    _lastTarget = p;
    _velocity += (seen - _velocity) * (speedSmoothing > 0 ? 1.0f - std::exp(-dt / speedSmoothing) : 1.0f);
    const float aspect = Aspect();
    ApplyLens(aspect);
    const glm::vec3 desired = DesiredPosition(p, _velocity, aspect);
    const float k = followSharpness > 0 ? 1.0f - std::exp(-followSharpness * dt) : 1.0f;
    const glm::vec3 now = transform().position();
    transform().SetPosition(now + (desired - now) * k);
}

VANTOREL_COMPONENT(LevelCamera);

} // namespace Vantorel
