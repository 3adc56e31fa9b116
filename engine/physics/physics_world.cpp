/*
 * Keeps a Bullet world in step with the scene's bodies, colliders, joints and wheels. Adding a
 * component mostly just marks it; Place later builds shapes first, then bodies, then joints. Step
 * copies moved transforms in, applies drag and wheels, runs Bullet, writes poses back, puts
 * resting bodies to sleep and at the end sends contact callbacks. Each component's state holds
 * lastPos and lastRot, the pose both sides last agreed on, and any difference from it means game
 * code moved the object. QueryView uses the same comparison to show queries objects where they are
 * between steps.
 */
#include "physics/physics_world.hpp"

#include "core/log.hpp"
#include "physics/physics_internal.hpp"
#include "scene/scene_object.hpp"
#include "scene/world.hpp"
#include "time/frame_loop.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace Vantorel::Engine {

using namespace PhysicsInternal;

Rigidbody* RaycastHit::rigidbody() const { return collider ? collider->attachedRigidbody() : nullptr; }
SceneObject* Collision::sceneObject() const { return collider ? &collider->sceneObject() : nullptr; }

namespace PhysicsInternal {

bool Finite(const glm::vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// Null both for an empty reference and for a world whose OnDestroy has already run, so callers
// need just one check.
WorldImpl* ImplOf(const Ref<PhysicsWorld>& w) {
    PhysicsWorld* p = w.Get();
    return p ? p->_impl.get() : nullptr;
}

namespace {

// The user pointer of bodies and collider objects made here is the Tag inside the component's
// state or a query extra. A Tag must therefore stay at its address while Bullet knows the object.
const Tag* TagOf(const btCollisionObject* o) { return o ? static_cast<const Tag*>(o->getUserPointer()) : nullptr; }

// Once installed, this replaces Bullet's own group and mask test for pairs. The groups given when
// objects are added then no longer decide which pairs form, but the query callbacks still read
// them.
struct Filter : btOverlapFilterCallback {
    const WorldImpl* impl;
    explicit Filter(const WorldImpl* i) : impl(i) {}
    bool needBroadphaseCollision(btBroadphaseProxy* p0, btBroadphaseProxy* p1) const override {
        return impl->AllowPair(static_cast<const btCollisionObject*>(p0->m_clientObject),
                               static_cast<const btCollisionObject*>(p1->m_clientObject));
    }
};

WorldImpl* gNearWorld = nullptr; // the world whose dispatcher is running (one step at a time)

void NearCallback(btBroadphasePair& pair, btCollisionDispatcher& dispatcher, const btDispatcherInfo& info) {
    auto* a = static_cast<btCollisionObject*>(pair.m_pProxy0->m_clientObject);
    auto* b = static_cast<btCollisionObject*>(pair.m_pProxy1->m_clientObject);
    // The filter ran when the boxes first met, and the pair lives on while they overlap. Asking
    // again at each step is what makes a changed layer or matrix act on pairs that already exist.
    if (gNearWorld && !gNearWorld->AllowPair(a, b)) {
        // Layers changed since the pair was made: forget its contacts.
        if (pair.m_algorithm) {
            btManifoldArray manifolds;
            pair.m_algorithm->getAllContactManifolds(manifolds);
            for (int i = 0; i < manifolds.size(); ++i) manifolds[i]->clearManifold();
        }
        return;
    }
    // A body asleep on the static ground is skipped while it sleeps (both rest), but only once
    // its contacts with that ground are known: one that slept from the start (a bridge's
    // planks) would otherwise wake with none and sag into the ground for a step.
    if (!pair.m_algorithm && !a->isActive() && !b->isActive() && (a->isStaticObject() || b->isStaticObject()) &&
        a->checkCollideWith(b) && b->checkCollideWith(a)) {
        btCollisionObject* ground = a->isStaticObject() ? a : b;
        const int was = ground->getActivationState();
        ground->forceActivationState(ACTIVE_TAG); // for this once: Bullet skips pairs where both rest
        btCollisionDispatcher::defaultNearCallback(pair, dispatcher, info);
        ground->forceActivationState(was);
        return;
    }
    btCollisionDispatcher::defaultNearCallback(pair, dispatcher, info);
}

// Null when the object has no tag or its body has no colliders. ContactAdded then leaves the
// values Bullet combined.
const PhysicsMaterial* MaterialOf(const btCollisionObjectWrapper* w, int index) {
    Collider* c = WorldImpl::Resolve(w->getCollisionObject(), index);
    return c ? &c->material() : nullptr;
}

bool ContactAdded(btManifoldPoint& cp, const btCollisionObjectWrapper* w0, int part0, int index0,
                  const btCollisionObjectWrapper* w1, int part1, int index1) {
    if (w1->getCollisionShape()->getShapeType() == TRIANGLE_MESH_SHAPE_PROXYTYPE)
        btAdjustInternalEdgeContacts(cp, w1, w0, part1, index1);
    else if (w0->getCollisionShape()->getShapeType() == TRIANGLE_MESH_SHAPE_PROXYTYPE)
        btAdjustInternalEdgeContacts(cp, w0, w1, part0, index0);
    const bool mesh0 = w0->getCollisionShape()->getShapeType() == TRIANGLE_MESH_SHAPE_PROXYTYPE;
    const bool mesh1 = w1->getCollisionShape()->getShapeType() == TRIANGLE_MESH_SHAPE_PROXYTYPE;
    const PhysicsMaterial* m0 = MaterialOf(w0, mesh0 ? -1 : index0);
    const PhysicsMaterial* m1 = MaterialOf(w1, mesh1 ? -1 : index1);
    if (m0 && m1) {
        // Overrides Bullet's own combination with the mean: friction 0.6 against 0.2 gives 0.4.
        // This is done per contact, so each collider of a body can have its own material.
        cp.m_combinedFriction = 0.5f * (m0->friction + m1->friction);
        cp.m_combinedRestitution = 0.5f * (m0->bounciness + m1->bounciness);
    }
    return true;
}

// Everything a component receives about a collider: its object and, when the collider
// belongs to a body on another object, that object too.
void CollectRecipients(Collider& c, std::vector<Ref<Component>>& out) {
    out.clear();
    auto take = [&](SceneObject& o) {
        for (std::size_t i = 0; i < o.componentCount(); ++i) {
            Component& comp = o.component(i);
            // Weak references are collected first and the callbacks run later, because a callback
            // may destroy components further down the list. Callers check each one again before
            // use.
            if (comp.isActiveAndEnabled()) out.emplace_back(&comp);
        }
    };
    take(c.sceneObject());
    if (Rigidbody* rb = c.attachedRigidbody(); rb && &rb->sceneObject() != &c.sceneObject()) take(rb->sceneObject());
}

// Used for exits that happen outside Notify: contacts stay empty, and impulse and relative
// velocity stay zero.
Collision MakeCollision(Collider& other) {
    Collision col;
    col.collider = &other;
    col.rigidbody = other.attachedRigidbody();
    return col;
}

} // namespace

WorldImpl::WorldImpl(PhysicsWorld& o) : owner(o) {
    filter = std::make_unique<Filter>(this);
    world.getPairCache()->setOverlapFilterCallback(filter.get());
    dispatcher.setNearCallback(&NearCallback);
    RegisterTriggerMeshAlgorithm(*this);
    // This hook is one global for all Bullet worlds in the process. ContactAdded can serve them
    // all because it works only from the objects it is given.
    gContactAddedCallback = &ContactAdded;
    world.setGravity(ToBt(o._gravity));
}

WorldImpl::~WorldImpl() {
    // Take every object out before Bullet goes; the components keep their own objects.
    for (Joint* j : joints)
        if (j->_state->constraint) world.removeConstraint(j->_state->constraint.get());
    for (Collider* c : colliders)
        if (c->_state->object && c->_state->object->getBroadphaseHandle()) world.removeCollisionObject(c->_state->object.get());
    for (Rigidbody* b : bodies)
        if (b->_state->body && b->_state->body->getBroadphaseHandle()) world.removeRigidBody(b->_state->body.get());
    // With the flags cleared, a later Remove call on one of these components returns at once
    // instead of reaching into a world that is gone.
    for (Joint* j : joints) j->_state->registered = false;
    for (Collider* c : colliders) c->_state->registered = false;
    for (Rigidbody* b : bodies) b->_state->registered = false;
    for (WheelCollider* w : wheels) w->_registered = false;
    if (gNearWorld == this) gNearWorld = nullptr;
}

// For a body's own object this is the layer of the body's scene object, whatever layers its
// colliders are on. Pairs are filtered by that one layer, while queries look at each collider's
// own.
int WorldImpl::LayerOf(const Tag& t) const {
    if (t.collider) return t.collider->sceneObject().layer();
    if (t.body) return t.body->sceneObject().layer();
    return 0;
}

// An object made for one collider answers with it and ignores the index. For a body, the index
// counts compound children, which RebuildBody adds in the order of the colliders list; the two
// orders must stay the same. A missing or out-of-range index falls back on the first collider.
Collider* WorldImpl::Resolve(const btCollisionObject* obj, int childIndex) {
    const Tag* t = TagOf(obj);
    if (!t) return nullptr;
    if (t->collider) return t->collider;
    if (t->body && childIndex >= 0 && childIndex < static_cast<int>(t->body->_state->colliders.size()))
        return t->body->_state->colliders[childIndex];
    if (t->body && !t->body->_state->colliders.empty()) return t->body->_state->colliders.front();
    return nullptr;
}

// Decides for the broadphase, the near callback and Notify alike. Objects without a tag pass. A
// body never meets itself or a trigger riding on it, since both tags name the same body, and two
// objects without bodies never meet, even if one is a trigger.
bool WorldImpl::AllowPair(const btCollisionObject* a, const btCollisionObject* b) const {
    const Tag* ta = TagOf(a);
    const Tag* tb = TagOf(b);
    if (!ta || !tb) return true;
    if (ta->body && ta->body == tb->body) return false;
    if (!ta->body && !tb->body) return false; // static against static
    const bool trigA = ta->collider && ta->collider->isTrigger();
    const bool trigB = tb->collider && tb->collider->isTrigger();
    // Between solid objects at least one must be free to move, so kinematic against static or
    // kinematic makes no contact. A trigger lifts this rule: a kinematic body entering a static
    // trigger is still reported.
    if (!trigA && !trigB) {
        const bool dynA = ta->body && !ta->body->isKinematic();
        const bool dynB = tb->body && !tb->body->isKinematic();
        if (!dynA && !dynB) return false;
    }
    const int la = LayerOf(*ta), lb = LayerOf(*tb);
    // Only one row of the matrix is read, which is enough because SetLayerCollision keeps it
    // symmetric.
    return (owner.CollisionMask(la) & LayerBit(lb)) != 0;
}

// ---- registration ----------------------------------------------------------------------

void WorldImpl::AddCollider(Collider& c) {
    auto& s = *c._state;
    if (s.registered) return;
    s.registered = true;
    // Nothing is built yet. Binding waits for Place, so a whole hierarchy can be added first and
    // the collider then finds the right body above it.
    s.needsBind = true;
    bindPending = true;
    colliders.push_back(&c);
    DropQueryView();
}

void WorldImpl::RemoveCollider(Collider& c, bool notify) {
    auto& s = *c._state;
    if (!s.registered) return;
    // Must run while the collider still has its shape: for a part of a body it rebuilds the
    // compound at once, so no child is left pointing at a shape that may go away.
    Unbind(c);
    s.registered = false;
    s.needsBind = false;
    std::erase(colliders, &c);
    DropQueryView();
    // Its pairs end now; the other side hears of it once. (An exit callback may take more
    // colliders out and come back here: each depth has its own list, kept for next time.)
    const std::size_t mine = removeDepth;
    if (endedScratch.size() <= mine) endedScratch.resize(mine + 1);
    endedScratch[mine].clear();
    for (auto it = pairs.begin(); it != pairs.end();) {
        if (it->first.a == &c || it->first.b == &c) {
            endedScratch[mine].push_back(it->second);
            auto next = std::next(it);
            // The map node is kept rather than freed, and Notify takes it again for the next new
            // pair.
            sparePairs.push_back(pairs.extract(it));
            it = next;
        } else {
            ++it;
        }
    }
    if (!notify) return;
    ++removeDepth;
    struct Leave {
        std::size_t& depth;
        // Lowers the depth on every way out, also when a callback throws.
        ~Leave() { --depth; }
    } leave{removeDepth};
    for (std::size_t i = 0; i < endedScratch[mine].size(); ++i) {
        const PairRecord rec = endedScratch[mine][i]; // the list may move while the exit runs
        SendExit(c, rec);
    }
}

void WorldImpl::SendExit(Collider& leaving, const PairRecord& rec) {
    Collider* other = rec.a.Get() == &leaving ? rec.b.Get() : rec.a.Get();
    if (rec.a.Get() != &leaving && rec.b.Get() != &leaving) {
        // The leaving collider's refs already read empty (it is being destroyed).
        other = rec.a.Get() ? rec.a.Get() : rec.b.Get();
    }
    // Only the collider that stays behind is told. If it is gone or out of the world too, nobody
    // is.
    if (!other || other == &leaving || !other->inWorld()) return;
    // A callback may take more colliders out (and come back here): each depth has its list,
    // indexed afresh each time, since a deeper call may grow the outer vector.
    const std::size_t mine = exitDepth;
    if (exitScratch.size() <= mine) exitScratch.resize(mine + 1);
    CollectRecipients(*other, exitScratch[mine]);
    ++exitDepth;
    struct Leave {
        std::size_t& depth;
        ~Leave() { --depth; }
    } leave{exitDepth};
    for (std::size_t i = 0; i < exitScratch[mine].size(); ++i) {
        Ref<Component>& r = exitScratch[mine][i];
        Component* comp = r.Get();
        if (!comp || !comp->isActiveAndEnabled()) continue;
        if (rec.trigger) comp->OnTriggerExit(leaving);
        else comp->OnCollisionExit(MakeCollision(leaving));
    }
}

void WorldImpl::AddBody(Rigidbody& b) {
    auto& s = *b._state;
    if (s.registered) return;
    s.registered = true;
    s.dirty = true;
    s.tag = Tag{nullptr, &b};
    s.restingFromStart = b.sleepOnStart && !b.isKinematic(); // each time it is laid
    if (!s.compound) s.compound = std::make_unique<btCompoundShape>();
    if (!s.body) {
        // Mass, inertia and shape are provisional here. The dirty flag makes RebuildBody set the
        // real ones before the next step.
        btRigidBody::btRigidBodyConstructionInfo info(b._mass, nullptr, s.compound.get(), btVector3(1, 1, 1));
        s.body = std::make_unique<btRigidBody>(info);
        s.body->setUserPointer(&s.tag);
    }
    KeepAwakeOrLetSleep(b);
    s.lastPos = b.transform().position();
    s.lastRot = b.transform().rotation();
    btTransform t(ToBt(s.lastRot), ToBt(s.lastPos));
    s.body->setWorldTransform(t);
    s.body->setInterpolationWorldTransform(t);
    bodies.push_back(&b);
    world.addRigidBody(s.body.get());
    DropQueryView();
    // Colliders below it that stand alone now belong to it.
    for (Collider* c : b.sceneObject().GetComponentsInChildren<Collider>(true))
        if (c->_state->registered) {
            // These may have stood as static objects or belonged to a body higher up. They are
            // unbound now and find their nearest body again in Place.
            Unbind(*c);
            c->_state->needsBind = true;
            bindPending = true;
        }
    for (Joint* j : joints) j->_state->dirty = true;
}

void WorldImpl::RemoveBody(Rigidbody& b) {
    auto& s = *b._state;
    if (!s.registered) return;
    for (Joint* j : joints)
        if (j->_state->a == &b || j->_state->b == &b) {
            if (j->_state->constraint) {
                j->_state->constraint->getRigidBodyA().activate(); // the other end loses its hold
                j->_state->constraint->getRigidBodyB().activate();
                world.removeConstraint(j->_state->constraint.get());
            }
            j->_state->constraint.reset();
            j->_state->dirty = true;
        }
    // Has to precede the removal, because Bullet drops the object's contact manifolds with it and
    // WakeTouching finds the neighbours through them.
    WakeTouching(*s.body);
    world.removeRigidBody(s.body.get());
    // Cleared before the colliders are unbound: Unbind calls RebuildBody for each solid part, and
    // that would put the body back into the world if it still counted as registered.
    s.registered = false;
    std::erase(bodies, &b);
    DropQueryView();
    for (Collider* c : colliders)
        if (c->_state->body == &b) {
            Unbind(*c);
            c->_state->needsBind = true;
            bindPending = true;
        }
    s.colliders.clear();
    while (s.compound && s.compound->getNumChildShapes() > 0) s.compound->removeChildShapeByIndex(0);
}

void WorldImpl::AddJoint(Joint& j) {
    if (j._state->registered) return;
    j._state->registered = true;
    // The constraint itself is made in Place, after the bodies it connects have been rebuilt.
    j._state->dirty = true;
    joints.push_back(&j);
}

void WorldImpl::RemoveJoint(Joint& j) {
    if (!j._state->registered) return;
    if (j._state->constraint) world.removeConstraint(j._state->constraint.get());
    j._state->constraint.reset();
    j._state->registered = false;
    std::erase(joints, &j);
}

// ---- binding ---------------------------------------------------------------------------

namespace {
// The search starts at the collider's own object and stops at the first Rigidbody on the way up.
// If that one is not in the world the answer is null, and a body further up is not tried.
Rigidbody* BodyAbove(const Collider& c) {
    for (const SceneObject* o = &c.sceneObject(); o; o = o->parent())
        if (auto* rb = o->GetComponent<Rigidbody>()) return (rb->inWorld()) ? rb : nullptr;
    return nullptr;
}

// Mirroring is dropped: a scale of (-2, 1, 1) builds the same shape as (2, 1, 1).
glm::vec3 AbsScale(const Transform& t) { return glm::abs(t.lossyScale()); }
} // namespace

// Undoes either form of binding: an object of its own leaves the world, and a part of a body is
// taken out of the compound, which is rebuilt at once. It does not set needsBind; callers that
// want the collider placed again do so themselves.
void WorldImpl::Unbind(Collider& c) {
    auto& s = *c._state;
    DropQueryView();
    if (s.object) {
        if (s.object->getBroadphaseHandle()) {
            WakeTouching(*s.object);
            world.removeCollisionObject(s.object.get());
        }
        // Chunks go in and out of the world all the time: keep the object for next time.
        s.spareObject = std::move(s.object);
    } else if (s.body) {
        auto& bs = *s.body->_state;
        if (std::erase(bs.colliders, &c) > 0) RebuildBody(*s.body);
    }
    s.body = nullptr;
}

namespace {
// Shapes that colliders alike share (a level's pick-ups, planks and obstacles come from a few
// templates), while any collider holds them.
struct ShapeKeyHash {
    std::size_t operator()(const Collider::ShapeKey& k) const {
        std::size_t h = std::hash<int>()(k.kind);
        for (float f : {k.a, k.b, k.c}) h = h * 1000003u ^ std::hash<float>()(f);
        return h;
    }
};
// The entries are weak, so a shape is freed with the last collider using it, and its stale key
// stays until the same shape is built again. The map itself is never destroyed, so colliders that
// go away late in the shutdown cannot meet a dead one.
std::unordered_map<Collider::ShapeKey, std::weak_ptr<ShapeBuild>, ShapeKeyHash>& SharedShapes() {
    static auto* shapes = new std::unordered_map<Collider::ShapeKey, std::weak_ptr<ShapeBuild>, ShapeKeyHash>;
    return *shapes;
}
} // namespace

// Makes sure the collider has a shape for this scale, and builds only when there is none or the
// scale differs. A failed build leaves the shape empty, so the next call tries again.
bool WorldImpl::ShapeAtScale(Collider& c, const glm::vec3& scale, bool quietly) {
    auto& s = *c._state;
    if (!s.shape || s.builtScale != scale) {
        std::string problem;
        Collider::ShapeKey key;
        const bool shareable = c.SharedShapeKey(scale, key);
        std::shared_ptr<ShapeBuild> shared;
        // The entry may outlive its shape; lock then gives null and a new one is built below and
        // stored under the same key.
        if (shareable)
            if (auto it = SharedShapes().find(key); it != SharedShapes().end()) shared = it->second.lock();
        if (shared) {
            s.shape = std::move(shared);
        } else {
            s.shape = c.BuildShape(scale, problem);
            if (shareable && s.shape) SharedShapes()[key] = s.shape;
        }
        s.builtScale = scale;
        if (!s.shape) {
            // A quiet failure leaves refused unset, so that the attempt made when the collider is
            // really placed can still report it.
            if (quietly) return false;
            // Logged on the first refusal only, until a build succeeds; otherwise each new attempt
            // would repeat the message.
            if (!s.refused)
                Log::Errorf("{} on '{}' refused: {}", c.typeName().empty() ? "Collider" : c.typeName(),
                            c.sceneObject().name(), problem);
            s.refused = true;
            return false;
        }
        s.refused = false;
    }
    return true;
}

// Ends in one of three ways: refused and left out of the world, added to a body's list, or given
// an object of its own. It expects a collider that is not bound, as AddCollider, AddBody and
// RemoveBody leave it.
void WorldImpl::Bind(Collider& c) {
    auto& s = *c._state;
    s.needsBind = false;
    DropQueryView();
    const glm::vec3 scale = AbsScale(c.transform());
    if (!ShapeAtScale(c, scale)) return;
    Rigidbody* rb = BodyAbove(c);
    s.body = rb;
    if (rb && !c.isTrigger()) {
        if (s.shape->concave && !rb->isKinematic()) {
            Log::Errorf("MeshCollider on '{}' refused: a triangle mesh cannot be part of a moving body; use a "
                        "ConvexHullCollider",
                        c.sceneObject().name());
            s.body = nullptr;
            s.refused = true;
            return;
        }
        // Added at the end, so the indices of existing children stay valid until Place rebuilds
        // the dirty body.
        rb->_state->colliders.push_back(&c);
        rb->_state->dirty = true;
        return;
    }
    // An object of its own: static, or a trigger (moving with its body if it has one).
    s.tag = Tag{&c, rb};
    s.object = s.spareObject ? std::move(s.spareObject) : std::make_unique<btCollisionObject>();
    // Bullet keeps only the bare pointer. The collider's state must go on owning the shape for as
    // long as the object uses it.
    s.object->setCollisionShape(s.shape->shape.get());
    s.object->setUserPointer(&s.tag);
    s.object->setFriction(c.material().friction);
    s.object->setRestitution(c.material().bounciness);
    int flags = btCollisionObject::CF_CUSTOM_MATERIAL_CALLBACK;
    if (c.isTrigger()) flags |= btCollisionObject::CF_NO_CONTACT_RESPONSE;
    flags |= rb ? btCollisionObject::CF_KINEMATIC_OBJECT : btCollisionObject::CF_STATIC_OBJECT;
    s.object->setCollisionFlags(flags);
    // Bullet skips pairs in which both sides are inactive. Static solids can sleep, as the moving
    // side wakes the pair, but a trigger stays awake so that it also notices a body asleep inside
    // it.
    s.object->forceActivationState(!rb && !c.isTrigger() ? ISLAND_SLEEPING : DISABLE_DEACTIVATION);
    s.lastPos = c.transform().position();
    s.lastRot = c.transform().rotation();
    // The centre is scaled, then turned, then added. With scale 2, centre (0, 1, 0) and no
    // rotation, the shape sits 2 above the object's position.
    s.object->setWorldTransform(btTransform(ToBt(s.lastRot), ToBt(s.lastPos + s.lastRot * (c.center() * scale))));
    const int group = rb ? btBroadphaseProxy::DefaultFilter : btBroadphaseProxy::StaticFilter;
    world.addCollisionObject(s.object.get(), group, btBroadphaseProxy::AllFilter);
    world.updateSingleAabb(s.object.get()); // with the contact margin, as a step would set it
}

// A moving body at rest for a while sleeps (Bullet's island deactivation): it costs
// nothing until something touches it, a joint or a force wakes it, or game code moves it.
// Kinematic bodies follow game code every step and stay awake.
void WorldImpl::KeepAwakeOrLetSleep(Rigidbody& b) {
    btRigidBody& body = *b._state->body;
    auto& s = *b._state;
    if (b.isKinematic()) {
        body.forceActivationState(DISABLE_DEACTIVATION);
    } else if (s.restingFromStart) {
        body.setSleepingThresholds(kSleepLinearSpeed, kSleepAngularSpeed);
        // Speeds are cleared so that the body does not set off with an old velocity when something
        // wakes it.
        body.setLinearVelocity(btVector3(0, 0, 0));
        body.setAngularVelocity(btVector3(0, 0, 0));
        body.forceActivationState(ISLAND_SLEEPING);
    } else {
        body.forceActivationState(ACTIVE_TAG);
        body.setDeactivationTime(0);
        body.setSleepingThresholds(kSleepLinearSpeed, kSleepAngularSpeed);
    }
}

// What rests on an object that leaves the world must fall: bodies asleep against it wake.
void WorldImpl::WakeTouching(const btCollisionObject& o) {
    // Works from Bullet's current manifolds, so call it while the object is still in the world.
    const int n = dispatcher.getNumManifolds();
    for (int i = 0; i < n; ++i) {
        btPersistentManifold* m = dispatcher.getManifoldByIndexInternal(i);
        const btCollisionObject* other = m->getBody0() == &o ? m->getBody1() : m->getBody1() == &o ? m->getBody0() : nullptr;
        // Static and kinematic neighbours do not fall, and those already awake need nothing.
        if (!other || other->isStaticOrKinematicObject() || other->getActivationState() != ISLAND_SLEEPING) continue;
        const Tag* t = TagOf(other);
        if (t && t->body) Wake(*t->body->_state);
        else const_cast<btCollisionObject*>(other)->activate();
    }
}

void WorldImpl::WatchRest(float dt) {
    for (Rigidbody* b : bodies) {
        auto& s = *b->_state;
        btRigidBody& body = *s.body;
        const int state = body.getActivationState();
        if (state != ISLAND_SLEEPING) s.restingFromStart = false; // something woke it
        if (b->isKinematic() || state == ISLAND_SLEEPING || state == DISABLE_DEACTIVATION) continue;
        // A body held by joints trembles in place (the solver's drift correction never quite
        // settles a loaded chain): it rests within a wider band.
        const float band = body.getNumConstraintRefs() > 0 ? kJointedRestDistance : kRestDistance;
        // The pose is compared with the one where the rest began, not with the last step, so a
        // slow creep adds up and restarts the clock. The dot of two unit quaternions is the cosine
        // of half the angle between them, hence the halved limit, and its absolute value is used
        // because q and -q are the same rotation.
        const bool still = glm::distance(s.lastPos, s.restPos) <= band &&
                           std::abs(glm::dot(s.lastRot, s.restRot)) >= std::cos(kRestAngle / 2);
        if (!still) {
            s.restPos = s.lastPos;
            s.restRot = s.lastRot;
            s.restTime = 0;
            continue;
        }
        s.restTime += dt;
        if (s.restTime >= kRestTime) {
            // Bullet's own deactivation asks for slow speeds too; a pose that held is enough.
            body.setDeactivationTime(std::max(body.getDeactivationTime(), 2.5f));
            // This only asks for sleep. Bullet puts a whole island to sleep together, so a body
            // touching one that still moves stays awake.
            body.setActivationState(WANTS_DEACTIVATION);
        }
    }
}

// Has to be called again whenever the world's gravity changes or the body is rebuilt, since Bullet
// stores gravity for each body.
void WorldImpl::ApplyGravity(Rigidbody& b) {
    auto& s = *b._state;
    s.body->setGravity(b.useGravity() && !b.isKinematic() ? ToBt(owner._gravity) : btVector3(0, 0, 0));
}

void WorldImpl::RebuildBody(Rigidbody& b) {
    auto& s = *b._state;
    s.dirty = false;
    DropQueryView();
    // A body outside the world is left alone here; AddBody marks it dirty again when it comes
    // back.
    if (!s.registered) return;
    WakeTouching(*s.body); // their contacts with it go with the old shape
    world.removeRigidBody(s.body.get());
    while (s.compound->getNumChildShapes() > 0) s.compound->removeChildShapeByIndex(s.compound->getNumChildShapes() - 1);

    const Transform& bt = b.transform();
    const glm::vec3 bodyPos = bt.position();
    const glm::quat bodyRot = bt.rotation();
    const glm::quat inv = glm::inverse(bodyRot);
    s.comOffset = b.centerOfMass() * AbsScale(bt);
    for (Collider* c : s.colliders) {
        const Transform& ct = c->transform();
        const glm::vec3 scale = c->_state->builtScale;
        // Bullet puts a body's origin at its centre of mass, so children shift the other way. Body
        // at (10, 0, 0), offset (0, -0.5, 0), collider at (12, 0, 0), no rotations: local is (2,
        // 0, 0), the child goes to (2, 0.5, 0) and the body to (10, -0.5, 0), which brings the
        // shape back to (12, 0, 0).
        const glm::vec3 local = inv * (ct.TransformPoint(glm::vec3(0)) + ct.rotation() * (c->center() * scale) - bodyPos);
        const glm::quat localRot = inv * ct.rotation();
        s.compound->addChildShape(btTransform(ToBt(localRot), ToBt(local - s.comOffset)), c->_state->shape->shape.get());
    }
    s.body->setCollisionShape(s.compound.get());

    btVector3 inertia(0, 0, 0);
    const bool kinematic = b.isKinematic();
    if (!kinematic) {
        if (s.compound->getNumChildShapes() > 0) s.compound->calculateLocalInertia(b.mass(), inertia);
        else inertia = btVector3(1, 1, 1) * (0.1f * b.mass());
    }
    s.body->setMassProps(kinematic ? 0.0f : b.mass(), inertia);
    s.body->updateInertiaTensor();
    int flags = s.body->getCollisionFlags() | btCollisionObject::CF_CUSTOM_MATERIAL_CALLBACK;
    flags = kinematic ? (flags | btCollisionObject::CF_KINEMATIC_OBJECT) : (flags & ~btCollisionObject::CF_KINEMATIC_OBJECT);
    s.body->setCollisionFlags(flags);
    // Without this flag Bullet would write the world's gravity over the body's own when it is
    // added, and useGravity would have no effect.
    s.body->setFlags(s.body->getFlags() | BT_DISABLE_WORLD_GRAVITY);
    KeepAwakeOrLetSleep(b);
    s.body->setDamping(0, 0);
    if (!s.colliders.empty()) {
        // Only a base value: the contact callback replaces it when both sides have a material.
        s.body->setFriction(s.colliders.front()->material().friction);
        s.body->setRestitution(s.colliders.front()->material().bounciness);
    }
    const std::uint32_t k = b.constraints();
    // A factor of 0 keeps the solver from changing the speed along that axis. WriteBack restores
    // the frozen coordinates as well.
    s.body->setLinearFactor(btVector3(k & FreezePositionX ? 0 : 1, k & FreezePositionY ? 0 : 1, k & FreezePositionZ ? 0 : 1));
    s.body->setAngularFactor(btVector3(k & FreezeRotationX ? 0 : 1, k & FreezeRotationY ? 0 : 1, k & FreezeRotationZ ? 0 : 1));
    s.lastPos = bodyPos;
    s.lastRot = bodyRot;
    const btTransform t(ToBt(bodyRot), ToBt(bodyPos + bodyRot * s.comOffset));
    s.body->setWorldTransform(t);
    s.body->setInterpolationWorldTransform(t);
    const int group = kinematic ? btBroadphaseProxy::KinematicFilter : btBroadphaseProxy::DefaultFilter;
    world.addRigidBody(s.body.get(), group, btBroadphaseProxy::AllFilter);
    ApplyGravity(b);
    // Their constraints were made for the body's former mass centre and must be rebuilt.
    for (Joint* j : joints)
        if (j->_state->a == &b || j->_state->b == &b) j->_state->dirty = true;
}

// ---- the step --------------------------------------------------------------------------

void WorldImpl::Place() {
    if (bindPending) {
        bindPending = false;
        const auto list = colliders; // binding may rebuild bodies, never the list
        for (Collider* c : list)
            if (c->_state->needsBind) Bind(*c);
    }
    // Comes after the binding, which marks bodies dirty, and before the joints, which this in turn
    // marks dirty. In another order something would stay outdated for a step.
    for (Rigidbody* b : bodies)
        if (b->_state->dirty) RebuildBody(*b);
    for (Joint* j : joints)
        if (j->_state->dirty) RebuildJoint(*j);
}

void WorldImpl::Sync(float dt) {
    // Comes first because rebuilding stores the current pose in lastPos and lastRot, so a body
    // just placed is not taken for one that was moved.
    Place();
    DropQueryView();
    // Transforms that game code moved since the last step.
    for (Rigidbody* b : bodies) {
        auto& s = *b->_state;
        const glm::vec3 p = b->transform().position();
        const glm::quat r = b->transform().rotation();
        if (p == s.lastPos && r == s.lastRot) {
            if (b->isKinematic()) s.body->setLinearVelocity(btVector3(0, 0, 0)), s.body->setAngularVelocity(btVector3(0, 0, 0));
            continue;
        }
        const btTransform t(ToBt(r), ToBt(p + r * s.comOffset));
        if (b->isKinematic()) {
            // Distance since the last step over its length: a move of 0.1 in a step of 0.02 gives
            // a speed of 5. The rotation below is treated alike, and a pure move has an angle of 0
            // and so no spin.
            s.body->setLinearVelocity(ToBt((p - s.lastPos) / dt));
            const glm::quat d = r * glm::inverse(s.lastRot);
            s.body->setAngularVelocity(ToBt(glm::axis(d) * (glm::angle(d) / dt)));
        }
        s.body->setWorldTransform(t);
        s.body->setInterpolationWorldTransform(t);
        // A sleeping body would otherwise hang where it was put, since Bullet does not move it.
        // Its velocity is kept.
        if (!b->isKinematic()) Wake(s);
        s.lastPos = p;
        s.lastRot = r;
    }
    for (Collider* c : colliders) {
        auto& s = *c->_state;
        // Parts of a body have no object of their own and move with the compound.
        if (!s.object) continue;
        const Transform& t = c->transform();
        const glm::vec3 p = t.position();
        const glm::quat r = t.rotation();
        if (p == s.lastPos && r == s.lastRot) continue;
        s.lastPos = p;
        s.lastRot = r;
        s.object->setWorldTransform(btTransform(ToBt(r), ToBt(p + r * (c->center() * s.builtScale))));
        world.updateSingleAabb(s.object.get());
    }
}

void WorldImpl::QueryView() {
    const std::uint64_t now = Transform::changeCount();
    // Cheap when nothing moved: one counter covers all transforms. It does not see colliders or
    // bodies coming, going or being rebuilt, which is why those paths call DropQueryView.
    if (queryViewValid && queryViewTransforms == now) return;
    queryViewValid = true;
    queryViewTransforms = now;
    queryExtraCount = 0;
    queryHidden.clear();
    auto add = [&](btCollisionShape* shape, const btTransform& pose, const Tag& tag, int flags) {
        // Extras are reused from one view to the next and only the first queryExtraCount are
        // valid. Each is allocated on its own, so growing the vector does not move an object or
        // the tag that its user pointer refers to.
        if (queryExtraCount == queryExtras.size()) queryExtras.push_back(std::make_unique<QueryExtra>());
        QueryExtra& e = *queryExtras[queryExtraCount++];
        e.tag = tag;
        e.object.setCollisionShape(shape);
        e.object.setWorldTransform(pose);
        e.object.setUserPointer(&e.tag);
        e.object.setCollisionFlags(flags);
        shape->getAabb(pose, e.lo, e.hi);
    };
    for (Rigidbody* b : bodies) {
        auto& s = *b->_state;
        if (!s.body || !s.body->getBroadphaseHandle()) continue;
        const glm::vec3 p = b->transform().position();
        const glm::quat r = b->transform().rotation();
        if (p == s.lastPos && r == s.lastRot) continue;
        // The copy in Bullet is hidden even if the body has no shapes to show at the new place;
        // otherwise queries could find it at both poses.
        queryHidden.push_back(s.body.get());
        if (s.compound->getNumChildShapes() > 0)
            add(s.compound.get(), btTransform(ToBt(r), ToBt(p + r * s.comOffset)), s.tag, s.body->getCollisionFlags());
    }
    for (Collider* c : colliders) {
        auto& s = *c->_state;
        const Transform& t = c->transform();
        const glm::vec3 p = t.position();
        const glm::quat r = t.rotation();
        // Such a collider is in no Bullet object yet, so nothing has to be hidden. The flags and
        // the tag repeat the choices made in Bind and must be kept in line with it.
        if (s.needsBind) {
            // Placed at the next step; seen where it is now, as what it will be.
            if (!ShapeAtScale(*c, AbsScale(t))) continue;
            Rigidbody* rb = BodyAbove(*c);
            if (rb && !c->isTrigger() && s.shape->concave && !rb->isKinematic()) continue; // refused when placed
            int flags = btCollisionObject::CF_CUSTOM_MATERIAL_CALLBACK;
            if (c->isTrigger()) flags |= btCollisionObject::CF_NO_CONTACT_RESPONSE;
            flags |= rb ? btCollisionObject::CF_KINEMATIC_OBJECT : btCollisionObject::CF_STATIC_OBJECT;
            add(s.shape->shape.get(), btTransform(ToBt(r), ToBt(p + r * (c->center() * s.builtScale))), Tag{c, rb}, flags);
            continue;
        }
        if (!s.object || !s.object->getBroadphaseHandle()) continue;
        if (p == s.lastPos && r == s.lastRot) continue;
        queryHidden.push_back(s.object.get());
        add(s.shape->shape.get(), btTransform(ToBt(r), ToBt(p + r * (c->center() * s.builtScale))), s.tag,
            s.object->getCollisionFlags());
    }
    // Sorted once the list is complete. A pointer added after this would break the order.
    std::sort(queryHidden.begin(), queryHidden.end());
}

void WorldImpl::WriteBack() {
    DropQueryView();
    for (Rigidbody* b : bodies) {
        if (b->isKinematic()) continue;
        auto& s = *b->_state;
        if (!s.body->isActive()) continue; // asleep: where it was
        const btTransform& t = s.body->getWorldTransform();
        const glm::quat r = glm::normalize(ToGlm(t.getRotation()));
        // Reverses the shift made in RebuildBody: with the mass centre at (10, -0.5, 0) and an
        // offset of (0, -0.5, 0), the object is back at (10, 0, 0).
        glm::vec3 p = ToGlm(t.getOrigin()) - r * s.comOffset;
        // Frozen axes keep their coordinate exactly (no rounding from the centre of mass).
        const std::uint32_t k = b->constraints();
        if (k & FreezePositionX) p.x = s.lastPos.x;
        if (k & FreezePositionY) p.y = s.lastPos.y;
        if (k & FreezePositionZ) p.z = s.lastPos.z;
        Transform& tr = b->transform();
        tr.SetPositionAndRotation(p, r);
        // Read back from the transform rather than copied from p and r, because setting a world
        // pose under a parent may round. Sync compares exactly and would take the difference for a
        // move by game code.
        s.lastPos = tr.position();
        s.lastRot = tr.rotation();
    }
    // Triggers that ride on a body follow it.
    for (Collider* c : colliders) {
        auto& s = *c->_state;
        if (!s.object || !s.body) continue;
        const Transform& t = c->transform();
        s.lastPos = t.position();
        s.lastRot = t.rotation();
        s.object->setWorldTransform(btTransform(ToBt(s.lastRot), ToBt(s.lastPos + s.lastRot * (c->center() * s.builtScale))));
    }
}

void WorldImpl::Notify() {
    // Step raises the counter before calling this, so the stamp is at least 1 and the 0 given to a
    // reused record cannot match it.
    const std::uint64_t stamp = owner._steps;
    const int n = dispatcher.getNumManifolds();
    std::size_t seenCount = 0;
    for (int i = 0; i < n; ++i) {
        btPersistentManifold* m = dispatcher.getManifoldByIndexInternal(i);
        const int points = m->getNumContacts();
        if (points == 0) continue;
        const btCollisionObject* o0 = m->getBody0();
        const btCollisionObject* o1 = m->getBody1();
        if (!TagOf(o0) || !TagOf(o1) || !AllowPair(o0, o1)) continue;
        // The first point stands for the whole manifold when the colliders are looked up.
        Collider* c0 = Resolve(o0, m->getContactPoint(0).m_index0);
        Collider* c1 = Resolve(o1, m->getContactPoint(0).m_index1);
        if (!c0 || !c1 || c0 == c1) continue;
        const bool trigger = c0->isTrigger() || c1->isTrigger();
        // Solid colliders count as touching up to a gap of 0.005, so a resting contact that hovers
        // by 0.003 does not flicker between enter and exit. A trigger needs real contact: the same
        // 0.003 is outside.
        const float limit = trigger ? 0.0f : 0.005f;
        bool touching = false;
        for (int k = 0; k < points && !touching; ++k) touching = m->getContactPoint(k).getDistance() <= limit;
        if (!touching) continue;
        const bool swap = c1 < c0;
        // Ordered by address, so the pair has one key whichever side Bullet lists first. The
        // record's a is the key's a, and normals and impulse are stored as seen from it.
        PairKey key{swap ? c1 : c0, swap ? c0 : c1};
        auto at = found.find(key);
        if (at == found.end()) {
            if (spareFound.empty()) {
                at = found.emplace(key, Found{}).first;
            } else {
                auto node = std::move(spareFound.back());
                spareFound.pop_back();
                node.key() = key;
                node.mapped().seen = 0;
                at = found.insert(std::move(node)).position;
            }
        }
        Found& f = at->second;
        // Several manifolds can belong to one pair. The first clears what the last step left, and
        // later ones add their contacts and impulses to it.
        if (f.seen != stamp) { // first manifold of this pair in this step
            f.seen = stamp;
            f.a = key.a == c0 ? c0 : c1;
            f.b = key.a == c0 ? c1 : c0;
            f.trigger = trigger;
            f.contacts.clear();
            f.impulse = glm::vec3(0.0f);
            ++seenCount;
        }
        if (trigger) continue;
        for (int k = 0; k < points; ++k) {
            const btManifoldPoint& p = m->getContactPoint(k);
            if (p.getDistance() > limit) continue;
            // Bullet's normal points from body 1 to body 0.
            glm::vec3 normal = ToGlm(p.m_normalWorldOnB);
            // Turned so that it points towards f.a, as ContactPoint promises for thisCollider.
            if (f.a != c0) normal = -normal;
            ContactPoint cp;
            cp.point = 0.5f * (ToGlm(p.getPositionWorldOnA()) + ToGlm(p.getPositionWorldOnB()));
            cp.normal = normal;
            cp.separation = p.getDistance();
            cp.thisCollider = f.a;
            cp.otherCollider = f.b;
            f.contacts.push_back(cp);
            f.impulse += normal * p.getAppliedImpulse();
        }
    }
    // Records of pairs that no longer touch go to the spares (their contact lists keep their
    // room) for the next pairs that start touching; not for ever, though.
    if (found.size() > seenCount)
        for (auto it = found.begin(); it != found.end();) {
            if (it->second.seen == stamp) {
                ++it;
                continue;
            }
            auto next = std::next(it);
            if (spareFound.size() < 256) spareFound.push_back(found.extract(it));
            else found.erase(it);
            it = next;
        }

    enters.clear();
    stays.clear();
    exits.clear();
    // Compares this step with the remembered pairs: a new one enters, a known one stays, and one
    // not seen now exits. All notices are gathered before the first callback runs, since callbacks
    // may change pairs.
    for (auto& [key, f] : found) {
        if (f.seen != stamp) continue;
        auto it = pairs.find(key);
        if (it == pairs.end()) {
            PairRecord rec{Ref<Collider>(f.a), Ref<Collider>(f.b), f.trigger, stamp};
            if (sparePairs.empty()) {
                pairs.emplace(key, rec);
            } else {
                auto node = std::move(sparePairs.back());
                sparePairs.pop_back();
                node.key() = key;
                node.mapped() = rec;
                pairs.insert(std::move(node));
            }
            enters.push_back({NoticeKind::Enter, key, rec, &f});
        } else {
            it->second.lastSeen = stamp;
            stays.push_back({NoticeKind::Stay, key, it->second, &f});
        }
    }
    for (auto it = pairs.begin(); it != pairs.end();) {
        if (it->second.lastSeen != stamp) {
            exits.push_back({NoticeKind::Exit, it->first, it->second, nullptr});
            auto next = std::next(it);
            // Out of the map before its notice is delivered, so a collider removed by a callback
            // does not send a second exit for the same pair.
            sparePairs.push_back(pairs.extract(it));
            it = next;
        } else {
            ++it;
        }
    }

    notifying = true;
    // Tells a first, then b. The checks are repeated for each side and each component because any
    // callback before may have destroyed a collider or ended the pair.
    auto deliver = [&](const Notice& e) {
        Collider* a = e.rec.a.Get();
        Collider* b = e.rec.b.Get();
        if (!a || !b || !a->inWorld() || !b->inWorld()) return;
        if (e.kind != NoticeKind::Exit && !pairs.contains(e.key)) return; // ended by a callback
        for (int side = 0; side < 2; ++side) {
            Collider* self = side == 0 ? a : b;
            Collider* other = side == 0 ? b : a;
            if (!e.rec.a.Get() || !e.rec.b.Get() || !self->inWorld() || !other->inWorld()) return;
            if (e.kind != NoticeKind::Exit && !pairs.contains(e.key)) return;
            // One object is reused for all deliveries, so its contact list keeps its storage. A
            // component that wants the data later must copy it.
            Collision& col = scratchCollision;
            col.contacts.clear();
            col.collider = other;
            col.rigidbody = other->attachedRigidbody();
            col.impulse = glm::vec3(0.0f);
            col.relativeVelocity = glm::vec3(0.0f);
            if (!e.rec.trigger) {
                if (e.found) {
                    // The stored impulse acts on a, so b gets the opposite: (0, 5, 0) for one side
                    // is (0, -5, 0) for the other.
                    col.impulse = side == 0 ? e.found->impulse : -e.found->impulse;
                    for (ContactPoint cp : e.found->contacts) {
                        if (side == 1) {
                            cp.normal = -cp.normal;
                            std::swap(cp.thisCollider, cp.otherCollider);
                        }
                        col.contacts.push_back(cp);
                    }
                }
                // Velocities from before the step: the solver has already stopped the contact.
                const Rigidbody* mine = self->attachedRigidbody();
                const Rigidbody* theirs = other->attachedRigidbody();
                // Other minus own: a ball falling at -10 onto static ground is told +10, and the
                // ground is told -10. A side without a body counts as standing still.
                col.relativeVelocity = (theirs ? theirs->_state->preStepVelocity : glm::vec3(0)) -
                                       (mine ? mine->_state->preStepVelocity : glm::vec3(0));
            }
            CollectRecipients(*self, scratchRecipients);
            for (auto& r : scratchRecipients) {
                Component* comp = r.Get();
                if (!comp || !comp->isActiveAndEnabled()) continue;
                if (!e.rec.a.Get() || !e.rec.b.Get() || !other->inWorld()) break;
                if (e.rec.trigger) {
                    if (e.kind == NoticeKind::Enter) comp->OnTriggerEnter(*other);
                    else if (e.kind == NoticeKind::Stay) comp->OnTriggerStay(*other);
                    else comp->OnTriggerExit(*other);
                } else {
                    if (e.kind == NoticeKind::Enter) comp->OnCollisionEnter(col);
                    else if (e.kind == NoticeKind::Stay) comp->OnCollisionStay(col);
                    else comp->OnCollisionExit(col);
                }
            }
        }
    };
    for (const auto& e : enters) deliver(e);
    for (const auto& e : stays) deliver(e);
    for (const auto& e : exits) deliver(e);
    notifying = false;
}

} // namespace PhysicsInternal

// ---- PhysicsWorld ------------------------------------------------------------------------

PhysicsWorld::PhysicsWorld() {
    for (auto& m : _matrix) m = kAllLayers;
    _impl = std::make_unique<WorldImpl>(*this);
}

PhysicsWorld::~PhysicsWorld() = default;

// Frees the Bullet world at once, even if the component object lingers. From then on methods here
// find no _impl and do nothing or return an empty answer.
void PhysicsWorld::OnDestroy() { _impl.reset(); }

// Finds the scene's physics world, or makes one that survives scene loads. The cached entry is
// checked before use, since a new World may have the address of a destroyed one; the weak
// reference and the comparison with world() catch that.
PhysicsWorld& PhysicsWorld::Of(World& world) {
    static std::unordered_map<const World*, Ref<PhysicsWorld>> known;
    if (auto it = known.find(&world); it != known.end())
        if (PhysicsWorld* p = it->second.Get(); p && p->_impl && &p->world() == &world) return *p;
    PhysicsWorld* found = world.FindObjectOfType<PhysicsWorld>(true);
    if (!found || !found->_impl) {
        SceneObject& obj = world.CreateObject("PhysicsWorld");
        world.DontDestroyOnLoad(obj);
        found = &obj.AddComponent<PhysicsWorld>();
    }
    known[&world] = Ref<PhysicsWorld>(found);
    return *found;
}

void PhysicsWorld::Attach(FrameLoop& loop) {
    if (!_impl) return;
    // Attaching twice would step the world twice per fixed step.
    if (std::find(_impl->attached.begin(), _impl->attached.end(), &loop) != _impl->attached.end()) return;
    _impl->attached.push_back(&loop);
    // The loop may outlive us or we it: the hook holds only a weak reference and is
    // never removed, so neither side dangles.
    loop.physicsHooks.Subscribe([self = Ref<PhysicsWorld>(this)](float) {
        if (PhysicsWorld* p = self.Get()) p->Step(p->world().clock().fixedDeltaTime);
    });
}

void PhysicsWorld::Step(float dt) {
    if (!_impl) return;
    // Written as a negation so that NaN is refused along with zero and negative steps; Sync
    // divides by dt.
    if (!(dt > 0) || !std::isfinite(dt)) {
        Log::Errorf("PhysicsWorld::Step refused a step of {} s", dt);
        return;
    }
    auto& impl = *_impl;
    impl.lastDt = dt;
    impl.Sync(dt);
    // Drag and angular accelerations, then the wheels, then Bullet.
    for (Rigidbody* b : impl.bodies) {
        if (b->isKinematic()) continue;
        auto& s = *b->_state;
        // Dividing slows the body but can never reverse it, however large the drag. With drag 2
        // and a step of 0.02, a speed of 10 becomes 10 / 1.04, about 9.62.
        if (b->drag() > 0) s.body->setLinearVelocity(s.body->getLinearVelocity() / (1.0f + b->drag() * dt));
        // The angular factor is 0 on frozen axes, so acceleration asked for there is lost. What
        // was pending is used up by this step and cleared below.
        btVector3 w = s.body->getAngularVelocity() + ToBt(s.pendingAngularAcceleration * dt) * s.body->getAngularFactor();
        if (b->angularDrag() > 0) w /= (1.0f + b->angularDrag() * dt);
        s.body->setAngularVelocity(w);
        s.pendingAngularAcceleration = glm::vec3(0);
        s.preStepVelocity = ToGlm(s.body->getLinearVelocity());
    }
    {
        auto& wheels = impl.scratchWheels; // a copy: a wheel may leave the world while it runs
        wheels.assign(impl.wheels.begin(), impl.wheels.end());
        auto& owners = impl.scratchOwners;
        owners.resize(wheels.size());
        // Owners are looked up before any wheel runs, so share is the same for all wheels of a
        // car: with four on one body, each is told 4 even if one leaves during the loop.
        for (std::size_t i = 0; i < wheels.size(); ++i) owners[i] = wheels[i]->attachedRigidbody();
        for (std::size_t i = 0; i < wheels.size(); ++i) {
            if (!wheels[i]->_registered) continue;
            const int share = static_cast<int>(std::count(owners.begin(), owners.end(), owners[i]));
            wheels[i]->Simulate(*this, owners[i], share, dt);
        }
    }
    gNearWorld = &impl;
    // With no substeps allowed, Bullet makes one step of exactly dt and keeps no leftover time.
    // That matches the single Sync before and WriteBack after.
    impl.world.stepSimulation(dt, 0, dt);
    gNearWorld = nullptr;
    ++_steps;
    impl.CheckJoints();
    // The world may be gone by now, and the impl reference with it, so the member is asked before
    // impl is used again.
    if (!_impl) return;
    impl.WriteBack();
    impl.WatchRest(dt);
    impl.Notify();
}

// Builds shapes ahead of time, so that placing the objects later finds them ready. Nothing is
// added to the world, inactive children are meant to be included, and colliders already refused
// are not tried again.
void PhysicsWorld::PrepareShapes(SceneObject& root) {
    if (!_impl) return;
    for (Collider* c : root.GetComponentsInChildren<Collider>(true))
        if (!c->_state->refused) _impl->ShapeAtScale(*c, PhysicsInternal::AbsScale(c->transform()), true);
}

bool PhysicsWorld::SetGravity(const glm::vec3& g) {
    if (!Finite(g)) {
        Log::Error("PhysicsWorld::SetGravity refused a value that is not finite");
        return false;
    }
    _gravity = g;
    if (_impl) {
        _impl->world.setGravity(ToBt(g));
        // Bodies have world gravity disabled in Bullet, so the call above does not reach them and
        // each is set here.
        for (Rigidbody* b : _impl->bodies) _impl->ApplyGravity(*b);
    }
    return true;
}

// Both directions are written, as AllowPair reads just one row. Forbidding layers 2 and 5 clears
// bit 5 in row 2 and bit 2 in row 5. Pairs that already touch are dropped by the near callback in
// the next step.
void PhysicsWorld::SetLayerCollision(int a, int b, bool collide) {
    if (a < 0 || a >= kLayerCount || b < 0 || b >= kLayerCount) {
        Log::Errorf("PhysicsWorld::SetLayerCollision: layer {} or {} is out of 0..31", a, b);
        return;
    }
    if (collide) {
        _matrix[a] |= LayerBit(b);
        _matrix[b] |= LayerBit(a);
    } else {
        _matrix[a] &= ~LayerBit(b);
        _matrix[b] &= ~LayerBit(a);
    }
}

bool PhysicsWorld::GetLayerCollision(int a, int b) const { return (CollisionMask(a) & LayerBit(b)) != 0; }

// A layer out of range collides with nothing, so AllowPair and GetLayerCollision need no check of
// their own.
LayerMask PhysicsWorld::CollisionMask(int layer) const {
    return (layer >= 0 && layer < kLayerCount) ? _matrix[layer] : 0u;
}

std::size_t PhysicsWorld::bodyCount() const { return _impl ? _impl->bodies.size() : 0; }
std::size_t PhysicsWorld::colliderCount() const {
    if (!_impl) return 0;
    std::size_t n = 0;
    // Registered colliders that are not in the world at the moment are left out, so this can be
    // less than the length of the list.
    for (Collider* c : _impl->colliders) n += c->inWorld() ? 1 : 0;
    return n;
}

} // namespace Vantorel::Engine
