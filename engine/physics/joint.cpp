#include "physics/joint.hpp"

#include "core/log.hpp"
#include "physics/physics_internal.hpp"
#include "scene/scene_object.hpp"
#include "scene/template.hpp"
#include "scene/world.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Vantorel::Engine {

using namespace PhysicsInternal;

Joint::Joint() : _state(std::make_unique<JointState>()) {}
Joint::~Joint() {
    if (auto* impl = ImplOf(_state->world)) impl->RemoveJoint(*this);
}

void Joint::OnEnable() {
    if (_broken) return;
    PhysicsWorld& pw = PhysicsWorld::Of(world());
    _state->world = Ref<PhysicsWorld>(&pw);
    pw._impl->AddJoint(*this);
}

void Joint::OnDisable() {
    if (auto* impl = ImplOf(_state->world)) impl->RemoveJoint(*this);
}

void Joint::Rebuild() { _state->dirty = true; }

void HingeJoint::SetAxis(const glm::vec3& a) {
    if (!PhysicsInternal::Finite(a) || glm::dot(a, a) < 1e-12f) {
        Log::Error("HingeJoint::SetAxis refused an axis that is zero or not finite");
        return;
    }
    _axis = glm::normalize(a);
    _state->dirty = true;
}

void HingeJoint::Describe(Fields<HingeJoint>& f) {
    f.Field("connectedBody", &HingeJoint::connectedBody);
    f.Field("anchor", &HingeJoint::anchor);
    f.Field("axis", &HingeJoint::_axis);
    f.Field("breakForce", &HingeJoint::breakForce);
    f.Field("solverIterations", &HingeJoint::solverIterations);
    f.Field("errorCorrection", &HingeJoint::errorCorrection);
}
void FixedJoint::Describe(Fields<FixedJoint>& f) {
    f.Field("connectedBody", &FixedJoint::connectedBody);
    f.Field("anchor", &FixedJoint::anchor);
    f.Field("breakForce", &FixedJoint::breakForce);
    f.Field("solverIterations", &FixedJoint::solverIterations);
    f.Field("errorCorrection", &FixedJoint::errorCorrection);
}
VANTOREL_COMPONENT(HingeJoint);
VANTOREL_COMPONENT(FixedJoint);

namespace PhysicsInternal {

namespace {

// A hinge between bodies that can only move in the plane across its axis (the axis a world
// axis, each body either immovable or kept in the plane by its frozen axes) holds nothing
// but the pivot's two in-plane coordinates: the hinge's other three rows (along the axis,
// and the two tilts off it) push against frozen axes and change nothing, yet the solver
// still works them on every iteration. This hinge hands the solver those two rows alone,
// exactly as the full hinge computes them; a plank bridge's chain of them, solved at many
// iterations, costs about half.
class PlanarHinge final : public btHingeConstraint {
public:
    using btHingeConstraint::btHingeConstraint;

    void getInfo1(btConstraintInfo1* info) override {
        btHingeConstraint::getInfo1(info);
        _full = info->m_numConstraintRows;
        if (_full == kFullRows) { // no limit or motor row (the game's hinges have neither)
            info->m_numConstraintRows = 2;
            info->nub = 4;
        }
    }

    void getInfo2(btConstraintInfo2* info) override {
        if (_full != kFullRows) return btHingeConstraint::getInfo2(info);
        // The full hinge's rows into rows of our own, laid out as the solver lays its own.
        btSolverConstraint rows[kFullRows];
        std::memset(static_cast<void*>(rows), 0, sizeof(rows));
        for (auto& r : rows) {
            r.m_lowerLimit = -SIMD_INFINITY;
            r.m_upperLimit = SIMD_INFINITY;
        }
        rows[0].m_cfm = info->cfm[0];
        btConstraintInfo2 full = *info;
        full.rowskip = sizeof(btSolverConstraint) / sizeof(btScalar);
        full.m_J1linearAxis = &rows[0].m_contactNormal1[0];
        full.m_J1angularAxis = &rows[0].m_relpos1CrossNormal[0];
        full.m_J2linearAxis = &rows[0].m_contactNormal2[0];
        full.m_J2angularAxis = &rows[0].m_relpos2CrossNormal[0];
        full.m_constraintError = &rows[0].m_rhs;
        full.cfm = &rows[0].m_cfm;
        full.m_lowerLimit = &rows[0].m_lowerLimit;
        full.m_upperLimit = &rows[0].m_upperLimit;
        btHingeConstraint::getInfo2(&full);
        // Rows 0 and 1 hold the pivot across the axis (2 along it, 3 and 4 the tilts).
        for (int row = 0; row < 2; ++row) {
            const int to = row * info->rowskip;
            const btSolverConstraint& r = rows[row];
            for (int i = 0; i < 3; ++i) {
                info->m_J1linearAxis[to + i] = r.m_contactNormal1[i];
                info->m_J1angularAxis[to + i] = r.m_relpos1CrossNormal[i];
                if (info->m_J2linearAxis) info->m_J2linearAxis[to + i] = r.m_contactNormal2[i];
                if (info->m_J2angularAxis) info->m_J2angularAxis[to + i] = r.m_relpos2CrossNormal[i];
            }
            info->m_constraintError[to] = r.m_rhs;
            info->cfm[to] = r.m_cfm;
            info->m_lowerLimit[to] = r.m_lowerLimit;
            info->m_upperLimit[to] = r.m_upperLimit;
        }
    }

private:
    static constexpr int kFullRows = 5;
    int _full = kFullRows;
};

// The world axis (0..2) a hinge turns about when both its bodies can only move across it,
// or -1 when the hinge must hold tilts and slides as well.
int PlanarAxis(const btRigidBody& a, const btRigidBody* b, const btVector3& worldAxis) {
    int axis = -1;
    for (int i = 0; i < 3; ++i)
        if (std::abs(worldAxis[i]) > 1 - 1e-6f) axis = i;
    if (axis < 0) return -1;
    auto confined = [axis](const btRigidBody& body) {
        if (body.getInvMass() == 0) return true; // static or kinematic: it does not give
        const btVector3& lin = body.getLinearFactor();
        const btVector3& ang = body.getAngularFactor();
        return lin[axis] == 0 && ang[(axis + 1) % 3] == 0 && ang[(axis + 2) % 3] == 0;
    };
    return confined(a) && (!b || confined(*b)) ? axis : -1;
}

} // namespace

void WorldImpl::RebuildJoint(Joint& j) {
    auto& s = *j._state;
    s.dirty = false;
    if (s.constraint) {
        world.removeConstraint(s.constraint.get());
        s.constraint.reset();
    }
    Rigidbody* a = j.GetComponent<Rigidbody>();
    Rigidbody* b = j.connectedBody.Get();
    s.a = a;
    s.b = b;
    if (!a || !a->inWorld() || (b && !b->inWorld())) return; // waits for its bodies
    if (b == a) {
        Log::Errorf("Joint on '{}' refused: it is connected to its own body", j.sceneObject().name());
        return;
    }
    if (!Finite(j.anchor) || std::isnan(j.breakForce) || j.breakForce <= 0) {
        Log::Errorf("Joint on '{}' refused: the anchor must be finite and breakForce greater than 0", j.sceneObject().name());
        return;
    }
    btRigidBody& ra = *a->_state->body;
    const btTransform ta = ra.getWorldTransform();
    const Transform& tr = j.transform();
    const glm::vec3 worldAnchor = tr.TransformPoint(j.anchor);
    const btVector3 pivotA = ta.inverse() * ToBt(worldAnchor);
    if (j.hinge()) {
        const glm::vec3 worldAxis = tr.TransformDirection(j._axis);
        const btVector3 axisA = ta.getBasis().transpose() * ToBt(worldAxis);
        const int planar = owner.trimPlanarHinges ? PlanarAxis(ra, b ? b->_state->body.get() : nullptr, ToBt(worldAxis)) : -1;
        if (planar >= 0 && b) {
            btRigidBody& rb = *b->_state->body;
            const btTransform tb = rb.getWorldTransform();
            s.constraint = std::make_unique<PlanarHinge>(ra, rb, pivotA, tb.inverse() * ToBt(worldAnchor), axisA,
                                                         tb.getBasis().transpose() * ToBt(worldAxis));
        } else if (planar >= 0) {
            s.constraint = std::make_unique<PlanarHinge>(ra, pivotA, axisA);
        } else if (b) {
            btRigidBody& rb = *b->_state->body;
            const btTransform tb = rb.getWorldTransform();
            s.constraint = std::make_unique<btHingeConstraint>(ra, rb, pivotA, tb.inverse() * ToBt(worldAnchor), axisA,
                                                               tb.getBasis().transpose() * ToBt(worldAxis));
        } else {
            s.constraint = std::make_unique<btHingeConstraint>(ra, pivotA, axisA);
        }
    } else {
        const btTransform frameA(btQuaternion::getIdentity(), pivotA);
        if (b) {
            btRigidBody& rb = *b->_state->body;
            s.constraint = std::make_unique<btFixedConstraint>(ra, rb, frameA, rb.getWorldTransform().inverse() * ta * frameA);
        } else {
            s.constraint = std::make_unique<btFixedConstraint>(ra, btTypedConstraint::getFixedBody(), frameA, ta * frameA);
        }
    }
    if (std::isfinite(j.breakForce)) s.constraint->setBreakingImpulseThreshold(j.breakForce * lastDt);
    if (j.solverIterations > 0) s.constraint->setOverrideNumSolverIterations(j.solverIterations);
    if (j.errorCorrection > 0) {
        // A hinge takes its parameters as a whole (-1); a fixed joint per axis.
        const float erp = std::min(j.errorCorrection, 1.0f);
        for (int axis = j.hinge() ? -1 : 0; axis < (j.hinge() ? 0 : 6); ++axis) {
            s.constraint->setParam(BT_CONSTRAINT_ERP, erp, axis);
            s.constraint->setParam(BT_CONSTRAINT_STOP_ERP, erp, axis);
        }
    }
    world.addConstraint(s.constraint.get(), true);
    // A new or changed joint moves its bodies: they wake (but for bodies laid asleep).
    if (!a->_state->restingFromStart) ra.activate();
    if (b && !b->_state->restingFromStart) b->_state->body->activate();
}

void WorldImpl::CheckJoints() {
    std::vector<Ref<Joint>> broken;
    for (Joint* j : joints)
        if (j->_state->constraint && !j->_state->constraint->isEnabled()) broken.emplace_back(j);
    for (auto& r : broken) {
        Joint* j = r.Get();
        if (!j) continue;
        const float force = j->breakForce;
        world.removeConstraint(j->_state->constraint.get());
        // What the joint held falls now, asleep or not.
        j->_state->constraint->getRigidBodyA().activate();
        j->_state->constraint->getRigidBodyB().activate();
        j->_state->constraint.reset();
        j->_broken = true;
        Log::Debugf("Joint on '{}' broke (breakForce {} N)", j->sceneObject().name(), force);
        RemoveJoint(*j);
        j->broken.Invoke(force);
        if (Joint* still = r.Get()) still->world().Destroy(*still);
        if (!owner._impl) return;
    }
}

} // namespace PhysicsInternal
} // namespace Vantorel::Engine
