/*
 * Follows a target vehicle from the side with a smoothed position, and switches off scenery that
 * covers it on the screen. The target arrives by the spawn event or by a lookup in Awake.
 * LateUpdate either snaps, for a new target or a large jump, or smooths the velocity, works out
 * the desired position and closes part of the gap. Both paths set the lens and position first and
 * call HideOccluders last, because it projects through the camera's current pose.
 */
#include "input_camera/level_camera.hpp"

#include "vehicles/vehicle_core.hpp"

#include <input/screen.hpp>
#include <render/camera.hpp>
#include <render/components.hpp>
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
    f.Field("heightDeadZone", &LevelCamera::heightDeadZone);
    f.Field("snapDistance", &LevelCamera::snapDistance);
    f.Field("occluderLayer", &LevelCamera::occluderLayer);
    f.Field("vehicleHalfSize", &LevelCamera::vehicleHalfSize);
}

void LevelCamera::Awake() {
    // The handler captures this, so OnDestroy has to unsubscribe with the token kept here.
    _spawnToken = Vehicle::VehicleSpawner::VehicleSpawned.Subscribe([this](SceneObject* v) { SetTarget(v); });
    // A vehicle spawned before this camera woke.
    if (!_target)
        if (auto* spawner = sceneObject().world().FindObjectOfType<Vehicle::VehicleSpawner>(); spawner && spawner->vehicle())
            SetTarget(spawner->vehicle());
}

void LevelCamera::OnDestroy() {
    // Renderers this camera switched off would otherwise stay invisible after it is gone.
    for (auto& r : _hidden)
        if (Component* c = r.Get()) c->SetEnabled(true);
    _hidden.clear();
    if (_spawnToken) Vehicle::VehicleSpawner::VehicleSpawned.Unsubscribe(_spawnToken);
    _spawnToken = 0;
}

void LevelCamera::SetTarget(SceneObject* target) {
    _target = target;
    // Makes the next LateUpdate snap to the new target, and the cleared velocity keeps the old
    // target's speed out of the framing.
    _tracking = false;
    _velocity = glm::vec3(0);
}

const CameraPreset& LevelCamera::PresetFor(float aspect) const {
    // Static because the method returns a reference, which must stay valid when the list is empty.
    static const CameraPreset fallback;
    if (presets.empty()) return fallback;
    const CameraPreset* best = &presets.front();
    // For an aspect of 1.5 the default presets 4:3 and 16:9 are 0.17 and 0.28 away, so 4:3 wins.
    // The <= lets the later of two equally near presets win.
    for (const CameraPreset& p : presets)
        if (std::abs(p.aspect - aspect) <= std::abs(best->aspect - aspect)) best = &p;
    return *best;
}

glm::vec3 LevelCamera::DesiredPosition(const glm::vec3& position, const glm::vec3& velocity, float aspect) const {
    const CameraPreset& preset = PresetFor(aspect);
    // Depth motion is left out of the speed. At 20 m/s along +X with the defaults and the 16:9
    // preset, pull is 7 and ahead is 6, so the camera wants to be 9 to the right of the target and
    // 28 behind it on Z. At 30 m/s both terms stop at their limits, 9 and 6.
    const float speed = std::sqrt(velocity.x * velocity.x + velocity.y * velocity.y);
    const float pull = std::clamp(speed * pullBackPerSpeed, 0.0f, std::max(0.0f, maxPullBack));
    // Keeps the sign of the motion, so a vehicle moving backwards is led towards -X.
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
    // The direction depends on pitch alone: the camera never turns towards the target, it only
    // moves with it.
    transform().SetRotation(Transform::LookRotation(glm::normalize(glm::vec3(0, -down, 1))));
}

namespace {
// Camera::WorldToViewportPoint's x and y with the view-projection matrix worked out once
// for a whole frame's worth of points.
glm::vec2 ToViewport(const glm::mat4& viewProjection, const glm::vec3& world) {
    const glm::vec4 clip = viewProjection * glm::vec4(world, 1.0f);
    // A point in the camera's own plane has no projection; the screen centre is returned rather
    // than dividing by almost zero.
    if (std::abs(clip.w) < 1e-12f) return {0.5f, 0.5f};
    const glm::vec3 ndc = glm::vec3(clip) / clip.w;
    return {ndc.x * 0.5f + 0.5f, ndc.y * 0.5f + 0.5f};
}

constexpr float kOccluderReach = 30.0f; // metres along the track either side of the vehicle
constexpr float kOccluderSize = 15.0f;  // the widest piece of scenery, from its origin
} // namespace

// Works in two passes: shown renderers come from the cached list and are tested for covering the
// vehicle, then those hidden last frame are tested again. Whatever covers it goes into one list
// that becomes the new _hidden.
void LevelCamera::HideOccluders(const glm::vec3& target) {
    auto* cam = sceneObject().GetComponent<Camera>();
    std::vector<Ref<Component>>& hide = _hiding; // this frame's list, kept for its memory
    hide.clear();
    glm::mat4 viewProjection(1.0f);
    if (cam) viewProjection = cam->viewProjectionMatrix();
    if (cam && occluderLayer >= 0) {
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
        // Walking every scene is costly, so the list is remade only when the hierarchy version or
        // the layer changes.
        if (!_occludersFound || _occludersVersion != w.hierarchyVersion() || _occludersLayer != occluderLayer) {
            auto onLayer = [&](SceneObject* o) {
                // Checks the object itself and up to three parents, so a mesh can take the layer
                // from an object above it.
                for (int up = 0; o && up < 4; ++up, o = o->parent())
                    if (o->layer() == occluderLayer) return true;
                return false;
            };
            // What is shown on the layer (any change of activity remakes the list), by x.
            _occluders.clear();
            for (Scene* scene : w.loadedScenes())
                for (std::size_t i = 0; i < scene->rootCount(); ++i)
                    scene->root(i).ForEachComponentInChildren<MeshRenderer>([&](MeshRenderer& r) {
                        if (onLayer(&r.sceneObject())) _occluders.push_back({r.transform().position().x, Ref<Component>(&r)});
                    });
            // The binary search and the early loop exit below both rely on this order.
            std::stable_sort(_occluders.begin(), _occluders.end(), [](const Occluder& a, const Occluder& b) { return a.x < b.x; });
            _occludersFound = true;
            _occludersVersion = w.hierarchyVersion();
            _occludersLayer = occluderLayer;
        }
        // Only those near the vehicle along the track (scenery stays where the level put it).
        auto first = std::lower_bound(_occluders.begin(), _occluders.end(), target.x - kOccluderReach - kOccluderSize,
                                      [](const Occluder& o, float x) { return o.x < x; });
        // The list holds origins, not extents, so the window is widened by kOccluderSize: for a
        // target at x = 100, origins from 55 to 145 are visited, and the true bounds are checked
        // against 70 to 130 below.
        for (auto it = first; it != _occluders.end() && it->x <= target.x + kOccluderReach + kOccluderSize; ++it) {
            auto* r = static_cast<MeshRenderer*>(it->renderer.Get());
            // Skipping disabled renderers keeps those in _hidden from being listed twice, and
            // leaves one that something else switched off alone, so the camera does not switch it
            // on later.
            if (!r || !r->enabled()) continue; // hidden ones: below
            const Bounds b = r->worldBounds();
            // Only what stands wholly between the camera and the vehicle, and near it along
            // the track (nearer the camera than the vehicle, a thing covers less of the road).
            if (b.max.z >= target.z - 0.5f || b.min.z <= camZ) continue;
            if (b.max.x < target.x - kOccluderReach || b.min.x > target.x + kOccluderReach) continue;
            glm::vec2 blo(1e9f), bhi(-1e9f);
            for (int i = 0; i < 8; ++i) {
                // The bits of i pick the corner: i = 5 takes max x, min y and max z. All eight are
                // needed because in perspective the near and far faces land at different places.
                glm::vec3 c((i & 1) ? b.max.x : b.min.x, (i & 2) ? b.max.y : b.min.y, (i & 4) ? b.max.z : b.min.z);
                const glm::vec2 v = ToViewport(viewProjection, c);
                blo = glm::min(blo, v);
                bhi = glm::max(bhi, v);
            }
            // The rectangles are apart if one ends before the other starts on either axis; merely
            // touching counts as covering.
            if (bhi.x < lo.x || blo.x > hi.x || bhi.y < lo.y || blo.y > hi.y) continue;
            hide.emplace_back(r);
        }
    }
    // What no longer hides the vehicle is drawn again (hidden renderers are not found:
    // they stay in the list while they still cover it).
    for (auto& r : _hidden) {
        Component* c = r.Get();
        if (!c) continue;
        const Bounds b = static_cast<MeshRenderer*>(c)->worldBounds();
        bool still = false;
        if (cam && b.max.z < target.z - 0.5f && b.min.z > transform().position().z) {
            // Here two opposite corners stand for the box. The min and max below sort them, as a
            // projected corner need not keep its order.
            const glm::vec2 a = ToViewport(viewProjection, b.min), z = ToViewport(viewProjection, b.max);
            const glm::vec2 t0 = ToViewport(viewProjection, target - glm::vec3(vehicleHalfSize, 0));
            const glm::vec2 t1 = ToViewport(viewProjection, target + glm::vec3(vehicleHalfSize, 0));
            still = !(std::max(a.x, z.x) < std::min(t0.x, t1.x) || std::min(a.x, z.x) > std::max(t0.x, t1.x) ||
                      std::max(a.y, z.y) < std::min(t0.y, t1.y) || std::min(a.y, z.y) > std::max(t0.y, t1.y));
        }
        if (still) hide.emplace_back(c);
        else c->SetEnabled(true);
    }
    for (auto& r : hide)
        if (Component* c = r.Get()) c->SetEnabled(false);
    // This frame's list becomes _hidden; the old one is cleared at the start of the next call and
    // its storage reused.
    std::swap(_hidden, _hiding);
}

void LevelCamera::Snap() {
    SceneObject* t = _target.Get();
    if (!t) return;
    const float aspect = Aspect();
    ApplyLens(aspect);
    // Uses the velocity as it stands; LateUpdate clears it before calling, so a snap from there
    // frames the target as if at rest.
    const glm::vec3 desired = DesiredPosition(t->transform().position(), _velocity, aspect);
    transform().SetPosition(desired);
    // Restarts the height band here, or the first followed frame would be pulled towards the old
    // height.
    _heldY = desired.y;
    _lastTarget = t->transform().position();
    _tracking = true;
    HideOccluders(_lastTarget);
}

void LevelCamera::LateUpdate() {
    SceneObject* t = _target.Get();
    if (!t) return;
    const glm::vec3 p = t->transform().position();
    const float dt = Time::deltaTime();
    // Tested before the pause check, so a new target is framed even when no time passes.
    if (!_tracking || glm::length(p - _lastTarget) > snapDistance) {
        // A jump is not motion: 50 m in a 0.02 s frame would read as 2500 m/s.
        _velocity = glm::vec3(0);
        Snap();
        return;
    }
    if (dt <= 0) return; // paused: the camera holds still
    const glm::vec3 seen = (p - _lastTarget) / dt;
    _lastTarget = p;
    // Exponential smoothing, which depends on elapsed time rather than on the number of frames:
    // with 0.35 s and a 0.02 s frame, about 5.6% of the difference is taken. Zero smoothing takes
    // all of it.
    _velocity += (seen - _velocity) * (speedSmoothing > 0 ? 1.0f - std::exp(-dt / speedSmoothing) : 1.0f);
    const float aspect = Aspect();
    ApplyLens(aspect);
    glm::vec3 desired = DesiredPosition(p, _velocity, aspect);
    // Small climbs and bumps leave the height alone; a bigger change drags the band along.
    const float band = std::max(0.0f, heightDeadZone);
    // With a band of 2 and a held height of 10, a desired 11.5 leaves it at 10, while 13 raises it
    // to 11.
    _heldY = std::clamp(_heldY, desired.y - band, desired.y + band);
    desired.y = _heldY;
    // At sharpness 6 and a 0.02 s frame, k is about 0.11. It stays below 1 for long frames too, so
    // the camera does not overshoot; zero or less moves it there at once.
    const float k = followSharpness > 0 ? 1.0f - std::exp(-followSharpness * dt) : 1.0f;
    const glm::vec3 now = transform().position();
    transform().SetPosition(now + (desired - now) * k);
    HideOccluders(p);
}

VANTOREL_COMPONENT(LevelCamera);

} // namespace Vantorel
