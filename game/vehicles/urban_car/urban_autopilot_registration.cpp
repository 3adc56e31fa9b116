// The urban car's autopilot is the one the headless session drives urban levels with. It
// holds no button (the car drives by itself), tells each shift it tried as a line
// {"event": "shift", "gear", "zone", "gameTime", "x"} and adds the shifts by zone and the
// count of perfect (Green) ones to the run's summary.
#include "session/autopilot.hpp"
#include "vehicles/urban_car/urban_autopilot.hpp"
#include "vehicles/urban_car/urban_car.hpp"

#include <scene/scene_object.hpp>
#include <time/time.hpp>

#include <cmath>
#include <map>
#include <memory>

namespace Vantorel::UrbanCar {
namespace {

double R3(double v) { return std::round(v * 1000) / 1000; }

class RegisteredUrbanAutopilot : public IAutopilot {
public:
    explicit RegisteredUrbanAutopilot(const AutopilotContext& context) : _pilot(context.vehicle), _vehicle(&context.vehicle) {
        // "shiftStyle": 0 in the green (the default), 1 late (at the top of the dial), 2 never.
        if (auto v = context.Tuned("shiftStyle"))
            _pilot.style = *v >= 1.5f ? ShiftStyle::Never : *v >= 0.5f ? ShiftStyle::Late : ShiftStyle::Green;
    }
    DriveState Decide() override {
        if (auto shift = _pilot.Decide()) {
            const auto* car = _vehicle.Get() ? _vehicle->GetComponent<UrbanCarMovement>() : nullptr;
            _events.push_back({{"event", "shift"},
                               {"gear", car ? car->currentGear + 1 : shift->fromGear + 1},
                               {"zone", ToString(shift->zone)},
                               {"torque", R3(shift->torque)},
                               {"gameTime", R3(Engine::Time::time())},
                               {"x", _vehicle.Get() ? R3(_vehicle->transform().position().x) : 0.0}});
        }
        return DriveState{};
    }
    std::vector<Engine::Json> TakeEvents() override { return std::exchange(_events, {}); }
    void Summarize(Engine::Json& summary) const override {
        std::map<std::string, int> byZone;
        for (const auto& s : _pilot.shifts()) ++byZone[std::string(ToString(s.zone))];
        summary["shifts"] = byZone;
        summary["perfectShifts"] = _pilot.CountShifts(ZoneType::Green);
        if (const auto* car = _vehicle.Get() ? _vehicle->GetComponent<UrbanCarMovement>() : nullptr)
            summary["gear"] = car->currentGear + 1;
    }

private:
    UrbanAutopilot _pilot;
    Engine::Ref<Engine::SceneObject> _vehicle;
    std::vector<Engine::Json> _events;
};

const AutopilotRegistration registration{
    LevelType::Urban, [](const AutopilotContext& c) { return std::make_unique<RegisteredUrbanAutopilot>(c); }};

} // namespace
} // namespace Vantorel::UrbanCar
