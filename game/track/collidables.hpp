#pragma once
// What the vehicle can touch on the track, one header per concept:
//   collidable_interfaces.hpp  the roles: collidable, pick-up, destroyable, trackable, slot
//   collision_triggers.hpp     the vehicle's sensors, one per kind of collidable
//   pickups.hpp                coins, fuel tokens, finish and deadly objects, destroyables
//   collidable_effects.hpp     the effect and sound left behind by a pick-up
//   lifetimes.hpp              when spawned effects and sounds go back to their pool
//   trackable_container.hpp    the trackables out of their pools
#include "track/collidable_effects.hpp"
#include "track/collidable_interfaces.hpp"
#include "track/collision_triggers.hpp"
#include "track/lifetimes.hpp"
#include "track/pickups.hpp"
#include "track/trackable_container.hpp"
