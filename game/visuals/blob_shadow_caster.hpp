#pragma once
// A cheap shadow: a soft dark disc placed where a ray straight down from the object meets
// the ground, lying flat on slopes. Over a gap deeper than maxShadowDistance it hangs at
// that depth and turns back to how it started. A static caster places it once.
#include <core/object.hpp>
#include <core/reflection.hpp>
#include <physics/physics_types.hpp>
#include <scene/component.hpp>

#include <glm/gtc/quaternion.hpp>
#include <glm/vec3.hpp>

#include <memory>

namespace Vantorel::Engine {
class Mesh;
class SceneObject;
} // namespace Vantorel::Engine

namespace Vantorel::Visuals {

class BlobShadowCaster : public Engine::Component {
public:
    static constexpr float FIX_ROTATION_SPEED = 20.0f;
    static inline const glm::vec3 downVector{0, -1, 0};

    bool isStatic = false;
    Engine::LayerMask receiverLayerMask = Engine::LayerBit(8) | Engine::LayerBit(15);
    bool triggerInteraction = false; // trigger volumes are not hit
    Engine::Ref<Engine::SceneObject> shadow; // made at creation (a disc of shadowSize)
    float maxShadowDistance = 5.0f;
    glm::vec3 shadowOffset{0.0f};
    glm::quat startRotation{1, 0, 0, 0};
    glm::vec2 shadowSize{4.2f, 2.2f}; // m, the disc along the track and across it
    float shadowOpacity = 0.45f;

    // Casts once now (what every frame does for a moving caster). True on a hit.
    bool Cast(float deltaTime);

    void Awake() override;
    void LateUpdate() override;
    void OnDestroy() override;
    static void Describe(Engine::Fields<BlobShadowCaster>& f) {
        f.Field("isStatic", &BlobShadowCaster::isStatic);
        f.Field("receiverLayerMask", &BlobShadowCaster::receiverLayerMask);
        f.Field("triggerInteraction", &BlobShadowCaster::triggerInteraction);
        f.Field("maxShadowDistance", &BlobShadowCaster::maxShadowDistance);
        f.Field("shadowOffset", &BlobShadowCaster::shadowOffset);
        f.Field("shadowSize", &BlobShadowCaster::shadowSize);
        f.Field("shadowOpacity", &BlobShadowCaster::shadowOpacity);
    }
};

// A flat disc in the XZ plane of unit radius, dark in the middle and fading to nothing at
// the rim (vertex alpha), for the shadow's transparent material.
std::shared_ptr<Engine::Mesh> SoftDiscMesh();

} // namespace Vantorel::Visuals
