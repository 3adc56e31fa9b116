#pragma once
#include "foundation/config_manager.hpp"

#include <core/reflection.hpp>

namespace Vantorel {

// "GameStateMachineConfig": the countdown and the delays between the end trigger and the end.
struct GameStateMachineConfig : INamedConfig {
    int secondsToStart = 3;  // seconds of the countdown (real time)
    float loseDelay = 1.0f;  // game seconds between Lost and the lost state
    float winDelay = 1.0f;   // game seconds between Won and the won state
    static void Describe(Engine::Fields<GameStateMachineConfig>& f) {
        f.Field("secondsToStart", &GameStateMachineConfig::secondsToStart);
        f.Field("loseDelay", &GameStateMachineConfig::loseDelay);
        f.Field("winDelay", &GameStateMachineConfig::winDelay);
    }
};

} // namespace Vantorel
