#pragma once
#include <cstdint>
// Transform: position, rotation (a quaternion) and scale of a scene object, local to its
// parent, with the world values computed through the parent chain.
// Conventions: right-handed, Y up; forward is +Z, right is +X. The track runs along +X
// and vehicles pitch about Z.
#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

namespace Vantorel::Engine {

class SceneObject;

class Transform {
public:
    explicit Transform(SceneObject& owner) : _owner(owner) {}
    Transform(const Transform&) = delete;
    Transform& operator=(const Transform&) = delete;

    SceneObject& sceneObject() const { return _owner; }
    Transform* parent() const;

    const glm::vec3& localPosition() const { return _localPosition; }
    const glm::quat& localRotation() const { return _localRotation; }
    const glm::vec3& localScale() const { return _localScale; }
    void SetLocalPosition(const glm::vec3& p);
    void SetLocalRotation(const glm::quat& r);
    void SetLocalScale(const glm::vec3& s);
    // Euler angles in degrees, applied Z, then X, then Y.
    glm::vec3 localEulerAngles() const;
    void SetLocalEulerAngles(const glm::vec3& degrees);

    glm::vec3 position() const;
    glm::quat rotation() const;
    glm::vec3 lossyScale() const;
    void SetPosition(const glm::vec3& p);
    void SetRotation(const glm::quat& r);
    void SetPositionAndRotation(const glm::vec3& p, const glm::quat& r);
    glm::vec3 eulerAngles() const;
    void SetEulerAngles(const glm::vec3& degrees);

    glm::vec3 forward() const { return rotation() * glm::vec3(0, 0, 1); }
    glm::vec3 up() const { return rotation() * glm::vec3(0, 1, 0); }
    glm::vec3 right() const { return rotation() * glm::vec3(1, 0, 0); }

    glm::mat4 localMatrix() const;
    glm::mat4 localToWorldMatrix() const;
    glm::mat4 worldToLocalMatrix() const { return glm::inverse(localToWorldMatrix()); }

    glm::vec3 TransformPoint(const glm::vec3& p) const;
    glm::vec3 InverseTransformPoint(const glm::vec3& p) const;
    glm::vec3 TransformDirection(const glm::vec3& d) const { return rotation() * d; }
    glm::vec3 InverseTransformDirection(const glm::vec3& d) const { return glm::inverse(rotation()) * d; }
    glm::vec3 TransformVector(const glm::vec3& v) const;

    void Translate(const glm::vec3& delta, bool worldSpace = false);
    void Rotate(const glm::vec3& eulerDegrees, bool worldSpace = false);
    void LookAt(const glm::vec3& target, const glm::vec3& worldUp = glm::vec3(0, 1, 0));

    // Set whenever this transform or one above it changes; owners that mirror
    // transforms (physics, rendering) clear it after reading.
    bool hasChanged() const { return _hasChanged; }
    void ClearChanged() { _hasChanged = false; }
    // Counts changes to any transform of the process: equal readings mean no transform
    // moved in between (the physics skips re-reading them for a query).
    static std::uint64_t changeCount();

    // A rotation whose forward is `forward` and whose up is as close to `up` as it can be.
    static glm::quat LookRotation(const glm::vec3& forward, const glm::vec3& up = glm::vec3(0, 1, 0));
    static glm::quat Euler(const glm::vec3& degrees);
    static glm::vec3 ToEuler(const glm::quat& q);

private:
    void MarkChanged();
    // World values are cached; a change here or above marks them stale.
    void UpdateWorld() const;
    SceneObject& _owner;
    glm::vec3 _localPosition{0.0f};
    glm::quat _localRotation{1.0f, 0.0f, 0.0f, 0.0f};
    glm::vec3 _localScale{1.0f};
    bool _hasChanged = true;
    mutable glm::mat4 _world{1.0f};
    mutable glm::quat _worldRotation{1.0f, 0.0f, 0.0f, 0.0f};
    mutable bool _worldDirty = true;
};

} // namespace Vantorel::Engine
