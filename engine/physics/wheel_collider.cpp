/*
 * Checks a wheel's settings and simulates the wheel each physics step. The setters and SetSettings
 * reject bad values, OnEnable repairs what a template brought in, and enabling also puts the wheel
 * in the physics world's list that OnDisable takes it out of. Simulate turns one ray cast into a
 * suspension load, feeds that load to the tyre functions of WheelModel, and applies the summed
 * force to the Bullet body. Spin and roll angle carry over from step to step, while contact and
 * compression are what the getters and GetWorldPose report until the next step.
 */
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
// Returns false so that a setter can log and fail in a single return statement.
bool Refuse(const WheelCollider& w, const char* what) {
    Log::Errorf("WheelCollider on '{}': {} refused", w.sceneObject().name(), what);
    return false;
}
// NaN compares false with everything, so a test such as v <= 0 alone would let it through; the
// range checks here therefore ask this first.
bool Good(float v) { return std::isfinite(v); }
} // namespace

// Zero is refused because mass and radius give the inertia, which the spin integration divides by.
bool WheelCollider::SetMass(float kg) {
    if (!Good(kg) || kg <= 0) return Refuse(*this, "a mass that is not greater than 0");
    Settings().mass = kg;
    return true;
}
bool WheelCollider::SetRadius(float m) {
    if (!Good(m) || m <= 0) return Refuse(*this, "a radius that is not greater than 0");
    Settings().radius = m;
    return true;
}
bool WheelCollider::SetWheelDampingRate(float r) {
    if (!Good(r) || r < 0) return Refuse(*this, "a negative damping rate");
    Settings().wheelDampingRate = r;
    return true;
}
// Zero is allowed: compression is then clamped to 0 and the spring term drops out of the load.
bool WheelCollider::SetSuspensionDistance(float m) {
    if (!Good(m) || m < 0) return Refuse(*this, "a negative suspension distance");
    Settings().suspensionDistance = m;
    return true;
}
// Only finiteness is required; a negative distance puts the point where the forces act below the
// bottom of the wheel.
bool WheelCollider::SetForceAppPointDistance(float m) {
    if (!Good(m)) return Refuse(*this, "a force application distance that is not finite");
    Settings().forceAppPointDistance = m;
    return true;
}
bool WheelCollider::SetSuspensionSpring(const SuspensionSpring& s) {
    if (auto p = s.Problem()) return Refuse(*this, p->c_str());
    Settings().suspensionSpring = s;
    return true;
}
bool WheelCollider::SetForwardFriction(const WheelFrictionCurve& c) {
    if (auto p = c.Problem()) return Refuse(*this, p->c_str());
    Settings().forwardFriction = c;
    return true;
}
bool WheelCollider::SetSidewaysFriction(const WheelFrictionCurve& c) {
    if (auto p = c.Problem()) return Refuse(*this, p->c_str());
    Settings().sidewaysFriction = c;
    return true;
}

// Stops at the first fault, so a result names one problem even when several values are bad. The
// curve messages get a prefix because both curves share the same wording.
std::optional<std::string> WheelSettings::Problem() const {
    if (!Good(mass) || mass <= 0) return "a mass that is not greater than 0";
    if (!Good(radius) || radius <= 0) return "a radius that is not greater than 0";
    if (!Good(wheelDampingRate) || wheelDampingRate < 0) return "a negative damping rate";
    if (!Good(suspensionDistance) || suspensionDistance < 0) return "a negative suspension distance";
    if (!Good(forceAppPointDistance)) return "a force application distance that is not finite";
    if (!Good(center.x) || !Good(center.y) || !Good(center.z)) return "a centre that is not finite";
    if (auto p = suspensionSpring.Problem()) return p;
    if (auto p = forwardFriction.Problem()) return "forward friction: " + *p;
    if (auto p = sidewaysFriction.Problem()) return "sideways friction: " + *p;
    return std::nullopt;
}

// The whole set is checked before the assignment, so a refused set leaves the present settings
// untouched.
bool WheelCollider::SetSettings(const WheelSettings& settings) {
    if (auto p = settings.Problem()) return Refuse(*this, p->c_str());
    Settings() = settings;
    return true;
}

// When it returns false, the caller's hit is left as it was.
bool WheelCollider::GetGroundHit(WheelHit& hit) const {
    if (!_grounded) return false;
    hit = _hit;
    return true;
}

// Radians per second to turns per minute: a spin of 2 pi rad/s gives 60.
float WheelCollider::rpm() const { return _spin * 60.0f / glm::two_pi<float>(); }

Rigidbody* WheelCollider::attachedRigidbody() const { return GetComponentInParent<Rigidbody>(); }

void WheelCollider::GetWorldPose(glm::vec3& position, glm::quat& rotation) const {
    const Transform& t = transform();
    const glm::quat r = t.rotation();
    const glm::vec3 up = r * glm::vec3(0, 1, 0);
    // The centre hangs below the top of the travel by whatever is not compressed: with 0.3 m of
    // travel and 0.1 m of compression it sits 0.2 m down the up axis.
    position = t.TransformPoint(settings().center) - up * (settings().suspensionDistance - _compression);
    // Read right to left: the roll about the axle comes first, then the steering, then the
    // object's rotation. Swapping the first two would make the steering axis roll with the wheel.
    rotation = r * glm::angleAxis(glm::radians(steerAngle), glm::vec3(0, 1, 0)) * glm::angleAxis(_angle, glm::vec3(1, 0, 0));
}

void WheelCollider::OnEnable() {
    // Values read from a template bypass the setters: check them once here.
    const WheelSettings d;
    WheelSettings& s = Settings();
    // Unlike SetSettings, each bad value is replaced by its default on its own and the good ones
    // stay. The comma keeps the log and the repair under the same if.
    if (!Good(s.mass) || s.mass <= 0) Refuse(*this, "mass"), s.mass = d.mass;
    if (!Good(s.radius) || s.radius <= 0) Refuse(*this, "radius"), s.radius = d.radius;
    if (!Good(s.suspensionDistance) || s.suspensionDistance < 0) Refuse(*this, "suspensionDistance"), s.suspensionDistance = d.suspensionDistance;
    if (!Good(s.wheelDampingRate) || s.wheelDampingRate < 0) Refuse(*this, "wheelDampingRate"), s.wheelDampingRate = d.wheelDampingRate;
    // Reset without a log entry; 0 is also the default.
    if (!Good(s.forceAppPointDistance)) s.forceAppPointDistance = 0;
    if (s.suspensionSpring.Problem()) Refuse(*this, "suspensionSpring"), s.suspensionSpring = d.suspensionSpring;
    if (s.forwardFriction.Problem()) Refuse(*this, "forwardFriction"), s.forwardFriction = d.forwardFriction;
    if (s.sidewaysFriction.Problem()) Refuse(*this, "sidewaysFriction"), s.sidewaysFriction = d.sidewaysFriction;
    PhysicsWorld& pw = PhysicsWorld::Of(world());
    // The flag keeps a wheel from entering the list twice, which would simulate it twice in a
    // step. The list holds a raw pointer, so OnDisable has to remove it before the wheel goes
    // away.
    if (!_registered) {
        pw._impl->wheels.push_back(this);
        _registered = true;
    }
}

void WheelCollider::OnDisable() {
    // The physics world may already be gone when the wheel is disabled; the flags below are
    // cleared either way, so a later OnEnable registers again.
    if (PhysicsWorld* pw = world().FindObjectOfType<PhysicsWorld>(true); pw && pw->_impl && _registered)
        std::erase(pw->_impl->wheels, this);
    _registered = false;
    _grounded = false;
}

void WheelCollider::Simulate(PhysicsWorld& pw, Rigidbody* rb, int wheelsOnBody, float dt) {
    WorldImpl& impl = *pw._impl;
    const float inertia = WheelModel::WheelInertia(settings().mass, settings().radius);
    // The torques are public fields that no setter checks. A non-finite one counts as 0, since a
    // NaN would enter _spin and stay there in every later step; a negative brake torque also
    // counts as 0.
    const float motor = Good(motorTorque) ? motorTorque : 0.0f;
    const float brake = Good(brakeTorque) ? std::max(0.0f, brakeTorque) : 0.0f;
    // Without a dynamic body in the world there is nothing to push, so the wheel only spins freely
    // under its torques.
    if (!rb || !rb->inWorld() || rb->isKinematic()) {
        _grounded = false;
        _spin = WheelModel::IntegrateSpin(_spin, motor, brake, settings().wheelDampingRate, inertia, dt);
        _angle = std::fmod(_angle + _spin * dt, glm::two_pi<float>());
        return;
    }
    btRigidBody& body = *rb->_state->body;
    Wake(*rb->_state); // a body on wheels is driven every step: it never sleeps
    const Transform& t = transform();
    const glm::quat rot = t.rotation();
    const glm::vec3 up = rot * glm::vec3(0, 1, 0);
    const glm::vec3 origin = t.TransformPoint(settings().center);
    // The ray starts at the top of the travel, so this length just reaches the bottom of a fully
    // extended wheel.
    const float reach = settings().suspensionDistance + settings().radius;

    const auto hit = CastRay(impl, origin, -up, reach, pw.CollisionMask(sceneObject().layer()), QueryTriggers::Ignore, rb,
                             false, nullptr);
    _grounded = hit.has_value();
    if (!_grounded) {
        // In the air the suspension is fully extended, and the old contact is wiped so that no
        // stale collider pointer stays behind.
        _compression = 0;
        _hit = WheelHit{};
        _spin = WheelModel::IntegrateSpin(_spin, motor, brake, settings().wheelDampingRate, inertia, dt);
        _angle = std::fmod(_angle + _spin * dt, glm::two_pi<float>());
        return;
    }

    // The wheels of this body share its weight.
    const float weight = rb->useGravity() ? rb->mass() * std::max(0.0f, glm::dot(-pw.gravity(), up)) : 0.0f;
    // Only the part of gravity along the wheel's up axis counts. A level 1200 kg body on four
    // wheels under 9.81 m/s2 gives 2943 N each.
    const float sprung = weight / std::max(1, wheelsOnBody);

    // With radius 0.5 and travel 0.3, a hit at 0.65 m leaves 0.15 m to drop and so 0.15 m of
    // compression. That is the default rest point, where a still wheel carries exactly its share
    // of the weight.
    const float travelLeft = std::max(0.0f, hit->distance - settings().radius); // distance the wheel can still drop
    _compression = std::clamp(settings().suspensionDistance - travelLeft, 0.0f, settings().suspensionDistance);
    const glm::vec3 wheelCentre = origin - up * (settings().suspensionDistance - _compression);
    const glm::vec3 base = wheelCentre - up * settings().radius;
    const glm::vec3 at = base + up * settings().forceAppPointDistance;

    Rigidbody* ground = hit->collider ? hit->collider->attachedRigidbody() : nullptr;
    // A ground body outside the world is dropped. A kinematic one is kept, so that its motion
    // counts in the relative velocity, but it gets no force back below.
    if (ground && (!ground->inWorld() || ground->isKinematic())) ground = ground && ground->inWorld() ? ground : nullptr;
    const glm::vec3 groundVel = ground ? ground->GetPointVelocity(hit->point) : glm::vec3(0);
    // Bullet wants the point as an offset from the centre of mass. Subtracting the ground's
    // velocity makes slip and damping relative, so a wheel riding on a moving platform does not
    // skid.
    const glm::vec3 vel = ToGlm(body.getVelocityInLocalPoint(ToBt(hit->point) - body.getCenterOfMassPosition())) - groundVel;

    // Suspension: speed of compression is the wheel's speed towards the ground.
    const float compressionSpeed = -glm::dot(vel, up);
    float load = WheelModel::SuspensionForce(settings().suspensionSpring, settings().suspensionDistance, _compression, compressionSpeed, sprung);
    // The ray met the ground closer than one radius, where compression is already at its limit. At
    // the default spring, 0.02 m too close adds 35000 * 10 * 0.02 = 7000 N.
    if (hit->distance < settings().radius) {
        // Bottomed out: the rim takes the rest, as a stiff stop.
        load += settings().suspensionSpring.spring * 10.0f * (settings().radius - hit->distance);
    }

    // Tyre axes on the ground plane.
    const glm::vec3 n = hit->normal;
    const glm::quat steer = rot * glm::angleAxis(glm::radians(steerAngle), glm::vec3(0, 1, 0));
    glm::vec3 fwd = steer * glm::vec3(0, 0, 1);
    fwd -= n * glm::dot(n, fwd);
    // If the wheel's forward runs along the normal, the projection leaves almost nothing to
    // normalize. The axle crossed with the normal still gives a direction in the ground plane.
    if (glm::dot(fwd, fwd) < 1e-8f) fwd = glm::cross(steer * glm::vec3(1, 0, 0), n);
    fwd = glm::normalize(fwd);
    const glm::vec3 side = glm::normalize(glm::cross(n, fwd));

    const float vLong = glm::dot(vel, fwd);
    const float vLat = glm::dot(vel, side);
    // The inverse of the mass the body shows to a push at this point, including how easily it
    // turns; hence the reciprocal below.
    const float invMassLong = body.computeImpulseDenominator(ToBt(at), ToBt(fwd));
    const float invMassLat = body.computeImpulseDenominator(ToBt(at), ToBt(side));
    const float mLong = invMassLong > 0 ? 1.0f / invMassLong : rb->mass();
    // Each wheel may cancel only its share of the sideways motion. If all wheels used the full
    // mass, together they would overshoot and push the body back the other way.
    const float mLat = (invMassLat > 0 ? 1.0f / invMassLat : rb->mass()) / std::max(1, wheelsOnBody);

    // The wheel's spin is much quicker than the body: it takes a few sub-steps, with the
    // ground speed carried along by this wheel's share of the body's mass.
    constexpr int kSubSteps = 8;
    const float h = dt / kSubSteps;
    const float mShare = mLong / std::max(1, wheelsOnBody);
    float groundSpeed = vLong, fxSum = 0;
    for (int i = 0; i < kSubSteps; ++i) {
        _spin = WheelModel::IntegrateSpin(_spin, motor, brake, settings().wheelDampingRate, inertia, h);
        const float f = WheelModel::ForwardForce(settings().forwardFriction, load, _spin, settings().radius, inertia, groundSpeed, mShare, h);
        // The tyre's reaction has to reach the spin within the sub-step, so that the next one sees
        // the reduced slip.
        _spin -= f * settings().radius * h / inertia;
        groundSpeed += f * h / mShare;
        fxSum += f;
    }
    // The mean force over the full dt gives the same impulse as the eight sub-step forces, each
    // over dt / 8.
    const float fx = fxSum / kSubSteps;
    const float fy = WheelModel::SidewaysForce(settings().sidewaysFriction, load, vLat, vLong, mLat, dt);
    // Slip is reported from the spin and ground speed left after the sub-steps, with the same 0.5
    // m/s floor that the force functions use.
    _hit.forwardSlip = WheelModel::ForwardSlip(_spin * settings().radius, groundSpeed, 0.5f);
    _hit.sidewaysSlip = WheelModel::SidewaysSlip(vLat, vLong, 0.5f);
    // Wrapping keeps the angle small, so that it does not lose float precision as the wheel rolls
    // on; it stays negative when rolling backwards.
    _angle = std::fmod(_angle + _spin * dt, glm::two_pi<float>());

    const glm::vec3 force = up * load + fwd * fx + side * fy;
    body.applyForce(ToBt(force), ToBt(at) - body.getCenterOfMassPosition());
    // Equal and opposite push on a dynamic ground body, applied at the contact point.
    if (ground && !ground->isKinematic()) ground->AddForceAtPosition(-force, hit->point);

    _hit.point = hit->point;
    _hit.normal = n;
    _hit.forwardDir = fwd;
    _hit.sidewaysDir = side;
    _hit.collider = hit->collider;
    // This is the suspension load alone, without the tyre forces.
    _hit.force = load;
}

// These strings are the names a template uses for the values, so renaming one breaks the templates
// that set it.
void WheelSettings::Describe(Fields<WheelSettings>& f) {
    f.Field("mass", &WheelSettings::mass);
    f.Field("radius", &WheelSettings::radius);
    f.Field("wheelDampingRate", &WheelSettings::wheelDampingRate);
    f.Field("suspensionDistance", &WheelSettings::suspensionDistance);
    f.Field("forceAppPointDistance", &WheelSettings::forceAppPointDistance);
    f.Field("center", &WheelSettings::center);
    f.Field("suspensionSpring", &WheelSettings::suspensionSpring);
    f.Field("forwardFriction", &WheelSettings::forwardFriction);
    f.Field("sidewaysFriction", &WheelSettings::sidewaysFriction);
}

void WheelCollider::Describe(Fields<WheelCollider>& f) { f.Base<WheelSettings>(); }

VANTOREL_COMPONENT(WheelCollider);

} // namespace Vantorel::Engine
