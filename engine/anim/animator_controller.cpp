/*
 * Turns JSON into a checked state machine and answers lookups by name on it. A resource load runs
 * the registered loader, which parses the text and passes it to FromJson; that binds the fields,
 * prepares the inline clips, validates the result and fills in the default state. Either a
 * controller that passed every check comes out, or null. The lookups are linear scans that return
 * the first match, and validation relies on them too.
 */
#include "anim/animator_controller.hpp"

#include "core/log.hpp"
#include "io/resources.hpp"

#include <mutex>

namespace Vantorel::Engine {

namespace {
// Indexed by the enum's numeric value in both directions, so the order here must match
// ParameterType and ConditionMode, and the counts 4 and 6 passed below must match the array
// lengths.
const char* const kParameterNames[] = {"float", "int", "bool", "trigger"};
const char* const kModeNames[] = {"if", "ifNot", "greater", "less", "equals", "notEqual"};
} // namespace

void JsonConverter<ParameterType>::Read(const Json& j, ParameterType& v, BindContext& ctx) {
    v = static_cast<ParameterType>(detail::ReadEnumByName(j, ctx, kParameterNames, 4, "parameter type"));
}
Json JsonConverter<ParameterType>::Write(const ParameterType& v) { return kParameterNames[static_cast<int>(v)]; }
void JsonConverter<ConditionMode>::Read(const Json& j, ConditionMode& v, BindContext& ctx) {
    v = static_cast<ConditionMode>(detail::ReadEnumByName(j, ctx, kModeNames, 6, "condition mode"));
}
Json JsonConverter<ConditionMode>::Write(const ConditionMode& v) { return kModeNames[static_cast<int>(v)]; }

const AnimatorState* AnimatorController::FindState(std::string_view n) const {
    for (const auto& s : states)
        if (s.name == n) return &s;
    return nullptr;
}

const AnimatorParameter* AnimatorController::FindParameter(std::string_view n) const {
    for (const auto& p : parameters)
        if (p.name == n) return &p;
    return nullptr;
}

std::shared_ptr<const AnimationClip> AnimatorController::FindClip(const std::string& n) const {
    // An inline clip hides a resource of the same name. The returned pointer shares no ownership:
    // it points into the clips vector, so it is valid only while this controller lives and that
    // vector is not changed.
    for (const auto& c : clips)
        if (c.name == n) return std::shared_ptr<const AnimationClip>(std::shared_ptr<const AnimationClip>{}, &c);
    if (n.empty() || !Resources::Exists(n)) return nullptr;
    auto clip = Resources::Load<AnimationClip>(n);
    if (clip) clip->Prepare();
    return clip;
}

// Collects every problem instead of stopping at the first. Checking the states' clips goes through
// FindClip, so it can load clip resources.
std::vector<std::string> AnimatorController::Validate() const {
    std::vector<std::string> problems;
    if (states.empty()) problems.push_back("it has no states");
    if (!defaultState.empty() && !FindState(defaultState)) problems.push_back("default state '" + defaultState + "' does not exist");
    // Compares each state with the earlier ones, so a name used three times is reported three
    // times (pairs 1-0, 2-0 and 2-1).
    for (std::size_t i = 0; i < states.size(); ++i)
        for (std::size_t k = 0; k < i; ++k)
            if (states[i].name == states[k].name) problems.push_back("state '" + states[i].name + "' is named twice");
    for (const auto& s : states)
        if (!s.clip.empty() && !FindClip(s.clip)) problems.push_back("state '" + s.name + "' plays clip '" + s.clip + "', which does not exist");
    for (const auto& t : transitions) {
        if (t.from != "*" && !FindState(t.from)) problems.push_back("a transition starts at unknown state '" + t.from + "'");
        if (!FindState(t.to)) problems.push_back("a transition leads to unknown state '" + t.to + "'");
        for (const auto& c : t.conditions) {
            const AnimatorParameter* p = FindParameter(c.parameter);
            if (!p) {
                problems.push_back("a transition " + t.from + " -> " + t.to + " tests unknown parameter '" + c.parameter + "'");
                continue;
            }
            const bool flag = p->type == ParameterType::Bool || p->type == ParameterType::Trigger;
            const bool flagMode = c.mode == ConditionMode::If || c.mode == ConditionMode::IfNot;
            // Bools and triggers take only if/ifNot, floats and ints only the comparisons: a bool
            // tested with "greater" gives true != false and is reported.
            if (flag != flagMode) problems.push_back("parameter '" + c.parameter + "' cannot be tested that way");
        }
    }
    return problems;
}

void AnimatorController::Prepare() {
    for (auto& c : clips) c.Prepare();
}

std::shared_ptr<AnimatorController> AnimatorController::FromJson(const Json& j, const std::string& sourceName) {
    auto c = std::make_shared<AnimatorController>();
    try {
        BindContext ctx;
        ReadJson(j, *c, ctx);
    } catch (const std::exception& e) {
        Log::Errorf("Animator controller {} could not be read: {}", sourceName, e.what());
        return nullptr;
    }
    c->Prepare();
    auto problems = c->Validate();
    if (!problems.empty()) {
        std::string all;
        for (const auto& p : problems) all += (all.empty() ? "" : "; ") + p;
        Log::Errorf("Animator controller {} is not usable: {}", sourceName, all);
        return nullptr;
    }
    // Validation has rejected an empty state list by now, so front() exists.
    if (c->defaultState.empty()) c->defaultState = c->states.front().name;
    return c;
}

void AnimatorController::RegisterLoader() {
    static std::once_flag once;
    std::call_once(once, [] {
        Resources::RegisterLoader<AnimatorController>([](std::string_view path) -> std::shared_ptr<AnimatorController> {
            auto text = Resources::LoadText(path);
            if (!text) return nullptr;
            // ParseJson runs before FromJson's own try block, so its exceptions have to be caught
            // here.
            try {
                return FromJson(ParseJson(*text, path), std::string(path));
            } catch (const std::exception& e) {
                Log::Errorf("Animator controller {} could not be read: {}", path, e.what());
                return nullptr;
            }
        });
    });
}

} // namespace Vantorel::Engine
