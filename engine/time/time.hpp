#pragma once
// Time: what game code reads of the clock of the running world.
#include "time/clock.hpp"

namespace Vantorel::Engine::Time {

Clock& clock();
// During a fixed step these give the fixed values, as physics code expects.
inline float deltaTime() { return clock().inFixedStep ? clock().fixedDeltaTime : clock().deltaTime; }
inline float unscaledDeltaTime() { return clock().unscaledDeltaTime; }
inline float fixedDeltaTime() { return clock().fixedDeltaTime; }
inline double time() { return clock().inFixedStep ? clock().fixedTime : clock().time; }
inline double unscaledTime() { return clock().unscaledTime; }
inline float timeScale() { return clock().timeScale; }
inline void SetTimeScale(float s) { clock().timeScale = s < 0 ? 0 : s; }
inline std::uint64_t frameCount() { return clock().frameCount; }

} // namespace Vantorel::Engine::Time
