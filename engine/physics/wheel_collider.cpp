#include "physics/wheel_collider.hpp"

#include "core/log.hpp"
#include "physics/physics_internal.hpp"
#include "scene/scene_object.hpp"
#include "scene/template.hpp"
#include "scene/world.hpp"

#include <cmath>
#include <glm/gtc/constants.hpp>

namespace Vantorel::Engine {

using namespace PhysicsInternal;

namespace PhysicsInternal {
std::optional<RaycastHit> CastRay(WorldImpl& impl, const glm::vec3& origin, const glm::vec3& dir, float maxDistance,
                                  LayerMask mask, QueryTriggers triggers, const Rigidbody* exclude, bool all,
                                  std::vector<RaycastHit>* out);
}

namespace {
bool Refuse(const WheelCollider& w, const char* what) {
    Log::Errorf("WheelCollider on '{}': {} refused", w.sceneObject().name(), what);
    return false;
}
bool Good(float v) { return std::isfinite(v); }
} // namespace

bool WheelCollider::SetMass(float kg) {
    if (!Good(kg) || kg <= 0) return Refuse(*this, "a mass that is not greater than 0");
    _mass = kg;
    return true;
}
bool WheelCollider::SetRadius(float m) {
    if (!Good(m) || m <= 0) return Refuse(*this, "a radius that is not greater than 0");
    _radius = m;
    return true;
}
bool WheelCollider::SetWheelDampingRate(float r) {
    if (!Good(r) || r < 0) return Refuse(*this, "a negative damping rate");
    _wheelDampingRate = r;
    return true;
}
bool WheelCollider::SetSuspensionDistance(float m) {
    if (!Good(m) || m < 0) return Refuse(*this, "a negative suspension distance");
    _suspensionDistance = m;
    return true;
}
bool WheelCollider::SetForceAppPointDistance(float m) {
    if (!Good(m)) return Refuse(*this, "a force application distance that is not finite");
    _forceAppPointDistance = m;
    return true;
}
bool WheelCollider::SetSuspensionSpring(const SuspensionSpring& s) {
    if (auto p = s.Problem()) return Refuse(*this, p->c_str());
    _spring = s;
    return true;
}
bool WheelCollider::SetForwardFriction(const WheelFrictionCurve& c) {
    if (auto p = c.Problem()) return Refuse(*this, p->c_str());
    _forwardFriction = c;
    return true;
}
bool WheelCollider::SetSidewaysFriction(const WheelFrictionCurve& c) {
    if (auto p = c.Problem()) return Refuse(*this, p->c_str());
    _sidewaysFriction = c;
    return true;
}

bool WheelCollider::GetGroundHit(WheelHit& hit) const {
    if (!_grounded) return false;
    hit = _hit;
    return true;
}

float WheelCollider::rpm() const { return _spin * 60.0f / glm::two_pi<float>(); }

Rigidbody* WheelCollider::attachedRigidbody() const { return GetComponentInParent<Rigidbody>(); }

void WheelCollider::GetWorldPose(glm::vec3& position, glm::quat& rotation) const {
    const Transform& t = transform();
    const glm::quat r = t.rotation();
    const glm::vec3 up = r * glm::vec3(0, 1, 0);
    position = t.TransformPoint(_center) - up * (_suspensionDistance - _compression);
    rotation = r * glm::angleAxis(glm::radians(steerAngle), glm::vec3(0, 1, 0)) * glm::angleAxis(_angle, glm::vec3(1, 0, 0));
}

void WheelCollider::OnEnable() {
    // Values read from a template bypass the setters: check them once here.
    if (!Good(_mass) || _mass <= 0) Refuse(*this, "mass"), _mass = 20.0f;
    if (!Good(_radius) || _radius <= 0) Refuse(*this, "radius"), _radius = 0.5f;
    if (!Good(_suspensionDistance) || _suspensionDistance < 0) Refuse(*this, "suspensionDistance"), _suspensionDistance = 0.3f;
    if (!Good(_wheelDampingRate) || _wheelDampingRate < 0) Refuse(*this, "wheelDampingRate"), _wheelDampingRate = 0.25f;
    if (!Good(_forceAppPointDistance)) _forceAppPointDistance = 0;
    if (_spring.Problem()) Refuse(*this, "suspensionSpring"), _spring = SuspensionSpring{};
    if (_forwardFriction.Problem()) Refuse(*this, "forwardFriction"), _forwardFriction = WheelFrictionCurve::Forward();
    if (_sidewaysFriction.Problem()) Refuse(*this, "sidewaysFriction"), _sidewaysFriction = WheelFrictionCurve::Sideways();
    PhysicsWorld& pw = PhysicsWorld::Of(world());
    if (!_registered) {
        pw._impl->wheels.push_back(this);
        _registered = true;
    }
}

void WheelCollider::OnDisable() {
    if (PhysicsWorld* pw = world().FindObjectOfType<PhysicsWorld>(true); pw && pw->_impl && _registered)
        std::erase(pw->_impl->wheels, this);
    _registered = false;
    _grounded = false;
}

void WheelCollider::Simulate(PhysicsWorld& pw, Rigidbody* rb, int wheelsOnBody, float dt) {
    WorldImpl& impl = *pw._impl;
    const float inertia = WheelModel::WheelInertia(_mass, _radius);
    const float motor = Good(motorTorque) ? motorTorque : 0.0f;
    const float brake = Good(brakeTorque) ? std::max(0.0f, brakeTorque) : 0.0f;
    if (!rb || !rb->inWorld() || rb->isKinematic()) {
        _grounded = false;
        _spin = WheelModel::IntegrateSpin(_spin, motor, brake, _wheelDampingRate, inertia, dt);
        _angle = std::fmod(_angle + _spin * dt, glm::two_pi<float>());
        return;
    }
    btRigidBody& body = *rb->_state->body;
    const Transform& t = transform();
    const glm::quat rot = t.rotation();
    const glm::vec3 up = rot * glm::vec3(0, 1, 0);
    const glm::vec3 origin = t.TransformPoint(_center);
    const float reach = _suspensionDistance + _radius;

    const auto hit = CastRay(impl, origin, -up, reach, pw.CollisionMask(sceneObject().layer()), QueryTriggers::Ignore, rb,
                             false, nullptr);
    _grounded = hit.has_value();
    if (!_grounded) {
        _compression = 0;
        _hit = WheelHit{};
        _spin = WheelModel::IntegrateSpin(_spin, motor, brake, _wheelDampingRate, inertia, dt);
        _angle = std::fmod(_angle + _spin * dt, glm::two_pi<float>());
        return;
    }

    // The wheels of this body share its weight.
    const float weight = rb->useGravity() ? rb->mass() * std::max(0.0f, glm::dot(-pw.gravity(), up)) : 0.0f;
    const float sprung = weight / std::max(1, wheelsOnBody);

    const float travelLeft = std::max(0.0f, hit->distance - _radius); // distance the wheel can still drop
    _compression = std::clamp(_suspensionDistance - travelLeft, 0.0f, _suspensionDistance);
    const glm::vec3 wheelCentre = origin - up * (_suspensionDistance - _compression);
    const glm::vec3 base = wheelCentre - up * _radius;
    const glm::vec3 at = base + up * _forceAppPointDistance;

    Rigidbody* ground = hit->collider ? hit->collider->attachedRigidbody() : nullptr;
    if (ground && (!ground->inWorld() || ground->isKinematic())) ground = ground && ground->inWorld() ? ground : nullptr;
    const glm::vec3 groundVel = ground ? ground->GetPointVelocity(hit->point) : glm::vec3(0);
    const glm::vec3 vel = ToGlm(body.getVelocityInLocalPoint(ToBt(hit->point) - body.getCenterOfMassPosition())) - groundVel;

    // Suspension: speed of compression is the wheel's speed towards the ground.
    const float compressionSpeed = -glm::dot(vel, up);
    float load = WheelModel::SuspensionForce(_spring, _suspensionDistance, _compression, compressionSpeed, sprung);
    if (hit->distance < _radius) {
        // Bottomed out: the rim takes the rest, as a stiff stop.
        load += _spring.spring * 10.0f * (_radius - hit->distance);
    }

    // Tyre axes on the ground plane.
    const glm::vec3 n = hit->normal;
    const glm::quat steer = rot * glm::angleAxis(glm::radians(steerAngle), glm::vec3(0, 1, 0));
    glm::vec3 fwd = steer * glm::vec3(0, 0, 1);
    fwd -= n * glm::dot(n, fwd);
    if (glm::dot(fwd, fwd) < 1e-8f) fwd = glm::cross(steer * glm::vec3(1, 0, 0), n);
    fwd = glm::normalize(fwd);
    const glm::vec3 side = glm::normalize(glm::cross(n, fwd));

    const float vLong = glm::dot(vel, fwd);
    const float vLat = glm::dot(vel, side);
    const float invMassLong = body.computeImpulseDenominator(ToBt(at), ToBt(fwd));
    const float invMassLat = body.computeImpulseDenominator(ToBt(at), ToBt(side));
    const float mLong = invMassLong > 0 ? 1.0f / invMassLong : rb->mass();
    const float mLat = (invMassLat > 0 ? 1.0f / invMassLat : rb->mass()) / std::max(1, wheelsOnBody);

    // The wheel's spin is much quicker than the body: it takes a few sub-steps, with the
    // ground speed carried along by this wheel's share of the body's mass.
    constexpr int kSubSteps = 8;
    const float h = dt / kSubSteps;
    const float mShare = mLong / std::max(1, wheelsOnBody);
    float groundSpeed = vLong, fxSum = 0;
    for (int i = 0; i < kSubSteps; ++i) {
        _spin = WheelModel::IntegrateSpin(_spin, motor, brake, _wheelDampingRate, inertia, h);
        const float f = WheelModel::ForwardForce(_forwardFriction, load, _spin, _radius, inertia, groundSpeed, mShare, h);
        _spin -= f * _radius * h / inertia;
        groundSpeed += f * h / mShare;
        fxSum += f;
    }
    const float fx = fxSum / kSubSteps;
    const float fy = WheelModel::SidewaysForce(_sidewaysFriction, load, vLat, vLong, mLat, dt);
    _hit.forwardSlip = WheelModel::ForwardSlip(_spin * _radius, groundSpeed, 0.5f);
    _hit.sidewaysSlip = WheelModel::SidewaysSlip(vLat, vLong, 0.5f);
    _angle = std::fmod(_angle + _spin * dt, glm::two_pi<float>());

    const glm::vec3 force = up * load + fwd * fx + side * fy;
    body.applyForce(ToBt(force), ToBt(at) - body.getCenterOfMassPosition());
    if (ground && !ground->isKinematic()) ground->AddForceAtPosition(-force, hit->point);

    _hit.point = hit->point;
    _hit.normal = n;
    _hit.forwardDir = fwd;
    _hit.sidewaysDir = side;
    _hit.collider = hit->collider;
    _hit.force = load;
}

void WheelCollider::Describe(Fields<WheelCollider>& f) {
    f.Field("mass", &WheelCollider::_mass);
    f.Field("radius", &WheelCollider::_radius);
    f.Field("wheelDampingRate", &WheelCollider::_wheelDampingRate);
    f.Field("suspensionDistance", &WheelCollider::_suspensionDistance);
    f.Field("forceAppPointDistance", &WheelCollider::_forceAppPointDistance);
    f.Field("center", &WheelCollider::_center);
    f.Field("suspensionSpring", &WheelCollider::_spring);
    f.Field("forwardFriction", &WheelCollider::_forwardFriction);
    f.Field("sidewaysFriction", &WheelCollider::_sidewaysFriction);
}

VANTOREL_COMPONENT(WheelCollider);

} // namespace Vantorel::Engine
