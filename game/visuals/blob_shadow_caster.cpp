/*
 * Makes a dark disc for an object and lays it on whatever a downward ray hits. Awake creates the
 * disc unless one is already set, remembers its rotation and, for a static caster, places it at
 * once; otherwise LateUpdate places it again through Cast while the presentation is seen. The disc
 * is an object of its own, so Cast has to move it and OnDestroy has to remove it.
 */
#include "visuals/blob_shadow_caster.hpp"
#include "visuals/presentation.hpp"

#include <physics/physics_world.hpp>
#include <render/components.hpp>
#include <render/material.hpp>
#include <render/mesh.hpp>
#include <scene/scene_object.hpp>
#include <scene/template.hpp>
#include <scene/world.hpp>
#include <time/time.hpp>

#include <glm/gtc/constants.hpp>
#include <glm/gtx/quaternion.hpp>

#include <algorithm>
#include <cmath>

namespace Vantorel::Visuals {

using namespace Engine;

VANTOREL_COMPONENT(BlobShadowCaster);

// Lifted off the surface along its normal so that the disc never fights the ground's depth.
constexpr float kLift = 0.04f;

std::shared_ptr<Mesh> SoftDiscMesh() {
    // Built on first use and handed to every later caller, so a change to this mesh shows in each
    // disc that uses it. It has 85 vertices: the centre, then three rings of 28.
    static const std::shared_ptr<Mesh> disc = [] {
        auto m = std::make_shared<Mesh>();
        m->name = "BlobShadow";
        constexpr int segments = 28;
        const float radii[] = {0.0f, 0.45f, 0.75f, 1.0f};
        const float alphas[] = {1.0f, 0.85f, 0.4f, 0.0f};
        m->positions.push_back({0, 0, 0});
        m->colors.push_back({1, 1, 1, alphas[0]});
        for (int ring = 1; ring < 4; ++ring)
            for (int s = 0; s < segments; ++s) {
                const float a = 2.0f * glm::pi<float>() * float(s) / segments;
                m->positions.push_back({std::cos(a) * radii[ring], 0, std::sin(a) * radii[ring]});
                m->colors.push_back({1, 1, 1, alphas[ring]});
            }
        std::vector<uint32_t> tri;
        for (int s = 0; s < segments; ++s) {
            // The modulo joins the last segment to the first; without it the disc would read past
            // its ring.
            const uint32_t a = 1 + s, b = 1 + (s + 1) % segments;
            tri.insert(tri.end(), {0u, b, a});
        }
        for (int ring = 1; ring < 3; ++ring)
            for (int s = 0; s < segments; ++s) {
                const uint32_t i0 = 1 + (ring - 1) * segments + s, i1 = 1 + (ring - 1) * segments + (s + 1) % segments;
                const uint32_t o0 = i0 + segments, o1 = i1 + segments;
                tri.insert(tri.end(), {i0, i1, o1, i0, o1, o0});
            }
        m->submeshes.push_back(std::move(tri));
        m->normals.assign(m->positions.size(), glm::vec3(0, 1, 0));
        m->MarkChanged();
        return m;
    }();
    return disc;
}

void BlobShadowCaster::Awake() {
    if (!shadow) {
        SceneObject& o = world().CreateObject(sceneObject().name() + " Shadow");
        auto& r = o.AddComponent<MeshRenderer>();
        r.SetMesh(SoftDiscMesh());
        auto material = Material::Unlit(glm::vec4(0.05f, 0.06f, 0.08f, std::clamp(shadowOpacity, 0.0f, 1.0f)), "BlobShadow");
        material->SetTransparent();
        material->doubleSided = true;
        r.SetMaterial(std::move(material));
        // The mesh has radius 1, so the size in metres is halved: 4.2 by 2.2 becomes a scale of
        // 2.1 by 1.1.
        o.transform().SetLocalScale({shadowSize.x * 0.5f, 1.0f, shadowSize.y * 0.5f});
        shadow.Reset(&o);
    }
    if (auto* s = shadow.Get()) startRotation = s->transform().rotation();
    // With a time step of 0, a miss moves the disc but leaves its rotation alone.
    if (isStatic) Cast(0);
}

void BlobShadowCaster::OnDestroy() {
    if (auto* s = shadow.Get()) s->world().Destroy(*s);
}

void BlobShadowCaster::LateUpdate() {
    // Only while someone sees it: the ray only reads the physics world, so a headless run
    // that skips it plays the same.
    if (!isStatic && Presentation::Seen()) Cast(Time::deltaTime());
}

bool BlobShadowCaster::Cast(float dt) {
    auto* s = shadow.Get();
    if (!s) return false;
    const glm::vec3 from = transform().position();
    auto hit = PhysicsWorld::Of(world()).Raycast(from, downVector, maxShadowDistance, receiverLayerMask,
                                                 triggerInteraction ? QueryTriggers::Collide : QueryTriggers::Ignore);
    if (hit) {
        // A zero normal cannot be normalised, so it counts as level ground.
        const glm::vec3 n = glm::length(hit->normal) > 0 ? glm::normalize(hit->normal) : glm::vec3(0, 1, 0);
        s->transform().SetPositionAndRotation(hit->point + n * kLift + shadowOffset, glm::rotation(glm::vec3(0, 1, 0), n));
        return true;
    }
    const glm::quat now = s->transform().rotation();
    // At dt 1/60 the disc makes up a third of the remaining turn, and from 0.05 s on all of it.
    // The absolute dot treats q and -q as the same rotation, and a finished turn skips the slerp.
    const glm::quat turned = std::abs(glm::dot(now, startRotation)) < 1.0f - 1e-6f ? glm::slerp(now, startRotation, std::clamp(dt * FIX_ROTATION_SPEED, 0.0f, 1.0f)) : now;
    s->transform().SetPositionAndRotation(from + downVector * maxShadowDistance + shadowOffset, turned);
    return false;
}

} // namespace Vantorel::Visuals
