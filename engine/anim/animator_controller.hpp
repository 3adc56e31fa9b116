#pragma once
// AnimatorController: the state machine an Animator runs, as data.
//
//   {"name": "FuelBar",
//    "parameters": [{"name": "LowFuel", "type": "trigger"}, {"name": "Freezed", "type": "bool"}],
//    "defaultState": "Normal",
//    "states": [{"name": "Normal", "clip": "Idle"},
//               {"name": "Low", "clip": "Blink", "speed": 1, "onEnter": "LowStarted", "onExit": "LowEnded"}],
//    "transitions": [
//      {"from": "Normal", "to": "Low", "conditions": [{"parameter": "LowFuel", "mode": "if"}]},
//      {"from": "Low", "to": "Normal", "hasExitTime": true, "exitTime": 1, "duration": 0.1},
//      {"from": "*", "to": "Frozen", "conditions": [{"parameter": "Freezed", "mode": "if"}]}
//    ],
//    "clips": [ {clip}, ... ]}
//
// A state's clip names one of the inline clips, else a resource path of a clip file.
// "from": "*" is any state. Conditions: "if" / "ifNot" (bools and triggers), "greater",
// "less", "equals", "notEqual" (floats and ints, against "threshold"). A transition with
// exit time waits until the state's normalized time reaches exitTime (1 = the clip's end);
// duration cross-fades over that many seconds. onEnter / onExit name animation events sent
// when the state is entered or left.
#include "anim/animation_clip.hpp"

#include <memory>
#include <string>
#include <vector>

namespace Vantorel::Engine {

enum class ParameterType { Float = 0, Int = 1, Bool = 2, Trigger = 3 };
enum class ConditionMode { If = 0, IfNot = 1, Greater = 2, Less = 3, Equals = 4, NotEqual = 5 };

struct AnimatorParameter {
    std::string name;
    ParameterType type = ParameterType::Trigger;
    Json defaultValue; // number or boolean; absent = 0 / false
    static void Describe(Fields<AnimatorParameter>& f) {
        f.Field("name", &AnimatorParameter::name);
        f.Field("type", &AnimatorParameter::type);
        f.Field("defaultValue", &AnimatorParameter::defaultValue).Key("default");
    }
};

struct AnimatorCondition {
    std::string parameter;
    ConditionMode mode = ConditionMode::If;
    float threshold = 0;
    static void Describe(Fields<AnimatorCondition>& f) {
        f.Field("parameter", &AnimatorCondition::parameter);
        f.Field("mode", &AnimatorCondition::mode);
        f.Field("threshold", &AnimatorCondition::threshold);
    }
};

struct AnimatorTransition {
    std::string from; // "*" = any state
    std::string to;
    std::vector<AnimatorCondition> conditions;
    bool hasExitTime = false;
    float exitTime = 1.0f;
    float duration = 0.0f;
    bool canTransitionToSelf = false; // for "*" transitions
    static void Describe(Fields<AnimatorTransition>& f) {
        f.Field("from", &AnimatorTransition::from);
        f.Field("to", &AnimatorTransition::to);
        f.Field("conditions", &AnimatorTransition::conditions);
        f.Field("hasExitTime", &AnimatorTransition::hasExitTime);
        f.Field("exitTime", &AnimatorTransition::exitTime);
        f.Field("duration", &AnimatorTransition::duration);
        f.Field("canTransitionToSelf", &AnimatorTransition::canTransitionToSelf);
    }
};

struct AnimatorState {
    std::string name;
    std::string clip;
    float speed = 1.0f;
    std::string onEnter;
    std::string onExit;
    static void Describe(Fields<AnimatorState>& f) {
        f.Field("name", &AnimatorState::name);
        f.Field("clip", &AnimatorState::clip);
        f.Field("speed", &AnimatorState::speed);
        f.Field("onEnter", &AnimatorState::onEnter);
        f.Field("onExit", &AnimatorState::onExit);
    }
};

struct AnimatorController {
    std::string name;
    std::vector<AnimatorParameter> parameters;
    std::string defaultState;
    std::vector<AnimatorState> states;
    std::vector<AnimatorTransition> transitions;
    std::vector<AnimationClip> clips;

    const AnimatorState* FindState(std::string_view n) const;
    const AnimatorParameter* FindParameter(std::string_view n) const;
    // An inline clip by name, else a clip resource by path (nothing if neither exists).
    std::shared_ptr<const AnimationClip> FindClip(const std::string& nameOrPath) const;
    // Problems that make the machine unusable or surprising, one text each (unknown
    // states, parameters, clips; a default state that is missing).
    std::vector<std::string> Validate() const;
    // Sorts the inline clips' keys and events.
    void Prepare();

    // Reads and checks a controller; nothing, with an error naming the source, if the data
    // is malformed or names things that do not exist.
    static std::shared_ptr<AnimatorController> FromJson(const Json& j, const std::string& sourceName);
    // Makes Resources::Load<AnimatorController> / AssetRef fields read and check the file.
    static void RegisterLoader();

    static void Describe(Fields<AnimatorController>& f) {
        f.Field("name", &AnimatorController::name);
        f.Field("parameters", &AnimatorController::parameters);
        f.Field("defaultState", &AnimatorController::defaultState);
        f.Field("states", &AnimatorController::states);
        f.Field("transitions", &AnimatorController::transitions);
        f.Field("clips", &AnimatorController::clips);
    }
};

template <>
struct JsonConverter<ParameterType> {
    static void Read(const Json& j, ParameterType& v, BindContext& ctx);
    static Json Write(const ParameterType& v);
};
template <>
struct JsonConverter<ConditionMode> {
    static void Read(const Json& j, ConditionMode& v, BindContext& ctx);
    static Json Write(const ConditionMode& v);
};

} // namespace Vantorel::Engine
