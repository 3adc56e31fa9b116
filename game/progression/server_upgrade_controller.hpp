#pragma once
// ServerUpgradeController: vehicle levels, prices and purchases from the backend. The level
// of a type is the drivers of that type owned plus the upgrades bought for it, capped by
// the length of the backend's cost list ("UpgradesCosts", kept for offline starts).
#include "backend/account/guarded_subscription.hpp"
#include "backend/request_sender.hpp"
#include "progression/upgrade_interface.hpp"

#include <map>
#include <optional>

namespace Vantorel {

class IZimbosChecker;
class CoinService;
namespace Backend {
class InventoryService;
class ILoginController;
} // namespace Backend

struct UpgradeTypeResponse {
    LevelType levelType = LevelType::Forest;
    int level = 0;
};

// The two upgrade calls, through the request cache service (they wait behind stored reports).
class UpgradeService {
public:
    explicit UpgradeService(Backend::IRequestSender* sender) : _sender(sender) {}
    void BuyUpgrade(LevelType levelType, int level, std::function<void(const UpgradeTypeResponse&)> onSuccess,
                    std::function<void(const Backend::BackendResponse&)> onFailure);
    void GetUpgradesCosts(std::function<void(const Backend::UpgradesCostsResponse&)> onSuccess,
                          std::function<void(const Backend::BackendResponse&)> onFailure);

private:
    Backend::IRequestSender* _sender;
};

class ServerUpgradeController : public Engine::Object, public IUpgradeController {
public:
    static constexpr const char* UPGRADES_COSTS_KEY = "UpgradesCosts";
    static constexpr const char* UPGRADE_PREFIX = "upgrade-";

    // Takes the drivers checker, the inventory, the login and the coins from the container.
    ServerUpgradeController();

    Engine::Event<LevelType>& Upgraded() override { return _upgraded; }
    Engine::Event<>& UpgradeFailed() override { return _failed; }
    int maxLevel() const override;
    void UpgradeVehicle(LevelType levelType) override;
    bool CanUpgrade(LevelType levelType) const override;
    int GetCurrentCost(LevelType levelType) const override;
    int GetVehicleLevel(LevelType levelType) const override;

    const std::optional<Backend::UpgradesCostsResponse>& upgradesCosts() const { return _upgradesCosts; }
    int boughtLevels(LevelType levelType) const;
    static std::string ItemName(LevelType levelType) { return UPGRADE_PREFIX + ToLowerString(levelType); }

private:
    void FetchCosts();
    void ReadStoredCosts();
    void OnInventoryUpdated();
    void OnUpgraded(const UpgradeTypeResponse& response);

    std::optional<Backend::UpgradesCostsResponse> _upgradesCosts;
    std::map<LevelType, int> currentLevels;
    Engine::Event<LevelType> _upgraded;
    Engine::Event<> _failed;
    IZimbosChecker* zimbosChecker = nullptr;
    Engine::Ref<Engine::Object> _checkerLife;
    Engine::Ref<Backend::InventoryService> inventoryService;
    Engine::Ref<CoinService> coinService;
    std::unique_ptr<UpgradeService> upgradeService;
    Engine::Ref<Engine::Object> _senderLife;
    Backend::GuardedSubscription<> _inventoryUpdated;
    Backend::GuardedSubscription<bool> _loggedIn;
    Backend::GuardedSubscription<const Backend::ErrorResponse&> _loginFailed;
};

} // namespace Vantorel
