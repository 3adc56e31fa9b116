#pragma once
// What the vehicle collects and touches on the track: a coin or fuel added (by a pick-up
// or a skill), a fuel token picked up, a loose collidable entered and left.
#include "foundation/global_event_system.hpp"

#include <scene/scene_object.hpp>

namespace Vantorel {
namespace EventSystem {

struct CoinAddEvent : GlobalEvent {};
struct FuelAddEvent : GlobalEvent {};
struct FuelPickupEvent : GlobalEvent {};
struct LooseCollidableEnterEvent : GlobalEvent {
    explicit LooseCollidableEnterEvent(Engine::SceneObject* collidable) : collidable(collidable) {}
    Engine::SceneObject* const collidable;
};
struct LooseCollidableExitEvent : GlobalEvent {
    explicit LooseCollidableExitEvent(Engine::SceneObject* collidable) : collidable(collidable) {}
    Engine::SceneObject* const collidable;
};

} // namespace EventSystem
} // namespace Vantorel
