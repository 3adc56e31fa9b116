#pragma once
// Rigidbody: makes its object (and the colliders on it and below it) a moving body of the
// physics world. The world moves the object's transform after each step; writing the
// transform moves (teleports) the body, keeping its velocities.
// Bodies never sleep. Velocities written or added along a frozen axis are dropped.
// Bad values (mass <= 0, a value that is not finite) are refused with a logged error.
#include "core/reflection.hpp"
#include "physics/physics_types.hpp"
#include "scene/component.hpp"

#include <glm/gtc/quaternion.hpp>
#include <memory>

namespace Vantorel::Engine {

namespace PhysicsInternal { struct BodyState; struct WorldImpl; }

class Rigidbody : public Component {
public:
    Rigidbody();
    ~Rigidbody() override;

    float mass() const { return _mass; }
    bool SetMass(float kg);
    // Linear and angular drag: the speed loses drag x speed per second (1/s).
    float drag() const { return _drag; }
    bool SetDrag(float drag);
    float angularDrag() const { return _angularDrag; }
    bool SetAngularDrag(float drag);
    bool useGravity() const { return _useGravity; }
    void SetUseGravity(bool on);
    // A kinematic body follows its transform and pushes dynamic bodies without being pushed.
    bool isKinematic() const { return _isKinematic; }
    void SetKinematic(bool on);
    std::uint32_t constraints() const { return _constraints; }
    void SetConstraints(std::uint32_t rigidbodyConstraints);

    // Centre of mass in the object's local frame (default: the origin).
    const glm::vec3& centerOfMass() const { return _centerOfMass; }
    bool SetCenterOfMass(const glm::vec3& local);
    glm::vec3 worldCenterOfMass() const;

    glm::vec3 velocity() const;
    bool SetVelocity(const glm::vec3& v);
    glm::vec3 angularVelocity() const; // rad/s, world axes
    bool SetAngularVelocity(const glm::vec3& w);
    // Velocity of the body at a world point.
    glm::vec3 GetPointVelocity(const glm::vec3& worldPoint) const;

    // World-space force through the centre of mass.
    bool AddForce(const glm::vec3& force, ForceMode mode = ForceMode::Force);
    // Force in the object's local axes.
    bool AddRelativeForce(const glm::vec3& force, ForceMode mode = ForceMode::Force);
    // World-space force at a world point (adds the torque it makes).
    bool AddForceAtPosition(const glm::vec3& force, const glm::vec3& position, ForceMode mode = ForceMode::Force);
    // World-space torque; in the Acceleration and VelocityChange modes the inertia is ignored.
    bool AddTorque(const glm::vec3& torque, ForceMode mode = ForceMode::Force);
    bool AddRelativeTorque(const glm::vec3& torque, ForceMode mode = ForceMode::Force);

    // True while the body is in the world (active and enabled, with at least its own
    // collider-less body).
    bool inWorld() const;
    // True while the body rests asleep: a moving body that stayed below walking pace for two
    // seconds, with everything it touches or is jointed to. A force, a velocity, a move by
    // game code or a body running into it wakes it.
    bool IsSleeping() const;
    // Laid asleep: the body starts at rest where it is put and costs nothing until
    // something touches it (a bridge's planks waiting for the car). Read when the body
    // enters the world.
    bool sleepOnStart = false;

    void OnEnable() override;
    void OnDisable() override;

    static void Describe(Fields<Rigidbody>& f);

private:
    friend class PhysicsWorld;
    friend class Collider;
    friend class WheelCollider;
    friend class Joint;
    friend struct PhysicsInternal::BodyState;
    friend struct PhysicsInternal::WorldImpl;
    // Brings the Bullet body up to date (mass, axes) before a write that depends on it.
    void Prepare();
    float _mass = 1.0f;
    float _drag = 0.0f;
    float _angularDrag = 0.05f;
    bool _useGravity = true;
    bool _isKinematic = false;
    std::uint32_t _constraints = FreezeNone;
    glm::vec3 _centerOfMass{0.0f};
    std::unique_ptr<PhysicsInternal::BodyState> _state;
};

} // namespace Vantorel::Engine
