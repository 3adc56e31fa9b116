/*
 * Stores what a routine waits for in its promise and resumes it once that wait is over. The
 * await_transform overloads record a wait or a child routine; StepRoutine follows the child links
 * from the top to the innermost routine and resumes that one. Deadlines come from the current
 * world's clock, so the same world must be current when a wait is set and when it is checked.
 */
#include "time/routine.hpp"

#include "core/log.hpp"
#include "scene/world.hpp"

#include <exception>

namespace Vantorel::Engine {

std::coroutine_handle<> Routine::FinalAwaiter::await_suspend(Handle h) noexcept {
    h.promise().finished = true;
    return std::noop_coroutine(); // the scheduler resumes the parent
}

// The error stops here and the coroutine goes on to its final suspend, so a parent awaiting it
// resumes as after a normal return.
void Routine::promise_type::unhandled_exception() {
    try {
        throw;
    } catch (const std::exception& e) {
        Log::Errorf("Routine ended by an error: {}", e.what());
    } catch (...) {
        Log::Error("Routine ended by an unknown error");
    }
}

Routine::PlainAwaiter Routine::promise_type::await_transform(Wait::Seconds w) {
    if (w.seconds <= 0) return {true};
    wait = {};
    wait.kind = RoutineWait::Kind::GameTime;
    wait.until = World::Current().clock().time + w.seconds;
    return {false};
}
Routine::PlainAwaiter Routine::promise_type::await_transform(Wait::RealSeconds w) {
    if (w.seconds <= 0) return {true};
    wait = {};
    wait.kind = RoutineWait::Kind::RealTime;
    wait.until = World::Current().clock().unscaledTime + w.seconds;
    return {false};
}
Routine::PlainAwaiter Routine::promise_type::await_transform(Wait::NextFrame) {
    wait = {};
    wait.kind = RoutineWait::Kind::Frame;
    // A wait begun in frame 7 stores 8 and is over once frameCount reaches 8.
    wait.frame = World::Current().clock().frameCount + 1;
    return {false};
}
Routine::PlainAwaiter Routine::promise_type::await_transform(Wait::Until&& w) {
    // An empty condition counts as met, so the routine goes on without suspending.
    if (!w.condition || w.condition()) return {true};
    wait = {};
    wait.kind = RoutineWait::Kind::Condition;
    wait.condition = std::move(w.condition);
    return {false};
}
Routine::PlainAwaiter Routine::promise_type::await_transform(Routine&& r) {
    if (r.done()) return {true};
    // Ownership passes to this promise; r is left empty, so its destructor cannot free the child's
    // frame.
    child = r.release();
    child.promise().parent = Handle::from_promise(*this);
    wait = {};
    return {false}; // the scheduler runs the child at once (StepRoutine goes on into it)
}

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
            // The parent is read first because p lives in the frame destroyed below. Clearing the
            // parent's child link keeps its promise from destroying that frame again.
            Routine::Handle parent = p.parent;
            parent.promise().child = {};
            leaf.destroy();
            parent.resume(); // the awaiting routine goes on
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

// The result is dropped: a routine that ends without waiting stays finished, its frame not yet
// destroyed.
void BeginRoutine(Routine::Handle top) { StepRoutine(top); }

} // namespace Vantorel::Engine
