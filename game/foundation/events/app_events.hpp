#pragma once
// The app and the player's choices: the app loaded, the sound effects muted, a vehicle's
// colour changed.
#include "foundation/global_event_system.hpp"
#include "foundation/level_type.hpp"

#include <string>

namespace Vantorel {
namespace EventSystem {

struct AppLoadedEvent : GlobalEvent {};
struct MuteSfxEvent : GlobalEvent {
    explicit MuteSfxEvent(bool isMuted) : isMuted(isMuted) {}
    const bool isMuted;
};
struct ChangeColorEvent : GlobalEvent {
    ChangeColorEvent(LevelType levelType, std::string colorId) : levelType(levelType), colorId(std::move(colorId)) {}
    const LevelType levelType;
    const std::string colorId;
};

} // namespace EventSystem
} // namespace Vantorel
