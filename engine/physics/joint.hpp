#pragma once
// Joints between a Rigidbody on this object and another body (or the world when
// `connectedBody` is empty). A joint whose constraint force passes `breakForce` breaks:
// `broken` is raised once with the force, and the joint is destroyed.
#include "core/event.hpp"
#include "core/object.hpp"
#include "core/reflection.hpp"
#include "scene/component.hpp"

#include <glm/glm.hpp>
#include <limits>
#include <memory>

namespace Vantorel::Engine {

class Rigidbody;
namespace PhysicsInternal { struct JointState; struct WorldImpl; }

class Joint : public Component {
public:
    Joint();
    ~Joint() override;

    // The body at the other end; empty fixes this body to the world.
    Ref<Rigidbody> connectedBody;
    // Point of the joint in this object's local frame.
    glm::vec3 anchor{0.0f};
    // Newtons; infinity never breaks.
    float breakForce = std::numeric_limits<float>::infinity();
    // Solver iterations for this joint; 0 keeps the world's. Long chains (plank bridges)
    // under a heavy load need more to stay taut.
    int solverIterations = 0;
    // Share of the joint's drift corrected each step (0..1); 0 keeps the world's 0.2.
    float errorCorrection = 0.0f;

    Event<float> broken;
    bool isBroken() const { return _broken; }
    // Re-creates the constraint after the fields changed.
    void Rebuild();

    void OnEnable() override;
    void OnDisable() override;

protected:
    friend class PhysicsWorld;
    friend struct PhysicsInternal::JointState;
    friend struct PhysicsInternal::WorldImpl;
    virtual bool hinge() const = 0;
    glm::vec3 _axis{1.0f, 0.0f, 0.0f};
    bool _broken = false;
    std::unique_ptr<PhysicsInternal::JointState> _state;
};

// Turns freely about `axis` (local to this object) through the anchor.
class HingeJoint : public Joint {
public:
    const glm::vec3& axis() const { return _axis; }
    void SetAxis(const glm::vec3& localAxis);
    static void Describe(Fields<HingeJoint>& f);

protected:
    bool hinge() const override { return true; }
};

// Holds the two bodies in their present relative pose.
class FixedJoint : public Joint {
public:
    static void Describe(Fields<FixedJoint>& f);

protected:
    bool hinge() const override { return false; }
};

} // namespace Vantorel::Engine
