#pragma once
// The fuel tank and its bar: the bar frozen, the large tank started and ended, the
// amount at or above the normal capacity.
#include "foundation/global_event_system.hpp"

namespace Vantorel {
namespace EventSystem {

struct FreezeFuelBarEvent : GlobalEvent {
    explicit FreezeFuelBarEvent(bool isFreezed) : isFreezed(isFreezed) {}
    const bool isFreezed;
};
struct LargeTankEvent : GlobalEvent {
    LargeTankEvent(float fuelIncrease, bool status) : fuelIncrease(fuelIncrease), status(status) {}
    const float fuelIncrease; // factor applied to the tank's upper limit
    const bool status;        // true when the large tank starts
};
struct LargeTankLimitEvent : GlobalEvent {
    explicit LargeTankLimitEvent(bool status) : status(status) {}
    const bool status; // at or above the tank's normal capacity
};

} // namespace EventSystem
} // namespace Vantorel
