/*
 * Keeps the coin balance the game knows, in step with the backend and the preferences store, and
 * turns it into text for the displays. A login starts a balance request whose answer is stored,
 * while a failed login or request falls back to the stored value without writing it again. All
 * paths meet in Set, which updates the cached balance, stores it if asked and raises
 * BalanceChanged on a real change. The counters poll that cached balance each frame; the amount
 * label and the coin animation wait for events instead.
 */
#include "track/coin_service.hpp"

#include "backend/endpoints.hpp"
#include "backend/login_controller.hpp"
#include "backend/request_cache_service.hpp"
#include "foundation/events/track_events.hpp"
#include "foundation/global_event_system.hpp"
#include "foundation/player_preferences.hpp"
#include "foundation/service_container.hpp"
#include "level_assembly/level_generator.hpp"
#include "track/level_coin_storage.hpp"

#include <anim/animator.hpp>
#include <core/log.hpp>
#include <scene/scene_object.hpp>
#include <scene/template.hpp>
#include <ui/text.hpp>

namespace Vantorel {

VANTOREL_COMPONENT(CoinsCounter);
VANTOREL_COMPONENT(TotalCoinsCounter);
VANTOREL_COMPONENT(CoinsAmountLabel);
VANTOREL_COMPONENT(CoinUI);

using Backend::LifeOf;

// Without a login controller nothing is subscribed, and the cached balance stays 0 until
// UpdateBalance or UpdateBalanceLocal is called.
CoinService::CoinService() {
    backend.Reset(DependencyManager::Get<Backend::RequestCacheService>());
    loginController = DependencyManager::Get<Backend::ILoginController>();
    if (!loginController) return;
    _loggedIn.Subscribe(LifeOf(loginController), loginController->LoggedIn, [this](bool) { UpdateBalance(); });
    _loginFailed.Subscribe(LifeOf(loginController), loginController->LoginFailed,
                           [this](const Backend::ErrorResponse&) { Set(StoredBalance(), false); });
}

void CoinService::UpdateBalance() {
    if (_isBusy) return;
    auto* sender = backend.Get();
    if (!sender) {
        Set(StoredBalance(), false);
        return;
    }
    // Set before the request goes out, so a callback that runs at once can clear it again. Both
    // callbacks clear it; if one did not, every later refresh would be turned away.
    _isBusy = true;
    // The answer may come after this service is gone, so the callbacks hold a Ref and test it
    // before they touch a member.
    Engine::Ref<CoinService> self(this);
    sender->SendRequest(Backend::MakeRequest<Backend::BalanceResponse>(
        Backend::URI::ScriptURI::BalanceURI(), std::nullopt,
        [self](const Backend::BalanceResponse& r) {
            if (!self) return;
            self->_isBusy = false;
            self->Set(r.balance, true);
        },
        [self](const Backend::ErrorResponse& e) {
            if (!self) return;
            self->_isBusy = false;
            Engine::Log::Warningf("The coin balance could not be fetched (HTTP {}); the stored balance is used", e.code);
            self->Set(self->StoredBalance(), false);
        }));
}

void CoinService::UpdateBalanceLocal(std::int64_t balance) { Set(balance, true); }

// The store's integers are 32-bit: a balance past their range is kept as text under a key
// of its own ("CoinsWide"), and "Coins" holds the largest 32-bit value meanwhile.
std::int64_t CoinService::StoredBalance() const {
    // The wide text is looked at first, because "Coins" holds only a clamped number while the text
    // is set.
    const std::string wide = PlayerPreferencesExtended::GetString(COINS_WIDE_KEY, "");
    if (!wide.empty()) {
        try {
            return std::stoll(wide);
        } catch (const std::exception&) {
            Engine::Log::Warning("The stored wide coin balance is unreadable; the 32-bit one is used");
        }
    }
    return PlayerPreferencesExtended::GetInt(COINS_KEY, 0);
}

void CoinService::Set(std::int64_t balance, bool store) {
    const bool changed = balance != cachedCoins;
    cachedCoins = balance;
    if (store) {
        // A balance of 3000000000 does not fit: "Coins" gets 2147483647 and "CoinsWide" the text
        // "3000000000". A balance of 500 goes to "Coins" and empties the text, since StoredBalance
        // would otherwise keep returning the old wide value.
        const bool fits = balance >= INT32_MIN && balance <= INT32_MAX;
        PlayerPreferencesExtended::SetInt(COINS_KEY, fits ? static_cast<std::int32_t>(balance) : (balance < 0 ? INT32_MIN : INT32_MAX));
        PlayerPreferencesExtended::SetString(COINS_WIDE_KEY, fits ? "" : std::to_string(balance));
        PlayerPreferencesExtended::Store();
    }
    // Raised last, so a handler that reads the cache or the store finds the new balance. An
    // unchanged balance is still stored but raises nothing.
    if (changed) BalanceChanged.Invoke(cachedCoins);
}

// ---- displays -------------------------------------------------------------------------

void CoinTextDisplay::SetText(std::string text) {
    // The counters call this every frame; leaving early on equal text keeps the label and the
    // TextChanged handlers idle until the number really changes.
    if (text == _text) return;
    _text = std::move(text);
    if (auto* label = sceneObject().GetComponent<Engine::UI::Text>()) label->SetText(_text);
    TextChanged.Invoke(_text);
}

void CoinsCounter::Update() {
    // Looked up again on each frame while the Ref is empty, so the counter may start before the
    // services exist. A missing one counts as 0: 12 level coins and a balance of 300 show "312".
    if (!_storage) _storage.Reset(DependencyManager::Get<LevelCoinStorage>());
    if (!_coins) _coins.Reset(DependencyManager::Get<CoinService>());
    const std::int64_t level = _storage ? _storage->CoinAmount() : 0;
    const std::int64_t balance = _coins ? _coins->currentCoinsAmount() : 0;
    SetText(std::to_string(level + balance));
}

void TotalCoinsCounter::Update() {
    if (!_coins) _coins.Reset(DependencyManager::Get<CoinService>());
    SetText(std::to_string(_coins ? _coins->currentCoinsAmount() : 0));
}

void CoinsAmountLabel::Describe(Engine::Fields<CoinsAmountLabel>& f) { f.Field("levelGenerator", &CoinsAmountLabel::levelGenerator); }

void CoinsAmountLabel::Awake() {
    if (auto* g = levelGenerator.Get()) {
        // Remembers which generator the token belongs to, as the public levelGenerator field may
        // point elsewhere by the time OnDestroy unsubscribes.
        _subscribed = levelGenerator;
        _token = g->CoinsSpawned.Subscribe([this](int total) { Show(total); });
    }
}

void CoinsAmountLabel::OnDestroy() {
    if (auto* g = _subscribed.Get()) g->CoinsSpawned.Unsubscribe(_token);
    _subscribed.Reset();
}

void CoinsAmountLabel::Show(int total) { SetText(std::string(COINS_AMOUNT_PREFIX) + " " + std::to_string(total)); }

void CoinUI::Awake() {
    _bus.Reset(DependencyManager::Get<GlobalEventSystem>());
    if (auto* bus = _bus.Get())
        _token = bus->AddEventHandler<EventSystem::CoinAddEvent>([this](const EventSystem::CoinAddEvent&) {
            ++triggered;
            if (auto* animator = sceneObject().GetComponent<Engine::Animator>()) animator->SetTrigger(COIN_ADDED_TRIGGER);
        });
}

// The handler captures this component, so it has to leave the bus before the component goes; the
// Ref covers a bus that went first.
void CoinUI::OnDestroy() {
    if (auto* bus = _bus.Get()) bus->RemoveEventHandler<EventSystem::CoinAddEvent>(_token);
}

} // namespace Vantorel
