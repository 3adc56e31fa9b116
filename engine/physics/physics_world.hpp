#pragma once
// PhysicsWorld: the Bullet world behind the colliders, bodies, joints and wheels of one
// scene World. It lives as a component on an object of the persistent scene, made on
// first use by Of(world); game code finds it with PhysicsWorld::Of(world) (or
// FindObjectOfType). Attach it to the frame loop once; from then on it steps once per
// fixed step (FrameLoop::physicsHooks, after every FixedUpdate) and sends the trigger and
// collision notifications (rules in collider.hpp).
//
// One step: read the transforms that game code moved (teleports), run the wheels, step
// Bullet by the fixed step, break overloaded joints, write the bodies' poses back to their
// transforms, then notify.
#include "physics/physics_types.hpp"
#include "scene/component.hpp"

#include <memory>
#include <optional>
#include <vector>

namespace Vantorel::Engine {

class FrameLoop;
class PhysicsWorld;
class World;
namespace PhysicsInternal {
struct WorldImpl;
WorldImpl* ImplOf(const Ref<PhysicsWorld>& w);
}

class PhysicsWorld : public Component {
public:
    PhysicsWorld();
    ~PhysicsWorld() override;

    // The physics world of `world`, made on first use.
    static PhysicsWorld& Of(World& world);

    // Steps with every fixed step of `loop` from now on (once per loop; attaching again
    // does nothing). The subscription ends with this component.
    void Attach(FrameLoop& loop);
    // One fixed step of `dt` seconds (the frame loop calls this).
    void Step(float dt);

    const glm::vec3& gravity() const { return _gravity; }
    // Builds the collision shapes of every collider under `root` (active or not) at their
    // scale now, so that a level's hidden parts allocate nothing when they are first shown.
    void PrepareShapes(SceneObject& root);
    bool SetGravity(const glm::vec3& g);
    // Hinges whose bodies are held in the plane across the axis hand the solver only the two
    // rows that hold them: the same answer for less than half the work. Off, every hinge is
    // solved whole (a benchmark compares the two). Read when a joint is built.
    bool trimPlanarHinges = true;

    // The collision matrix: whether layers a and b touch (both ways). All do at first.
    void SetLayerCollision(int a, int b, bool collide);
    bool GetLayerCollision(int a, int b) const;
    // Layers that `layer` touches.
    LayerMask CollisionMask(int layer) const;

    // Queries. `direction` need not be unit length; maxDistance in metres.
    std::optional<RaycastHit> Raycast(const glm::vec3& origin, const glm::vec3& direction, float maxDistance,
                                      LayerMask mask = kAllLayers, QueryTriggers triggers = QueryTriggers::Ignore);
    // Every hit along the ray, nearest first.
    std::vector<RaycastHit> RaycastAll(const glm::vec3& origin, const glm::vec3& direction, float maxDistance,
                                       LayerMask mask = kAllLayers, QueryTriggers triggers = QueryTriggers::Ignore);
    std::vector<Collider*> OverlapSphere(const glm::vec3& center, float radius, LayerMask mask = kAllLayers,
                                         QueryTriggers triggers = QueryTriggers::Ignore);
    std::vector<Collider*> OverlapBox(const glm::vec3& center, const glm::vec3& halfExtents,
                                      const glm::quat& rotation = glm::quat(1, 0, 0, 0), LayerMask mask = kAllLayers,
                                      QueryTriggers triggers = QueryTriggers::Ignore);
    // The same, into `results` (cleared first): per-frame callers keep one list and allocate
    // nothing once it has grown. False when the box was refused.
    bool OverlapBox(const glm::vec3& center, const glm::vec3& halfExtents, const glm::quat& rotation, LayerMask mask,
                    QueryTriggers triggers, std::vector<Collider*>& results);

    std::size_t bodyCount() const;
    std::size_t colliderCount() const;
    std::uint64_t stepCount() const { return _steps; }

    void OnDestroy() override;

private:
    friend class Collider;
    friend class Rigidbody;
    friend class WheelCollider;
    friend class Joint;
    friend struct PhysicsInternal::WorldImpl;
    friend PhysicsInternal::WorldImpl* PhysicsInternal::ImplOf(const Ref<PhysicsWorld>& w);
    glm::vec3 _gravity{0.0f, -9.81f, 0.0f};
    LayerMask _matrix[kLayerCount];
    std::uint64_t _steps = 0;
    std::unique_ptr<PhysicsInternal::WorldImpl> _impl;
};

} // namespace Vantorel::Engine
