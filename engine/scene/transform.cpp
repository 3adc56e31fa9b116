/*
 * Keeps each object's local position, rotation and scale, and derives its world placement from the
 * parent chain. World setters convert their input into the parent's space and end in the local
 * setters, which mark this transform and its whole subtree stale. The matrix and rotation caches
 * are rebuilt only when a getter asks, through UpdateWorld(). The static helpers convert between
 * quaternions, Euler degrees and look directions without touching any transform.
 */
#include "scene/transform.hpp"

#include "scene/scene_object.hpp"

#include <glm/gtc/matrix_transform.hpp>


namespace Vantorel::Engine {

Transform* Transform::parent() const {
    SceneObject* p = _owner.parent();
    return p ? &p->transform() : nullptr;
}

namespace {
std::uint64_t g_transformChanges = 0;
} // namespace

std::uint64_t Transform::changeCount() { return g_transformChanges; }

void Transform::MarkChanged() {
    ++g_transformChanges;
    _hasChanged = true;
    _worldDirty = true;
    // Goes on into children that are already stale, because each one must also get its _hasChanged
    // flag. Moving an object with two childless children raises the counter by 3.
    for (std::size_t i = 0; i < _owner.childCount(); ++i) _owner.child(i).transform().MarkChanged();
}

void Transform::SetLocalPosition(const glm::vec3& p) { _localPosition = p; MarkChanged(); }
void Transform::SetLocalRotation(const glm::quat& r) { _localRotation = glm::normalize(r); MarkChanged(); }
void Transform::SetLocalScale(const glm::vec3& s) { _localScale = s; MarkChanged(); }

glm::quat Transform::Euler(const glm::vec3& d) {
    const glm::vec3 r = glm::radians(d);
    // Z first, then X, then Y (as seen from the world axes).
    return glm::angleAxis(r.y, glm::vec3(0, 1, 0)) * glm::angleAxis(r.x, glm::vec3(1, 0, 0)) *
           glm::angleAxis(r.z, glm::vec3(0, 0, 1));
}

glm::vec3 Transform::ToEuler(const glm::quat& q) {
    // Inverse of Euler(): rotation matrix R = Ry * Rx * Rz.
    const glm::mat3 m = glm::mat3_cast(q);
    // m[col][row]
    float sx = -m[2][1];
    // Rounding can push the sine slightly past 1, for which asin gives NaN.
    sx = glm::clamp(sx, -1.0f, 1.0f);
    float x = std::asin(sx), y, z;
    if (std::abs(sx) < 0.9999f) {
        y = std::atan2(m[2][0], m[2][2]);
        z = std::atan2(m[0][1], m[1][1]);
    } else {
        // With X at 90 or -90 degrees, Y and Z turn about the same axis and only their combination
        // is known. All of it goes to Y, and Z becomes 0.
        y = std::atan2(-m[0][2], m[0][0]);
        z = 0;
    }
    glm::vec3 deg = glm::degrees(glm::vec3(x, y, z));
    // Negative angles are shifted up a full turn, so -90 comes out as 270.
    for (int i = 0; i < 3; ++i)
        if (deg[i] < 0) deg[i] += 360.0f;
    return deg;
}

glm::vec3 Transform::localEulerAngles() const { return ToEuler(_localRotation); }
void Transform::SetLocalEulerAngles(const glm::vec3& d) { SetLocalRotation(Euler(d)); }

glm::mat4 Transform::localMatrix() const {
    glm::mat4 m = glm::translate(glm::mat4(1.0f), _localPosition);
    m *= glm::mat4_cast(_localRotation);
    return glm::scale(m, _localScale);
}

void Transform::UpdateWorld() const {
    if (!_worldDirty) return;
    // A clean transform always has a clean parent chain: cleaning goes from the top down,
    // and a change marks everything below it.
    if (const Transform* p = parent()) {
        p->UpdateWorld();
        _world = p->_world * localMatrix();
        // Rotation is chained apart from the matrix, whose columns also carry the scale and so are
        // no plain rotation.
        _worldRotation = p->_worldRotation * _localRotation;
    } else {
        _world = localMatrix();
        _worldRotation = _localRotation;
    }
    _worldDirty = false;
}

glm::mat4 Transform::localToWorldMatrix() const {
    UpdateWorld();
    return _world;
}

glm::vec3 Transform::position() const {
    if (!parent()) return _localPosition;
    UpdateWorld();
    return glm::vec3(_world[3]);
}

glm::quat Transform::rotation() const {
    if (!parent()) return _localRotation;
    UpdateWorld();
    return _worldRotation;
}

glm::vec3 Transform::lossyScale() const {
    const Transform* p = parent();
    // Multiplies the scales axis by axis and ignores rotations between the levels, so below a
    // rotated parent with uneven scale it only approximates the matrix.
    return p ? p->lossyScale() * _localScale : _localScale;
}

void Transform::SetPosition(const glm::vec3& p) {
    const Transform* par = parent();
    SetLocalPosition(par ? par->InverseTransformPoint(p) : p);
}

void Transform::SetRotation(const glm::quat& r) {
    const Transform* par = parent();
    SetLocalRotation(par ? glm::inverse(par->rotation()) * r : r);
}

void Transform::SetPositionAndRotation(const glm::vec3& p, const glm::quat& r) {
    SetPosition(p);
    SetRotation(r);
}

glm::vec3 Transform::eulerAngles() const { return ToEuler(rotation()); }
void Transform::SetEulerAngles(const glm::vec3& d) { SetRotation(Euler(d)); }

glm::vec3 Transform::TransformPoint(const glm::vec3& p) const {
    return glm::vec3(localToWorldMatrix() * glm::vec4(p, 1.0f));
}
glm::vec3 Transform::InverseTransformPoint(const glm::vec3& p) const {
    return glm::vec3(worldToLocalMatrix() * glm::vec4(p, 1.0f));
}
glm::vec3 Transform::TransformVector(const glm::vec3& v) const {
    return glm::vec3(localToWorldMatrix() * glm::vec4(v, 0.0f));
}

void Transform::Translate(const glm::vec3& delta, bool worldSpace) {
    // A local delta is rotated but not scaled, so its length counts in world units.
    SetPosition(position() + (worldSpace ? delta : TransformDirection(delta)));
}

void Transform::Rotate(const glm::vec3& eulerDegrees, bool worldSpace) {
    const glm::quat q = Euler(eulerDegrees);
    // Multiplying on the left turns about the world axes, on the right about the object's own
    // axes.
    if (worldSpace) SetRotation(q * rotation());
    else SetLocalRotation(_localRotation * q);
}

void Transform::LookAt(const glm::vec3& target, const glm::vec3& worldUp) {
    const glm::vec3 dir = target - position();
    // A target closer than about 1e-6 units gives no usable direction, so the rotation stays as it
    // is.
    if (glm::dot(dir, dir) < 1e-12f) return;
    SetRotation(LookRotation(dir, worldUp));
}

glm::quat Transform::LookRotation(const glm::vec3& forward, const glm::vec3& up) {
    glm::vec3 f = glm::normalize(forward);
    glm::vec3 r = glm::cross(up, f);
    // The cross product vanishes here and could not be normalized. For forward (0, 1, 0) with the
    // default up, the X axis is used instead, which makes right (0, 0, 1).
    if (glm::dot(r, r) < 1e-12f) {
        // forward parallel to up: pick any right angle
        r = glm::cross(glm::abs(f.y) < 0.9f ? glm::vec3(0, 1, 0) : glm::vec3(1, 0, 0), f);
    }
    r = glm::normalize(r);
    const glm::vec3 u = glm::cross(f, r);
    glm::mat3 m(r, u, f); // columns: right, up, forward
    return glm::normalize(glm::quat_cast(m));
}

} // namespace Vantorel::Engine
