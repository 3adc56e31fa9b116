#pragma once
// The collection of drivers (Zimbos): a driver's card shown, a duplicate seen, every
// driver of the collection seen.
#include "foundation/global_event_system.hpp"
#include "foundation/level_type.hpp"

namespace Vantorel {

class DriverConfig;

namespace EventSystem {

struct ZimboCardPopupEvent : GlobalEvent {
    explicit ZimboCardPopupEvent(const DriverConfig* driverConfig) : driverConfig(driverConfig) {}
    const DriverConfig* const driverConfig;
};
struct DublicateZimboSeen : GlobalEvent {
    explicit DublicateZimboSeen(LevelType levelType) : levelType(levelType) {}
    const LevelType levelType;
};
struct AllZimbosSeenEvent : GlobalEvent {};

} // namespace EventSystem
} // namespace Vantorel
