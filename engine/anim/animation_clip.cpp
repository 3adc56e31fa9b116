/*
 * Evaluates keyed curves, works out how long a clip lasts, and reads keys and interpolation modes
 * from JSON. Evaluate searches the keys by bisection, so they must be in time order, which Prepare
 * establishes. The readers report bad input through the context's Fail and rely on it not
 * returning.
 */
#include "anim/animation_clip.hpp"

#include <algorithm>

namespace Vantorel::Engine {

namespace {
const char* const kInterpolationNames[] = {"linear", "step", "smooth"};
}

float AnimationCurve::Evaluate(float t) const {
    // A curve without keys gives 0; outside the keyed range the first or last value holds.
    if (keys.empty()) return 0.0f;
    if (t <= keys.front().time) return keys.front().value;
    if (t >= keys.back().time) return keys.back().value;
    // Finds the first key later than t. The returns above ensure there is one, with a key before
    // it. With keys at 0, 1, 1 and 2, t = 1 starts from the second key at 1.
    auto it = std::upper_bound(keys.begin(), keys.end(), t, [](float v, const Keyframe& k) { return v < k.time; });
    const Keyframe& b = *it;
    const Keyframe& a = *(it - 1);
    const float span = b.time - a.time;
    float f = span > 0 ? (t - a.time) / span : 1.0f;
    switch (interpolation) {
    case Interpolation::Step: return a.value;
    // Eases in and out: f = 0.25 becomes 0.0625 * 2.5 = 0.15625.
    case Interpolation::Smooth: f = f * f * (3.0f - 2.0f * f); break;
    case Interpolation::Linear: break;
    }
    return a.value + (b.value - a.value) * f;
}

float AnimationClip::duration() const {
    // A positive length wins even when keys or events lie beyond it.
    if (length > 0) return length;
    float d = 0;
    for (const auto& c : curves) d = std::max(d, c.endTime());
    for (const auto& e : events) d = std::max(d, e.time);
    return d;
}

// The sorts are stable, so keys or events sharing a time keep their given order, which decides the
// value at a jump and the firing order.
void AnimationClip::Prepare() {
    for (auto& c : curves)
        std::stable_sort(c.keys.begin(), c.keys.end(), [](const Keyframe& a, const Keyframe& b) { return a.time < b.time; });
    std::stable_sort(events.begin(), events.end(), [](const AnimationEvent& a, const AnimationEvent& b) { return a.time < b.time; });
}

void JsonConverter<Keyframe>::Read(const Json& j, Keyframe& k, BindContext& ctx) {
    if (j.is_array()) {
        if (j.size() != 2 || !j[0].is_number() || !j[1].is_number()) ctx.Fail("expected a key as [time, value]");
        k.time = j[0].get<float>();
        k.value = j[1].get<float>();
    } else if (j.is_object()) {
        auto t = j.find("time");
        auto v = j.find("value");
        if (t == j.end() || v == j.end() || !t->is_number() || !v->is_number()) ctx.Fail("expected a key with a numeric time and value");
        k.time = t->get<float>();
        k.value = v->get<float>();
    } else {
        ctx.Fail(std::string("expected a key, got ") + JsonTypeName(j));
    }
}

void JsonConverter<Interpolation>::Read(const Json& j, Interpolation& v, BindContext& ctx) {
    // The index found is cast directly, so the name table must follow the enumeration's numbering.
    v = static_cast<Interpolation>(detail::ReadEnumByName(j, ctx, kInterpolationNames, 3, "interpolation"));
}
Json JsonConverter<Interpolation>::Write(const Interpolation& v) { return kInterpolationNames[static_cast<int>(v)]; }

namespace detail {
// Integers are taken as the value itself after a range check, strings by name; an unknown name
// fails with the list of known ones.
int ReadEnumByName(const Json& j, BindContext& ctx, const char* const* names, int count, const char* what) {
    if (j.is_number_integer()) {
        const long long n = j.get<long long>();
        if (n < 0 || n >= count) ctx.Fail(std::string("no ") + what + " numbered " + std::to_string(n));
        return static_cast<int>(n);
    }
    if (j.is_string()) {
        const std::string s = j.get<std::string>();
        for (int i = 0; i < count; ++i)
            if (EqualsIgnoreCase(s, names[i])) return i;
        std::string list;
        for (int i = 0; i < count; ++i) list += (i ? ", " : "") + std::string(names[i]);
        ctx.Fail(std::string("unknown ") + what + " '" + s + "' (known: " + list + ")");
    }
    ctx.Fail(std::string("expected a ") + what + " name, got " + JsonTypeName(j));
}
} // namespace detail

} // namespace Vantorel::Engine
