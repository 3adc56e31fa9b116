/*
 * Groups components that drive their own object's transform with others that are looked up by
 * name. The animated ones share one cycle: Awake calls the virtual Init, Init starts playing if
 * playOnAwake is set, and Update passes the frame time to ProcessTransform. AttachPointsProvider
 * gathers the points below it on Awake and hands out their transforms, while AnimatorEventHandler
 * keeps events that are added and triggered by name.
 */
#pragma once
// Small reusable motions and markers for templates: spins, bobbing, fixed world
// rotation, the driver's seat transform, named attach points and animation callbacks.
#include "track/object_pools.hpp"

#include <core/event.hpp>
#include <core/reflection.hpp>
#include <scene/component.hpp>
#include <scene/transform.hpp>

#include <glm/gtc/quaternion.hpp>

#include <functional>
#include <string>
#include <vector>

namespace Vantorel {

enum class Axis { X = 0, Y = 1, Z = 2 };
enum class WaveType { Sin = 0, Cos = 1 };
enum class PositionType { Local = 0, Global = 1 };
enum class RotationSpace { Self = 0, World = 1 };

glm::vec3 AxisVector(Axis axis);

class AnimatedTransformBehaviour : public Engine::Component {
public:
    bool playOnAwake = true;
    bool isPlaying = false;
    void Play() { isPlaying = true; }
    void Stop() { isPlaying = false; }
    // Overrides set up their own state first and call this last, so that playing starts with that
    // state ready.
    virtual void Init() {
        if (playOnAwake) Play();
    }
    void Awake() override { Init(); }
    void Update() override;

protected:
    virtual void ProcessTransform(float deltaTime) = 0;
};

class TransformLoopRotationProvider : public AnimatedTransformBehaviour {
public:
    Axis axis = Axis::Y;
    RotationSpace space = RotationSpace::Self;
    float rotationSpeed = 1.0f; // degrees per second
    // Worked out from axis by Init and not listed in Describe; set axis instead.
    glm::vec3 rotationAxis{0, 1, 0};
    void Init() override;
    static void Describe(Engine::Fields<TransformLoopRotationProvider>& f);

protected:
    void ProcessTransform(float deltaTime) override;
};

class TransformWaveMovement : public AnimatedTransformBehaviour, public IPoolable {
public:
    WaveType waveType = WaveType::Sin;
    Axis axis = Axis::Y;
    // Global rewrites the world position on each step, so a moving parent does not carry the
    // object along; Local lets it follow the parent.
    PositionType positionType = PositionType::Global;
    bool useWorldPositionInWave = false;
    float movementSpeed = 1.0f; // radians per second
    float amplitude = 1.0f;
    glm::vec3 startPosition{0.0f};
    void Init() override;
    // Taking the centre again picks up a move made since Awake. With playOnAwake set it also
    // starts playing again after a Stop made in between.
    void Start() override { Init(); }
    void OnSpawned() override {}
    void OnDespawned() override {}
    static void Describe(Engine::Fields<TransformWaveMovement>& f);

protected:
    void ProcessTransform(float deltaTime) override;
};

// Writes the world rotation on every Update, which cancels whatever turn the parent passes down.
class TransformFixedRotation : public Engine::Component {
public:
    // The start rotation is stored on Awake whatever this says, so it can be switched while
    // running. When false the object is held at no rotation.
    bool cacheStartRotation = false;
    // The quaternion takes w first, so 1, 0, 0, 0 is no rotation.
    glm::quat startRotation{1, 0, 0, 0};
    void Awake() override { startRotation = transform().rotation(); }
    void Update() override { transform().SetRotation(cacheStartRotation ? startRotation : glm::quat(1, 0, 0, 0)); }
    static void Describe(Engine::Fields<TransformFixedRotation>& f) {
        f.Field("cacheStartRotation", &TransformFixedRotation::cacheStartRotation);
    }
};

// The local position and scale a driver takes in the seat.
class VehicleDriverPositionHandler : public Engine::Component {
public:
    // Replaces the local position when applied; it is not added to it.
    glm::vec3 addtivePosition{0.0f};
    glm::vec3 additiveScale{1.0f};
    void ApplyDriverTransform();
    void AutoConfigureHandler();
    static void Describe(Engine::Fields<VehicleDriverPositionHandler>& f) {
        f.Field("addtivePosition", &VehicleDriverPositionHandler::addtivePosition);
        f.Field("additiveScale", &VehicleDriverPositionHandler::additiveScale);
    }
};

class IAttachPoint {
public:
    virtual ~IAttachPoint() = default;
    virtual Engine::Transform& attachTransform() = 0;
    virtual const std::string& pointName() const = 0;
};

class AttachPoint : public Engine::Component, public IAttachPoint {
public:
    std::string _pointName;
    Engine::Transform& attachTransform() override { return transform(); }
    const std::string& pointName() const override { return _pointName; }
    static void Describe(Engine::Fields<AttachPoint>& f) { f.Field("_pointName", &AttachPoint::_pointName); }
};

class AttachPointsProvider : public Engine::Component {
public:
    // Not owned. Collect has to run again after points below the object are added or destroyed.
    std::vector<IAttachPoint*> attachPoints;
    void Awake() override { Collect(); }
    void Collect();
    // The first point named exactly `name`, or nothing.
    Engine::Transform* GetAttachPoint(const std::string& name) const;
};

// Callbacks by name, raised by the animation's state listeners.
struct AnimatorEvent {
    std::string eventName;
    Engine::Event<> onStateTrigger;
};

class AnimatorEventHandler : public Engine::Component {
public:
    std::vector<AnimatorEvent> animatorEvents;
    // The reference points into the vector, so it holds only until the next Add.
    AnimatorEvent& Add(const std::string& name);
    void TriggerEvent(const std::string& eventName);
};

} // namespace Vantorel
