/*
 * Turns the backend inventory into a list of owned drivers and answers ownership questions from
 * that list. The list is rebuilt whole at construction and on each inventory update, so queries in
 * between scan memory and ask the backend nothing. Inventory items are matched by code name, while
 * callers ask by configuration name; the configuration held in an entry links the two. The vehicle
 * check keeps no state and goes through the registered checker.
 */
#include "progression/zimbo_checkers.hpp"

#include "backend/account/account_services.hpp"
#include "foundation/config_manager.hpp"
#include "foundation/service_container.hpp"
#include "front_end/driver_records.hpp"

namespace Vantorel {

namespace {
std::vector<const DriverConfig*> DriverConfigs() {
    std::vector<const DriverConfig*> out;
    if (auto* configs = DependencyManager::Get<ConfigManager>())
        for (auto* d : configs->GetAllConfigs<DriverConfig>()) out.push_back(d);
    return out;
}
} // namespace

ServerChecker::ServerChecker() {
    allDrivers = DriverConfigs();
    inventoryService.Reset(DependencyManager::Get<Backend::InventoryService>());
    if (auto* inv = inventoryService.Get()) _inventoryUpdated.Subscribe(inv, inv->InvetoryUpdated, [this] { UpdateDrivers(); });
    UpdateDrivers();
}

void ServerChecker::UpdateDrivers() {
    // Cleared before the service check, so with no inventory service nothing counts as owned.
    _unlockedDrivers.clear();
    // The configurations never change after start-up; read them again only if there were
    // none yet when we were made.
    if (allDrivers.empty()) allDrivers = DriverConfigs();
    auto* inv = inventoryService.Get();
    if (!inv) return;
    for (const auto& item : inv->playerInventory()) {
        if (item.name.find(ZIMBO_MARKER) == std::string::npos) continue;
        for (const DriverConfig* d : allDrivers)
            if (d->codeName == item.name) {
                _unlockedDrivers.push_back({d, item.count});
                break;
            }
    }
}

bool ServerChecker::IsZimboUnlocked(const std::string& zimboName) const {
    for (const auto& e : _unlockedDrivers)
        if (e.driverConfig->configName() == zimboName) return true;
    return false;
}

int ServerChecker::GetUniqueZimbosAmount(LevelType t) const {
    int n = 0;
    // Counts entries, not copies: two drivers of a type with amounts 3 and 1 give 2 here and 4 in
    // GetZimbosAmount.
    for (const auto& e : _unlockedDrivers) n += e.driverConfig->type == t;
    return n;
}

int ServerChecker::GetZimbosAmount(LevelType t) const {
    int n = 0;
    for (const auto& e : _unlockedDrivers)
        if (e.driverConfig->type == t) n += e.amount;
    return n;
}

bool ZimboVehicleChecker::IsVehicleBlocked(LevelType t) const {
    auto* checker = DependencyManager::Get<IZimbosChecker>();
    // Without a checker every type is blocked, as is a type with no drivers configured.
    if (!checker) return true;
    for (const DriverConfig* d : DriverConfigs())
        if (d->type == t && checker->IsZimboUnlocked(d->configName())) return false;
    return true;
}

} // namespace Vantorel
