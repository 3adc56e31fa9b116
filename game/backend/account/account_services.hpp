#pragma once
// The player's account data: the inventory (drivers, bought colours, bought upgrades), the
// stats (Grand Tour progress) and the colour shop. Each is fetched after login; the
// inventory and the stats keep a copy in the preferences store so the game runs offline
// with the last known data. All three tell the start-up loading screen when they are
// ready (`finished`).
//
// A fetch that fails after a successful login falls back to the stored copy (the shop: an
// empty shop) and still sets `finished`, so the start-up screen never waits for ever.
#include "backend/account/guarded_subscription.hpp"
#include "backend/request_sender.hpp"
#include "level_flow/scene_loading.hpp"

#include <core/event.hpp>
#include <core/object.hpp>

#include <functional>
#include <optional>
#include <vector>

namespace Vantorel::Backend {

class ILoginController;

// Reads the stored copy under `key` as a JSON list of T; absent, empty or unreadable text
// gives an empty list (an unreadable one with a warning).
template <class T>
std::vector<T> ReadStoredList(const std::string& key);
// Writes `list` under `key` as a JSON array and flushes the store.
template <class T>
void StoreList(const std::string& key, const std::vector<T>& list);

class InventoryService : public Engine::Object, public IWaitForData {
public:
    static constexpr const char* INVENTORY_KEY = "Inventory";
    static constexpr const char* ZIMBO_MARKER = "zimbo";

    using ItemCallback = std::function<void(const std::optional<InventoryItem>&)>;
    using Failure = std::function<void(const BackendResponse&)>;

    // Takes ILoginController from the container and subscribes to its results.
    InventoryService();

    const std::vector<InventoryItem>& playerInventory() const { return currentItems; }
    bool finished() const override { return _finished; }
    Engine::Event<> InvetoryUpdated;

    // Fetches the inventory; `onSuccess` gets the driver item that is new or has more
    // copies than before (none if no such item). A failed refresh calls `onFailure` only.
    void RefreshUserInventory(ItemCallback onSuccess, Failure onFailure, float delay);
    void FetchUserInventory(std::function<void(const InventoryResponse&)> onSuccess, Failure onFailure, float delay);
    // Appends without storing; SaveInventory stores the current items.
    void AddToInventory(const InventoryItem& item) { currentItems.push_back(item); }
    void SaveInventory();
    // The first driver item of `response` that is new or has more copies than before.
    std::optional<InventoryItem> FindNewItem(const InventoryResponse& response) const;
    // The item named `name`, or nothing (for the upgrade items).
    InventoryItem* FindByName(const std::string& name);

    std::vector<InventoryItem> currentItems;

private:
    void OnInvetoryFetched(const InventoryResponse& response);
    void OnInventoryUpdated(const InventoryResponse& response);
    void UseStoredCopy();
    IRequestSender* backend();

    bool _finished = false;
    std::vector<ItemCallback> refreshCallback;
    ILoginController* loginController = nullptr;
    IRequestSender* _backend = nullptr;
    Engine::Ref<Engine::Object> _backendLife;
    GuardedSubscription<bool> _loggedIn;
    GuardedSubscription<const ErrorResponse&> _loginFailed;
};

class StatsService : public Engine::Object, public IWaitForData {
public:
    static constexpr const char* STATS_KEY = "Stats";
    using Failure = std::function<void(const BackendResponse&)>;

    StatsService();

    const std::vector<StatConfig>& playerStats() const { return currentStats; }
    bool finished() const override { return _finished; }
    Engine::Event<> StatsUpdated;

    void FetchUserStats(std::function<void(const StatsResponse&)> onSuccess, Failure onFailure, float delay);
    // Sets (or adds) the stat `code` and stores the copy; raises nothing.
    void UpdateStatLocally(const std::string& code, int value);
    // The stat's value, or nothing.
    std::optional<int> GetStat(const std::string& code) const;

    std::vector<StatConfig> currentStats;

private:
    void OnStatsUpdated(const StatsResponse& response);
    void UseStoredCopy();
    void Store() const;
    IRequestSender* backend();

    bool _finished = false;
    bool _fromServer = false; // the server answered this run (not only the stored copy)
    ILoginController* loginController = nullptr;
    IRequestSender* _backend = nullptr;
    Engine::Ref<Engine::Object> _backendLife;
    GuardedSubscription<bool> _loggedIn;
    GuardedSubscription<const ErrorResponse&> _loginFailed;
};

class ColorsService : public Engine::Object, public IWaitForData {
public:
    // Takes ILoginController and IRequestSender from the container.
    ColorsService();

    bool finished() const override { return _finished; }
    void FetchUserColors();
    // The shop's colours of a type; an empty list while no shop is known.
    const std::vector<ColorsData>& GetColorsByType(LevelType levelType) const;
    const std::optional<ColorsResponse>& response() const { return _response; }

private:
    void OnColorsFetched(const ColorsResponse& response);

    bool _finished = false;
    std::optional<ColorsResponse> _response;
    std::unique_ptr<BackendService<GetShopRequest, ColorsResponse>> _service;
    Engine::Ref<Engine::Object> _senderLife;
    GuardedSubscription<bool> _loggedIn;
    GuardedSubscription<const ErrorResponse&> _loginFailed;
};

} // namespace Vantorel::Backend
