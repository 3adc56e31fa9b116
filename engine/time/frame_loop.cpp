/*
 * Moves the clock forward once per frame, then runs the hooks and the world's phases against it.
 * Since deltaTime is worked out before any of them runs, a timeScale changed during a frame counts
 * from the next Tick. Game time too short for a fixed step stays in the accumulator.
 */
#include "time/frame_loop.hpp"

#include "scene/world.hpp"
#include "time/time.hpp"

#include <algorithm>
#include <cmath>

namespace Vantorel::Engine {

Clock& Time::clock() { return World::Current().clock(); }

void FrameLoop::Tick(float realDelta) {
    _world.MakeCurrent();
    Clock& c = _world.clock();
    realDelta = std::max(0.0f, realDelta);
    ++c.frameCount;
    c.unscaledDeltaTime = realDelta;
    c.unscaledTime += realDelta;
    const float capped = std::min(realDelta, c.maximumDeltaTime);
    c.deltaTime = capped * c.timeScale;
    c.time += c.deltaTime;

    inputHooks.Invoke();

    // With 1/60 s frames and 0.02 s steps, the first frame runs no step, and the second runs one
    // and leaves about 0.0133 s.
    c.fixedAccumulator += c.deltaTime;
    int steps = 0;
    // A small tolerance keeps 0.02 s steps from drifting a frame late through rounding.
    while (c.fixedAccumulator + 1e-7 >= c.fixedDeltaTime && c.fixedDeltaTime > 0) {
        if (steps >= c.maxFixedStepsPerFrame) {
            c.fixedAccumulator = 0; // drop what we cannot catch up with
            break;
        }
        c.fixedAccumulator -= c.fixedDeltaTime;
        c.fixedTime += c.fixedDeltaTime;
        c.inFixedStep = true;
        _world.RunFixedUpdate();
        physicsHooks.Invoke(c.fixedDeltaTime);
        c.inFixedStep = false;
        ++steps;
    }

    _world.RunUpdate();
    _world.RunRoutines();
    _world.RunLateUpdate();
    renderHooks.Invoke();
    _world.EndOfFrame();
    endOfFrameHooks.Invoke();
}

void HeadlessClock::Run(double seconds) {
    _carry += seconds;
    // The 1e-4 of a frame absorbs rounding; _carry keeps the remainder, so repeated short runs
    // still add up to whole frames.
    const long long frames = static_cast<long long>(std::floor(_carry / _frameTime + 1e-4));
    for (long long i = 0; i < frames; ++i) _loop.Tick(_frameTime);
    _carry -= static_cast<double>(frames) * _frameTime;
}

} // namespace Vantorel::Engine
