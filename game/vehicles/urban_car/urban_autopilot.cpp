/*
 * Shifts the car by the needle: each Decide checks that a shift is possible, tests the dial
 * against the chosen style, notes the car's state, raises the boost and appends the note to the
 * history that CountShifts tallies.
 */
#include "vehicles/urban_car/urban_autopilot.hpp"

#include "foundation/service_container.hpp"
#include "input_camera/input.hpp"
#include "vehicles/urban_car/urban_car.hpp"

#include <scene/scene_object.hpp>

#include <algorithm>

namespace Vantorel::UrbanCar {

using namespace Engine;

UrbanAutopilot::UrbanAutopilot(SceneObject& car) { _car.Reset(car.GetComponent<UrbanCarMovement>()); }

int UrbanAutopilot::CountShifts(ZoneType zone) const {
    return int(std::count_if(_shifts.begin(), _shifts.end(), [zone](const ShiftRecord& s) { return s.zone == zone; }));
}

std::optional<ShiftRecord> UrbanAutopilot::Decide() {
    UrbanCarMovement* car = _car.Get();
    if (!car || !car->gearReady() || car->isLastGear() || style == ShiftStyle::Never) return std::nullopt;
    const ZoneType zone = car->GetZoneForRange();
    // Late accepts a torque within 0.001 of the ceiling: with a ceiling of 100, 99.9995 counts and
    // 99.9 does not.
    const bool atTop = car->currentTorque >= car->maxTorque() - 1e-3f;
    const bool now = style == ShiftStyle::Green ? zone == ZoneType::Green : atTop;
    if (!now) return std::nullopt;
    // Noted before the boost, which can replace gear, ceiling and torque before it returns.
    ShiftRecord shift{car->currentGear, zone, car->currentTorque, car->maxTorque()};
    // Through the input, as the boost button does, so that a recording sees it.
    if (auto* input = DependencyManager::Get<InputListener>()) input->Boosted.Invoke();
    else car->Boost();
    _shifts.push_back(shift);
    return shift;
}

} // namespace Vantorel::UrbanCar
