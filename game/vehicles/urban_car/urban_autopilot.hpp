#pragma once
// A driver of our own for the urban car (the simulator's --autopilot): it reads the dial
// the way a player does (the zone the needle stands in) and presses the boost when the
// needle is in the zone it aims for. It presses nothing else: the car drives by itself.
#include "vehicles/urban_car/urban_car_config.hpp"

#include <core/object.hpp>

#include <optional>
#include <vector>

namespace Vantorel {
class InputListener;
}
namespace Vantorel::Engine {
class SceneObject;
}

namespace Vantorel::UrbanCar {

class UrbanCarMovement;

// How the pilot shifts: in the green zone (a good player), at the top of the dial (a
// late shifter), or never.
enum class ShiftStyle { Green, Late, Never };

struct ShiftRecord {
    int fromGear = 0; // 0-based gear the shift was tried in
    ZoneType zone = ZoneType::White;
    float torque = 0, maxTorque = 0;
};

class UrbanAutopilot {
public:
    ShiftStyle style = ShiftStyle::Green;

    explicit UrbanAutopilot(Engine::SceneObject& car);
    // Looks at the dial and boosts through the input (as the button does) when it is time;
    // the shift tried in this frame, or nothing. Call before the frame's physics steps.
    std::optional<ShiftRecord> Decide();

    const std::vector<ShiftRecord>& shifts() const { return _shifts; }
    int CountShifts(ZoneType zone) const;

private:
    Engine::Ref<UrbanCarMovement> _car;
    std::vector<ShiftRecord> _shifts;
};

} // namespace Vantorel::UrbanCar
