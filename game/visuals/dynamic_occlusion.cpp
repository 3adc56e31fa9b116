/*
 * Hides what a camera cannot see by testing axis-aligned boxes against the six planes of its
 * view-projection matrix. DynamicOcclusion gathers its objects in Init; Update then runs Cull,
 * which lets each object refresh its world box before the test and switches it through
 * ChangeVisibility. RendererVisibilityChanger works alone, testing its renderer's bounds against
 * the active cameras in LateUpdate.
 */
#include "visuals/dynamic_occlusion.hpp"

#include <render/camera.hpp>
#include <render/components.hpp>
#include <scene/scene_object.hpp>
#include <scene/template.hpp>
#include <scene/world.hpp>
#include <time/time.hpp>
#include <ui/rect_transform.hpp>

#include <glm/glm.hpp>

#include <cmath>

namespace Vantorel::Visuals {

using namespace Engine;

VANTOREL_COMPONENT(UIDynamicOcclusionObject);
VANTOREL_COMPONENT(DynamicOcclusion);
VANTOREL_COMPONENT(RendererVisibilityChanger);

FrustumPlanes FrustumPlanesOf(const glm::mat4& viewProj) {
    // glm stores columns, so the transpose makes m[i] row i of the matrix. The planes come out as
    // left, right, bottom, top, near, far, facing inwards and not normalised.
    const glm::mat4 m = glm::transpose(viewProj);
    return {m[3] + m[0], m[3] - m[0], m[3] + m[1], m[3] - m[1], m[3] + m[2], m[3] - m[2]};
}

bool FrustumIntersects(const FrustumPlanes& planes, const OcclusionBounds& b) {
    const glm::vec3 e = b.size * 0.5f;
    for (const auto& p : planes) {
        // r is how far the box reaches along the plane's normal. Plane (1, 0, 0, 5) with a box
        // centred at x -7 and 2 wide gives -7 + 5 + 1 = -1, wholly outside. Each term scales with
        // the normal's length, so the sign holds without normalising.
        const float r = e.x * std::abs(p.x) + e.y * std::abs(p.y) + e.z * std::abs(p.z);
        if (glm::dot(glm::vec3(p), b.center) + p.w + r < 0) return false;
    }
    return true;
}

void BaseDynamicOcclusionObject::ChangeVisibility(bool isVisible) {
    if (sceneObject().activeSelf() != isVisible) sceneObject().SetActive(isVisible);
}

void BaseDynamicOcclusionObject::CalculateWorldSpaceBounds() {
    // Only the position is applied; the object's rotation and scale do not change the box.
    worldSpaceBounds = {transform().position() + bounds.center, bounds.size};
}

void UIDynamicOcclusionObject::Validate() {
    bounds = {glm::vec3(0.0f), glm::vec3(boundsSize.x * boundsScale, boundsSize.y * boundsScale, 0.0f)};
}

void UIDynamicOcclusionObject::Awake() {
    if (!rectTransform) rectTransform.Reset(GetComponent<UI::RectTransform>());
    // Must come before the base Awake, which works out the world box from bounds.
    Validate();
    BaseDynamicOcclusionObject::Awake();
}

void UIDynamicOcclusionObject::OnPreProcessCullling() {
    const Transform& t = rectTransform ? rectTransform.Get()->transform() : transform();
    worldSpaceBounds = {t.position() + bounds.center, bounds.size};
}

void DynamicOcclusion::Init() {
    Camera* cam = Camera::main();
    mainCamera.Reset(cam);
    occlusionObjects.clear();
    sceneObject().ForEachComponentInChildren<BaseDynamicOcclusionObject>(
        [&](BaseDynamicOcclusionObject& o) {
            if (o.isBoundsConfigured()) occlusionObjects.emplace_back(&o);
        },
        true);
    SetEnabled(cam && !occlusionObjects.empty());
}

void DynamicOcclusion::Start() {
    if (loadOnStart) Init();
}

void DynamicOcclusion::Cull(double gameTime, const glm::mat4& viewProjection) {
    if (gameTime < updateTime) return;
    // A rate of 60 makes the next pass due 1/60 s later; the floor keeps a rate of 0 from dividing
    // by zero.
    updateTime = gameTime + 1.0 / std::max(updateRate, 1e-3f);
    const FrustumPlanes planes = FrustumPlanesOf(viewProjection);
    for (auto& r : occlusionObjects)
        if (auto* o = r.Get()) {
            o->OnPreProcessCullling();
            o->ChangeVisibility(FrustumIntersects(planes, o->worldSpaceBounds));
        }
}

void DynamicOcclusion::Update() {
    if (auto* cam = mainCamera.Get()) Cull(Time::time(), cam->viewProjectionMatrix());
}

void RendererVisibilityChanger::Awake() { _renderer.Reset(GetComponent<MeshRenderer>()); }

void RendererVisibilityChanger::ChangeVisibility(bool value) {
    // Only the renderer is switched, not the object, so this component keeps running and can show
    // it again.
    if (auto* r = _renderer.Get()) r->SetEnabled(value);
}

void RendererVisibilityChanger::LateUpdate() {
    auto* r = _renderer.Get();
    if (!r || !r->mesh) return;
    const Bounds b = r->worldBounds();
    const OcclusionBounds box{b.center(), b.max - b.min};
    bool seen = false;
    for (Camera* c : world().FindObjectsOfType<Camera>())
        if (c->isActiveAndEnabled() && FrustumIntersects(FrustumPlanesOf(c->viewProjectionMatrix()), box)) {
            seen = true;
            break;
        }
    ChangeVisibility(seen);
}

} // namespace Vantorel::Visuals
