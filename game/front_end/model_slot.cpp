/*
 * Draws 3D models inside a UI frame by giving each slot a private stage and a camera that renders
 * over the UI. Ensure makes both on demand, from stage() or from LateUpdate, whichever runs first.
 * Each LateUpdate then turns the stage, measures the models when their renderer count has changed,
 * turns the frame's pixel corners into a viewport and moves the camera back until the measured
 * extents fit. Stage and camera are not children of the slot, so OnDisable and OnDestroy have to
 * deal with them explicitly.
 */
#include "front_end/model_slot.hpp"

#include <render/camera.hpp>
#include <render/components.hpp>
#include <scene/template.hpp>
#include <scene/world.hpp>
#include <time/time.hpp>
#include <ui/canvas.hpp>
#include <ui/rect_transform.hpp>

#include <glm/gtc/quaternion.hpp>

#include <algorithm>
#include <cmath>

namespace Vantorel {

using namespace Engine;

VANTOREL_COMPONENT(ModelSlot);

void ModelSlot::Describe(Fields<ModelSlot>& f) {
    f.Field("yaw", &ModelSlot::yaw);
    f.Field("turnSpeed", &ModelSlot::turnSpeed);
    f.Field("pitch", &ModelSlot::pitch);
    f.Field("fieldOfView", &ModelSlot::fieldOfView);
    f.Field("margin", &ModelSlot::margin);
}

SceneObject* ModelSlot::SpawnParentFor(SceneObject* point) {
    if (!point) return nullptr;
    // stage() creates the stage if needed, so a model may be spawned before the slot's first
    // LateUpdate.
    if (auto* slot = point->GetComponent<ModelSlot>()) return &slot->stage();
    return point;
}

void ModelSlot::Place(SceneObject& model) {
    // The whole hierarchy changes layer, since the slot's camera would leave out a child on
    // another one. Position and rotation are local, so the model must already have its parent.
    model.SetLayerRecursively(UI_LAYER);
    model.transform().SetLocalPosition(glm::vec3(0));
    model.transform().SetLocalRotation(glm::quat(1, 0, 0, 0));
}

void ModelSlot::Ensure() {
    if (_stage && _camera) return;
    // Each slot its own spot, far below anything a scene lays out.
    static int slots = 0;
    const int n = slots++ % 64;
    // Spots form an 8 by 8 grid, 40 units apart. For n = 10 the column is 2 and the row 1, which
    // gives x = 80 and y = -4040.
    _stagePosition = glm::vec3(float(n % 8) * 40.0f, -4000.0f - float(n / 8) * 40.0f, 0.0f);
    World& w = world();
    SceneObject& stageObject = w.CreateObject(sceneObject().name() + " Stage");
    stageObject.SetLayer(UI_LAYER);
    stageObject.transform().SetPosition(_stagePosition);
    _stage.Reset(&stageObject);
    SceneObject& cameraObject = w.CreateObject(sceneObject().name() + " Camera");
    cameraObject.SetLayer(UI_LAYER);
    auto& cam = cameraObject.AddComponent<Camera>();
    cam.cullingMask = 1u << UI_LAYER;
    // Clearing depth alone keeps the UI's picture behind the model.
    cam.clearFlags = CameraClearFlags::Depth;
    cam.drawOverUi = true;
    cam.depth = 100.0f;
    cam.fieldOfView = fieldOfView;
    // Off until LateUpdate has set its rectangle, position and clip planes.
    cam.SetEnabled(false);
    _camera.Reset(&cameraObject);
    _turn = 0.0f;
    // Zero never equals the count of a filled stage, so the first models are sure to be measured.
    _framedRenderers = 0;
}

SceneObject& ModelSlot::stage() {
    Ensure();
    return *_stage.Get();
}

void ModelSlot::LateUpdate() {
    Ensure();
    SceneObject* stageObject = _stage.Get();
    SceneObject* cameraObject = _camera.Get();
    if (!stageObject || !cameraObject) return;
    auto* cam = cameraObject->GetComponent<Camera>();
    auto* frame = sceneObject().GetComponent<UI::RectTransform>();
    const auto renderers = stageObject->GetComponentsInChildren<MeshRenderer>();
    const glm::vec2 screen = UI::Canvas::ScreenSize();
    if (!cam || !frame || !frame->laidOut() || renderers.empty() || screen.x <= 0 || screen.y <= 0) {
        if (cam) cam->SetEnabled(false);
        return;
    }

    // The turntable: the stage turns; whatever stands on it turns with it.
    _turn = std::fmod(_turn + turnSpeed * Time::unscaledDeltaTime(), 360.0f);
    // The measurements below are relative to _stagePosition, so the stage must stand exactly
    // there.
    stageObject->transform().SetPosition(_stagePosition);
    stageObject->transform().SetLocalEulerAngles(glm::vec3(0.0f, yaw + _turn, 0.0f));

    // Framed once per set of models: a sphere about the turning axis holds them at any turn.
    if (renderers.size() != _framedRenderers) {
        _framedRenderers = renderers.size();
        // Reach is the largest horizontal distance from the turning axis to a corner of the
        // bounds: a corner 3 along x and 4 along z gives 5.
        float lowest = 1e9f, highest = -1e9f, reach = 0.0f;
        for (MeshRenderer* r : renderers) {
            const Bounds b = r->worldBounds();
            lowest = std::min(lowest, b.min.y);
            highest = std::max(highest, b.max.y);
            for (float x : {b.min.x, b.max.x})
                for (float z : {b.min.z, b.max.z})
                    reach = std::max(reach, std::hypot(x - _stagePosition.x, z - _stagePosition.z));
        }
        // The lower limits keep a flat or tiny model from bringing the camera distance down to
        // zero.
        _half = std::max(0.05f, (highest - lowest) * 0.5f);
        _reach = std::max(0.05f, reach);
        _centre = glm::vec3(_stagePosition.x, lowest + _half, _stagePosition.z);
        _radius = std::sqrt(_reach * _reach + _half * _half);
    }

    // The camera's rectangle is the frame's on screen (corners: pixels, y down).
    const auto corners = frame->screenCorners();
    glm::vec2 lo = corners[0], hi = corners[0];
    for (const auto& c : corners) lo = glm::min(lo, c), hi = glm::max(hi, c);
    // A frame partly off screen is cut to its visible part, and the model is fitted to that part.
    lo = glm::clamp(lo, glm::vec2(0.0f), screen);
    hi = glm::clamp(hi, glm::vec2(0.0f), screen);
    if (hi.x - lo.x < 2.0f || hi.y - lo.y < 2.0f) {
        cam->SetEnabled(false);
        return;
    }
    // Viewport y runs upward from the bottom. On a screen 1000 high, a frame from 200 to 600 gets
    // y = 0.4 and height 0.4.
    cam->rect = ViewportRect{lo.x / screen.x, 1.0f - hi.y / screen.y, (hi.x - lo.x) / screen.x, (hi.y - lo.y) / screen.y};
    cam->fieldOfView = fieldOfView;
    const float aspect = (hi.x - lo.x) / (hi.y - lo.y);
    const float halfV = glm::radians(fieldOfView) * 0.5f;
    // The tangent scales with the aspect, not the angle itself: a frame twice as wide as high
    // doubles the tangent.
    const float halfH = std::atan(std::tan(halfV) * aspect);
    // Width and height each fit their own half of the view, from the model's near side.
    const float distance = std::max(_reach / std::tan(halfH), _half / std::tan(halfV)) * margin + _reach * 0.5f;
    const float p = glm::radians(pitch);
    // A positive pitch points forward downwards, so stepping back along it puts the camera above
    // the centre.
    const glm::vec3 forward(0.0f, -std::sin(p), std::cos(p));
    cameraObject->transform().SetPosition(_centre - forward * distance);
    cameraObject->transform().LookAt(_centre);
    // Close to a large model the difference can be negative, but a perspective near plane must
    // stay above zero.
    cam->nearClipPlane = std::max(0.01f, distance - _radius * 2.0f);
    cam->farClipPlane = distance + _radius * 2.0f;
    cam->SetEnabled(true);
}

bool ModelSlot::drawing() const {
    SceneObject* c = _camera.Get();
    auto* cam = c ? c->GetComponent<Camera>() : nullptr;
    return cam && cam->isActiveAndEnabled() && cam->drawOverUi;
}

// The rectangle set last, even while the camera is off; all zeros when there is no camera.
glm::vec4 ModelSlot::viewport() const {
    SceneObject* c = _camera.Get();
    auto* cam = c ? c->GetComponent<Camera>() : nullptr;
    return cam ? glm::vec4(cam->rect.x, cam->rect.y, cam->rect.width, cam->rect.height) : glm::vec4(0.0f);
}

std::uint32_t ModelSlot::cullingMask() const {
    SceneObject* c = _camera.Get();
    auto* cam = c ? c->GetComponent<Camera>() : nullptr;
    return cam ? cam->cullingMask : 0u;
}

void ModelSlot::OnDisable() {
    // The camera is on an object of its own and would keep drawing after the slot is disabled.
    // LateUpdate switches it on again.
    if (SceneObject* c = _camera.Get())
        if (auto* cam = c->GetComponent<Camera>()) cam->SetEnabled(false);
}

void ModelSlot::OnDestroy() {
    for (Ref<SceneObject>* o : {&_stage, &_camera})
        if (SceneObject* obj = o->Get()) world().Destroy(*obj);
}

} // namespace Vantorel
