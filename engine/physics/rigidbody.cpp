/*
 * Holds a scene object's mass, drag, constraint and gravity settings and passes velocities, forces
 * and torques on to its Bullet body. OnEnable repairs the settings and hands the component to the
 * PhysicsWorld; OnDisable and the destructor take it out again. Setters that change how the body
 * is built only store the value and mark the state dirty, and the next velocity or force call goes
 * through Prepare, which has the world place pending changes before the body is touched. Bad
 * numbers are refused with a logged error, while forces on an unregistered or kinematic body are
 * declined without one.
 */
#include "physics/rigidbody.hpp"

#include "core/log.hpp"
#include "physics/physics_internal.hpp"
#include "scene/scene_object.hpp"
#include "scene/template.hpp"
#include "scene/world.hpp"

#include <cmath>

namespace Vantorel::Engine {

using namespace PhysicsInternal;

namespace {
// Returns the condition unchanged, so a setter can log and bail out in a single if. Callers test
// isfinite as well as the range, because NaN <= 0 is false and would slip past the range check
// alone.
bool RefuseIf(bool bad, const Rigidbody& rb, const char* what) {
    if (bad) Log::Errorf("Rigidbody on '{}': {} refused", rb.sceneObject().name(), what);
    return bad;
}
// Multiplies component by component: (3, -2, 5) with factor (1, 1, 0) gives (3, -2, 0), which
// drops the motion along a frozen Z.
btVector3 Mask(const btVector3& v, const btVector3& factor) { return v * factor; }
} // namespace

Rigidbody::Rigidbody() : _state(std::make_unique<BodyState>()) {}
Rigidbody::~Rigidbody() {
    // ImplOf may give null, in which case there is nothing to leave.
    if (auto* impl = ImplOf(_state->world)) impl->RemoveBody(*this);
}

void Rigidbody::OnEnable() {
    // Describe exposes the members themselves, so values written that way skip the setters'
    // checks. They are repaired here, before AddBody reads the component: a mass of -2 becomes 1,
    // a drag of -1 becomes 0, a NaN angular drag becomes 0.05.
    if (!std::isfinite(_mass) || _mass <= 0) {
        Log::Errorf("Rigidbody on '{}': mass {} refused, using 1 kg", sceneObject().name(), _mass);
        _mass = 1.0f;
    }
    if (!Finite(_centerOfMass)) _centerOfMass = glm::vec3(0);
    if (!std::isfinite(_drag) || _drag < 0) _drag = 0;
    if (!std::isfinite(_angularDrag) || _angularDrag < 0) _angularDrag = 0.05f;
    PhysicsWorld& pw = PhysicsWorld::Of(world());
    // Set before AddBody, since the other methods reach the world only through this reference.
    _state->world = Ref<PhysicsWorld>(&pw);
    pw._impl->AddBody(*this);
}

void Rigidbody::OnDisable() {
    if (auto* impl = ImplOf(_state->world)) impl->RemoveBody(*this);
}

// Call before using the Bullet body, so that a SetMass or SetConstraints made just before already
// counts. A bind pending in the world triggers Place too, even when this body is clean.
void Rigidbody::Prepare() {
    auto* impl = ImplOf(_state->world);
    if (impl && _state->registered && (_state->dirty || impl->bindPending)) impl->Place();
}

bool Rigidbody::inWorld() const { return _state->registered && ImplOf(_state->world) != nullptr; }

bool Rigidbody::IsSleeping() const { return inWorld() && _state->body && !_state->body->isActive(); }

bool Rigidbody::SetMass(float kg) {
    if (RefuseIf(!std::isfinite(kg) || kg <= 0, *this, "a mass that is not greater than 0")) return false;
    _mass = kg;
    _state->dirty = true;
    return true;
}

bool Rigidbody::SetDrag(float d) {
    if (RefuseIf(!std::isfinite(d) || d < 0, *this, "a negative or non-finite drag")) return false;
    // Only stored: unlike the mass, drag does not mark the body dirty.
    _drag = d;
    return true;
}

bool Rigidbody::SetAngularDrag(float d) {
    if (RefuseIf(!std::isfinite(d) || d < 0, *this, "a negative or non-finite angular drag")) return false;
    _angularDrag = d;
    return true;
}

void Rigidbody::SetUseGravity(bool on) {
    _useGravity = on;
    // Takes effect at once on a registered body; otherwise only the flag changes.
    if (auto* impl = ImplOf(_state->world); impl && _state->registered) impl->ApplyGravity(*this);
}

void Rigidbody::SetKinematic(bool on) {
    // Setting the same mode again must not mark the body dirty and cause a needless Place.
    if (_isKinematic == on) return;
    _isKinematic = on;
    _state->dirty = true;
}

void Rigidbody::SetConstraints(std::uint32_t k) {
    _constraints = k;
    _state->dirty = true;
    if (_state->registered) {
        // Drop what already moves along the newly frozen axes.
        SetVelocity(velocity());
        SetAngularVelocity(angularVelocity());
    }
}

bool Rigidbody::SetCenterOfMass(const glm::vec3& local) {
    if (RefuseIf(!Finite(local), *this, "a centre of mass that is not finite")) return false;
    _centerOfMass = local;
    _state->dirty = true;
    return true;
}

glm::vec3 Rigidbody::worldCenterOfMass() const {
    // The Bullet body's position is its centre of mass, not the object's origin. Without a
    // registered body the point is worked out from the transform.
    if (_state->registered) return ToGlm(_state->body->getCenterOfMassPosition());
    return transform().TransformPoint(_centerOfMass);
}

glm::vec3 Rigidbody::velocity() const { return _state->body ? ToGlm(_state->body->getLinearVelocity()) : glm::vec3(0); }
glm::vec3 Rigidbody::angularVelocity() const {
    return _state->body ? ToGlm(_state->body->getAngularVelocity()) : glm::vec3(0);
}

namespace {
btVector3 LinearFactor(const Rigidbody& rb) {
    const auto k = rb.constraints();
    // A set freeze bit gives 0 and a clear one gives 1, so freezing only Z yields (1, 1, 0).
    return btVector3(k & FreezePositionX ? 0 : 1, k & FreezePositionY ? 0 : 1, k & FreezePositionZ ? 0 : 1);
}
btVector3 AngularFactor(const Rigidbody& rb) {
    const auto k = rb.constraints();
    return btVector3(k & FreezeRotationX ? 0 : 1, k & FreezeRotationY ? 0 : 1, k & FreezeRotationZ ? 0 : 1);
}
} // namespace

bool Rigidbody::SetVelocity(const glm::vec3& v) {
    Prepare();
    // The finiteness test comes first, so a bad value is logged even when there is no body; a
    // missing body alone returns false without a log.
    if (RefuseIf(!Finite(v), *this, "a velocity that is not finite") || !_state->body) return false;
    _state->body->setLinearVelocity(Mask(ToBt(v), LinearFactor(*this)));
    Wake(*_state);
    return true;
}

bool Rigidbody::SetAngularVelocity(const glm::vec3& w) {
    Prepare();
    if (RefuseIf(!Finite(w), *this, "an angular velocity that is not finite") || !_state->body) return false;
    _state->body->setAngularVelocity(Mask(ToBt(w), AngularFactor(*this)));
    Wake(*_state);
    return true;
}

glm::vec3 Rigidbody::GetPointVelocity(const glm::vec3& p) const {
    if (!_state->body) return glm::vec3(0);
    // Bullet wants the offset from the centre of mass in world axes and returns linear velocity
    // plus spin cross offset. A spin of (0, 0, 2) at offset (1, 0, 0) adds (0, 2, 0).
    return ToGlm(_state->body->getVelocityInLocalPoint(ToBt(p) - _state->body->getCenterOfMassPosition()));
}

bool Rigidbody::AddForceAtPosition(const glm::vec3& force, const glm::vec3& position, ForceMode mode) {
    if (RefuseIf(!Finite(force) || !Finite(position), *this, "a force or position that is not finite")) return false;
    if (!_state->registered || _isKinematic) return false;
    Prepare();
    btRigidBody& b = *_state->body;
    // Bullet does not move a sleeping body, so the force alone would have no effect.
    Wake(*_state);
    const btVector3 f = ToBt(force);
    const btVector3 rel = ToBt(position) - b.getCenterOfMassPosition();
    switch (mode) {
    case ForceMode::Force: b.applyForce(f, rel); break;
    case ForceMode::Acceleration: b.applyForce(f * _mass, rel); break;
    case ForceMode::Impulse: b.applyImpulse(f, rel); break;
    // Scaling by mass cancels Bullet's division by it: 2 m/s on 1500 kg is an impulse of 3000,
    // which changes the linear velocity by 2. The spin from the offset still depends on the
    // inertia.
    case ForceMode::VelocityChange: b.applyImpulse(f * _mass, rel); break;
    }
    return true;
}

bool Rigidbody::AddForce(const glm::vec3& force, ForceMode mode) {
    if (RefuseIf(!Finite(force), *this, "a force that is not finite")) return false;
    if (!_state->registered || _isKinematic) return false;
    Prepare();
    btRigidBody& b = *_state->body;
    Wake(*_state);
    const btVector3 f = ToBt(force);
    switch (mode) {
    case ForceMode::Force: b.applyCentralForce(f); break;
    case ForceMode::Acceleration: b.applyCentralForce(f * _mass); break;
    case ForceMode::Impulse: b.applyCentralImpulse(f); break;
    // setLinearVelocity does not apply the linear factor as the force and impulse calls do, so the
    // change is masked here to keep frozen axes still.
    case ForceMode::VelocityChange: b.setLinearVelocity(b.getLinearVelocity() + f * b.getLinearFactor()); break;
    }
    return true;
}

bool Rigidbody::AddRelativeForce(const glm::vec3& force, ForceMode mode) {
    if (RefuseIf(!Finite(force), *this, "a force that is not finite")) return false;
    // Only the direction is local; AddForce still pushes through the centre of mass.
    return AddForce(transform().TransformDirection(force), mode);
}

bool Rigidbody::AddTorque(const glm::vec3& torque, ForceMode mode) {
    if (RefuseIf(!Finite(torque), *this, "a torque that is not finite")) return false;
    if (!_state->registered || _isKinematic) return false;
    Prepare();
    btRigidBody& b = *_state->body;
    Wake(*_state);
    const btVector3 t = ToBt(torque);
    switch (mode) {
    case ForceMode::Force: b.applyTorque(t); break;
    // Summed up rather than applied here, so several calls before the pending value is used add
    // together.
    case ForceMode::Acceleration: _state->pendingAngularAcceleration += torque; break;
    case ForceMode::Impulse: b.applyTorqueImpulse(t); break;
    // Writes the spin directly, so inertia plays no part, and masks frozen axes by hand.
    case ForceMode::VelocityChange: b.setAngularVelocity(b.getAngularVelocity() + t * b.getAngularFactor()); break;
    }
    return true;
}

bool Rigidbody::AddRelativeTorque(const glm::vec3& torque, ForceMode mode) {
    if (RefuseIf(!Finite(torque), *this, "a torque that is not finite")) return false;
    return AddTorque(transform().TransformDirection(torque), mode);
}

void Rigidbody::Describe(Fields<Rigidbody>& f) {
    f.Field("mass", &Rigidbody::_mass);
    f.Field("drag", &Rigidbody::_drag);
    f.Field("angularDrag", &Rigidbody::_angularDrag);
    f.Field("useGravity", &Rigidbody::_useGravity);
    f.Field("isKinematic", &Rigidbody::_isKinematic);
    f.Field("constraints", &Rigidbody::_constraints);
    f.Field("centerOfMass", &Rigidbody::_centerOfMass);
    f.Field("sleepOnStart", &Rigidbody::sleepOnStart);
}

VANTOREL_COMPONENT(Rigidbody);

} // namespace Vantorel::Engine
