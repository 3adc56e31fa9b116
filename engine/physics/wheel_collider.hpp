#pragma once
// WheelCollider: a wheel of the nearest Rigidbody above it, modelled as a ray along the
// object's down axis from `center` over suspensionDistance + radius.
//
// Each fixed step, before the world steps: the ray finds the ground (layers that collide
// with this object's layer; triggers and the wheel's own body ignored). On the ground the
// suspension pushes the body along the wheel's up axis (SuspensionSpring, resting at
// targetPosition under the body's weight), and the tyre pushes it along the ground's
// forward and sideways axes with the friction curves times the suspension load. Both
// forces act at forceAppPointDistance above the bottom of the wheel. Motor and brake
// torque turn the wheel through its inertia (a disc of `mass` and `radius`) with
// wheelDampingRate; the tyre force turns it back. The wheel's forward is the object's +Z,
// turned by steerAngle about its up axis; positive spin rolls it forward.
// Bad values are refused with a logged error and the old value kept.
#include "core/reflection.hpp"
#include "physics/physics_types.hpp"
#include "physics/wheel_model.hpp"
#include "scene/component.hpp"

#include <glm/gtc/quaternion.hpp>

namespace Vantorel::Engine {

class PhysicsWorld;
namespace PhysicsInternal { struct WorldImpl; }

struct WheelHit {
    glm::vec3 point{0.0f};
    glm::vec3 normal{0.0f};
    glm::vec3 forwardDir{0.0f};
    glm::vec3 sidewaysDir{0.0f};
    Collider* collider = nullptr;
    float force = 0;         // suspension load, N
    float forwardSlip = 0;   // slip ratio
    float sidewaysSlip = 0;
};

class WheelCollider : public Component {
public:
    float motorTorque = 0; // N m, positive drives forward
    float brakeTorque = 0; // N m, >= 0
    float steerAngle = 0;  // degrees about the wheel's up axis

    float mass() const { return _mass; }
    bool SetMass(float kg);
    float radius() const { return _radius; }
    bool SetRadius(float m);
    float wheelDampingRate() const { return _wheelDampingRate; }
    bool SetWheelDampingRate(float rate);
    float suspensionDistance() const { return _suspensionDistance; }
    bool SetSuspensionDistance(float m);
    float forceAppPointDistance() const { return _forceAppPointDistance; }
    bool SetForceAppPointDistance(float m);
    const glm::vec3& center() const { return _center; }
    void SetCenter(const glm::vec3& c) { _center = c; }
    const SuspensionSpring& suspensionSpring() const { return _spring; }
    bool SetSuspensionSpring(const SuspensionSpring& s);
    const WheelFrictionCurve& forwardFriction() const { return _forwardFriction; }
    bool SetForwardFriction(const WheelFrictionCurve& c);
    const WheelFrictionCurve& sidewaysFriction() const { return _sidewaysFriction; }
    bool SetSidewaysFriction(const WheelFrictionCurve& c);

    bool isGrounded() const { return _grounded; }
    // The ground under the wheel at the last step; false in the air.
    bool GetGroundHit(WheelHit& hit) const;
    float rpm() const;
    float spin() const { return _spin; } // rad/s
    // World pose of the wheel centre after suspension, steering and spin.
    void GetWorldPose(glm::vec3& position, glm::quat& rotation) const;
    Rigidbody* attachedRigidbody() const;

    void OnEnable() override;
    void OnDisable() override;
    static void Describe(Fields<WheelCollider>& f);

private:
    friend class PhysicsWorld;
    friend struct PhysicsInternal::WorldImpl;
    // One fixed step of the wheel; `grounded` wheels on the body share its weight.
    void Simulate(PhysicsWorld& world, Rigidbody* body, int wheelsOnBody, float dt);

    float _mass = 20.0f;
    float _radius = 0.5f;
    float _wheelDampingRate = 0.25f;
    float _suspensionDistance = 0.3f;
    float _forceAppPointDistance = 0.0f;
    glm::vec3 _center{0.0f};
    SuspensionSpring _spring;
    WheelFrictionCurve _forwardFriction = WheelFrictionCurve::Forward();
    WheelFrictionCurve _sidewaysFriction = WheelFrictionCurve::Sideways();

    bool _grounded = false;
    WheelHit _hit;
    float _compression = 0;     // m, 0 fully extended
    float _lastCompression = -1;
    float _spin = 0;            // rad/s
    float _angle = 0;           // rad
    bool _registered = false;
};

} // namespace Vantorel::Engine
