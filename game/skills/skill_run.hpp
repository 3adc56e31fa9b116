#pragma once
// What a headless run needs of the skills: choosing the driver by name, and the record of
// the skill's uses for the run's result line.
#include "foundation/level_type.hpp"

#include <core/json.hpp>

#include <string>

namespace Vantorel::Engine {
class World;
}

namespace Vantorel::Skills {

// Makes the named driver (a DriverConfigs name) the one of `type`'s levels, whatever their
// own type (a skill can be tried in any vehicle). "none" drives with no skill at all.
// False, with the reason, for an unknown name.
bool UseDriver(LevelType type, const std::string& name, std::string* error = nullptr);

// {"driver": ..., "skill": ..., "uses": [{time, what, coinsGained, fuelGained, ...}]} of the
// level's skills controller; nothing when the level has none.
Engine::Json SkillReport(Engine::World& world);

} // namespace Vantorel::Skills
