// Raycasts and overlap queries of the physics world.
#include "core/log.hpp"
#include "physics/physics_internal.hpp"
#include "scene/scene_object.hpp"

#include <BulletCollision/NarrowPhaseCollision/btRaycastCallback.h>

#include <algorithm>
#include <cmath>

namespace Vantorel::Engine {

using namespace PhysicsInternal;

namespace {

// Has the last word on a collider for both collectors below. LayerBit gives 0 for a layer outside
// 0..31, so such an object matches no mask, not even kAllLayers. With mask 10 (layers 1 and 3) a
// collider on layer 3 gives 8 & 10 = 8 and passes, while one on layer 2 gives 4 & 10 = 0 and is
// dropped.
bool Accept(const Collider* c, LayerMask mask, QueryTriggers triggers) {
    if (!c) return false;
    if (c->isTrigger() && triggers == QueryTriggers::Ignore) return false;
    return (LayerBit(c->sceneObject().layer()) & mask) != 0;
}

// Whether a segment may touch a box (slabs; a hair of slack at the faces).
bool SegmentMeetsBox(const btVector3& from, const btVector3& to, const btVector3& lo, const btVector3& hi) {
    constexpr btScalar kSlack = 1e-3f;
    // t0..t1 is the part of the segment, in fractions of its length, that lies inside all slabs
    // tested so far. With x running 0 to 10 against a box from 4 to 6 it shrinks to about
    // 0.4..0.6; if y runs 0 to 10 against 8 to 9, t0 then rises to about 0.8, passes t1, and the
    // box is missed.
    btScalar t0 = 0, t1 = 1;
    const btVector3 d = to - from;
    for (int i = 0; i < 3; ++i) {
        const btScalar a = lo[i] - kSlack, b = hi[i] + kSlack;
        // A segment parallel to this slab would divide by almost zero, so only its position counts
        // here. A segment without length takes this branch on all three axes and becomes a
        // point-in-box test.
        if (std::abs(d[i]) < 1e-12f) {
            if (from[i] < a || from[i] > b) return false;
            continue;
        }
        btScalar u = (a - from[i]) / d[i], v = (b - from[i]) / d[i];
        // A segment running towards smaller coordinates meets the high face first.
        if (u > v) std::swap(u, v);
        t0 = std::max(t0, u);
        t1 = std::min(t1, v);
        if (t0 > t1) return false;
    }
    return true;
}

// Serves both the nearest-hit and the all-hits query. One instance goes through the world test and
// then the extras in CastRay, so the closest fraction found by the first also limits the second.
// The members without a default must be set before any test runs.
struct RayCollector : btCollisionWorld::RayResultCallback {
    const WorldImpl* impl = nullptr;
    LayerMask mask;
    QueryTriggers triggers;
    bool all;
    const Rigidbody* exclude;
    btVector3 from, to;
    std::vector<RaycastHit> hits;     // every hit (all)
    std::optional<RaycastHit> closest; // the nearest one (not all): no allocation per ray

    // Objects the answer would drop anyway are not tested against the ray at all: a long
    // ray passes the boxes of many triggers and bodies of other layers.
    bool needsCollision(btBroadphaseProxy* proxy) const override {
        if (!btCollisionWorld::RayResultCallback::needsCollision(proxy)) return false;
        const auto* object = static_cast<const btCollisionObject*>(proxy->m_clientObject);
        if (impl->HiddenFromQueries(object)) return false; // moved since the step: seen where it is now
        return Wants(object ? static_cast<const Tag*>(object->getUserPointer()) : nullptr);
    }
    // CastRay also calls this itself for the query extras. A trigger's tag carries the body it
    // rides on, so excluding a body excludes its triggers as well.
    bool Wants(const Tag* tag) const {
        if (!tag) return true;
        if (exclude && tag->body == exclude) return false;
        if (tag->collider) return Accept(tag->collider, mask, triggers);
        return true; // a body's shapes: told apart by the child that is hit
    }

    btScalar addSingleResult(btCollisionWorld::LocalRayResult& r, bool normalInWorldSpace) override {
        // Bullet gives no shape info for a plain convex object, hence the -1. For a convex child
        // of a compound, m_triangleIndex holds the child's index, which Resolve turns into a
        // collider.
        const int child = r.m_localShapeInfo ? r.m_localShapeInfo->m_triangleIndex : -1;
        const auto* tag = static_cast<const Tag*>(r.m_collisionObject->getUserPointer());
        Collider* c = tag && tag->collider ? tag->collider : WorldImpl::Resolve(r.m_collisionObject, child);
        // Handing back the unchanged fraction keeps the ray at its present length, so what lies
        // behind a refused collider can still be hit.
        if (!Accept(c, mask, triggers)) return m_closestHitFraction;
        if (exclude && tag && tag->body == exclude) return m_closestHitFraction;
        const btVector3 n = normalInWorldSpace ? r.m_hitNormalLocal
                                               : r.m_collisionObject->getWorldTransform().getBasis() * r.m_hitNormalLocal;
        RaycastHit h;
        h.point = ToGlm(from.lerp(to, r.m_hitFraction));
        h.normal = glm::normalize(ToGlm(n));
        // The fraction is of the whole segment: 0.25 on a ray of 40 gives a distance of 10.
        h.distance = r.m_hitFraction * (to - from).length();
        h.collider = c;
        if (!all) {
            // The first accepted hit is taken whatever its fraction, even at the very end of the
            // ray. After that a hit must be strictly nearer, so of two equal ones the earlier
            // stays.
            if (closest && r.m_hitFraction >= m_closestHitFraction) return m_closestHitFraction;
            m_closestHitFraction = r.m_hitFraction;
            closest = h;
        } else {
            hits.push_back(h);
        }
        m_collisionObject = r.m_collisionObject;
        // Bullet clips the ray to the returned fraction. With all set it stays as it was, so far
        // objects are not cut off by near ones.
        return all ? m_closestHitFraction : r.m_hitFraction;
    }
};

struct OverlapCollector : btCollisionWorld::ContactResultCallback {
    const WorldImpl* impl = nullptr;
    LayerMask mask;
    QueryTriggers triggers;
    const btCollisionObject* probe;
    std::vector<Collider*>& found;
    OverlapCollector(std::vector<Collider*>& out) : found(out) {}

    // Objects the answer would drop anyway (triggers ignored, other layers, the body a box
    // under a car finds itself in) are never put through the narrow phase.
    bool needsCollision(btBroadphaseProxy* proxy) const override {
        if (!btCollisionWorld::ContactResultCallback::needsCollision(proxy)) return false;
        const auto* object = static_cast<const btCollisionObject*>(proxy->m_clientObject);
        if (impl->HiddenFromQueries(object)) return false; // moved since the step: seen where it is now
        return Wants(object ? static_cast<const Tag*>(object->getUserPointer()) : nullptr);
    }
    // A body passes when at least one of its parts would be accepted, and so does one without
    // parts. This only spares work: addSingleResult still judges the very collider that was
    // touched.
    bool Wants(const Tag* tag) const {
        if (!tag) return true;
        if (tag->collider) return Accept(tag->collider, mask, triggers);
        if (!tag->body) return true;
        const auto& parts = WorldImpl::PartsOf(*tag->body);
        return parts.empty() || std::any_of(parts.begin(), parts.end(), [&](const Collider* c) { return Accept(c, mask, triggers); });
    }
    btScalar addSingleResult(btManifoldPoint& cp, const btCollisionObjectWrapper* w0, int, int index0,
                             const btCollisionObjectWrapper* w1, int, int index1) override {
        // A positive distance is a gap between the shapes, not an overlap.
        if (cp.getDistance() > 0) return 0;
        // Bullet may pass the probe on either side, so the other object is found by comparing with
        // it, and its index is taken from the same side.
        const bool otherIs0 = w0->getCollisionObject() != probe;
        const btCollisionObjectWrapper* w = otherIs0 ? w0 : w1;
        const bool mesh = w->getCollisionShape()->getShapeType() == TRIANGLE_MESH_SHAPE_PROXYTYPE;
        Collider* c = WorldImpl::Resolve(w->getCollisionObject(), mesh ? -1 : (otherIs0 ? index0 : index1));
        if (Accept(c, mask, triggers) && std::find(found.begin(), found.end(), c) == found.end()) found.push_back(c);
        return 0;
    }
};

// The limit is on the squared length, so directions shorter than about 0.000001 are refused. Any
// other length will do, since CastRay normalizes it. A distance of infinity is refused too,
// because the ray needs a finite end point.
bool GoodRay(const glm::vec3& origin, const glm::vec3& direction, float maxDistance) {
    if (!Finite(origin) || !Finite(direction) || !std::isfinite(maxDistance) || maxDistance < 0 ||
        glm::dot(direction, direction) < 1e-12f) {
        Log::Error("Raycast refused: origin, direction and distance must be finite, with a direction that is not zero");
        return false;
    }
    return true;
}

} // namespace

namespace PhysicsInternal {
// Shared with the wheels: the closest hit, skipping one body.
std::optional<RaycastHit> CastRay(WorldImpl& impl, const glm::vec3& origin, const glm::vec3& dir, float maxDistance,
                                  LayerMask mask, QueryTriggers triggers, const Rigidbody* exclude, bool all,
                                  std::vector<RaycastHit>* out) {
    RayCollector cb;
    cb.impl = &impl;
    cb.mask = mask;
    cb.triggers = triggers;
    cb.all = all;
    cb.exclude = exclude;
    cb.from = ToBt(origin);
    cb.to = ToBt(origin + glm::normalize(dir) * maxDistance);
    // The default sub-simplex cast is centimetres off on large boxes.
    cb.m_flags |= btTriangleRaycastCallback::kF_UseGjkConvexCastRaytest;
    impl.world.rayTest(cb.from, cb.to, cb);
    // What the next step will place or move, where it is now.
    const btTransform rayFrom(btQuaternion::getIdentity(), cb.from), rayTo(btQuaternion::getIdentity(), cb.to);
    for (std::size_t i = 0; i < impl.queryExtraCount; ++i) {
        auto& e = *impl.queryExtras[i];
        // The extras are not in Bullet's broadphase, and rayTestSingle does not ask
        // needsCollision. The tag filter and the box test therefore have to be made here.
        if (!cb.Wants(&e.tag) || !SegmentMeetsBox(cb.from, cb.to, e.lo, e.hi)) continue;
        btCollisionWorld::rayTestSingle(rayFrom, rayTo, &e.object, e.object.getCollisionShape(), e.object.getWorldTransform(), cb);
    }
    if (all) {
        std::sort(cb.hits.begin(), cb.hits.end(), [](const RaycastHit& a, const RaycastHit& b) { return a.distance < b.distance; });
        if (out) *out = std::move(cb.hits);
        // With all set the answer travels only through out, and the return value is empty even
        // when there were hits.
        return std::nullopt;
    }
    return cb.closest;
}
} // namespace PhysicsInternal

std::optional<RaycastHit> PhysicsWorld::Raycast(const glm::vec3& origin, const glm::vec3& direction, float maxDistance,
                                                LayerMask mask, QueryTriggers triggers) {
    if (!_impl || !GoodRay(origin, direction, maxDistance)) return std::nullopt;
    // Has to come before the cast: CastRay reads the hidden list and the extras as they stand and
    // does not refresh them.
    _impl->QueryView();
    return CastRay(*_impl, origin, direction, maxDistance, mask, triggers, nullptr, false, nullptr);
}

// Hits come nearest first, and the list is empty for a refused ray. Nothing merges hits by
// collider, so a mesh crossed at several triangles may appear more than once.
std::vector<RaycastHit> PhysicsWorld::RaycastAll(const glm::vec3& origin, const glm::vec3& direction, float maxDistance,
                                                 LayerMask mask, QueryTriggers triggers) {
    std::vector<RaycastHit> out;
    if (!_impl || !GoodRay(origin, direction, maxDistance)) return out;
    _impl->QueryView();
    CastRay(*_impl, origin, direction, maxDistance, mask, triggers, nullptr, true, &out);
    return out;
}

namespace {
void Overlap(WorldImpl& impl, btCollisionShape& shape, const btTransform& pose, LayerMask mask, QueryTriggers triggers,
             std::vector<Collider*>& found) {
    found.clear();
    // The probe lives on the stack and is never added to the world, so there is nothing to take
    // out afterwards. It holds a bare pointer to the shape, which must live until this call ends.
    btCollisionObject probe;
    probe.setCollisionShape(&shape);
    probe.setWorldTransform(pose);
    // A trigger: against a triangle mesh the first triangle touched answers.
    probe.setCollisionFlags(btCollisionObject::CF_NO_CONTACT_RESPONSE);
    OverlapCollector cb(found);
    cb.impl = &impl;
    cb.mask = mask;
    cb.triggers = triggers;
    cb.probe = &probe;
    impl.world.contactTest(&probe, cb);
    if (impl.queryExtraCount == 0) return;
    btVector3 lo, hi;
    shape.getAabb(pose, lo, hi);
    for (std::size_t i = 0; i < impl.queryExtraCount; ++i) {
        auto& e = *impl.queryExtras[i];
        // contactPairTest skips both the broadphase and needsCollision, so the box test and the
        // filter are done by hand. Duplicates are still caught, since the same collector and list
        // are used.
        if (!TestAabbAgainstAabb2(lo, hi, e.lo, e.hi) || !cb.Wants(&e.tag)) continue;
        impl.world.contactPairTest(&probe, &e.object, cb);
    }
}

std::vector<Collider*> Overlap(WorldImpl& impl, btCollisionShape& shape, const btTransform& pose, LayerMask mask,
                               QueryTriggers triggers) {
    std::vector<Collider*> found;
    Overlap(impl, shape, pose, mask, triggers, found);
    return found;
}
} // namespace

std::vector<Collider*> PhysicsWorld::OverlapSphere(const glm::vec3& center, float radius, LayerMask mask,
                                                   QueryTriggers triggers) {
    if (!_impl) return {};
    if (!Finite(center) || !std::isfinite(radius) || radius <= 0) {
        Log::Error("OverlapSphere refused: the centre must be finite and the radius greater than 0");
        return {};
    }
    _impl->QueryView();
    btSphereShape shape(radius);
    return Overlap(*_impl, shape, btTransform(btQuaternion::getIdentity(), ToBt(center)), mask, triggers);
}

std::vector<Collider*> PhysicsWorld::OverlapBox(const glm::vec3& center, const glm::vec3& halfExtents,
                                                const glm::quat& rotation, LayerMask mask, QueryTriggers triggers) {
    std::vector<Collider*> found;
    OverlapBox(center, halfExtents, rotation, mask, triggers, found);
    return found;
}

// The result tells whether the query ran, not whether it found something: true with an empty list
// means nothing was there. The list is emptied before the checks, so a refusal leaves no old
// answers in it, and its storage can be reused from call to call.
bool PhysicsWorld::OverlapBox(const glm::vec3& center, const glm::vec3& halfExtents, const glm::quat& rotation,
                              LayerMask mask, QueryTriggers triggers, std::vector<Collider*>& results) {
    results.clear();
    if (!_impl) return false;
    if (!Finite(center) || !Finite(halfExtents) || halfExtents.x <= 0 || halfExtents.y <= 0 || halfExtents.z <= 0 ||
        !std::isfinite(rotation.w) || !std::isfinite(rotation.x) || !std::isfinite(rotation.y) || !std::isfinite(rotation.z)) {
        Log::Error("OverlapBox refused: centre and rotation must be finite and every half extent greater than 0");
        return false;
    }
    _impl->QueryView();
    btBoxShape shape(ToBt(halfExtents));
    Overlap(*_impl, shape, btTransform(ToBt(glm::normalize(rotation)), ToBt(center)), mask, triggers, results);
    return true;
}

} // namespace Vantorel::Engine
