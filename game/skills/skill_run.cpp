/*
 * Picks the driver for a headless run and turns the level's skill record into JSON. UseDriver puts
 * its choice in DriversStorage, where SkillsController looks for a driver when the machine starts,
 * so it has to be called before the level begins. SkillReport belongs after play: it ends any use
 * still open, then reads the controller's config, uses and activator.
 */
#include "skills/skill_run.hpp"

#include "foundation/config_manager.hpp"
#include "foundation/service_container.hpp"
#include "front_end/driver_records.hpp"
#include "skills/activators.hpp"
#include "skills/skills_controller.hpp"
#include "track/fuel.hpp"

#include <scene/world.hpp>

namespace Vantorel::Skills {

using namespace Engine;

namespace {
// A driver that brings no skill (for runs to compare against).
DriverConfig& NoSkillDriver(LevelType type, const DriverConfig* look) {
    // Map entries keep their address, so the pointer UseDriver stores in lastDrivers stays valid
    // after the call. Each type has one entry, rewritten on the next call.
    static std::map<LevelType, DriverConfig> drivers;
    DriverConfig& d = drivers[type];
    if (look) d = *look;
    d.type = type;
    // Must follow the copy of look, which brings a skill along; an empty skill makes
    // OnMachineStarted build none.
    d.skill.clear();
    d.SetConfigName("none");
    return d;
}
} // namespace

bool UseDriver(LevelType type, const std::string& name, std::string* error) {
    auto* configs = DependencyManager::Get<ConfigManager>();
    auto* drivers = DependencyManager::Get<DriversStorage>();
    if (!configs || !drivers) {
        if (error) *error = "the game's services are missing";
        return false;
    }
    if (name == "none") {
        const DriverConfig* look = nullptr;
        // The lowest driverNumber of the type lends the look: of 3, 1 and 2, driver 1.
        for (auto* d : configs->GetAllConfigs<DriverConfig>())
            if (d->type == type && (!look || d->driverNumber < look->driverNumber)) look = d;
        drivers->lastDrivers[type] = &NoSkillDriver(type, look);
        return true;
    }
    const DriverConfig* driver = configs->GetConfig<DriverConfig>(name);
    if (!driver) {
        std::string known;
        for (auto* d : configs->GetAllConfigs<DriverConfig>()) known += (known.empty() ? "" : ", ") + d->configName();
        if (error) *error = "no driver named '" + name + "' (" + known + ", or none)";
        return false;
    }
    drivers->lastDrivers[type] = driver;
    return true;
}

Json SkillReport(World& world) {
    auto* controller = world.FindObjectOfType<SkillsController>(true);
    if (!controller) return nullptr;
    controller->CloseUses(); // a use still lasting at the end counts up to here
    Json j = Json::object();
    // The driver is found by matching skill names, so "driver" is absent when none matches.
    if (auto* drivers = DependencyManager::Get<DriversStorage>())
        for (auto& [type, d] : drivers->lastDrivers)
            if (d && controller->skillConfig() && d->skill == controller->skillConfig()->configName()) j["driver"] = d->configName();
    j["skill"] = controller->skillConfig() ? controller->skillConfig()->configName() : "";
    Json uses = Json::array();
    for (const auto& u : controller->uses()) uses.push_back(u.ToJson());
    j["uses"] = std::move(uses);
    if (controller->skill && controller->skill->activator)
        if (auto* base = dynamic_cast<Actions::BaseActivator*>(controller->skill->activator.get())) {
            j["activatorFired"] = base->fired;
            // The large tank acts from the start: how big the tank is now.
            if (dynamic_cast<Actions::LargeTankActivator*>(base))
                if (auto* fuel = DependencyManager::Get<FuelProcessor>()) j["tankUpperLimit"] = fuel->GetUpperLimit();
        }
    return j;
}

} // namespace Vantorel::Skills
