/*
 * Connects collider components to the Bullet physics world and builds their shapes. OnEnable() and
 * OnDisable() register and remove a collider; a setter that changes the shape stores the new value
 * and calls MarkShapeDirty(), which takes the collider out until the next sync. Each BuildShape()
 * turns the stored values and a scale into a ShapeBuild, or returns null with a reason in problem.
 * It checks the values again because described fields are bound straight to the members, and
 * because the scale can spoil values that were good alone.
 */
#include "physics/collider.hpp"

#include "core/log.hpp"
#include "physics/physics_internal.hpp"
#include "scene/scene_object.hpp"
#include "scene/template.hpp"
#include "scene/world.hpp"

#include <BulletCollision/CollisionShapes/btShapeHull.h>

#include <cmath>

namespace Vantorel::Engine {

using namespace PhysicsInternal;

Collider::Collider() : _state(std::make_unique<ColliderState>()) {}

Collider::~Collider() {
    // Normally OnDisable took it out already; this covers a world torn down around it.
    if (auto* impl = ImplOf(_state->world)) impl->RemoveCollider(*this, false);
}

void Collider::OnEnable() {
    PhysicsWorld& pw = PhysicsWorld::Of(world());
    _state->world = Ref<PhysicsWorld>(&pw);
    pw._impl->AddCollider(*this);
}

void Collider::OnDisable() {
    if (auto* impl = ImplOf(_state->world)) impl->RemoveCollider(*this, true);
}

// Being registered is not enough: a collider waiting for its bind or with a refused shape counts
// as out. One that is in has either a Bullet object of its own or a body it belongs to.
bool Collider::inWorld() const {
    const auto& s = *_state;
    if (!s.registered || s.needsBind || s.refused) return false;
    return s.object != nullptr || s.body != nullptr;
}

// While bound, the answer is the stored body, which may be null. Otherwise it searches from this
// object up through the parents, and the nearest Rigidbody wins.
Rigidbody* Collider::attachedRigidbody() const {
    if (_state->registered && !_state->needsBind) return _state->body;
    for (const SceneObject* o = &sceneObject(); o; o = o->parent())
        if (auto* rb = o->GetComponent<Rigidbody>()) return rb;
    return nullptr;
}

int Collider::layer() const { return sceneObject().layer(); }

// Builds nothing itself; it drops the old shape and sets flags for the rebuild. Clearing refused
// gives new values another try after a shape that was turned down. A collider that is not
// registered gets no bind request.
void Collider::MarkShapeDirty() {
    _state->shape.reset();
    _state->refused = false;
    if (auto* impl = ImplOf(_state->world); impl && _state->registered) {
        // Out now (its Bullet shape is about to change), back in at the next sync.
        impl->Unbind(*this);
        _state->needsBind = true;
        impl->bindPending = true;
    }
}

void Collider::SetTrigger(bool trigger) {
    if (trigger == _isTrigger) return;
    _isTrigger = trigger;
    MarkShapeDirty();
}

void Collider::SetMaterial(const PhysicsMaterial& m) {
    // NaN compares false with both < and >, so the finite checks are what refuse it.
    if (!std::isfinite(m.friction) || !std::isfinite(m.bounciness) || m.friction < 0 || m.bounciness < 0 || m.bounciness > 1) {
        Log::Errorf("Collider on '{}': material refused (friction must be >= 0, bounciness in [0, 1])", sceneObject().name());
        return;
    }
    _material = m;
    // Friction and restitution are set on the live object directly; the shape does not change, so
    // no rebind is needed.
    if (_state->object) {
        _state->object->setFriction(m.friction);
        _state->object->setRestitution(m.bounciness);
    }
}

void Collider::SetCenter(const glm::vec3& c) {
    if (!Finite(c)) {
        Log::Errorf("Collider on '{}': centre refused (not finite)", sceneObject().name());
        return;
    }
    _center = c;
    MarkShapeDirty();
}

// ---- shapes ------------------------------------------------------------------------------

namespace {
// For shapes that need no data beside them; MeshCollider fills its ShapeBuild by hand because
// Bullet points into its arrays.
std::unique_ptr<ShapeBuild> Build(std::unique_ptr<btCollisionShape> shape) {
    auto b = std::make_unique<ShapeBuild>();
    b->shape = std::move(shape);
    return b;
}
bool Positive(const glm::vec3& v) { return Finite(v) && v.x > 0 && v.y > 0 && v.z > 0; }
bool Positive(float v) { return std::isfinite(v) && v > 0; }
} // namespace

bool BoxCollider::SetSize(const glm::vec3& size) {
    if (!Positive(size)) {
        Log::Errorf("BoxCollider on '{}': size ({}, {}, {}) refused, every edge must be greater than 0",
                    sceneObject().name(), size.x, size.y, size.z);
        return false;
    }
    _size = size;
    MarkShapeDirty();
    return true;
}

std::unique_ptr<ShapeBuild> BoxCollider::BuildShape(const glm::vec3& scale, std::string& problem) const {
    // Bullet boxes are given by half edges: size (2, 1, 1) at scale (1, 1, 3) gives (1, 0.5, 1.5).
    // A zero or negative scale is refused here too.
    const glm::vec3 half = 0.5f * _size * scale;
    if (!Positive(half)) {
        problem = fmt::format("size ({}, {}, {}) with scale ({}, {}, {}) is not greater than 0", _size.x, _size.y,
                              _size.z, scale.x, scale.y, scale.z);
        return nullptr;
    }
    // The margin is a fifth of the shortest half edge, at most 0.04: a half edge of 0.1 gives
    // 0.02, and from 0.2 up it stays 0.04.
    auto shape = std::make_unique<btBoxShape>(ToBt(half));
    // Keep the margin inside small boxes.
    shape->setMargin(std::min(0.04f, 0.2f * std::min({half.x, half.y, half.z})));
    return Build(std::move(shape));
}

void BoxCollider::Describe(Fields<BoxCollider>& f) {
    f.Field("isTrigger", &BoxCollider::_isTrigger);
    f.Field("center", &BoxCollider::_center);
    f.Field("size", &BoxCollider::_size);
    f.Field("material", &BoxCollider::_material);
}

bool SphereCollider::SetRadius(float r) {
    if (!Positive(r)) {
        Log::Errorf("SphereCollider on '{}': radius {} refused, it must be greater than 0", sceneObject().name(), r);
        return false;
    }
    _radius = r;
    MarkShapeDirty();
    return true;
}

std::unique_ptr<ShapeBuild> SphereCollider::BuildShape(const glm::vec3& scale, std::string& problem) const {
    // A Bullet sphere has one radius, so the largest axis decides: radius 0.5 at scale (1, 2, 1)
    // gives 1.
    const float r = _radius * std::max({scale.x, scale.y, scale.z});
    if (!Positive(r)) {
        problem = fmt::format("radius {} is not greater than 0", _radius);
        return nullptr;
    }
    return Build(std::make_unique<btSphereShape>(r));
}

void SphereCollider::Describe(Fields<SphereCollider>& f) {
    f.Field("isTrigger", &SphereCollider::_isTrigger);
    f.Field("material", &SphereCollider::_material);
    f.Field("center", &SphereCollider::_center);
    f.Field("radius", &SphereCollider::_radius);
}

bool CapsuleCollider::SetSize(float radius, float height, int direction) {
    if (!Positive(radius) || !Positive(height) || direction < 0 || direction > 2) {
        Log::Errorf("CapsuleCollider on '{}': radius {}, height {}, direction {} refused", sceneObject().name(), radius,
                    height, direction);
        return false;
    }
    _radius = radius;
    _height = height;
    _direction = direction;
    MarkShapeDirty();
    return true;
}

std::unique_ptr<ShapeBuild> CapsuleCollider::BuildShape(const glm::vec3& scale, std::string& problem) const {
    if (!Positive(_radius) || !Positive(_height) || _direction < 0 || _direction > 2) {
        problem = fmt::format("radius {} and height {} must be greater than 0, direction 0, 1 or 2", _radius, _height);
        return nullptr;
    }
    const float along = scale[_direction];
    // The two other axes: for direction 1 these are (1 + 1) % 3 = 2 and (1 + 2) % 3 = 0. The
    // larger scale sets the radius.
    const float across = std::max(scale[(_direction + 1) % 3], scale[(_direction + 2) % 3]);
    const float r = _radius * across;
    // _height includes the round ends, while Bullet wants only the straight part: radius 0.5 and
    // height 2 leave 1. A height below twice the radius gives 0, which is a sphere.
    const float cylinder = std::max(0.0f, _height * along - 2.0f * r);
    if (!Positive(r)) {
        problem = "scaled radius is not greater than 0";
        return nullptr;
    }
    if (_direction == 0) return Build(std::make_unique<btCapsuleShapeX>(r, cylinder));
    if (_direction == 2) return Build(std::make_unique<btCapsuleShapeZ>(r, cylinder));
    return Build(std::make_unique<btCapsuleShape>(r, cylinder));
}

void CapsuleCollider::Describe(Fields<CapsuleCollider>& f) {
    f.Field("isTrigger", &CapsuleCollider::_isTrigger);
    f.Field("material", &CapsuleCollider::_material);
    f.Field("center", &CapsuleCollider::_center);
    f.Field("radius", &CapsuleCollider::_radius);
    f.Field("height", &CapsuleCollider::_height);
    f.Field("direction", &CapsuleCollider::_direction);
}

namespace {
// Returns the reason, or nullopt for good points. It takes the point farthest from the first as an
// edge, then the point that spans the largest triangle with it for a normal, then looks for a
// point off that plane. For (0,0,0), (1,0,0), (0,1,0), (0,0,1) the edge is (1,0,0), the normal
// (0,0,1), and the last point lies 1 off the plane, so the set passes.
std::optional<std::string> HullProblem(const std::vector<glm::vec3>& pts) {
    if (pts.size() < 4) return fmt::format("a convex hull needs at least 4 points, got {}", pts.size());
    for (const auto& p : pts)
        if (!Finite(p)) return std::string("a point is not finite");
    // The points must span a volume: find a tetrahedron with some size.
    const glm::vec3 a = pts[0];
    std::size_t bi = 0;
    float best = 0;
    for (std::size_t i = 1; i < pts.size(); ++i)
        if (float d = glm::length(pts[i] - a); d > best) best = d, bi = i;
    if (best < 1e-5f) return std::string("all points coincide");
    const glm::vec3 ab = pts[bi] - a;
    glm::vec3 n{0.0f};
    for (const auto& p : pts)
        if (glm::length(glm::cross(ab, p - a)) > glm::length(n)) n = glm::cross(ab, p - a);
    // This return also keeps normalize() below from dividing by zero.
    if (glm::length(n) < 1e-8f) return std::string("all points lie on a line");
    for (const auto& p : pts)
        if (std::fabs(glm::dot(glm::normalize(n), p - a)) > 1e-5f) return std::nullopt;
    return std::string("all points lie in a plane");
}
} // namespace

bool ConvexHullCollider::SetPoints(std::vector<glm::vec3> points) {
    if (auto p = HullProblem(points)) {
        Log::Errorf("ConvexHullCollider on '{}': points refused: {}", sceneObject().name(), *p);
        return false;
    }
    _points = std::move(points);
    MarkShapeDirty();
    return true;
}

std::unique_ptr<ShapeBuild> ConvexHullCollider::BuildShape(const glm::vec3& scale, std::string& problem) const {
    if (auto p = HullProblem(_points)) {
        problem = *p;
        return nullptr;
    }
    // HullProblem() saw the unscaled points, so a zero scale that would flatten the hull has to be
    // caught here.
    if (!Positive(scale)) {
        problem = "scale is not greater than 0";
        return nullptr;
    }
    btConvexHullShape full;
    // The false puts off the bounds update until recalcLocalAabb(), once for all points instead of
    // once per point.
    for (const auto& p : _points) full.addPoint(ToBt(p * scale), false);
    full.recalcLocalAabb();
    // Reduce to the hull's own vertices (a render mesh has many inner ones).
    btShapeHull hull(&full);
    hull.buildHull(full.getMargin());
    auto shape = std::make_unique<btConvexHullShape>();
    for (int i = 0; i < hull.numVertices(); ++i) shape->addPoint(hull.getVertexPointer()[i], false);
    shape->recalcLocalAabb();
    shape->optimizeConvexHull();
    return Build(std::move(shape));
}

void ConvexHullCollider::Describe(Fields<ConvexHullCollider>& f) {
    f.Field("isTrigger", &ConvexHullCollider::_isTrigger);
    f.Field("material", &ConvexHullCollider::_material);
    f.Field("center", &ConvexHullCollider::_center);
    f.Field("points", &ConvexHullCollider::_points);
}

// Checks the index range of a triangle before reading its vertices. Single flat triangles are
// allowed as long as one has area; BuildShape() drops them.
std::optional<std::string> MeshData::Problem() const {
    if (indices.size() < 3) return fmt::format("the mesh has no triangles ({} indices)", indices.size());
    if (indices.size() % 3 != 0) return fmt::format("{} indices is not a whole number of triangles", indices.size());
    for (const auto& v : vertices)
        if (!Finite(v)) return std::string("a vertex is not finite");
    bool anyArea = false;
    for (std::size_t i = 0; i < indices.size(); i += 3) {
        for (int k = 0; k < 3; ++k)
            if (indices[i + k] >= vertices.size())
                return fmt::format("index {} is out of range ({} vertices)", indices[i + k], vertices.size());
        const glm::vec3 a = vertices[indices[i]], b = vertices[indices[i + 1]], c = vertices[indices[i + 2]];
        if (glm::length(glm::cross(b - a, c - a)) > 1e-10f) anyArea = true;
    }
    if (!anyArea) return std::string("every triangle of the mesh is degenerate");
    return std::nullopt;
}

bool MeshCollider::SetMesh(MeshData mesh) {
    if (auto p = mesh.Problem()) {
        Log::Errorf("MeshCollider on '{}': mesh refused: {}", sceneObject().name(), *p);
        return false;
    }
    _mesh = std::move(mesh);
    MarkShapeDirty();
    return true;
}

std::unique_ptr<ShapeBuild> MeshCollider::BuildShape(const glm::vec3& scale, std::string& problem) const {
    if (auto p = _mesh.Problem()) {
        problem = *p;
        return nullptr;
    }
    if (!Positive(scale)) {
        problem = "scale is not greater than 0";
        return nullptr;
    }
    auto b = std::make_unique<ShapeBuild>();
    b->concave = true;
    b->vertices.reserve(_mesh.vertices.size());
    for (const auto& v : _mesh.vertices) b->vertices.push_back(ToBt(v * scale));
    b->indices.reserve(_mesh.indices.size());
    // Degenerate triangles are left out (Bullet dislikes them).
    for (std::size_t i = 0; i < _mesh.indices.size(); i += 3) {
        const glm::vec3 p0 = _mesh.vertices[_mesh.indices[i]], p1 = _mesh.vertices[_mesh.indices[i + 1]],
                        p2 = _mesh.vertices[_mesh.indices[i + 2]];
        // Same limit and same unscaled vertices as in Problem(), so at least one triangle is left.
        if (glm::length(glm::cross(p1 - p0, p2 - p0)) <= 1e-10f) continue;
        for (int k = 0; k < 3; ++k) b->indices.push_back(static_cast<int>(_mesh.indices[i + k]));
    }
    // Bullet keeps these pointers and does not copy the data, so both vectors must be complete by
    // now, and they live in the ShapeBuild beside the shape that uses them.
    btIndexedMesh part;
    part.m_numTriangles = static_cast<int>(b->indices.size() / 3);
    part.m_triangleIndexBase = reinterpret_cast<const unsigned char*>(b->indices.data());
    part.m_triangleIndexStride = 3 * sizeof(int);
    part.m_numVertices = static_cast<int>(b->vertices.size());
    part.m_vertexBase = reinterpret_cast<const unsigned char*>(b->vertices.data());
    // btVector3 carries a fourth padding value, so the step is its full size, not three floats.
    part.m_vertexStride = sizeof(btVector3);
    part.m_indexType = PHY_INTEGER;
    part.m_vertexType = PHY_FLOAT;
    b->meshInterface = std::make_unique<btTriangleIndexVertexArray>();
    b->meshInterface->addIndexedMesh(part, PHY_INTEGER);
    auto shape = std::make_unique<btBvhTriangleMeshShape>(b->meshInterface.get(), true);
    b->edgeInfo = std::make_unique<btTriangleInfoMap>();
    // Stores the map's address in the shape, so edgeInfo has to live as long as the shape.
    btGenerateInternalEdgeInfo(shape.get(), b->edgeInfo.get());
    b->shape = std::move(shape);
    return b;
}

// The mesh is not a described field; here it comes in through SetMesh().
void MeshCollider::Describe(Fields<MeshCollider>& f) {
    f.Field("isTrigger", &MeshCollider::_isTrigger);
    f.Field("material", &MeshCollider::_material);
    f.Field("center", &MeshCollider::_center);
}

VANTOREL_COMPONENT(BoxCollider);
VANTOREL_COMPONENT(SphereCollider);
VANTOREL_COMPONENT(CapsuleCollider);
VANTOREL_COMPONENT(ConvexHullCollider);
VANTOREL_COMPONENT(MeshCollider);

} // namespace Vantorel::Engine
