#pragma once
// Bullet-side state of the physics components. Private to engine/physics.
#include "core/object.hpp"
#include "physics/collider.hpp"
#include "physics/joint.hpp"
#include "physics/physics_world.hpp"
#include "physics/rigidbody.hpp"
#include "physics/wheel_collider.hpp"

#include <btBulletCollisionCommon.h>
#include <btBulletDynamicsCommon.h>
#include <BulletCollision/CollisionDispatch/btInternalEdgeUtility.h>

#include <glm/gtc/quaternion.hpp>

#include <algorithm>
#include <map>
#include <memory>
#include <unordered_map>
#include <vector>

namespace Vantorel::Engine::PhysicsInternal {

inline btVector3 ToBt(const glm::vec3& v) { return {v.x, v.y, v.z}; }
inline glm::vec3 ToGlm(const btVector3& v) { return {v.x(), v.y(), v.z()}; }
inline btQuaternion ToBt(const glm::quat& q) { return {q.x, q.y, q.z, q.w}; }
inline glm::quat ToGlm(const btQuaternion& q) { return glm::quat(q.w(), q.x(), q.y(), q.z()); }
bool Finite(const glm::vec3& v);

// The user pointer of every Bullet object we make: what it stands for.
struct Tag {
    Collider* collider = nullptr; // a collider with its own Bullet object (static or trigger)
    Rigidbody* body = nullptr;    // the body it moves with (or the body itself)
};

struct ShapeBuild {
    std::unique_ptr<btCollisionShape> shape;
    std::vector<btVector3> vertices; // mesh data the shape points into
    std::vector<int> indices;
    std::unique_ptr<btTriangleIndexVertexArray> meshInterface;
    std::unique_ptr<btTriangleInfoMap> edgeInfo;
    bool concave = false;
};

struct ColliderState {
    Ref<PhysicsWorld> world;
    bool registered = false; // in the world's list
    bool needsBind = false;  // to be placed (static, trigger or part of a body) at the next sync
    bool refused = false;    // shape data was refused; stays out until it changes
    std::shared_ptr<ShapeBuild> shape; // shared with colliders alike (Collider::SharedShapeKey)
    glm::vec3 builtScale{1.0f};
    Rigidbody* body = nullptr;                 // nearest body it belongs to (or moves with, as a trigger)
    std::unique_ptr<btCollisionObject> object; // own object (static or trigger)
    std::unique_ptr<btCollisionObject> spareObject; // kept while out of the world, reused on the way back
    Tag tag;
    glm::vec3 lastPos{0.0f};
    glm::quat lastRot{1, 0, 0, 0};
};

struct BodyState {
    Ref<PhysicsWorld> world;
    bool registered = false;
    bool dirty = true; // compound and mass to rebuild
    std::unique_ptr<btCompoundShape> compound;
    std::unique_ptr<btRigidBody> body;
    std::vector<Collider*> colliders; // compound children, in order
    Tag tag;
    glm::vec3 lastPos{0.0f};
    glm::quat lastRot{1, 0, 0, 0};
    glm::vec3 comOffset{0.0f}; // centre of mass in the object's frame, scaled
    glm::vec3 pendingAngularAcceleration{0.0f};
    glm::vec3 preStepVelocity{0.0f}; // for the relative velocity of new contacts
    // Where the body has stayed (within a hair) and for how long: a chain of joints never
    // quite stops trembling, so rest is judged by the pose, not by the speed.
    glm::vec3 restPos{0.0f};
    glm::quat restRot{1, 0, 0, 0};
    float restTime = 0;
    // Laid asleep (sleepOnStart) and not woken since: its rebuilds keep it asleep, and a
    // joint built on it leaves it be.
    bool restingFromStart = false;
};

// Wakes a body that game code pushes, moves or drives, and starts its watch for rest anew.
inline void Wake(BodyState& s) {
    if (!s.body) return;
    s.body->activate();
    s.restTime = 0;
    s.restingFromStart = false;
}

struct JointState {
    Ref<PhysicsWorld> world;
    bool registered = false;
    bool dirty = true;
    std::unique_ptr<btTypedConstraint> constraint;
    Rigidbody* a = nullptr;
    Rigidbody* b = nullptr;
};

struct PairKey {
    const Collider* a;
    const Collider* b;
    bool operator==(const PairKey& o) const { return a == o.a && b == o.b; }
};
struct PairKeyHash {
    std::size_t operator()(const PairKey& k) const {
        return std::hash<const void*>()(k.a) * 31u ^ std::hash<const void*>()(k.b);
    }
};
struct PairRecord {
    Ref<Collider> a, b;
    bool trigger = false;
    std::uint64_t lastSeen = 0;
};

struct WorldImpl;
// Triggers against triangle meshes: the first touching triangle, not every contact.
void RegisterTriggerMeshAlgorithm(WorldImpl& impl);

// Bullet's world, but the bounds of static colliders (objects of their own, not bodies) are
// not worked out again every step: they are set when one is placed (Bind) and when game
// code moves it (Sync). The ground meshes of a level are most of the objects in the world
// and never move.
class StepWorld : public btDiscreteDynamicsWorld {
public:
    using btDiscreteDynamicsWorld::btDiscreteDynamicsWorld;
    void updateAabbs() override {
        for (int i = 0; i < m_collisionObjects.size(); ++i) {
            btCollisionObject* o = m_collisionObjects[i];
            const bool placedStatic = o->getInternalType() == btCollisionObject::CO_COLLISION_OBJECT &&
                                      o->isStaticObject() && !o->isKinematicObject();
            if (!placedStatic) updateSingleAabb(o);
        }
    }
};

struct WorldImpl {
    explicit WorldImpl(PhysicsWorld& owner);
    ~WorldImpl();

    PhysicsWorld& owner;
    btDefaultCollisionConfiguration config;
    btCollisionDispatcher dispatcher{&config};
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    StepWorld world{&dispatcher, &broadphase, &solver, &config};
    std::unique_ptr<btOverlapFilterCallback> filter;
    std::vector<std::unique_ptr<btCollisionAlgorithmCreateFunc>> triggerMeshFuncs;
    std::vector<std::vector<Ref<Component>>> exitScratch; // SendExit's recipients, one list a depth
    std::size_t exitDepth = 0;

    std::vector<Collider*> colliders;
    std::vector<Rigidbody*> bodies;
    std::vector<WheelCollider*> wheels;
    std::vector<Joint*> joints;
    std::vector<const FrameLoop*> attached;
    bool bindPending = false;
    bool notifying = false;
    float lastDt = 0.02f;

    std::unordered_map<PairKey, PairRecord, PairKeyHash> pairs;

    // Buffers of each step's notifications, kept between steps so that a steady scene
    // (the same pairs touching step after step) allocates nothing.
    struct Found {
        Collider* a = nullptr;
        Collider* b = nullptr;
        bool trigger = false;
        std::uint64_t seen = 0;             // the step it was last found in
        std::vector<ContactPoint> contacts; // as seen from a
        glm::vec3 impulse{0.0f};
    };
    enum class NoticeKind { Enter, Stay, Exit };
    struct Notice {
        NoticeKind kind;
        PairKey key;
        PairRecord rec;
        const Found* found = nullptr; // contacts and impulse (none for an exit)
    };
    std::unordered_map<PairKey, Found, PairKeyHash> found;
    std::vector<decltype(found)::node_type> spareFound; // records of pairs no longer touching, reused
    std::vector<std::vector<PairRecord>> endedScratch;  // RemoveCollider's ended pairs, one list a depth
    std::size_t removeDepth = 0;
    std::vector<Notice> enters, stays, exits;
    Collision scratchCollision;
    std::vector<Ref<Component>> scratchRecipients;
    std::vector<WheelCollider*> scratchWheels;
    std::vector<Rigidbody*> scratchOwners;
    std::vector<decltype(pairs)::node_type> sparePairs; // records of ended pairs, reused

    // Registration (from the components' OnEnable / OnDisable).
    void AddCollider(Collider& c);
    void RemoveCollider(Collider& c, bool notify);
    void AddBody(Rigidbody& b);
    void RemoveBody(Rigidbody& b);
    void AddJoint(Joint& j);
    void RemoveJoint(Joint& j);

    // Brings Bullet up to date with the scene: binds new colliders, rebuilds bodies and
    // joints, reads moved transforms. Only the step does (and a body that game code pushes
    // places what is waiting first, Place): what Bullet's world holds, and when it changed,
    // never depends on the queries that ran in between.
    void Sync(float dt);
    void Place();

    // What the queries see beyond Bullet's world: colliders the next step will place, and
    // objects game code moved since the last step, each at its pose now (the objects at a
    // stale pose in Bullet's broadphase are hidden from it). A query reads this and Bullet's
    // world and changes neither: no binding, no pose, no box, no pair.
    struct QueryExtra {
        btCollisionObject object;
        Tag tag;
        btVector3 lo, hi; // its box at that pose
    };
    std::vector<std::unique_ptr<QueryExtra>> queryExtras; // the first queryExtraCount are live
    std::size_t queryExtraCount = 0;
    std::vector<const btCollisionObject*> queryHidden; // sorted
    bool queryViewValid = false;
    std::uint64_t queryViewTransforms = 0; // Transform::changeCount() when it was made
    // Brings the view up to date (a look over every body and collider, only when a
    // transform changed or something was placed or taken out since the last one).
    void QueryView();
    void DropQueryView() {
        queryViewValid = false;
        queryExtraCount = 0;
        queryHidden.clear();
    }
    bool HiddenFromQueries(const btCollisionObject* o) const {
        return !queryHidden.empty() && std::binary_search(queryHidden.begin(), queryHidden.end(), o);
    }
    void Bind(Collider& c);
    // The collider's shape at its scale now (built when that changed); false when refused.
    // Quietly: a shape that cannot be built yet (a mesh not given yet) is left for later, unlogged.
    static bool ShapeAtScale(Collider& c, const glm::vec3& scale, bool quietly = false);
    void Unbind(Collider& c);
    void RebuildBody(Rigidbody& b);
    void RebuildJoint(Joint& j);
    void ApplyGravity(Rigidbody& b);
    void KeepAwakeOrLetSleep(Rigidbody& b);
    // After a step: a body that kept its pose for kRestTime asks to sleep; its island
    // (everything it touches or is jointed to) sleeps when every body in it asks.
    void WatchRest(float dt);
    void WakeTouching(const btCollisionObject& o);
    static constexpr float kRestDistance = 0.02f;        // m
    static constexpr float kJointedRestDistance = 0.15f; // m
    static constexpr float kRestAngle = 0.035f;   // rad, about 2 degrees
    static constexpr float kRestTime = 1.0f;      // s
    // Below these speeds for two seconds (the whole island), a body sleeps.
    static constexpr float kSleepLinearSpeed = 0.8f;  // m/s (Bullet's own defaults)
    static constexpr float kSleepAngularSpeed = 1.0f; // rad/s
    void WriteBack();
    void CheckJoints();
    void Notify();
    void SendExit(Collider& leaving, const PairRecord& rec);

    bool AllowPair(const btCollisionObject* a, const btCollisionObject* b) const;
    int LayerOf(const Tag& t) const;
    // The collider of an object, given the child index of a compound body.
    static Collider* Resolve(const btCollisionObject* obj, int childIndex);
    // The colliders a body is made of (its compound's children, in order).
    static const std::vector<Collider*>& PartsOf(const Rigidbody& b) { return b._state->colliders; }
};

WorldImpl* ImplOf(const Ref<PhysicsWorld>& w);

} // namespace Vantorel::Engine::PhysicsInternal
