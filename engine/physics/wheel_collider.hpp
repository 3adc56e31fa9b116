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

#include <optional>
#include <string>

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

// What a wheel is, set from its template or a vehicle's configuration, apart from what it
// does while it runs (the WheelCollider's state: contact, compression, spin).
struct WheelSettings {
    float mass = 20.0f;                 // kg; with the radius, the inertia of a disc
    float radius = 0.5f;                // m
    float wheelDampingRate = 0.25f;     // N m s per rad: the spin's own damping
    float suspensionDistance = 0.3f;    // m of travel from fully extended to fully compressed
    float forceAppPointDistance = 0.0f; // m above the bottom of the wheel where its forces act
    glm::vec3 center{0.0f};             // m in the object's space: the top of the suspension's travel
    SuspensionSpring suspensionSpring;  // N/m, N s/m, rest point (0 extended .. 1 compressed)
    WheelFrictionCurve forwardFriction = WheelFrictionCurve::Forward();   // along the wheel (slip ratio)
    WheelFrictionCurve sidewaysFriction = WheelFrictionCurve::Sideways(); // across it (slip angle)

    // The first value that cannot be used, named; nothing when all can.
    std::optional<std::string> Problem() const;
    static void Describe(Fields<WheelSettings>& f);
};

// The settings are a private base, so that a template reads them as the wheel's own fields
// ("mass", "radius", ...); they change only through the checking setters.
class WheelCollider : public Component, private WheelSettings {
public:
    float motorTorque = 0; // N m, positive drives forward
    float brakeTorque = 0; // N m, >= 0
    float steerAngle = 0;  // degrees about the wheel's up axis

    float mass() const { return settings().mass; }
    bool SetMass(float kg);
    float radius() const { return settings().radius; }
    bool SetRadius(float m);
    float wheelDampingRate() const { return settings().wheelDampingRate; }
    bool SetWheelDampingRate(float rate);
    float suspensionDistance() const { return settings().suspensionDistance; }
    bool SetSuspensionDistance(float m);
    float forceAppPointDistance() const { return settings().forceAppPointDistance; }
    bool SetForceAppPointDistance(float m);
    const glm::vec3& center() const { return settings().center; }
    void SetCenter(const glm::vec3& c) { Settings().center = c; }
    const SuspensionSpring& suspensionSpring() const { return settings().suspensionSpring; }
    bool SetSuspensionSpring(const SuspensionSpring& s);
    const WheelFrictionCurve& forwardFriction() const { return settings().forwardFriction; }
    bool SetForwardFriction(const WheelFrictionCurve& c);
    const WheelFrictionCurve& sidewaysFriction() const { return settings().sidewaysFriction; }
    bool SetSidewaysFriction(const WheelFrictionCurve& c);

    const WheelSettings& settings() const { return *this; }
    // All of them or none: false, with a logged error, when one cannot be used.
    bool SetSettings(const WheelSettings& settings);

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

    friend class Fields<WheelCollider>; // reads the settings through the private base
    WheelSettings& Settings() { return *this; }

    // State, from step to step.
    bool _grounded = false;
    WheelHit _hit;
    float _compression = 0;     // m, 0 fully extended
    float _lastCompression = -1;
    float _spin = 0;            // rad/s
    float _angle = 0;           // rad
    bool _registered = false;
};

} // namespace Vantorel::Engine
