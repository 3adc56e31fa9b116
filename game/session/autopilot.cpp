/*
 * Maps each level type to the factory that makes its autopilot, in one process-wide table filled
 * by registrations; an entry holding an empty function counts as none.
 */
#include "session/autopilot.hpp"

namespace Vantorel {

namespace {
// Built on first use, so a registration made during static initialisation finds the map ready.
std::map<LevelType, AutopilotFactory>& Registry() {
    static std::map<LevelType, AutopilotFactory> registry;
    return registry;
}
} // namespace

void Autopilots::Register(LevelType type, AutopilotFactory factory) { Registry()[type] = std::move(factory); }

bool Autopilots::Has(LevelType type) {
    auto it = Registry().find(type);
    return it != Registry().end() && it->second;
}

std::unique_ptr<IAutopilot> Autopilots::Make(LevelType type, const AutopilotContext& context) {
    auto it = Registry().find(type);
    if (it == Registry().end() || !it->second) return nullptr;
    return it->second(context);
}

} // namespace Vantorel
