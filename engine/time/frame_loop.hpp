#pragma once
// FrameLoop: one frame of the game, in this order:
//   1. input hooks
//   2. fixed steps while the accumulator holds a step (at most maxFixedStepsPerFrame):
//      FixedUpdate of every component, then the physics hooks (which step the physics
//      world and send trigger and collision callbacks)
//   3. Update, 4. routines, 5. LateUpdate, 6. render hooks,
//   7. end of frame: deferred destruction.
// Tick() takes the real time that passed; HeadlessClock drives it with a fixed frame time
// for tests and the simulator, the window drives it with the measured time.
#include "core/event.hpp"

namespace Vantorel::Engine {

class World;

class FrameLoop {
public:
    explicit FrameLoop(World& world) : _world(world) {}

    Event<> inputHooks;
    Event<float> physicsHooks; // argument: the fixed step's game time
    Event<> renderHooks;
    Event<> endOfFrameHooks;

    // Runs one frame that took `realDelta` seconds of real time.
    void Tick(float realDelta);
    World& world() { return _world; }

private:
    World& _world;
};

// Advances a loop by a chosen frame time: deterministic, independent of the wall clock.
class HeadlessClock {
public:
    HeadlessClock(FrameLoop& loop, float frameTime = 1.0f / 60.0f) : _loop(loop), _frameTime(frameTime) {}
    void Step(int frames = 1) {
        for (int i = 0; i < frames; ++i) _loop.Tick(_frameTime);
    }
    // Runs frames until `seconds` of real time have passed.
    void Run(double seconds);
    float frameTime() const { return _frameTime; }
    void SetFrameTime(float t) { _frameTime = t; }

private:
    FrameLoop& _loop;
    float _frameTime;
    double _carry = 0;
};

} // namespace Vantorel::Engine
