/*
 * Plays a controller's state machine on a scene object. Bind turns the controller into run-time
 * parameters, states and property slots, with curves of different clips that drive the same
 * property sharing a slot. Each Update calls Step, which advances the clocks, fires clip events,
 * moves a fade on or looks for a transition, and ends in Apply, which samples the clips and writes
 * the slots. Event handlers run in the middle of this and may switch states, so the indices are
 * checked again after them.
 */
#include "anim/animator.hpp"

#include "core/log.hpp"
#include "scene/scene_object.hpp"
#include "scene/template.hpp"
#include "time/time.hpp"

#include <algorithm>
#include <cmath>
#include <mutex>

namespace Vantorel::Engine {

// May be called repeatedly and from several threads; the registration runs once. The static
// initialiser below also triggers it.
void RegisterAnimationComponents() {
    static std::once_flag once;
    std::call_once(once, [] {
        ComponentRegistry::Register<Animator>("Animator");
        AnimatorController::RegisterLoader();
    });
}

namespace {
const bool g_registered = [] {
    RegisterAnimationComponents();
    return true;
}();
// The state name accessors return references, so "no state" needs a string that outlives the call.
const std::string kEmpty;

// Maps "position.y" with the prefix "position." to 1. The name must be exactly one letter longer
// than the prefix, so "position.xy" gives -1, as does a letter other than x, y or z.
int AxisOf(std::string_view property, std::string_view prefix) {
    if (property.size() != prefix.size() + 1 || property.substr(0, prefix.size()) != prefix) return -1;
    const char c = property.back();
    return c == 'x' ? 0 : c == 'y' ? 1 : c == 'z' ? 2 : -1;
}
} // namespace

void Animator::SetController(std::shared_ptr<AnimatorController> c) {
    _controller = std::move(c);
    // Forgetting the binding forces a full rebuild even for the same controller, so parameters
    // return to their defaults. A null controller makes Bind fall back to the controller asset
    // field.
    _boundTo = nullptr;
    Bind();
}

// Prepares the animator on first need and returns quickly once bound. False means there is no
// controller to play.
bool Animator::Bind() {
    if (!_controller) {
        // A path that failed is not tried again until the field names another one.
        if (controller.empty() || controller.path() == _failedPath) return false;
        AnimatorController::RegisterLoader();
        _controller = controller.Get();
        if (!_controller) {
            _failedPath = controller.path(); // logged once; not read again every frame
            return false;
        }
    }
    if (_boundTo == _controller.get()) return true;
    const AnimatorController& c = *_controller;
    // Recorded before anything else because EnterState below runs handlers; one that sets a
    // parameter comes back into Bind and must find it done.
    _boundTo = &c;
    _params.clear();
    for (const auto& p : c.parameters) {
        // Parameters of each type are stored as a float, booleans as 1 or 0. A default that is
        // neither boolean nor number leaves 0.
        Param run{p.name, p.type, 0.0f};
        if (p.defaultValue.is_boolean()) run.value = p.defaultValue.get<bool>() ? 1.0f : 0.0f;
        else if (p.defaultValue.is_number()) run.value = p.defaultValue.get<float>();
        _params.push_back(run);
    }
    // The setters in the slots hold raw pointers into _targets, so both are cleared together.
    _slots.clear();
    _states.clear();
    _targets.clear();
    // Shared across the states, so two clips animating the same property of the same path get one
    // slot, which is what lets Apply blend them.
    std::vector<std::pair<std::string, int>> keys; // "path\nproperty" -> slot
    for (const auto& s : c.states) {
        StateRun run;
        run.data = &s;
        run.clip = c.FindClip(s.clip);
        if (run.clip) {
            for (const auto& curve : run.clip->curves) {
                const std::string key = curve.path + '\n' + curve.property;
                auto it = std::find_if(keys.begin(), keys.end(), [&](const auto& k) { return k.first == key; });
                int slot = -1;
                if (it != keys.end()) {
                    slot = it->second;
                } else {
                    std::function<void(float)> setter;
                    SceneObject* target = sceneObject().Find(curve.path);
                    if (!target)
                        Log::Warningf("Animator on {}: clip '{}' animates '{}', which is not below it", sceneObject().name(), run.clip->name, curve.path);
                    else if (!(setter = BindProperty(*target, curve.property)))
                        Log::Warningf("Animator on {}: clip '{}' animates property '{}' of '{}', which nothing there has",
                                      sceneObject().name(), run.clip->name, curve.property, curve.path);
                    if (setter) {
                        slot = static_cast<int>(_slots.size());
                        _slots.push_back({std::move(setter), 0.0f, false});
                    }
                    // Failures are remembered too, as slot -1: the warning appears once per
                    // binding for each path and property, and Apply skips those curves.
                    keys.emplace_back(key, slot);
                }
                // Keeps slotOfCurve parallel to the clip's curves; Apply indexes both with the
                // same number.
                run.slotOfCurve.push_back(slot);
            }
        }
        _states.push_back(std::move(run));
    }
    _next = -1;
    _current = FindStateIndex(c.defaultState);
    // An unknown default state falls back to the first one; with no states _current stays -1 and
    // Step does nothing.
    if (_current < 0 && !_states.empty()) _current = 0;
    _time = 0;
    if (_current >= 0) EnterState(_current);
    return true;
}

// Returns a function that writes one property, or an empty one if nothing offers it. The built-in
// names come first, then the components in order, the first that accepts the name winning.
std::function<void(float)> Animator::BindProperty(SceneObject& target, const std::string& property) {
    auto targetState = [&]() -> TransformTarget* {
        for (auto& t : _targets)
            if (t->object.Get() == &target) return t.get();
        auto t = std::make_unique<TransformTarget>();
        t->object.Reset(&target);
        t->euler = target.transform().localEulerAngles();
        _targets.push_back(std::move(t));
        // Each target sits in its own heap allocation, so this pointer stays valid when the vector
        // grows.
        return _targets.back().get();
    };
    if (int a = AxisOf(property, "position."); a >= 0) {
        TransformTarget* t = targetState();
        return [t, a](float v) {
            if (SceneObject* o = t->object.Get()) {
                glm::vec3 p = o->transform().localPosition();
                p[a] = v;
                o->transform().SetLocalPosition(p);
            }
        };
    }
    if (int a = AxisOf(property, "rotation."); a >= 0) {
        TransformTarget* t = targetState();
        return [t, a](float v) {
            if (SceneObject* o = t->object.Get()) {
                // The three angles are remembered here rather than read back from the rotation,
                // which could return a different but equivalent set and upset the other axes. They
                // are read at binding, so later outside changes to the rotation are overwritten.
                t->euler[a] = v;
                o->transform().SetLocalRotation(Transform::Euler(t->euler));
            }
        };
    }
    if (int a = AxisOf(property, "scale."); a >= 0) {
        TransformTarget* t = targetState();
        return [t, a](float v) {
            if (SceneObject* o = t->object.Get()) {
                glm::vec3 s = o->transform().localScale();
                s[a] = v;
                o->transform().SetLocalScale(s);
            }
        };
    }
    if (property == "active") {
        Ref<SceneObject> ref(&target);
        return [ref](float v) {
            // Calls SetActive only when the state really changes; exactly 0.5 counts as inactive.
            if (SceneObject* o = ref.Get(); o && o->activeSelf() != (v > 0.5f)) o->SetActive(v > 0.5f);
        };
    }
    for (std::size_t i = 0; i < target.componentCount(); ++i) {
        Component& comp = target.component(i);
        if (auto* ap = dynamic_cast<IAnimatedProperties*>(&comp)) {
            if (auto f = ap->BindAnimatedProperty(property)) {
                Ref<Component> ref(&comp);
                // The component may be destroyed while the slot lives on, so the reference is
                // tested before f is called.
                return [ref, f = std::move(f)](float v) {
                    if (ref) f(v);
                };
            }
        }
    }
    return {};
}

Animator::Param* Animator::FindParam(std::string_view n) {
    // Binding here lets parameters be set before Start has run; without it _params would still be
    // empty.
    Bind();
    for (auto& p : _params)
        if (p.name == n) return &p;
    Log::Warningf("Animator on {} has no parameter '{}'", sceneObject().name(), n);
    return nullptr;
}

// Neither binds nor warns, so before the first binding the getters report false or 0.
const Animator::Param* Animator::FindParam(std::string_view n) const {
    for (const auto& p : _params)
        if (p.name == n) return &p;
    return nullptr;
}

bool Animator::HasParameter(std::string_view n) const { return FindParam(n) != nullptr; }
// The trigger stays set until a transition that tests it starts, or ResetTrigger clears it.
void Animator::SetTrigger(std::string_view n) { if (auto* p = FindParam(n)) p->value = 1; }
void Animator::ResetTrigger(std::string_view n) { if (auto* p = FindParam(n)) p->value = 0; }
void Animator::SetBool(std::string_view n, bool v) { if (auto* p = FindParam(n)) p->value = v ? 1.0f : 0.0f; }
bool Animator::GetBool(std::string_view n) const { auto* p = FindParam(n); return p && p->value != 0; }
void Animator::SetFloat(std::string_view n, float v) { if (auto* p = FindParam(n)) p->value = v; }
float Animator::GetFloat(std::string_view n) const { auto* p = FindParam(n); return p ? p->value : 0.0f; }
void Animator::SetInteger(std::string_view n, int v) { if (auto* p = FindParam(n)) p->value = static_cast<float>(v); }
// Integers live in a float, which holds them exactly up to 16,777,216 in size.
int Animator::GetInteger(std::string_view n) const { auto* p = FindParam(n); return p ? static_cast<int>(std::lround(p->value)) : 0; }

int Animator::FindStateIndex(std::string_view n) const {
    for (std::size_t i = 0; i < _states.size(); ++i)
        if (_states[i].data->name == n) return static_cast<int>(i);
    return -1;
}

const std::string& Animator::currentStateName() const { return _current >= 0 ? _states[_current].data->name : kEmpty; }
const std::string& Animator::nextStateName() const { return _next >= 0 ? _states[_next].data->name : kEmpty; }

float Animator::ClipLength(int s) const {
    const auto& clip = _states[s].clip;
    return clip ? clip->duration() : 0.0f;
}

float Animator::NormalizedOf(int s, float t) const {
    const float len = ClipLength(s);
    // A state without a clip, or with one of no length, counts as finished, so exit times up to 1
    // are met at once.
    return len > 0 ? t / len : 1.0f;
}

float Animator::normalizedTime() const { return _current >= 0 ? NormalizedOf(_current, _time) : 0.0f; }

// Switches at once, without a fade or any conditions. Events earlier than the chosen starting
// point are not fired.
void Animator::Play(std::string_view state, float normalized) {
    if (!Bind()) return;
    const int s = FindStateIndex(state);
    if (s < 0) {
        Log::Warningf("Animator on {} has no state '{}'", sceneObject().name(), state);
        return;
    }
    // The fade's target already had its enter event when the fade began, so it gets its exit event
    // too, unless it is also the current state, which exits just below.
    if (_next >= 0) {
        const int pending = _next;
        _next = -1;
        if (pending != _current) ExitState(pending);
    }
    if (_current >= 0) ExitState(_current);
    _current = s;
    // Starting at 0.5 in a clip of 2 seconds sets the time to 1 second.
    _time = normalized * ClipLength(s);
    EnterState(s);
    Apply();
}

// All conditions must hold, so an empty list passes; a condition on an unknown parameter fails.
bool Animator::ConditionsHold(const AnimatorTransition& t) const {
    for (const auto& c : t.conditions) {
        const Param* p = FindParam(c.parameter);
        if (!p) return false;
        bool ok = false;
        switch (c.mode) {
        case ConditionMode::If: ok = p->value != 0; break;
        case ConditionMode::IfNot: ok = p->value == 0; break;
        case ConditionMode::Greater: ok = p->value > c.threshold; break;
        case ConditionMode::Less: ok = p->value < c.threshold; break;
        case ConditionMode::Equals: ok = p->value == c.threshold; break;
        case ConditionMode::NotEqual: ok = p->value != c.threshold; break;
        }
        if (!ok) return false;
    }
    return true;
}

bool Animator::ExitTimeReached(const AnimatorTransition& t, float prevTime) const {
    const float n = NormalizedOf(_current, _time);
    const auto& clip = _states[_current].clip;
    // Time is not wrapped for loops, so an exit time of 2.5 on a looping clip means two and a half
    // rounds.
    if (!clip || !clip->loop || t.exitTime >= 1.0f) return n >= t.exitTime;
    // Looping: once per loop, when the clip passes the exit point.
    const float prevN = NormalizedOf(_current, prevTime);
    // The second test catches a step that jumps over the exit point: with exit time 0.9, going
    // from 0.85 to 1.05 leaves a fraction of 0.05, but a new round has begun.
    return n - std::floor(n) >= t.exitTime || std::floor(n) > std::floor(prevN);
}

void Animator::Fire(const AnimationEvent& e) {
    onEvent.Invoke(e);
    for (auto* r : sceneObject().GetComponents<IAnimationEventReceiver>()) r->OnAnimationEvent(e);
}

void Animator::FireNamed(const std::string& name) {
    if (name.empty()) return;
    AnimationEvent e;
    e.functionName = name;
    Fire(e);
}

void Animator::EnterState(int s) { FireNamed(_states[s].data->onEnter); }
void Animator::ExitState(int s) { FireNamed(_states[s].data->onExit); }

void Animator::FireClipEvents(int s, float from, float to) {
    // The copied pointer keeps the clip alive while its events are being walked.
    const std::shared_ptr<const AnimationClip> clip = _states[s].clip; // handlers may switch states
    if (!clip || clip->events.empty() || to <= from) return;
    const float len = clip->duration();
    auto fireWindow = [&](float a, float b) {
        // The window includes its start and excludes its end, so an event on the border of two
        // steps fires in the later one and not twice.
        for (const auto& e : clip->events)
            if (e.time >= a && e.time < b) Fire(e);
    };
    if (!clip->loop || len <= 0) {
        fireWindow(from, to);
        return;
    }
    const float c0 = std::floor(from / len), c1 = std::floor(to / len);
    // Splits the step into one window per round: with length 1, going from 0.9 to 2.1 gives 0.9 to
    // 1, 0 to 1 and 0 to 0.1. At most 16 rounds are handled, which bounds the work after a very
    // long step.
    for (float c = c0; c <= c1 && c < c0 + 16; c += 1.0f) {
        const float a = std::max(from, c * len) - c * len;
        const float b = std::min(to, (c + 1) * len) - c * len;
        fireWindow(a, b);
    }
}

void Animator::StartTransition(const AnimatorTransition& t, int target) {
    for (const auto& c : t.conditions) // a transition uses up the triggers it tested
        for (auto& p : _params)
            if (p.name == c.parameter && p.type == ParameterType::Trigger) p.value = 0;
    if (t.duration <= 0.0f) {
        const int old = _current;
        ExitState(old);
        _current = target;
        _time = 0;
        EnterState(target);
        return;
    }
    // During a fade _current remains the old state. The target's enter event fires now, the old
    // state's exit event when Step completes the fade.
    _next = target;
    _nextTime = 0;
    _fadeElapsed = 0;
    _fadeDuration = t.duration;
    EnterState(target);
}

void Animator::Step(float dt) {
    if (!Bind() || _current < 0) return;
    // Time never runs backwards here: a negative speed stops the animator.
    dt = std::max(0.0f, dt * speed);
    const float prev = _time;
    _time += dt * _states[_current].data->speed;
    FireClipEvents(_current, prev, _time);
    // A handler may have replaced the controller, leaving no state.
    if (_current < 0) return;
    // Transitions are not examined while a fade runs, so a trigger set meanwhile waits for its
    // end.
    if (_next >= 0) {
        const float np = _nextTime;
        _nextTime += dt * _states[_next].data->speed;
        FireClipEvents(_next, np, _nextTime);
        _fadeElapsed += dt;
        // _next is tested again because a handler of the events just fired may have called Play
        // and ended the fade.
        if (_next >= 0 && _fadeElapsed >= _fadeDuration) {
            const int old = _current;
            _current = _next;
            // The target keeps the time it gained during the fade instead of starting over.
            _time = _nextTime;
            _next = -1;
            if (old != _current) ExitState(old);
        }
    } else {
        const std::string& name = _states[_current].data->name;
        // The controller's order is the priority: the first transition that passes is taken, and
        // one at most starts per step.
        for (const auto& t : _controller->transitions) {
            const bool any = t.from == "*";
            if (!any && t.from != name) continue;
            const int target = FindStateIndex(t.to);
            if (target < 0) continue;
            // Without this a "*" transition whose condition stays true would keep restarting the
            // state it leads to.
            if (any && target == _current && !t.canTransitionToSelf) continue;
            if (!t.hasExitTime && t.conditions.empty()) continue; // would fire every frame
            if (t.hasExitTime && !ExitTimeReached(t, prev)) continue;
            if (!ConditionsHold(t)) continue;
            StartTransition(t, target);
            break;
        }
    }
    Apply();
}

// Works out the values first and writes them afterwards, so a property shared by both states is
// set once, already blended. Properties that neither state animates are left as they are.
void Animator::Apply() {
    if (_current < 0) return;
    for (auto& s : _slots) s.written = false;
    auto eval = [&](int state, float time, float weight, bool blend) {
        const StateRun& run = _states[state];
        if (!run.clip) return;
        const float len = run.clip->duration();
        float t = time;
        // Looping clips wrap; others hold their final pose, since the state's time keeps growing
        // past the end.
        if (len > 0) t = run.clip->loop ? std::fmod(time, len) : std::min(time, len);
        for (std::size_t i = 0; i < run.clip->curves.size(); ++i) {
            const int slot = run.slotOfCurve[i];
            if (slot < 0) continue;
            Slot& s = _slots[static_cast<std::size_t>(slot)];
            const float v = run.clip->curves[i].Evaluate(t);
            // A quarter into a fade, 10 from the old state and 20 from the new give 12.5. A slot
            // the old state did not write takes the new value in full.
            s.value = (blend && s.written) ? s.value + (v - s.value) * weight : v;
            s.written = true;
        }
    };
    eval(_current, _time, 1.0f, false);
    if (_next >= 0) eval(_next, _nextTime, _fadeDuration > 0 ? std::clamp(_fadeElapsed / _fadeDuration, 0.0f, 1.0f) : 1.0f, true);
    for (auto& s : _slots)
        if (s.written) s.set(s.value);
}

void Animator::Start() {
    // Shows the first pose at once, without waiting for an Update.
    if (Bind()) Apply();
}

void Animator::Update() { Step(useUnscaledTime ? Time::unscaledDeltaTime() : Time::deltaTime()); }

} // namespace Vantorel::Engine
