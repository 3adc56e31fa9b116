#pragma once
// Animator: runs an AnimatorController on its object. Named triggers and booleans (and
// floats and ints) drive the transitions; the current state's clip animates properties
// of the object and of objects below it; clip events and the states' enter and exit
// events call back into components (IAnimationEventReceiver on the animated object, and
// the onEvent list).
//
// Each frame (Update) the animator advances by the frame's game time (or real time with
// useUnscaledTime), takes at most one transition, then writes the animated values.
// A trigger stays set until a transition uses it (or ResetTrigger).
#include "anim/animator_controller.hpp"
#include "core/event.hpp"
#include "io/resources.hpp"
#include "scene/component.hpp"
#include "scene/scene_object.hpp"

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace Vantorel::Engine {

// Components that want a clip's events: the animator calls this on every such component
// of its own object.
class IAnimationEventReceiver {
public:
    virtual ~IAnimationEventReceiver() = default;
    virtual void OnAnimationEvent(const AnimationEvent& e) = 0;
};

// Components whose fields clips can animate: return a setter for a property name, or an
// empty function if the component has no such property.
class IAnimatedProperties {
public:
    virtual ~IAnimatedProperties() = default;
    virtual std::function<void(float)> BindAnimatedProperty(std::string_view property) = 0;
};

// Makes "Animator" known to templates and controllers loadable as resources.
void RegisterAnimationComponents();

class Animator : public Component {
public:
    AssetRef<AnimatorController> controller;
    float speed = 1.0f;
    bool useUnscaledTime = false;

    void SetController(std::shared_ptr<AnimatorController> c);
    const AnimatorController* controllerData() const { return _controller.get(); }

    void SetTrigger(std::string_view name);
    void ResetTrigger(std::string_view name);
    void SetBool(std::string_view name, bool v);
    bool GetBool(std::string_view name) const;
    void SetFloat(std::string_view name, float v);
    float GetFloat(std::string_view name) const;
    void SetInteger(std::string_view name, int v);
    int GetInteger(std::string_view name) const;
    bool HasParameter(std::string_view name) const;

    // Jumps to a state at once (no cross-fade).
    void Play(std::string_view state, float normalizedTime = 0.0f);
    const std::string& currentStateName() const;
    // Time in the current state as a fraction of its clip (1 = one play through).
    float normalizedTime() const;
    bool IsInTransition() const { return _next >= 0; }
    const std::string& nextStateName() const;

    Event<const AnimationEvent&> onEvent;

    // Advances by dt seconds (Update calls it with the frame time).
    void Step(float dt);

    void Start() override;
    void Update() override;

    static void Describe(Fields<Animator>& f) {
        f.Field("controller", &Animator::controller);
        f.Field("speed", &Animator::speed);
        f.Field("useUnscaledTime", &Animator::useUnscaledTime);
    }

private:
    struct Param {
        std::string name;
        ParameterType type;
        float value = 0;
    };
    struct Slot {
        std::function<void(float)> set;
        float value = 0;
        bool written = false;
    };
    struct StateRun {
        const AnimatorState* data = nullptr;
        std::shared_ptr<const AnimationClip> clip;
        std::vector<int> slotOfCurve; // per curve of the clip; -1 when nothing took it
    };
    struct TransformTarget {
        Ref<SceneObject> object;
        glm::vec3 euler{0.0f}; // kept here: reading Euler angles back from a rotation is ambiguous
    };

    bool Bind();
    Param* FindParam(std::string_view n);
    const Param* FindParam(std::string_view n) const;
    int FindStateIndex(std::string_view n) const;
    bool ConditionsHold(const AnimatorTransition& t) const;
    bool ExitTimeReached(const AnimatorTransition& t, float prevTime) const;
    float ClipLength(int state) const;
    float NormalizedOf(int state, float time) const;
    void FireClipEvents(int state, float from, float to);
    void Fire(const AnimationEvent& e);
    void FireNamed(const std::string& name);
    void EnterState(int state);
    void ExitState(int state);
    void StartTransition(const AnimatorTransition& t, int target);
    void Apply();
    std::function<void(float)> BindProperty(SceneObject& target, const std::string& property);

    std::shared_ptr<AnimatorController> _controller;
    std::string _failedPath;
    const AnimatorController* _boundTo = nullptr;
    std::vector<Param> _params;
    std::vector<Slot> _slots;
    std::vector<StateRun> _states;
    std::vector<std::unique_ptr<TransformTarget>> _targets;
    int _current = -1;
    float _time = 0;
    int _next = -1;
    float _nextTime = 0;
    float _fadeElapsed = 0, _fadeDuration = 0;
};

} // namespace Vantorel::Engine
