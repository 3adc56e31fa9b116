#pragma once
// AnimationClip: curves that key single float properties of an object or of objects below
// it, and events at points in time that call back into components.
//
//   {"name": "PopupIn", "length": 0.2, "loop": false,
//    "curves": [
//      {"path": "", "property": "scale.x", "keys": [[0, 0.8], [0.2, 1]], "interpolation": "smooth"},
//      {"path": "Panel", "property": "alpha", "keys": [[0, 0], [0.2, 1]]}
//    ],
//    "events": [{"time": 0.2, "name": "Shown", "string": "", "float": 0, "int": 0}]}
//
// Properties: "position.x|y|z" (local), "rotation.x|y|z" (local Euler degrees),
// "scale.x|y|z", "active" (> 0.5 shows the object), and whatever the object's components
// offer through IAnimatedProperties (the UI: "alpha", "color.r|g|b|a", "fillAmount",
// "anchoredPosition.x|y", "sizeDelta.x|y").
#include "core/reflection.hpp"

#include <string>
#include <vector>

namespace Vantorel::Engine {

enum class Interpolation { Linear = 0, Step = 1, Smooth = 2 };

struct Keyframe {
    float time = 0;
    float value = 0;
};

struct AnimationCurve {
    std::string path;
    std::string property;
    std::vector<Keyframe> keys; // sorted by time once read
    Interpolation interpolation = Interpolation::Linear;

    float Evaluate(float t) const;
    float endTime() const { return keys.empty() ? 0.0f : keys.back().time; }

    static void Describe(Fields<AnimationCurve>& f) {
        f.Field("path", &AnimationCurve::path);
        f.Field("property", &AnimationCurve::property);
        f.Field("keys", &AnimationCurve::keys);
        f.Field("interpolation", &AnimationCurve::interpolation);
    }
};

struct AnimationEvent {
    float time = 0;
    std::string functionName;
    std::string stringParameter;
    float floatParameter = 0;
    int intParameter = 0;

    static void Describe(Fields<AnimationEvent>& f) {
        f.Field("time", &AnimationEvent::time);
        f.Field("functionName", &AnimationEvent::functionName).Key("name");
        f.Field("stringParameter", &AnimationEvent::stringParameter).Key("string");
        f.Field("floatParameter", &AnimationEvent::floatParameter).Key("float");
        f.Field("intParameter", &AnimationEvent::intParameter).Key("int");
    }
};

struct AnimationClip {
    std::string name;
    float length = 0; // 0: the last key or event
    bool loop = false;
    std::vector<AnimationCurve> curves;
    std::vector<AnimationEvent> events;

    float duration() const;
    // Sorts keys and events by time; call after filling a clip from code.
    void Prepare();

    static void Describe(Fields<AnimationClip>& f) {
        f.Field("name", &AnimationClip::name);
        f.Field("length", &AnimationClip::length);
        f.Field("loop", &AnimationClip::loop);
        f.Field("curves", &AnimationClip::curves);
        f.Field("events", &AnimationClip::events);
    }
};

template <>
struct JsonConverter<Keyframe> {
    static void Read(const Json& j, Keyframe& k, BindContext& ctx);
    static Json Write(const Keyframe& k) { return Json::array({k.time, k.value}); }
};
template <>
struct JsonConverter<Interpolation> {
    static void Read(const Json& j, Interpolation& v, BindContext& ctx);
    static Json Write(const Interpolation& v);
};

namespace detail {
// Reads an enumeration written by name (any letter case) or by number.
int ReadEnumByName(const Json& j, BindContext& ctx, const char* const* names, int count, const char* what);
} // namespace detail

} // namespace Vantorel::Engine
