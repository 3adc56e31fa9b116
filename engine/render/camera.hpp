#pragma once
// Camera: a component that draws the world as seen from its object's transform, looking
// along the transform's forward (+Z) with its up (+Y).
//
// Coordinates:
//   viewport  (0,0) bottom-left .. (1,1) top-right of the camera's rect; z is the
//             distance in front of the camera along its forward, in world units.
//   screen    pixels of the render target, (0,0) bottom-left, y up (as Input reports).
// Cameras draw in order of `depth` (lower first); each draws the objects whose layer is
// in its cullingMask. The UI overlay is drawn after every camera but those with
// drawOverUi, which draw over it (a 3D model inside a popup's frame).
#include "core/reflection.hpp"
#include "scene/component.hpp"

#include <glm/glm.hpp>

#include <cstdint>

namespace Vantorel::Engine {

struct Ray {
    glm::vec3 origin{0.0f};
    glm::vec3 direction{0, 0, 1};
    glm::vec3 GetPoint(float distance) const { return origin + direction * distance; }
};

enum class CameraClearFlags { Gradient, SolidColor, Depth, Nothing };
// What the camera keeps of the scene's depth for effects that read it after it draws.
enum class DepthTextureMode { None, Depth, DepthNormals };

struct ViewportRect {
    float x = 0, y = 0, width = 1, height = 1;
};

class Camera : public Component {
public:
    float fieldOfView = 35.0f; // vertical, degrees
    float nearClipPlane = 0.3f;
    float farClipPlane = 1000.0f;
    bool orthographic = false;
    float orthographicSize = 5.0f; // half the view's height in world units
    float depth = 0.0f;
    uint32_t cullingMask = 0xFFFFFFFFu; // bit n: layer n
    CameraClearFlags clearFlags = CameraClearFlags::Gradient;
    DepthTextureMode depthTextureMode = DepthTextureMode::None;
    glm::vec4 backgroundColor{0.62f, 0.83f, 0.94f, 1.0f}; // SolidColor, and Gradient's bottom
    glm::vec4 skyTopColor{0.62f, 0.83f, 0.94f, 1.0f};
    glm::vec4 skyBottomColor{0.91f, 0.96f, 1.0f, 1.0f};
    ViewportRect rect;
    bool drawOverUi = false;

    // Size in pixels of what this camera draws into; the renderer sets it before drawing
    // (the screen, or the offscreen image). Tests may set it themselves.
    void SetTargetSize(int width, int height) { _targetWidth = width; _targetHeight = height; }
    int targetWidth() const { return _targetWidth; }
    int targetHeight() const { return _targetHeight; }
    int pixelWidth() const;
    int pixelHeight() const;
    float aspect() const;

    glm::mat4 projectionMatrix() const;
    // World to eye space, GL convention (the camera looks down -Z in eye space).
    glm::mat4 worldToCameraMatrix() const;
    glm::mat4 viewProjectionMatrix() const { return projectionMatrix() * worldToCameraMatrix(); }

    glm::vec3 WorldToViewportPoint(const glm::vec3& world) const;
    glm::vec3 ViewportToWorldPoint(const glm::vec3& viewport) const;
    glm::vec3 WorldToScreenPoint(const glm::vec3& world) const;
    glm::vec3 ScreenToWorldPoint(const glm::vec3& screen) const;
    glm::vec3 ScreenToViewportPoint(const glm::vec3& screen) const;
    glm::vec3 ViewportToScreenPoint(const glm::vec3& viewport) const;
    // A ray from the camera through a screen point (origin on the near plane).
    Ray ScreenPointToRay(const glm::vec3& screen) const;
    Ray ViewportPointToRay(const glm::vec3& viewport) const;

    // The enabled camera tagged "MainCamera", else the enabled one with the lowest depth.
    static Camera* main();

    static void Describe(Fields<Camera>& f) {
        f.Field("fieldOfView", &Camera::fieldOfView);
        f.Field("nearClipPlane", &Camera::nearClipPlane);
        f.Field("farClipPlane", &Camera::farClipPlane);
        f.Field("orthographic", &Camera::orthographic);
        f.Field("orthographicSize", &Camera::orthographicSize);
        f.Field("depth", &Camera::depth);
        f.Field("cullingMask", &Camera::cullingMask);
        f.Field("backgroundColor", &Camera::backgroundColor);
        f.Field("skyTopColor", &Camera::skyTopColor);
        f.Field("skyBottomColor", &Camera::skyBottomColor);
        f.Field("depthTextureMode", &Camera::depthTextureMode);
        f.Field("drawOverUi", &Camera::drawOverUi);
    }

private:
    int _targetWidth = 1280;
    int _targetHeight = 720;
};

} // namespace Vantorel::Engine
