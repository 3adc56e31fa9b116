#pragma once
// Colliders: the shapes of the physics world, as components of scene objects.
//
// A collider on an object with a Rigidbody on it or above it (the nearest one) is part of
// that body and moves with it; otherwise it is static (moving its object teleports it).
// A trigger collider never pushes anything: it only reports what is inside it.
// Sizes are in the object's local units and take its scale when the collider is
// (re)built. A collider with a bad size (zero, negative, not finite; a mesh without
// triangles) is refused with a logged error and stays out of the world.
//
// Notifications (OnTriggerEnter/Stay/Exit, OnCollisionEnter/Stay/Exit) go to every
// active and enabled component of both objects, and, for a collider that belongs to a
// body on another object, to the body's object too. The rules:
//  - They run during the fixed step, after the world has stepped: all Enter of the step,
//    then Stay, then Exit.
//  - A pair reports only if at least one side belongs to a Rigidbody and the two layers
//    collide (PhysicsWorld::SetLayerCollision). Two colliders of one body never report.
//  - Trigger pairs report when the shapes overlap; collision pairs while they touch.
//  - When a collider leaves the world while it touches or is inside another (its object
//    is deactivated or destroyed, the collider is disabled or destroyed), the other side
//    gets Exit once, at that moment, with the leaving collider as argument; the leaving
//    side gets nothing (it is being switched off). That pair then never reports again
//    unless it enters anew.
//  - Callbacks may deactivate or destroy anything, themselves included; notifications
//    to colliders that left the world during the step are dropped.
#include "core/reflection.hpp"
#include "physics/physics_types.hpp"
#include "scene/component.hpp"

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class btCollisionShape;

namespace Vantorel::Engine {

class PhysicsWorld;
namespace PhysicsInternal { struct ColliderState; struct ShapeBuild; struct WorldImpl; }

class Collider : public Component {
public:
    Collider();
    ~Collider() override;

    bool isTrigger() const { return _isTrigger; }
    void SetTrigger(bool trigger);
    const PhysicsMaterial& material() const { return _material; }
    void SetMaterial(const PhysicsMaterial& m);
    // Offset of the shape's centre in the object's local frame.
    const glm::vec3& center() const { return _center; }
    void SetCenter(const glm::vec3& c);

    // The body this collider is part of, if any.
    Rigidbody* attachedRigidbody() const;
    // True once the collider is in the world (valid shape, active and enabled).
    bool inWorld() const;
    int layer() const;

    void OnEnable() override;
    void OnDisable() override;

    // The numbers a shareable shape is made of (SharedShapeKey).
    struct ShapeKey {
        int kind = 0;
        float a = 0, b = 0, c = 0;
        bool operator==(const ShapeKey&) const = default;
    };

protected:
    // Concrete colliders build their Bullet shape, scaled by `scale`; nothing (with the
    // reason in `problem`) when their data is unusable.
    virtual std::unique_ptr<PhysicsInternal::ShapeBuild> BuildShape(const glm::vec3& scale, std::string& problem) const = 0;
    // What the shape at `scale` is made of, for colliders whose shapes are the same whenever
    // these numbers are (boxes, spheres, capsules): colliders alike share one shape. False:
    // each builds its own (meshes and hulls).
    virtual bool SharedShapeKey(const glm::vec3& scale, ShapeKey& key) const {
        (void)scale, (void)key;
        return false;
    }
    // Shape data changed: rebuild before the next step or query.
    void MarkShapeDirty();
    bool _isTrigger = false;
    PhysicsMaterial _material;
    glm::vec3 _center{0.0f};

private:
    friend class PhysicsWorld;
    friend class Rigidbody;
    friend struct PhysicsInternal::ColliderState;
    friend struct PhysicsInternal::WorldImpl;
    std::unique_ptr<PhysicsInternal::ColliderState> _state;
};

// A box of `size` (full edge lengths).
class BoxCollider : public Collider {
public:
    const glm::vec3& size() const { return _size; }
    bool SetSize(const glm::vec3& size); // false (logged) for a size that is not > 0
    static void Describe(Fields<BoxCollider>& f);

protected:
    std::unique_ptr<PhysicsInternal::ShapeBuild> BuildShape(const glm::vec3& scale, std::string& problem) const override;
    bool SharedShapeKey(const glm::vec3& scale, ShapeKey& key) const override {
        const glm::vec3 half = 0.5f * _size * scale;
        key = {1, half.x, half.y, half.z};
        return true;
    }

private:
    glm::vec3 _size{1.0f};
};

class SphereCollider : public Collider {
public:
    float radius() const { return _radius; }
    bool SetRadius(float r);
    static void Describe(Fields<SphereCollider>& f);

protected:
    std::unique_ptr<PhysicsInternal::ShapeBuild> BuildShape(const glm::vec3& scale, std::string& problem) const override;
    bool SharedShapeKey(const glm::vec3& scale, ShapeKey& key) const override {
        key = {2, _radius * std::max({scale.x, scale.y, scale.z}), 0, 0};
        return true;
    }

private:
    float _radius = 0.5f;
};

// A capsule along `direction` (0 = X, 1 = Y, 2 = Z); height is the full length, caps
// included (at least 2 x radius).
class CapsuleCollider : public Collider {
public:
    float radius() const { return _radius; }
    float height() const { return _height; }
    int direction() const { return _direction; }
    bool SetSize(float radius, float height, int direction = 1);
    static void Describe(Fields<CapsuleCollider>& f);

protected:
    std::unique_ptr<PhysicsInternal::ShapeBuild> BuildShape(const glm::vec3& scale, std::string& problem) const override;
    bool SharedShapeKey(const glm::vec3& scale, ShapeKey& key) const override {
        if (_direction < 0 || _direction > 2) return false;
        key = {3 + _direction, _radius * std::max(scale[(_direction + 1) % 3], scale[(_direction + 2) % 3]),
               _height * scale[_direction], 0};
        return true;
    }

private:
    float _radius = 0.5f;
    float _height = 2.0f;
    int _direction = 1;
};

// Triangles of a mesh: three indices per triangle into `vertices`.
struct MeshData {
    std::vector<glm::vec3> vertices;
    std::vector<std::uint32_t> indices;
    // Why the data cannot make a shape (no triangles, an index out of range, a
    // coordinate that is not finite, every triangle degenerate), or nothing.
    std::optional<std::string> Problem() const;
};

// The convex hull of a set of points (a mesh's vertices will do). Moves with a body.
class ConvexHullCollider : public Collider {
public:
    const std::vector<glm::vec3>& points() const { return _points; }
    bool SetPoints(std::vector<glm::vec3> points); // needs 4 points spanning a volume
    static void Describe(Fields<ConvexHullCollider>& f);

protected:
    std::unique_ptr<PhysicsInternal::ShapeBuild> BuildShape(const glm::vec3& scale, std::string& problem) const override;

private:
    std::vector<glm::vec3> _points;
};

// A triangle mesh for static ground (or a kinematic body); not for a dynamic body.
// Contacts are smoothed across the mesh's inner edges.
class MeshCollider : public Collider {
public:
    const MeshData& mesh() const { return _mesh; }
    bool SetMesh(MeshData mesh);
    static void Describe(Fields<MeshCollider>& f);

protected:
    std::unique_ptr<PhysicsInternal::ShapeBuild> BuildShape(const glm::vec3& scale, std::string& problem) const override;

private:
    MeshData _mesh;
};

} // namespace Vantorel::Engine
