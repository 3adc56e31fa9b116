#include "time/routine.hpp"

#include "core/log.hpp"
#include "scene/world.hpp"

#include <exception>

namespace Vantorel::Engine {

std::coroutine_handle<> Routine::FinalAwaiter::await_suspend(Handle h) noexcept {
    h.promise().finished = true;
    return std::noop_coroutine(); // the scheduler resumes the parent
}

void Routine::promise_type::unhandled_exception() {
    try {
        throw;
    } catch (const std::exception& e) {
        Log::Errorf("Routine ended by an error: {}", e.what());
    } catch (...) {
        Log::Error("Routine ended by an unknown error");
    }
}

bool Routine::await_suspend(Handle parent) {
    _h.promise().parent = parent;
    parent.promise().child = _h;
    parent.promise().wait = {};
    return true; // the scheduler runs the child at once (StepRoutine continues into it)
}

namespace Wait {
void Seconds::await_suspend(Routine::Handle h) const {
    auto& w = h.promise().wait;
    w = {};
    w.kind = RoutineWait::Kind::GameTime;
    w.until = World::Current().clock().time + seconds;
}
void RealSeconds::await_suspend(Routine::Handle h) const {
    auto& w = h.promise().wait;
    w = {};
    w.kind = RoutineWait::Kind::RealTime;
    w.until = World::Current().clock().unscaledTime + seconds;
}
void NextFrame::await_suspend(Routine::Handle h) const {
    auto& w = h.promise().wait;
    w = {};
    w.kind = RoutineWait::Kind::Frame;
    w.frame = World::Current().clock().frameCount + 1;
}
void Until::await_suspend(Routine::Handle h) {
    auto& w = h.promise().wait;
    w = {};
    w.kind = RoutineWait::Kind::Condition;
    w.condition = std::move(condition);
}
} // namespace Wait

namespace {
bool WaitOver(RoutineWait& w) {
    const Clock& c = World::Current().clock();
    switch (w.kind) {
    case RoutineWait::Kind::None: return true;
    case RoutineWait::Kind::GameTime: return c.time + 1e-9 >= w.until;
    case RoutineWait::Kind::RealTime: return c.unscaledTime + 1e-9 >= w.until;
    case RoutineWait::Kind::Frame: return c.frameCount >= w.frame;
    case RoutineWait::Kind::Condition: return w.condition && w.condition();
    }
    return true;
}
} // namespace

bool StepRoutine(Routine::Handle top) {
    for (;;) {
        Routine::Handle leaf = top;
        while (leaf.promise().child) leaf = leaf.promise().child;
        auto& p = leaf.promise();
        if (p.finished) {
            if (leaf == top) return true;
            Routine::Handle parent = p.parent;
            parent.promise().child = {};
            parent.resume(); // the awaiting routine goes on; its Routine temporary frees the child
            continue;
        }
        if (!WaitOver(p.wait)) return false;
        p.wait = {};
        leaf.resume();
        // Loop: the leaf either finished, waits on something new, or started a child.
        if (!leaf.promise().finished && !leaf.promise().child && leaf.promise().wait.kind != RoutineWait::Kind::None &&
            !WaitOver(leaf.promise().wait))
            return false;
    }
}

void BeginRoutine(Routine::Handle top) { StepRoutine(top); }

} // namespace Vantorel::Engine
