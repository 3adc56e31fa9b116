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

class Routine {
public:
    struct promise_type;
    using Handle = std::coroutine_handle<promise_type>;

    struct FinalAwaiter {
        bool await_ready() noexcept { return false; }
        std::coroutine_handle<> await_suspend(Handle h) noexcept;
        void await_resume() noexcept {}
    };

    struct promise_type {
        RoutineWait wait;
        Handle parent;     // the routine awaiting this one
        Handle child;      // the routine this one awaits
        bool finished = false;
        Routine get_return_object() { return Routine(Handle::from_promise(*this)); }
        std::suspend_always initial_suspend() noexcept { return {}; }
        FinalAwaiter final_suspend() noexcept { return {}; }
        void return_void() {}
        void unhandled_exception();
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

    // Awaiting a routine runs it as a nested routine of the awaiting one.
    bool await_ready() const noexcept { return !_h || _h.promise().finished; }
    bool await_suspend(Handle parent);
    void await_resume() const noexcept {}

private:
    void Destroy() {
        if (_h) _h.destroy();
        _h = {};
    }
    Handle _h;
};

namespace Wait {

// Seconds of game time (scaled; stops while the game is paused).
struct Seconds {
    double seconds;
    explicit Seconds(double s) : seconds(s) {}
    bool await_ready() const noexcept { return seconds <= 0; }
    void await_suspend(Routine::Handle h) const;
    void await_resume() const noexcept {}
};

// Seconds of real (unscaled) time.
struct RealSeconds {
    double seconds;
    explicit RealSeconds(double s) : seconds(s) {}
    bool await_ready() const noexcept { return seconds <= 0; }
    void await_suspend(Routine::Handle h) const;
    void await_resume() const noexcept {}
};

// Resumes in the next frame's routine phase.
struct NextFrame {
    bool await_ready() const noexcept { return false; }
    void await_suspend(Routine::Handle h) const;
    void await_resume() const noexcept {}
};

// Resumes in the first routine phase in which the condition holds (checked at once too).
struct Until {
    std::function<bool()> condition;
    explicit Until(std::function<bool()> c) : condition(std::move(c)) {}
    bool await_ready() const { return condition(); }
    void await_suspend(Routine::Handle h);
    void await_resume() const noexcept {}
};

} // namespace Wait

// Runs a routine's leaf if its wait is over; returns true when the whole routine ended.
bool StepRoutine(Routine::Handle top);
// Runs a freshly created routine up to its first wait.
void BeginRoutine(Routine::Handle top);

} // namespace Vantorel::Engine
