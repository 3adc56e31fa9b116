#pragma once
// Which drivers the player owns, decided by the backend inventory: a driver is owned when
// the inventory holds an item whose name is the driver's code name.
#include "backend/account/guarded_subscription.hpp"
#include "foundation/level_type.hpp"

#include <core/object.hpp>

#include <string>
#include <vector>

namespace Vantorel {

class DriverConfig;
namespace Backend {
class InventoryService;
}

class IZimbosChecker {
public:
    virtual ~IZimbosChecker() = default;
    virtual bool IsZimboUnlocked(const std::string& zimboName) const = 0;
    // Different drivers of the type owned.
    virtual int GetUniqueZimbosAmount(LevelType levelType) const = 0;
    // Copies included.
    virtual int GetZimbosAmount(LevelType levelType) const = 0;
};

class IVehicleChecker {
public:
    virtual ~IVehicleChecker() = default;
    // True unless a driver of the type is owned.
    virtual bool IsVehicleBlocked(LevelType levelType) const = 0;
};

struct DriverConfigsWithAmount {
    const DriverConfig* driverConfig = nullptr;
    int amount = 0;
};

class ServerChecker : public Engine::Object, public IZimbosChecker {
public:
    static constexpr const char* ZIMBO_MARKER = "zimbo";

    // Takes every driver configuration and the inventory service; reads the inventory now
    // and again on every inventory update.
    ServerChecker();

    bool IsZimboUnlocked(const std::string& zimboName) const override;
    int GetUniqueZimbosAmount(LevelType levelType) const override;
    int GetZimbosAmount(LevelType levelType) const override;

    void UpdateDrivers();
    const std::vector<DriverConfigsWithAmount>& unlockedDrivers() const { return _unlockedDrivers; }
    std::vector<const DriverConfig*> allDrivers;

private:
    std::vector<DriverConfigsWithAmount> _unlockedDrivers;
    Engine::Ref<Backend::InventoryService> inventoryService;
    Backend::GuardedSubscription<> _inventoryUpdated;
};

class ZimboVehicleChecker : public Engine::Object, public IVehicleChecker {
public:
    bool IsVehicleBlocked(LevelType levelType) const override;
};

} // namespace Vantorel
