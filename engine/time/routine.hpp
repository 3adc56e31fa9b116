#pragma once
// Timed routines: C++20 coroutines owned by a component.
//
//     Routine Blink(Light& l) {
//         for (int i = 0; i < 3; ++i) {
//             l.SetEnabled(!l.enabled());
//             co_await Wait::Seconds(0.5f);     // game time: stops while paused
//         }
//         co_await Wait::RealSeconds(1.0f);      // real time: runs while paused
//         co_await Wait::NextFrame();
//         co_await Wait::Until([&] { return done; });
//         co_await Other();                      // runs another routine to its end
//     }
//     StartRoutine(Blink(light));
//
// A routine runs at once up to its first wait, then resumes in the routine phase of the
// frame (after Update) once its wait is over. It ends when it returns, when its owner is
// destroyed or deactivated, or when StopRoutine is called. An exception escaping a
// routine is logged as an error and ends that routine.
#include <coroutine>
#include <cstdint>
#include <functional>
#include <type_traits>
#include <utility>

namespace Vantorel::Engine {

using RoutineId = std::uint64_t;

struct RoutineWait {
    enum class Kind { None, GameTime, RealTime, Frame, Condition };
    Kind kind = Kind::None;
    double until = 0;         // clock value to reach
    std::uint64_t frame = 0;  // frame index to pass
    std::function<bool()> condition;
};

namespace Wait {
// Seconds of game time (scaled; stops while the game is paused).
struct Seconds {
    double seconds;
    explicit Seconds(double s) : seconds(s) {}
};
// Seconds of real (unscaled) time.
struct RealSeconds {
    double seconds;
    explicit RealSeconds(double s) : seconds(s) {}
};
// Resumes in the next frame's routine phase.
struct NextFrame {};
// Resumes in the first routine phase in which the condition holds (checked at once too).
//
// g++ 12 mis-destroys capturing lambda temporaries that appear inside a co_await
// expression when the routine is destroyed while it waits (it runs a destructor on the
// wrong object: a double free or a leak). So a condition written inline may capture only
// what is trivially destructible (references, `this`, numbers); one that owns something
// (a shared_ptr, a string) is made first and passed by name:
//     auto done = [slot] { return slot->done; };
//     co_await Wait::Until(done);
struct Until {
    std::function<bool()> condition;
    template <class F>
    explicit Until(F&& f) : condition(std::forward<F>(f)) {
        static_assert(std::is_lvalue_reference_v<F> || std::is_trivially_destructible_v<std::decay_t<F>>,
                      "Give Wait::Until a named condition when it owns captures (see routine.hpp)");
    }
};
} // namespace Wait

class Routine {
public:
    struct promise_type;
    using Handle = std::coroutine_handle<promise_type>;

    struct FinalAwaiter {
        bool await_ready() noexcept { return false; }
        std::coroutine_handle<> await_suspend(Handle h) noexcept;
        void await_resume() noexcept {}
    };

    // What a co_await leaves in the coroutine frame. It owns nothing: every wait moves
    // its state into the promise first (await_transform), so that however the compiler
    // copies or destroys the temporaries of a co_await expression when a suspended
    // routine is destroyed, nothing is freed twice or leaked.
    struct PlainAwaiter {
        bool ready;
        bool await_ready() const noexcept { return ready; }
        void await_suspend(std::coroutine_handle<>) const noexcept {}
        void await_resume() const noexcept {}
    };

    struct promise_type {
        RoutineWait wait;
        Handle parent;     // the routine awaiting this one
        Handle child;      // the routine this one awaits (owned: destroyed with this one)
        bool finished = false;
        ~promise_type() {
            if (child) child.destroy();
        }
        Routine get_return_object() { return Routine(Handle::from_promise(*this)); }
        std::suspend_always initial_suspend() noexcept { return {}; }
        FinalAwaiter final_suspend() noexcept { return {}; }
        void return_void() {}
        void unhandled_exception();

        PlainAwaiter await_transform(Wait::Seconds w);
        PlainAwaiter await_transform(Wait::RealSeconds w);
        PlainAwaiter await_transform(Wait::NextFrame w);
        PlainAwaiter await_transform(Wait::Until&& w);
        PlainAwaiter await_transform(Wait::Until& w) { return await_transform(std::move(w)); }
        // Awaiting a routine runs it as a nested routine of this one.
        PlainAwaiter await_transform(Routine&& r);
        PlainAwaiter await_transform(Routine& r) { return await_transform(std::move(r)); }
    };

    Routine() = default;
    explicit Routine(Handle h) : _h(h) {}
    Routine(Routine&& o) noexcept : _h(std::exchange(o._h, {})) {}
    Routine& operator=(Routine&& o) noexcept {
        if (this != &o) {
            Destroy();
            _h = std::exchange(o._h, {});
        }
        return *this;
    }
    Routine(const Routine&) = delete;
    Routine& operator=(const Routine&) = delete;
    ~Routine() { Destroy(); }

    bool valid() const { return static_cast<bool>(_h); }
    bool done() const { return !_h || _h.promise().finished; }
    Handle release() { return std::exchange(_h, {}); }
    Handle handle() const { return _h; }

private:
    void Destroy() {
        if (_h) _h.destroy();
        _h = {};
    }
    Handle _h;
};

// Runs a routine's leaf if its wait is over; returns true when the whole routine ended.
bool StepRoutine(Routine::Handle top);
// Runs a freshly created routine up to its first wait.
void BeginRoutine(Routine::Handle top);

} // namespace Vantorel::Engine
