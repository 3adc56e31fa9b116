// The forest car's autopilot is the one the headless session drives forest levels with.
#include "session/autopilot.hpp"
#include "vehicles/forest_car/forest_autopilot.hpp"

#include <memory>

namespace Vantorel::Vehicle::Forest {
namespace {

class RegisteredForestAutopilot : public IAutopilot {
public:
    explicit RegisteredForestAutopilot(const AutopilotContext& context) : _pilot(context.physics, context.vehicle) {
        // Metres per second, as the autopilot's own fields.
        if (auto v = context.Tuned("cruiseSpeed")) _pilot.cruiseSpeed = *v;
        if (auto v = context.Tuned("bridgeSpeed")) _pilot.bridgeSpeed = *v;
    }
    DriveState Decide() override { return _pilot.Decide(); }

private:
    ForestAutopilot _pilot;
};

const AutopilotRegistration registration{
    LevelType::Forest, [](const AutopilotContext& c) { return std::make_unique<RegisteredForestAutopilot>(c); }};

} // namespace
} // namespace Vantorel::Vehicle::Forest
