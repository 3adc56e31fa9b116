#pragma once
// The events published on the GlobalEventSystem, one header per concept:
//   events/track_events.hpp      coins and fuel added, fuel tokens picked up, loose collidables
//   events/fuel_tank_events.hpp  the fuel bar frozen, the large tank, the tank's capacity
//   events/app_events.hpp        the app loaded, sound effects muted, a vehicle's colour
//   events/driver_events.hpp     the driver collection: a card shown, duplicates, all seen
#include "foundation/events/app_events.hpp"
#include "foundation/events/driver_events.hpp"
#include "foundation/events/fuel_tank_events.hpp"
#include "foundation/events/track_events.hpp"
