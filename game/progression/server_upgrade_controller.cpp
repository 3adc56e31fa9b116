/*
 * Works out vehicle levels and upgrade prices from driver counts asked of the checker, bought
 * counts copied from the inventory and a cost list loaded after a login event. The cost list
 * serves as price table and cap at once: a vehicle's level is also the index of its next price. A
 * purchase goes to the backend first; coins, bought count and inventory change on the device once
 * it has succeeded, and then Upgraded fires. If the login or the fetch fails, the list last saved
 * in the preferences takes over.
 */
#include "progression/server_upgrade_controller.hpp"

#include "backend/account/account_services.hpp"
#include "backend/endpoints.hpp"
#include "backend/login_controller.hpp"
#include "backend/request_cache_service.hpp"
#include "foundation/player_preferences.hpp"
#include "foundation/service_container.hpp"
#include "progression/zimbo_checkers.hpp"
#include "track/coin_service.hpp"

#include <core/log.hpp>

#include <algorithm>

namespace Vantorel {

using namespace Backend;

// The level is the one to reach, not the one held. Without a sender the failure callback runs
// before this method returns.
void UpgradeService::BuyUpgrade(LevelType levelType, int level, std::function<void(const UpgradeTypeResponse&)> onSuccess,
                                std::function<void(const BackendResponse&)> onFailure) {
    if (!_sender) {
        if (onFailure) onFailure(ErrorResponse{});
        return;
    }
    UpgradeRequest body{ToLowerString(levelType), level};
    _sender->SendRequest(MakeRequest<UpgradeResponse>(
                             URI::ScriptURI::UpgradeVehicleURI(), ArgumentBody(body),
                             [levelType, onSuccess](const UpgradeResponse& r) {
                                 // The vehicle type comes from the request, captured here, and
                                 // only the level from the answer.
                                 if (onSuccess) onSuccess(UpgradeTypeResponse{levelType, r.level});
                             },
                             [onFailure](const ErrorResponse& e) {
                                 if (onFailure) onFailure(e);
                             }),
                         0);
}

void UpgradeService::GetUpgradesCosts(std::function<void(const UpgradesCostsResponse&)> onSuccess,
                                      std::function<void(const BackendResponse&)> onFailure) {
    if (!_sender) {
        if (onFailure) onFailure(ErrorResponse{});
        return;
    }
    _sender->SendRequest(MakeRequest<UpgradesCostsResponse>(
                             URI::ScriptURI::GetUpgradeCostsURI(), std::nullopt,
                             [onSuccess](const UpgradesCostsResponse& r) {
                                 if (onSuccess) onSuccess(r);
                             },
                             [onFailure](const ErrorResponse& e) {
                                 if (onFailure) onFailure(e);
                             }),
                         0);
}

ServerUpgradeController::ServerUpgradeController() {
    zimbosChecker = DependencyManager::Get<IZimbosChecker>();
    _checkerLife.Reset(LifeOf(zimbosChecker));
    inventoryService.Reset(DependencyManager::Get<InventoryService>());
    coinService.Reset(DependencyManager::Get<CoinService>());
    auto* cache = DependencyManager::Get<RequestCacheService>();
    // UpgradeService keeps a raw pointer to the cache service, so this reference is what tells
    // FetchCosts whether the sender still exists.
    _senderLife.Reset(cache);
    upgradeService = std::make_unique<UpgradeService>(cache);
    if (auto* inv = inventoryService.Get()) {
        _inventoryUpdated.Subscribe(inv, inv->InvetoryUpdated, [this] { OnInventoryUpdated(); });
        // An inventory that finished before this subscription may not announce itself again, so
        // its counts are read at once.
        if (inv->finished()) OnInventoryUpdated();
    }
    if (auto* login = DependencyManager::Get<ILoginController>()) {
        // Costs are loaded only in answer to these two events; until one of them fires there is no
        // list and CanUpgrade answers false.
        _loggedIn.Subscribe(LifeOf(login), login->LoggedIn, [this](bool) { FetchCosts(); });
        _loginFailed.Subscribe(LifeOf(login), login->LoginFailed, [this](const ErrorResponse&) { ReadStoredCosts(); });
    }
}

void ServerUpgradeController::FetchCosts() {
    if (!_senderLife) return ReadStoredCosts();
    Engine::Ref<ServerUpgradeController> self(this);
    upgradeService->GetUpgradesCosts(
        [self](const UpgradesCostsResponse& r) {
            if (!self) return;
            self->_upgradesCosts = r;
            // Saved in the form ReadStoredCosts expects, an object with a "costs" array, so that a
            // later failed login or fetch can fall back on it.
            PlayerPreferencesExtended::SetString(UPGRADES_COSTS_KEY, Engine::ToJson(r).dump());
            PlayerPreferencesExtended::Store();
        },
        [self](const BackendResponse& e) {
            if (!self) return;
            Engine::Log::Warningf("The upgrade costs could not be fetched (HTTP {}); the stored list is used", e.code);
            self->ReadStoredCosts();
        });
}

// Replaces the list in memory whatever the outcome: missing or unreadable text clears it, even if
// an earlier fetch had filled it.
void ServerUpgradeController::ReadStoredCosts() {
    const std::string text = PlayerPreferencesExtended::GetString(UPGRADES_COSTS_KEY);
    if (text.empty()) {
        _upgradesCosts.reset();
        return;
    }
    try {
        auto j = Engine::ParseJson(text, UPGRADES_COSTS_KEY);
        if (!j.is_object() || !j.contains("costs")) throw Engine::JsonBindError("no cost list");
        UpgradesCostsResponse r;
        r.costs = Engine::FromJson<std::vector<int>>(j.at("costs"));
        _upgradesCosts = std::move(r);
    } catch (const Engine::JsonBindError& e) {
        Engine::Log::Warningf("The stored upgrade costs could not be read ({}); nothing can be bought", e.what());
        _upgradesCosts.reset();
    }
}

// Rebuilds the count of each type from scratch, so an item no longer in the inventory drops to 0.
// The first item with the matching name decides.
void ServerUpgradeController::OnInventoryUpdated() {
    auto* inv = inventoryService.Get();
    for (LevelType t : kAllLevelTypes) {
        int count = 0;
        if (inv)
            for (const auto& item : inv->playerInventory())
                if (item.name == ItemName(t)) {
                    count = item.count;
                    break;
                }
        currentLevels[t] = count;
    }
}

int ServerUpgradeController::boughtLevels(LevelType t) const {
    auto it = currentLevels.find(t);
    return it == currentLevels.end() ? 0 : it->second;
}

int ServerUpgradeController::GetVehicleLevel(LevelType t) const {
    // The checker is a plain interface pointer, so the separate life reference must also hold
    // before it is called; otherwise the drivers count as 0.
    const int drivers = (zimbosChecker && _checkerLife) ? zimbosChecker->GetZimbosAmount(t) : 0;
    const int level = drivers + boughtLevels(t);
    // Without any cost list (first run offline) nothing caps the level: the configuration's
    // last value holds for every higher level.
    if (!_upgradesCosts) return level;
    // With 3 drivers, 4 bought upgrades and a list of 5 costs, the sum of 7 is cut to 5. That is
    // one past the last index, which CanUpgrade and GetCurrentCost treat as nothing left to buy.
    return std::min(level, static_cast<int>(_upgradesCosts->costs.size()));
}

int ServerUpgradeController::maxLevel() const { return _upgradesCosts ? static_cast<int>(_upgradesCosts->costs.size()) - 1 : 0; }

bool ServerUpgradeController::CanUpgrade(LevelType t) const {
    if (!_upgradesCosts) return false;
    const int level = GetVehicleLevel(t);
    if (level < 0 || level >= static_cast<int>(_upgradesCosts->costs.size())) return false;
    const std::int64_t balance = coinService ? coinService->currentCoinsAmount() : 0;
    // With costs 100, 200, 300 and level 1, the price is costs[1] = 200, and a balance of exactly
    // 200 is enough.
    return balance >= _upgradesCosts->costs[static_cast<std::size_t>(level)];
}

// Returns 0 both without a list and at the cap, so a zero does not mean a free upgrade; CanUpgrade
// tells the cases apart.
int ServerUpgradeController::GetCurrentCost(LevelType t) const {
    if (!_upgradesCosts) return 0;
    const int level = GetVehicleLevel(t);
    if (level < 0 || level >= static_cast<int>(_upgradesCosts->costs.size())) return 0;
    return _upgradesCosts->costs[static_cast<std::size_t>(level)];
}

// Neither balance nor cap is checked here; a purchase the backend refuses comes back as an error
// and raises UpgradeFailed.
void ServerUpgradeController::UpgradeVehicle(LevelType t) {
    Engine::Ref<ServerUpgradeController> self(this);
    upgradeService->BuyUpgrade(
        t, GetVehicleLevel(t) + 1,
        [self](const UpgradeTypeResponse& r) {
            if (self) self->OnUpgraded(r);
        },
        [self](const BackendResponse& e) {
            if (!self) return;
            // The callback receives the base response type, and the error code exists only on
            // ErrorResponse, hence the cast; other responses log 0.
            Engine::Log::Warningf("The upgrade could not be bought (HTTP {}, code {})", e.code,
                                  dynamic_cast<const ErrorResponse*>(&e) ? dynamic_cast<const ErrorResponse&>(e).errorCode : 0);
            self->_failed.Invoke();
        });
}

void ServerUpgradeController::OnUpgraded(const UpgradeTypeResponse& response) {
    const LevelType t = response.levelType;
    // The price must be taken before the count goes up, because GetCurrentCost depends on that
    // count. With costs 100, 200, 300 and level 1 this charges 200; after the increment it would
    // charge 300.
    if (auto* coins = coinService.Get()) coins->UpdateBalanceLocal(coins->currentCoinsAmount() - GetCurrentCost(t));
    // Counts bought upgrades only. The level sent with the request also includes drivers, so it
    // could not be stored here.
    currentLevels[t] = boughtLevels(t) + 1;
    if (auto* inv = inventoryService.Get()) {
        if (InventoryItem* item = inv->FindByName(ItemName(t))) {
            // The inventory gets the same count, so the next OnInventoryUpdated reads back this
            // value instead of undoing the purchase.
            item->count = currentLevels[t];
        } else {
            InventoryItem added;
            added.name = ItemName(t);
            added.count = currentLevels[t];
            inv->AddToInventory(added);
        }
        inv->SaveInventory();
    }
    // Fired last, so listeners that ask for level, cost or balance see the state after the
    // purchase.
    _upgraded.Invoke(t);
}

} // namespace Vantorel
