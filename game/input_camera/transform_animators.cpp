/*
 * Moves, turns and labels scene objects through small components. For the animated ones Update
 * calls ProcessTransform while isPlaying is set, and Init first captures what that step needs,
 * then lets the base class start playing. Attach points and animation events are plain lists
 * searched by name.
 */
#include "input_camera/transform_animators.hpp"

#include <scene/scene_object.hpp>
#include <scene/template.hpp>
#include <time/time.hpp>

#include <cmath>

namespace Vantorel {

using namespace Engine;

VANTOREL_COMPONENT(TransformLoopRotationProvider);
VANTOREL_COMPONENT(TransformWaveMovement);
VANTOREL_COMPONENT(TransformFixedRotation);
VANTOREL_COMPONENT(VehicleDriverPositionHandler);
VANTOREL_COMPONENT(AttachPoint);
VANTOREL_COMPONENT(AttachPointsProvider);
VANTOREL_COMPONENT(AnimatorEventHandler);

glm::vec3 AxisVector(Axis axis) {
    switch (axis) {
    case Axis::X: return {1, 0, 0};
    case Axis::Y: return {0, 1, 0};
    case Axis::Z: return {0, 0, 1};
    }
    // Reached only by a value outside the enum, such as one made by a cast.
    return {0, 1, 0};
}

void AnimatedTransformBehaviour::Update() {
    if (isPlaying) ProcessTransform(Time::deltaTime());
}

void TransformLoopRotationProvider::Describe(Fields<TransformLoopRotationProvider>& f) {
    f.Field("playOnAwake", &TransformLoopRotationProvider::playOnAwake);
    f.Field("axis", &TransformLoopRotationProvider::axis);
    f.Field("space", &TransformLoopRotationProvider::space);
    f.Field("rotationSpeed", &TransformLoopRotationProvider::rotationSpeed);
}

// The axis becomes a vector once, here, so a later change to axis has no effect until Init runs
// again.
void TransformLoopRotationProvider::Init() {
    rotationAxis = AxisVector(axis);
    AnimatedTransformBehaviour::Init();
}

void TransformLoopRotationProvider::ProcessTransform(float dt) {
    transform().Rotate(rotationAxis * (rotationSpeed * dt), space == RotationSpace::World);
}

void TransformWaveMovement::Describe(Fields<TransformWaveMovement>& f) {
    f.Field("playOnAwake", &TransformWaveMovement::playOnAwake);
    f.Field("waveType", &TransformWaveMovement::waveType);
    f.Field("axis", &TransformWaveMovement::axis);
    f.Field("positionType", &TransformWaveMovement::positionType);
    f.Field("useWorldPositionInWave", &TransformWaveMovement::useWorldPositionInWave);
    f.Field("movementSpeed", &TransformWaveMovement::movementSpeed);
    f.Field("amplitude", &TransformWaveMovement::amplitude);
}

// The centre is read in the same space that ProcessTransform writes, local or world.
void TransformWaveMovement::Init() {
    startPosition = positionType == PositionType::Local ? transform().localPosition() : transform().position();
    AnimatedTransformBehaviour::Init();
}

// The position is worked out from the clock and the fixed centre, not added up frame by frame, so
// it does not drift. With movementSpeed 2 and amplitude 0.5, time 0.785 gives phase 1.57 and a
// sine offset of about 0.5.
void TransformWaveMovement::ProcessTransform(float) {
    double t = Time::time();
    // The world x counts as extra seconds, so at speed 2 two objects one unit apart in x are 2
    // radians apart in the wave.
    if (useWorldPositionInWave) t += transform().position().x;
    const double phase = t * movementSpeed;
    const float wave = float(waveType == WaveType::Sin ? std::sin(phase) : std::cos(phase)) * amplitude;
    const glm::vec3 p = startPosition + AxisVector(axis) * wave;
    if (positionType == PositionType::Local) transform().SetLocalPosition(p);
    else transform().SetPosition(p);
}

void VehicleDriverPositionHandler::ApplyDriverTransform() {
    transform().SetLocalPosition(addtivePosition);
    transform().SetLocalScale(additiveScale);
}

// The reverse of ApplyDriverTransform: the pose the object has now becomes the stored one.
void VehicleDriverPositionHandler::AutoConfigureHandler() {
    addtivePosition = transform().localPosition();
    additiveScale = transform().localScale();
}

void AttachPointsProvider::Collect() {
    attachPoints.clear();
    for (auto* p : sceneObject().GetComponentsInChildren<AttachPoint>(true)) attachPoints.push_back(p);
}

Transform* AttachPointsProvider::GetAttachPoint(const std::string& name) const {
    for (auto* p : attachPoints)
        if (p->pointName() == name) return &p->attachTransform();
    return nullptr;
}

AnimatorEvent& AnimatorEventHandler::Add(const std::string& name) {
    animatorEvents.push_back({name, {}});
    return animatorEvents.back();
}

// Entries sharing a name all fire, in the order they were added; an unknown name does nothing.
void AnimatorEventHandler::TriggerEvent(const std::string& eventName) {
    for (auto& e : animatorEvents)
        if (e.eventName == eventName) e.onStateTrigger.Invoke();
}

} // namespace Vantorel
