#include "input_camera/camera_controller.hpp"

#include "vehicles/vehicle_core.hpp"
#include "vehicles/vehicle_interfaces.hpp"

#include <core/log.hpp>
#include <input/screen.hpp>
#include <render/components.hpp>
#include <scene/scene_object.hpp>
#include <scene/template.hpp>
#include <scene/world.hpp>
#include <time/time.hpp>

#include <algorithm>
#include <cmath>
#include <map>

namespace Vantorel {

using namespace Engine;

void CameraAspectRatioPoints::Describe(Fields<CameraAspectRatioPoints>& f) {
    f.Field("presetName", &CameraAspectRatioPoints::presetName);
    f.Field("aspectRatio", &CameraAspectRatioPoints::aspectRatio);
    f.Field("leftMostPoint", &CameraAspectRatioPoints::leftMostPoint);
    f.Field("rightMostPoint", &CameraAspectRatioPoints::rightMostPoint);
    f.Field("topMostPoint", &CameraAspectRatioPoints::topMostPoint);
    f.Field("bottomMostPoint", &CameraAspectRatioPoints::bottomMostPoint);
}

const CameraAspectRatioPoints* CameraPointsHandlerConfig::GetClosestToRatioPoints(float aspect) const {
    // Each aspect once, in the list's order.
    std::vector<std::pair<float, std::size_t>> byAspect;
    for (std::size_t i = 0; i < settings.size(); ++i) {
        const float a = settings[i].GetAspect();
        if (std::any_of(byAspect.begin(), byAspect.end(), [&](const auto& e) { return e.first == a; })) {
            Log::Errorf("Camera preset '{}' has the aspect of an earlier preset and is not used", settings[i].presetName);
            continue;
        }
        byAspect.emplace_back(a, i);
    }
    const CameraAspectRatioPoints* best = nullptr;
    float bestDistance = 0;
    for (const auto& [a, i] : byAspect) {
        const float d = std::abs(a - aspect);
        if (best && bestDistance < d) continue; // only a strictly closer best stays
        best = &settings[i];
        bestDistance = d;
    }
    return best;
}

void CameraController::Describe(Fields<CameraController>& f) {
    f.Field("globalOffset", &CameraController::globalOffset);
    f.Field("cameraPointsConfig", &CameraController::cameraPointsConfig);
    f.Field("minCameraZoom", &CameraController::minCameraZoom);
    f.Field("maxCameraZoom", &CameraController::maxCameraZoom);
    f.Field("triggerYAxisDistance", &CameraController::triggerYAxisDistance);
    f.Field("cameraSpeed", &CameraController::cameraSpeed);
    f.Field("zoomChangeSpeed", &CameraController::zoomChangeSpeed);
    f.Field("isYAxisUnlocked", &CameraController::isYAxisUnlocked);
    f.Field("pitch", &CameraController::pitch);
    f.Field("snapDistance", &CameraController::snapDistance);
    f.Field("occluderLayer", &CameraController::occluderLayer);
    f.Field("vehicleHalfSize", &CameraController::vehicleHalfSize);
}

float CameraController::smooth(float value, float target, float rate, float deltaTime) {
    if (std::abs(value - target) < CUT_THRESHOLD) return target;
    const float k = std::clamp(deltaTime * rate, 0.0f, 1.0f);
    return value + (target - value) * k;
}

float CameraController::Aspect() const {
    if (auto* cam = sceneObject().GetComponent<Camera>()) return cam->aspect();
    return Screen::height() > 0 ? float(Screen::width()) / float(Screen::height()) : 16.0f / 9.0f;
}

void CameraController::ChoosePoints() {
    cameraPoints.reset();
    auto config = cameraPointsConfig.Get();
    if (!config || !config->IsInitialized()) {
        Log::Errorf("The level camera has no framing presets ({}): it stays where it stands", cameraPointsConfig.path());
        return;
    }
    if (const CameraAspectRatioPoints* p = config->GetClosestToRatioPoints(Aspect())) cameraPoints = *p;
}

void CameraController::Awake() {
    ChoosePoints();
    cameraProximity = minCameraZoom;
    _spawnToken = Vehicle::VehicleSpawner::VehicleSpawned.Subscribe([this](SceneObject* v) { OnVehicleSpawned(v); });
    // A vehicle spawned before this camera woke.
    if (!objectToFollow)
        if (auto* spawner = sceneObject().world().FindObjectOfType<Vehicle::VehicleSpawner>(); spawner && spawner->vehicle())
            OnVehicleSpawned(spawner->vehicle());
}

void CameraController::Start() {
    // The first frame: the zoom starts from standstill (a vehicle framed before it still stands).
    cameraProximity = minCameraZoom;
    currentOffset.z = cameraProximity;
}

void CameraController::OnDestroy() {
    ShowAll();
    if (_spawnToken) Vehicle::VehicleSpawner::VehicleSpawned.Unsubscribe(_spawnToken);
    _spawnToken = 0;
}

void CameraController::OnVehicleSpawned(SceneObject* vehicle) {
    objectToFollow = vehicle;
    vehicleMovement = nullptr;
    _movement = Ref<Component>();
    if (!vehicle) return;
    unlockedPositionY = vehicle->transform().position().y;
    if (auto* m = vehicle->GetComponent<ICameraTarget>()) {
        vehicleMovement = m;
        _movement = Ref<Component>(dynamic_cast<Component*>(m));
    }
    const float left = cameraPoints ? cameraPoints->leftMostPoint.x : 0.0f;
    currentOffset = {-left, isYAxisUnlocked ? unlockedPositionY : 0.0f, cameraProximity};
    Place();
}

glm::vec3 CameraController::PositionFor(const glm::vec3& v) const {
    return {v.x + currentOffset.x + globalOffset.x, (isYAxisUnlocked ? 0.0f : v.y) + currentOffset.y + globalOffset.y,
            v.z + currentOffset.z + globalOffset.z};
}

void CameraController::Place() {
    SceneObject* v = objectToFollow.Get();
    if (!v) return;
    const float down = std::tan(glm::radians(pitch));
    transform().SetRotation(Transform::LookRotation(glm::normalize(glm::vec3(0, -down, 1))));
    _lastVehicle = v->transform().position();
    transform().SetPosition(PositionFor(_lastVehicle));
    HideOccluders(_lastVehicle);
}

void CameraController::LateUpdate() {
    SceneObject* v = objectToFollow.Get();
    if (!v) return;
    const glm::vec3 p = v->transform().position();
    if (glm::length(p - _lastVehicle) > snapDistance) {
        // Moved away in one frame (a restart puts it back at the start): framed as new.
        OnVehicleSpawned(v);
        return;
    }
    _lastVehicle = p;
    const float dt = Time::deltaTime();
    float t = 0;
    if (vehicleMovement && _movement.Get() && vehicleMovement->maxSpeed() > 0)
        t = vehicleMovement->currentSpeed() / vehicleMovement->maxSpeed();
    const float t01 = std::clamp(t, 0.0f, 1.0f);

    cameraProximity = smooth(cameraProximity, minCameraZoom + (maxCameraZoom - minCameraZoom) * t01, zoomChangeSpeed, dt);
    if (cameraPoints) {
        const CameraAspectRatioPoints& cp = *cameraPoints;
        currentOffset.x = smooth(currentOffset.x, -(cp.leftMostPoint.x + (cp.rightMostPoint.x - cp.leftMostPoint.x) * t01), cameraSpeed, dt);
        if (isYAxisUnlocked) {
            const float top = cp.topMostPoint.y + unlockedPositionY, bottom = cp.bottomMostPoint.y + unlockedPositionY;
            float target = unlockedPositionY;
            if (top - p.y < triggerYAxisDistance) target = top;
            else if (p.y - bottom < triggerYAxisDistance) target = bottom;
            currentOffset.y = smooth(currentOffset.y, target, cameraSpeed, dt);
        }
    }
    currentOffset.z = cameraProximity;
    transform().SetPosition(PositionFor(p));
    HideOccluders(p);
}

namespace {
// Camera::WorldToViewportPoint's x and y with the view-projection matrix worked out once
// for a whole frame's worth of points.
glm::vec2 ToViewport(const glm::mat4& viewProjection, const glm::vec3& world) {
    const glm::vec4 clip = viewProjection * glm::vec4(world, 1.0f);
    if (std::abs(clip.w) < 1e-12f) return {0.5f, 0.5f};
    const glm::vec3 ndc = glm::vec3(clip) / clip.w;
    return {ndc.x * 0.5f + 0.5f, ndc.y * 0.5f + 0.5f};
}

constexpr float kOccluderReach = 30.0f; // metres along the track either side of the vehicle
constexpr float kOccluderSize = 15.0f;  // the widest piece of scenery, from its origin
} // namespace

void CameraController::ShowAll() {
    for (auto& r : _hidden)
        if (Component* c = r.Get()) c->SetEnabled(true);
    _hidden.clear();
}

void CameraController::HideOccluders(const glm::vec3& target) {
    auto* cam = sceneObject().GetComponent<Camera>();
    if (!cam || occluderLayer < 0) {
        // Nothing to do: whatever an earlier layer hid is shown again.
        ShowAll();
        _occludersFound = false;
        return;
    }
    std::vector<Ref<Component>>& hide = _hiding; // this frame's list, kept for its memory
    hide.clear();
    const glm::mat4 viewProjection = cam->viewProjectionMatrix();
    // The vehicle's box on the screen, in viewport units.
    glm::vec2 lo(1e9f), hi(-1e9f);
    for (float dx : {-1.0f, 1.0f})
        for (float dy : {-1.0f, 1.0f}) {
            const glm::vec2 v = ToViewport(viewProjection, target + glm::vec3(dx * vehicleHalfSize.x, dy * vehicleHalfSize.y, 0));
            lo = glm::min(lo, v);
            hi = glm::max(hi, v);
        }
    const float camZ = transform().position().z;
    World& w = world();
    // The enabled renderers are a list the world keeps; ours (those on the layer, by x) is
    // worked out again from it, into the same memory, only when that list or the scene tree
    // (a layer, a parent) changed since.
    const std::uint64_t version = w.EnabledVersion<MeshRenderer>();
    if (!_occludersFound || _occludersVersion != version || _occludersHierarchy != w.hierarchyVersion() ||
        _occludersLayer != occluderLayer) {
        auto onLayer = [&](SceneObject* o) {
            for (int up = 0; o && up < 4; ++up, o = o->parent())
                if (o->layer() == occluderLayer) return true;
            return false;
        };
        _occluders.clear();
        std::uint32_t order = 0; // the world's list comes in the order it made them
        for (MeshRenderer* r : w.Enabled<MeshRenderer>())
            if (r->isActiveAndEnabled() && onLayer(&r->sceneObject())) _occluders.push_back({r->transform().position().x, order++, r});
        // By x, then in the world's order: the same list in every run.
        std::sort(_occluders.begin(), _occluders.end(),
                  [](const Occluder& a, const Occluder& b) { return a.x != b.x ? a.x < b.x : a.order < b.order; });
        _occludersFound = true;
        _occludersVersion = version;
        _occludersHierarchy = w.hierarchyVersion();
        _occludersLayer = occluderLayer;
    }
    auto covers = [&](const Bounds& b) {
        // Only what stands wholly between the camera and the vehicle.
        if (b.max.z >= target.z - 0.5f || b.min.z <= camZ) return false;
        glm::vec2 blo(1e9f), bhi(-1e9f);
        for (int i = 0; i < 8; ++i) {
            glm::vec3 c((i & 1) ? b.max.x : b.min.x, (i & 2) ? b.max.y : b.min.y, (i & 4) ? b.max.z : b.min.z);
            const glm::vec2 v = ToViewport(viewProjection, c);
            blo = glm::min(blo, v);
            bhi = glm::max(bhi, v);
        }
        return !(bhi.x < lo.x || blo.x > hi.x || bhi.y < lo.y || blo.y > hi.y);
    };
    // Only those near the vehicle along the track (scenery stays where the level put it).
    auto first = std::lower_bound(_occluders.begin(), _occluders.end(), target.x - kOccluderReach - kOccluderSize,
                                  [](const Occluder& o, float x) { return o.x < x; });
    for (auto it = first; it != _occluders.end() && it->x <= target.x + kOccluderReach + kOccluderSize; ++it) {
        // The list is remade whenever a renderer leaves the world's list, so each one here is
        // alive; the hidden ones are not here (below).
        MeshRenderer* r = it->renderer;
        if (!r->isActiveAndEnabled()) continue;
        const Bounds b = r->worldBounds();
        if (b.max.x < target.x - kOccluderReach || b.min.x > target.x + kOccluderReach) continue;
        if (covers(b)) hide.emplace_back(r);
    }
    // What no longer covers the vehicle is drawn again.
    for (auto& r : _hidden) {
        Component* c = r.Get();
        if (!c) continue;
        if (covers(static_cast<MeshRenderer*>(c)->worldBounds())) hide.emplace_back(c);
        else c->SetEnabled(true);
    }
    for (auto& r : hide)
        if (Component* c = r.Get()) c->SetEnabled(false);
    std::swap(_hidden, _hiding);
}

void CameraDepthTextureMode::Awake() {
    camera = sceneObject().GetComponent<Camera>();
    if (Camera* c = camera.Get()) c->depthTextureMode = depthTextureMode;
}

void CameraDepthTextureMode::OnDestroy() {
    if (Camera* c = camera.Get()) c->depthTextureMode = DepthTextureMode::None;
    camera = nullptr;
}

VANTOREL_COMPONENT(CameraController);
VANTOREL_COMPONENT(CameraDepthTextureMode);

} // namespace Vantorel
