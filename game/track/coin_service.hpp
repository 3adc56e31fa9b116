#pragma once
// CoinService: the account's coin balance as the device knows it. Refreshed from the
// backend after every login, kept in the preferences store ("Coins") for offline starts,
// and set from every backend answer that carries a balance (level and stage reports,
// purchases). The displays below show it beside the coins of the running level.
#include "backend/account/guarded_subscription.hpp"
#include "backend/request_sender.hpp"

#include <core/event.hpp>
#include <core/object.hpp>
#include <core/reflection.hpp>
#include <scene/component.hpp>

#include <cstdint>
#include <string>

namespace Vantorel {

namespace Backend {
class ILoginController;
class RequestCacheService;
} // namespace Backend
class LevelCoinStorage;
class GlobalEventSystem;
class LevelGenerator;

class CoinService : public Engine::Object {
public:
    static constexpr const char* COINS_KEY = "Coins";
    static constexpr const char* COINS_WIDE_KEY = "CoinsWide"; // a balance past 32 bits, as text

    // Takes ILoginController and RequestCacheService from the container.
    CoinService();

    std::int64_t currentCoinsAmount() const { return cachedCoins; }
    bool isBusy() const { return _isBusy; }
    // Asks the backend for the balance; ignored while a request is in flight. A failed
    // request falls back to the stored balance.
    void UpdateBalance();
    // Sets the balance and stores it.
    void UpdateBalanceLocal(std::int64_t balance);
    // Raised whenever the balance changes.
    Engine::Event<std::int64_t> BalanceChanged;

private:
    void Set(std::int64_t balance, bool store);
    std::int64_t StoredBalance() const;
    std::int64_t cachedCoins = 0;
    bool _isBusy = false;
    Engine::Ref<Backend::RequestCacheService> backend;
    Backend::ILoginController* loginController = nullptr;
    Backend::GuardedSubscription<bool> _loggedIn;
    Backend::GuardedSubscription<const Backend::ErrorResponse&> _loginFailed;
};

// The displays keep their text here; the UI toolkit's label beside them shows it.
class CoinTextDisplay : public Engine::Component {
public:
    const std::string& text() const { return _text; }
    Engine::Event<const std::string&> TextChanged;

protected:
    void SetText(std::string text);

private:
    std::string _text;
};

// Coins of the running level plus the balance, every frame.
class CoinsCounter : public CoinTextDisplay {
public:
    void Update() override;

private:
    Engine::Ref<LevelCoinStorage> _storage;
    Engine::Ref<CoinService> _coins;
};

// The balance, every frame.
class TotalCoinsCounter : public CoinTextDisplay {
public:
    void Update() override;

private:
    Engine::Ref<CoinService> _coins;
};

// "Coins: " and the number of coins the level generator laid.
class CoinsAmountLabel : public CoinTextDisplay {
public:
    static constexpr const char* COINS_AMOUNT_PREFIX = "Coins: ";
    Engine::Ref<LevelGenerator> levelGenerator;
    static void Describe(Engine::Fields<CoinsAmountLabel>& f);
    void Awake() override;
    void OnDestroy() override;
    void Show(int total);

private:
    Engine::SubscriptionToken _token = 0;
    Engine::Ref<LevelGenerator> _subscribed;
};

// Fires the animation trigger "CoinAdded" on every CoinAddEvent.
class CoinUI : public Engine::Component {
public:
    static constexpr const char* COIN_ADDED_TRIGGER = "CoinAdded";
    void Awake() override;
    void OnDestroy() override;
    int triggered = 0; // how many times the trigger was set

private:
    Engine::SubscriptionToken _token = 0;
    Engine::Ref<GlobalEventSystem> _bus;
};

} // namespace Vantorel
