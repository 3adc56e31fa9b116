// The boat's autopilot drives Water levels in the headless session (vantorel-sim level
// --type water --autopilot, the tests and the benches).
#include "session/autopilot.hpp"
#include "vehicles/boat/boat_autopilot.hpp"

namespace {

class BoatPilot : public Vantorel::IAutopilot {
public:
    explicit BoatPilot(const Vantorel::AutopilotContext& c) : _pilot(c.physics, c.vehicle) {
        if (auto v = c.Tuned("slowest-jump")) _pilot.slowestJump = *v;
        if (auto v = c.Tuned("fastest-jump")) _pilot.fastestJump = *v;
    }
    Vantorel::DriveState Decide() override { return _pilot.Decide(); }

private:
    Vantorel::Boat::BoatAutopilot _pilot;
};

const Vantorel::AutopilotRegistration registration{
    Vantorel::LevelType::Water, [](const Vantorel::AutopilotContext& c) { return std::make_unique<BoatPilot>(c); }};

} // namespace
