// A trigger only needs to know whether it touches a triangle mesh, not where or how deep
// on every triangle: Bullet's convex-against-mesh algorithm builds full contacts with each
// triangle under the trigger (the car carries four trigger boxes over the track's mesh
// every step). This one stops at the first triangle it finds touching and keeps a single
// contact point, which is all the trigger notices read. Solid pairs keep Bullet's own.
// The overlap queries (which only ask what a box or sphere touches) use it too.
#include "physics/physics_internal.hpp"

#include <BulletCollision/CollisionDispatch/btCollisionObjectWrapper.h>
#include <BulletCollision/CollisionShapes/btTriangleShape.h>
#include <BulletCollision/NarrowPhaseCollision/btGjkEpa2.h>

namespace Vantorel::Engine::PhysicsInternal {

namespace {

// Whether a triangle (in the box's frame) lies wholly outside a box of half extents `h` about
// the origin: the separating axes of a box and a triangle (its three face normals, the
// triangle's normal and the nine cross products of their edges).
bool TriangleOutsideBox(const btVector3& v0, const btVector3& v1, const btVector3& v2, const btVector3& h) {
    const btVector3 e[3] = {v1 - v0, v2 - v1, v0 - v2};
    auto apart = [&](const btVector3& axis) {
        if (axis.length2() < btScalar(1e-12)) return false;
        const btScalar p0 = axis.dot(v0), p1 = axis.dot(v1), p2 = axis.dot(v2);
        const btScalar r = h.x() * btFabs(axis.x()) + h.y() * btFabs(axis.y()) + h.z() * btFabs(axis.z());
        return btMin(p0, btMin(p1, p2)) > r || btMax(p0, btMax(p1, p2)) < -r;
    };
    for (int i = 0; i < 3; ++i) {
        const btScalar lo = btMin(v0[i], btMin(v1[i], v2[i])), hi = btMax(v0[i], btMax(v1[i], v2[i]));
        if (lo > h[i] || hi < -h[i]) return true;
    }
    if (apart(e[0].cross(e[1]))) return true;
    static const btVector3 kAxes[3] = {btVector3(1, 0, 0), btVector3(0, 1, 0), btVector3(0, 0, 1)};
    for (const btVector3& a : kAxes)
        for (const btVector3& edge : e)
            if (apart(a.cross(edge))) return true;
    return false;
}

class TriggerMeshAlgorithm : public btActivatingCollisionAlgorithm {
public:
    TriggerMeshAlgorithm(const btCollisionAlgorithmConstructionInfo& ci, const btCollisionObjectWrapper* w0,
                         const btCollisionObjectWrapper* w1, bool meshFirst)
        : btActivatingCollisionAlgorithm(ci, w0, w1), _meshFirst(meshFirst) {}
    ~TriggerMeshAlgorithm() override {
        if (_manifold) m_dispatcher->releaseManifold(_manifold);
    }

    void processCollision(const btCollisionObjectWrapper* w0, const btCollisionObjectWrapper* w1, const btDispatcherInfo&,
                          btManifoldResult* out) override {
        const btCollisionObjectWrapper* convexW = _meshFirst ? w1 : w0;
        const btCollisionObjectWrapper* meshW = _meshFirst ? w0 : w1;
        if (!_manifold) _manifold = m_dispatcher->getNewManifold(convexW->getCollisionObject(), meshW->getCollisionObject());
        out->setPersistentManifold(_manifold);
        _manifold->clearManifold();

        const auto* convex = static_cast<const btConvexShape*>(convexW->getCollisionShape());
        const auto* mesh = static_cast<const btConcaveShape*>(meshW->getCollisionShape());
        const btTransform& convexWorld = convexW->getWorldTransform();
        const btTransform& meshWorld = meshW->getWorldTransform();
        btVector3 lo, hi;
        convex->getAabb(meshWorld.inverse() * convexWorld, lo, hi);

        struct FirstTouch : btTriangleCallback {
            const btConvexShape* convex;
            btTransform convexWorld, meshWorld;
            bool found = false;
            int part = -1, index = -1;
            btVector3 point{0, 0, 0}, normal{0, 1, 0};
            btScalar depth = 0;
            const btBoxShape* box = nullptr; // a box is first tested cheaply against each triangle
            btTransform meshToBox;
            btVector3 boxReach{0, 0, 0};
            void processTriangle(btVector3* t, int partId, int triangleIndex) override {
                if (found) return;
                // Plainly apart from the box grown by its margin (and a hair): GJK would say so too.
                if (box && TriangleOutsideBox(meshToBox * t[0], meshToBox * t[1], meshToBox * t[2], boxReach)) return;
                btTriangleShape triangle(t[0], t[1], t[2]);
                triangle.setMargin(0);
                btGjkEpaSolver2::sResults r;
                const btVector3 guess = meshWorld * t[0] - convexWorld.getOrigin();
                // Distance() measures the shape without its margin (a box shrunk by it).
                if (btGjkEpaSolver2::Distance(convex, convexWorld, &triangle, meshWorld, guess, r)) {
                    if (r.distance > convex->getMargin()) return; // apart
                    depth = r.distance - convex->getMargin();
                } else if (btGjkEpaSolver2::Penetration(convex, convexWorld, &triangle, meshWorld, guess, r)) {
                    depth = r.distance; // negative: overlapping
                } else {
                    depth = 0;
                }
                found = true;
                part = partId;
                index = triangleIndex;
                point = r.witnesses[1];
                const btVector3 n = r.witnesses[0] - r.witnesses[1];
                normal = n.length2() > SIMD_EPSILON ? n.normalized() : btVector3(0, 1, 0);
            }
        } touch;
        touch.convex = convex;
        touch.convexWorld = convexWorld;
        touch.meshWorld = meshWorld;
        if (convex->getShapeType() == BOX_SHAPE_PROXYTYPE) {
            touch.box = static_cast<const btBoxShape*>(convex);
            touch.meshToBox = convexWorld.inverse() * meshWorld;
            touch.boxReach = touch.box->getHalfExtentsWithMargin() + btVector3(1e-3f, 1e-3f, 1e-3f);
        }
        const_cast<btConcaveShape*>(mesh)->processAllTriangles(&touch, lo, hi);
        if (!touch.found) return;
        if (_meshFirst) out->setShapeIdentifiersA(touch.part, touch.index);
        else out->setShapeIdentifiersB(touch.part, touch.index);
        // The manifold's normal points from the mesh (body B) to the trigger.
        const btScalar depth = std::min<btScalar>(touch.depth, -btScalar(1e-4));
        if (_meshFirst) out->addContactPoint(-touch.normal, touch.point - touch.normal * depth, depth);
        else out->addContactPoint(touch.normal, touch.point, depth);
    }

    btScalar calculateTimeOfImpact(btCollisionObject*, btCollisionObject*, const btDispatcherInfo&, btManifoldResult*) override {
        return 1;
    }
    void getAllContactManifolds(btManifoldArray& manifolds) override {
        if (_manifold) manifolds.push_back(_manifold);
    }

private:
    bool _meshFirst;
    btPersistentManifold* _manifold = nullptr;
};

bool IsTrigger(const btCollisionObjectWrapper* w) {
    return (w->getCollisionObject()->getCollisionFlags() & btCollisionObject::CF_NO_CONTACT_RESPONSE) != 0;
}

struct CreateFunc : btCollisionAlgorithmCreateFunc {
    btCollisionAlgorithmCreateFunc* solid = nullptr; // Bullet's own, for pairs that push
    bool meshFirst = false;
    btCollisionAlgorithm* CreateCollisionAlgorithm(btCollisionAlgorithmConstructionInfo& ci, const btCollisionObjectWrapper* w0,
                                                   const btCollisionObjectWrapper* w1) override {
        if (!IsTrigger(meshFirst ? w1 : w0)) return solid->CreateCollisionAlgorithm(ci, w0, w1);
        void* mem = ci.m_dispatcher1->allocateCollisionAlgorithm(sizeof(TriggerMeshAlgorithm));
        return new (mem) TriggerMeshAlgorithm(ci, w0, w1, meshFirst);
    }
};

} // namespace

void RegisterTriggerMeshAlgorithm(WorldImpl& impl) {
    // The convex shapes colliders build, against the triangle mesh of MeshCollider.
    static const int kConvex[] = {BOX_SHAPE_PROXYTYPE, SPHERE_SHAPE_PROXYTYPE, CAPSULE_SHAPE_PROXYTYPE,
                                  CYLINDER_SHAPE_PROXYTYPE, CONVEX_HULL_SHAPE_PROXYTYPE};
    for (int type : kConvex)
        for (bool meshFirst : {false, true}) {
            const int a = meshFirst ? TRIANGLE_MESH_SHAPE_PROXYTYPE : type;
            const int b = meshFirst ? type : TRIANGLE_MESH_SHAPE_PROXYTYPE;
            auto f = std::make_unique<CreateFunc>();
            f->solid = impl.config.getCollisionAlgorithmCreateFunc(a, b);
            f->meshFirst = meshFirst;
            impl.dispatcher.registerCollisionCreateFunc(a, b, f.get());
            impl.triggerMeshFuncs.push_back(std::move(f));
            // The overlap queries ask the same question of a probe that is made a trigger.
            auto q = std::make_unique<CreateFunc>();
            q->solid = impl.config.getClosestPointsAlgorithmCreateFunc(a, b);
            q->meshFirst = meshFirst;
            impl.dispatcher.registerClosestPointsCreateFunc(a, b, q.get());
            impl.triggerMeshFuncs.push_back(std::move(q));
        }
}

} // namespace Vantorel::Engine::PhysicsInternal
