/*
 * Converts points between world, viewport and screen space and builds the camera's matrices and
 * picking rays. Screen conversions and the aspect ratio depend on the target size, so
 * SetTargetSize has to be current before they are used. The world and screen functions are chained
 * through viewport space, where z carries the distance along the camera's forward, which is what
 * lets a point be converted back.
 */
#include "render/camera.hpp"

#include "scene/scene_object.hpp"
#include "scene/world.hpp"

#include <glm/gtc/matrix_transform.hpp>

#include <cmath>

namespace Vantorel::Engine {

// At least one pixel, so that aspect and ScreenToViewportPoint never divide by zero for a tiny
// rect or an empty target.
int Camera::pixelWidth() const { return std::max(1, int(std::lround(rect.width * float(_targetWidth)))); }
int Camera::pixelHeight() const { return std::max(1, int(std::lround(rect.height * float(_targetHeight)))); }
float Camera::aspect() const { return float(pixelWidth()) / float(pixelHeight()); }

glm::mat4 Camera::projectionMatrix() const {
    if (orthographic) {
        float h = orthographicSize, w = h * aspect();
        return glm::ortho(-w, w, -h, h, nearClipPlane, farClipPlane);
    }
    return glm::perspective(glm::radians(fieldOfView), aspect(), nearClipPlane, farClipPlane);
}

glm::mat4 Camera::worldToCameraMatrix() const {
    const Transform& t = transform();
    // Only position and rotation are used, so scaling the camera's object does not distort the
    // view.
    glm::mat4 camToWorld = glm::translate(glm::mat4(1.0f), t.position()) * glm::mat4_cast(t.rotation());
    // Eye space looks down -Z; the transform looks along +Z.
    return glm::scale(glm::mat4(1.0f), glm::vec3(1, 1, -1)) * glm::inverse(camToWorld);
}

glm::vec3 Camera::WorldToViewportPoint(const glm::vec3& world) const {
    glm::vec4 clip = viewProjectionMatrix() * glm::vec4(world, 1.0f);
    float distance = glm::dot(world - transform().position(), transform().forward());
    // In perspective, w vanishes for points in the plane through the camera, which have no
    // projection; they get the centre of the view. Points behind the camera come out mirrored, so
    // callers should check that z is positive.
    if (std::abs(clip.w) < 1e-12f) return {0.5f, 0.5f, distance};
    glm::vec3 ndc = glm::vec3(clip) / clip.w;
    return {ndc.x * 0.5f + 0.5f, ndc.y * 0.5f + 0.5f, distance};
}

glm::vec3 Camera::ViewportToWorldPoint(const glm::vec3& v) const {
    const Transform& t = transform();
    // Half the view's height at distance v.z: a 35 degree field of view at 10 units gives tan(17.5
    // degrees) * 10, about 3.15. In orthographic mode it is the same at every distance.
    float halfH = orthographic ? orthographicSize : std::tan(glm::radians(fieldOfView) * 0.5f) * v.z;
    float halfW = halfH * aspect();
    float x = (v.x * 2.0f - 1.0f) * halfW, y = (v.y * 2.0f - 1.0f) * halfH;
    return t.position() + t.right() * x + t.up() * y + t.forward() * v.z;
}

glm::vec3 Camera::ScreenToViewportPoint(const glm::vec3& s) const {
    float x0 = rect.x * float(_targetWidth), y0 = rect.y * float(_targetHeight);
    // With a rect starting at x 0.5 and 0.5 wide on a 1280 pixel target, pixel 960 maps to (960 -
    // 640) / 640 = 0.5.
    return {(s.x - x0) / float(pixelWidth()), (s.y - y0) / float(pixelHeight()), s.z};
}

glm::vec3 Camera::ViewportToScreenPoint(const glm::vec3& v) const {
    float x0 = rect.x * float(_targetWidth), y0 = rect.y * float(_targetHeight);
    return {x0 + v.x * float(pixelWidth()), y0 + v.y * float(pixelHeight()), v.z};
}

glm::vec3 Camera::WorldToScreenPoint(const glm::vec3& w) const { return ViewportToScreenPoint(WorldToViewportPoint(w)); }
glm::vec3 Camera::ScreenToWorldPoint(const glm::vec3& s) const { return ViewportToWorldPoint(ScreenToViewportPoint(s)); }

Ray Camera::ViewportPointToRay(const glm::vec3& v) const {
    Ray r;
    // The z of the argument is ignored. In perspective nearClipPlane must be above 0, or this
    // point falls on the camera's position and the direction below has no length.
    glm::vec3 nearPoint = ViewportToWorldPoint({v.x, v.y, nearClipPlane});
    if (orthographic) {
        r.origin = nearPoint;
        r.direction = transform().forward();
    } else {
        r.origin = nearPoint;
        r.direction = glm::normalize(nearPoint - transform().position());
    }
    return r;
}

Ray Camera::ScreenPointToRay(const glm::vec3& s) const { return ViewportPointToRay(ScreenToViewportPoint(s)); }

// Searches on every call and returns null when there is no current world or no enabled camera. A
// tagged camera wins at once, whatever its depth.
Camera* Camera::main() {
    if (!World::HasCurrent()) return nullptr;
    Camera* best = nullptr;
    for (Camera* c : World::Current().Enabled<Camera>()) {
        if (!c->isActiveAndEnabled()) continue;
        if (c->sceneObject().tag() == "MainCamera") return c;
        // The strict comparison keeps the first camera found when depths are equal.
        if (!best || c->depth < best->depth) best = c;
    }
    return best;
}

} // namespace Vantorel::Engine
