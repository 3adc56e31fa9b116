// The aircraft's autopilot is the one the headless session flies air levels with.
#include "session/autopilot.hpp"
#include "vehicles/aircraft/air_autopilot.hpp"

#include <scene/scene_object.hpp>

#include <memory>

namespace Vantorel::Aircraft {
namespace {

class RegisteredAirAutopilot : public IAutopilot {
public:
    explicit RegisteredAirAutopilot(const AutopilotContext& context) : _pilot(context.vehicle.world(), context.vehicle) {
        // Metres, as the autopilot's own fields.
        if (auto v = context.Tuned("cruiseHeight")) _pilot.cruiseHeight = *v;
        if (auto v = context.Tuned("margin")) _pilot.margin = *v;
    }
    DriveState Decide() override { return _pilot.Decide(); }

private:
    AirAutopilot _pilot;
};

const AutopilotRegistration registration{
    LevelType::Air, [](const AutopilotContext& c) { return std::make_unique<RegisteredAirAutopilot>(c); }};

} // namespace
} // namespace Vantorel::Aircraft
