#pragma once
// The game clock: game time (scaled), real time, frame and fixed-step deltas.
// Game code reads it through Time (time.hpp); only the frame loop advances it and only
// the game's pause logic changes the time scale.
#include <cstdint>

namespace Vantorel::Engine {

struct Clock {
    double time = 0;            // game time, seconds (scaled)
    double unscaledTime = 0;    // real time since start, seconds
    double fixedTime = 0;       // game time at the current fixed step
    float deltaTime = 0;        // game time of this frame (0 while paused)
    float unscaledDeltaTime = 0;
    float fixedDeltaTime = 0.02f;
    float timeScale = 1.0f;
    float maximumDeltaTime = 0.3333f; // a longer frame is cut to this (no spiral of death)
    int maxFixedStepsPerFrame = 8;
    std::uint64_t frameCount = 0;
    double fixedAccumulator = 0;
    bool inFixedStep = false;
};

} // namespace Vantorel::Engine
