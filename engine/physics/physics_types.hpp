#pragma once
// Plain values shared by the physics components: force modes, materials, layer masks,
// contacts and query hits.
#include "core/reflection.hpp"

#include <glm/glm.hpp>

#include <cstdint>
#include <vector>

namespace Vantorel::Engine {

class Collider;
class Rigidbody;
class SceneObject;

// How AddForce and friends read their vector.
enum class ForceMode {
    Force,          // newtons (or N m), spread over the fixed step, scaled by the mass
    Acceleration,   // m/s^2 (or rad/s^2), spread over the step, mass ignored
    Impulse,        // N s, at once, scaled by the mass
    VelocityChange, // m/s (or rad/s), at once, mass ignored
};

// Axes a rigid body may not move along or turn about (bit flags).
enum RigidbodyConstraints : std::uint32_t {
    FreezeNone = 0,
    FreezePositionX = 1 << 1,
    FreezePositionY = 1 << 2,
    FreezePositionZ = 1 << 3,
    FreezeRotationX = 1 << 4,
    FreezeRotationY = 1 << 5,
    FreezeRotationZ = 1 << 6,
    FreezePosition = FreezePositionX | FreezePositionY | FreezePositionZ,
    FreezeRotation = FreezeRotationX | FreezeRotationY | FreezeRotationZ,
    // What the side-on vehicles use: stay in the XY plane, turn only about Z.
    FreezeToXYPlane = FreezePositionZ | FreezeRotationX | FreezeRotationY,
};

// Surface of a collider. Two touching colliders use the mean of their values.
struct PhysicsMaterial {
    float friction = 0.6f;
    float bounciness = 0.0f; // 0 no bounce, 1 keeps all the speed
    static void Describe(Fields<PhysicsMaterial>& f) {
        f.Field("friction", &PhysicsMaterial::friction);
        f.Field("bounciness", &PhysicsMaterial::bounciness);
    }
};

// 32 layers (an object's layer number); a mask has one bit per layer.
using LayerMask = std::uint32_t;
constexpr int kLayerCount = 32;
constexpr LayerMask kAllLayers = 0xffffffffu;
constexpr LayerMask LayerBit(int layer) { return (layer >= 0 && layer < kLayerCount) ? (1u << layer) : 0u; }

// Whether queries see trigger colliders.
enum class QueryTriggers { Ignore, Collide };

struct RaycastHit {
    glm::vec3 point{0.0f};
    glm::vec3 normal{0.0f};
    float distance = 0;
    Collider* collider = nullptr;
    Rigidbody* rigidbody() const;
};

struct ContactPoint {
    glm::vec3 point{0.0f};
    glm::vec3 normal{0.0f}; // from the other collider towards this one
    float separation = 0;   // negative while the two overlap
    Collider* thisCollider = nullptr;
    Collider* otherCollider = nullptr;
};

// What OnCollisionEnter/Stay/Exit receive, as seen from the receiving object.
struct Collision {
    Collider* collider = nullptr;   // the other collider
    Rigidbody* rigidbody = nullptr; // the other collider's body, if it has one
    glm::vec3 relativeVelocity{0.0f}; // velocity of the other minus ours at the first contact
    glm::vec3 impulse{0.0f};          // total impulse of the step on this object
    std::vector<ContactPoint> contacts; // empty in OnCollisionExit
    SceneObject* sceneObject() const;   // the other collider's object
};

} // namespace Vantorel::Engine
