#pragma once
// Showing and hiding by the camera's view: objects with authored bounds are switched off
// while their box lies wholly outside the main camera's frustum and on again when it comes
// back, at most `updateRate` times per second of game time (nothing changes while the game
// is paused). Objects whose bounds were never set are left alone. A renderer of its own
// can follow every camera with RendererVisibilityChanger.
//
// The visibility objects: DynamicOcclusionObject (level_assembly/chunk.hpp) for a large
// scene object and every chunk root, whose bounds are fixed where it was made (the chunk
// window of a level shows and hides chunks through the same object), and
// UIDynamicOcclusionObject below for an interface element, whose box follows its rectangle.
#include <core/object.hpp>
#include <core/reflection.hpp>
#include <scene/component.hpp>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include <array>
#include <vector>

namespace Vantorel::Engine {
class Camera;
class MeshRenderer;
} // namespace Vantorel::Engine

namespace Vantorel::Visuals {

struct OcclusionBounds {
    glm::vec3 center{0.0f};
    glm::vec3 size{0.0f};
    bool operator==(const OcclusionBounds&) const = default;
    static void Describe(Engine::Fields<OcclusionBounds>& f) {
        f.Field("center", &OcclusionBounds::center);
        f.Field("size", &OcclusionBounds::size);
    }
};

using FrustumPlanes = std::array<glm::vec4, 6>;
FrustumPlanes FrustumPlanesOf(const glm::mat4& viewProjection);
// False when the box lies wholly behind one of the planes.
bool FrustumIntersects(const FrustumPlanes& planes, const OcclusionBounds& worldBox);

class BaseDynamicOcclusionObject : public Engine::Component {
public:
    static inline const OcclusionBounds emptyBounds{};
    float boundsScale = 1.0f;
    OcclusionBounds bounds;           // relative to the object
    OcclusionBounds worldSpaceBounds;
    bool isBoundsConfigured() const { return !(bounds == emptyBounds); }

    virtual void ChangeVisibility(bool isVisible);
    virtual void CalculateWorldSpaceBounds();
    virtual void OnPreProcessCullling() {}

    void Awake() override { CalculateWorldSpaceBounds(); }
    static void Describe(Engine::Fields<BaseDynamicOcclusionObject>& f) {
        f.Field("boundsScale", &BaseDynamicOcclusionObject::boundsScale);
        f.Field("bounds", &BaseDynamicOcclusionObject::bounds);
    }
};

// An interface element shown only while in view: its box is boundsSize (times boundsScale)
// around its rectangle's position, flat, and follows the rectangle as it moves.
class UIDynamicOcclusionObject : public BaseDynamicOcclusionObject {
public:
    glm::vec2 boundsSize{0.0f};
    Engine::Ref<Engine::Component> rectTransform; // the element's rectangle (taken when created)

    // Works the bounds out again from boundsSize and boundsScale (after changing them).
    void Validate();
    void OnPreProcessCullling() override;
    void Awake() override;
    static void Describe(Engine::Fields<UIDynamicOcclusionObject>& f) {
        f.Field("boundsScale", &BaseDynamicOcclusionObject::boundsScale);
        f.Field("boundsSize", &UIDynamicOcclusionObject::boundsSize);
    }
};

class DynamicOcclusion : public Engine::Component {
public:
    float updateRate = 60; // passes per second of game time
    bool loadOnStart = true;
    std::vector<Engine::Ref<BaseDynamicOcclusionObject>> occlusionObjects;
    Engine::Ref<Engine::Camera> mainCamera;
    double updateTime = 0;

    // Takes the main camera and every configured object below (inactive ones too). Stays
    // enabled only with a camera and at least one object.
    void Init();
    // One pass at this game time with this camera's view, if one is due.
    void Cull(double gameTime, const glm::mat4& viewProjection);

    void Start() override;
    void Update() override;
    static void Describe(Engine::Fields<DynamicOcclusion>& f) {
        f.Field("updateRate", &DynamicOcclusion::updateRate);
        f.Field("loadOnStart", &DynamicOcclusion::loadOnStart);
    }
};

class RendererVisibilityChanger : public Engine::Component {
public:
    void ChangeVisibility(bool value);
    Engine::MeshRenderer* renderer() const { return _renderer.Get(); }
    void Awake() override;
    void LateUpdate() override;

private:
    Engine::Ref<Engine::MeshRenderer> _renderer;
};

} // namespace Vantorel::Visuals
