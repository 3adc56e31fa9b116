/*
 * Loads the player's inventory, stats and colour shop once a login result arrives. Each
 * constructor subscribes to the login controller: a successful login leads to a fetch, a failed
 * one to the data at hand. A fetched inventory or stats list replaces the one in memory, goes to
 * the preferences through StoreList and is announced by an event; ReadStoredList brings it back
 * when the server can't be asked. The shop is held in memory only.
 */
#include "backend/account/account_services.hpp"

#include "backend/endpoints.hpp"
#include "backend/login_controller.hpp"
#include "backend/request_cache_service.hpp"

#include <core/log.hpp>
#include <foundation/player_preferences.hpp>
#include <foundation/service_container.hpp>

namespace Vantorel::Backend {

// Text that is empty returns before the parser runs, so a first start logs no warning.
template <class T>
std::vector<T> ReadStoredList(const std::string& key) {
    const std::string text = PlayerPreferencesExtended::GetString(key);
    if (text.empty()) return {};
    try {
        auto j = Engine::ParseJson(text, key);
        // Thrown by hand so that valid JSON of another shape, such as an object, ends in the same
        // catch as broken text or an element that doesn't bind.
        if (!j.is_array()) throw Engine::JsonBindError("not a list");
        return Engine::FromJson<std::vector<T>>(j);
    } catch (const Engine::JsonBindError& e) {
        Engine::Log::Warningf("The stored copy under {} could not be read ({}); it counts as empty", key, e.what());
        return {};
    }
}

// Replaces the whole stored list; nothing is merged with what was there before.
template <class T>
void StoreList(const std::string& key, const std::vector<T>& list) {
    PlayerPreferencesExtended::SetString(key, Engine::ToJson(list).dump());
    PlayerPreferencesExtended::Store();
}

// The template bodies live in this .cpp, so other sources can link only to the types instantiated
// here. A list of another type needs its own pair of lines.
template std::vector<InventoryItem> ReadStoredList<InventoryItem>(const std::string&);
template std::vector<StatConfig> ReadStoredList<StatConfig>(const std::string&);
template void StoreList<InventoryItem>(const std::string&, const std::vector<InventoryItem>&);
template void StoreList<StatConfig>(const std::string&, const std::vector<StatConfig>&);

namespace {
// Keeps a raw pointer together with a Ref to the object behind it. Once that object is gone the
// Ref is empty and the container is asked again, so a dangling pointer isn't returned from the
// cache. Both arguments are references because the refreshed values must land in the caller's
// members. A null result is looked up again on the next call.
IRequestSender* SenderFromContainer(IRequestSender*& cached, Engine::Ref<Engine::Object>& life) {
    if (!cached || !life) {
        cached = DependencyManager::Get<IRequestSender>();
        life.Reset(LifeOf(cached));
    }
    return cached;
}
} // namespace

// ---- inventory ------------------------------------------------------------------------

InventoryService::InventoryService() {
    loginController = DependencyManager::Get<ILoginController>();
    if (!loginController) return;
    // The bool is ignored: a silent login fetches the inventory too, unlike the stats and the
    // shop.
    _loggedIn.Subscribe(LifeOf(loginController), loginController->LoggedIn, [this](bool) {
        // The fix for a fetch that fails after login: use the stored copy, never wait for ever.
        FetchUserInventory([this](const InventoryResponse& r) { OnInvetoryFetched(r); },
                           [this](const BackendResponse& e) {
                               Engine::Log::Warningf("The inventory could not be fetched (HTTP {}); the stored copy is used", e.code);
                               // Once _finished is set there is already a list in memory, and a
                               // later failed fetch leaves it as it is.
                               if (!_finished) UseStoredCopy();
                           },
                           0);
    });
    _loginFailed.Subscribe(LifeOf(loginController), loginController->LoginFailed, [this](const ErrorResponse&) { UseStoredCopy(); });
}

IRequestSender* InventoryService::backend() { return SenderFromContainer(_backend, _backendLife); }

// Only fetches and passes the answer on; storing is up to the callback. The wrappers test `self`
// first, so an answer that arrives after this service has gone is dropped. That is also why
// callers in this class may hand in lambdas that capture a bare `this`.
void InventoryService::FetchUserInventory(std::function<void(const InventoryResponse&)> onSuccess, Failure onFailure, float delay) {
    Engine::Ref<InventoryService> self(this);
    auto request = MakeRequest<InventoryResponse>(
        URI::InventoryURI::Inventory(), std::nullopt,
        [self, onSuccess](const InventoryResponse& r) {
            if (self && onSuccess) onSuccess(r);
        },
        [self, onFailure](const ErrorResponse& e) {
            if (self && onFailure) onFailure(e);
        });
    // With no sender, onFailure runs before this method returns, so a caller must have its state
    // ready before calling.
    if (auto* b = backend()) b->SendRequest(request, delay);
    else if (onFailure) onFailure(ErrorResponse{});
}

// Callers wait in one shared list, and the first answer serves them all. With two refreshes under
// way, the first answer calls both callbacks with the same item; the second finds the list empty
// and only updates the inventory.
void InventoryService::RefreshUserInventory(ItemCallback onSuccess, Failure onFailure, float delay) {
    refreshCallback.push_back(std::move(onSuccess));
    const std::size_t slot = refreshCallback.size() - 1;
    FetchUserInventory([this](const InventoryResponse& r) { OnInventoryUpdated(r); },
                       [this, slot, onFailure](const BackendResponse& e) {
                           // The failed refresh's caller hears of it once, here; it is not
                           // called again by a later refresh's answer.
                           if (slot < refreshCallback.size()) refreshCallback[slot] = nullptr;
                           bool anyLeft = false;
                           for (auto& c : refreshCallback) anyLeft |= static_cast<bool>(c);
                           if (!anyLeft) refreshCallback.clear();
                           if (onFailure) onFailure(e);
                       },
                       delay);
}

// Memory and _finished are set before the event, so listeners already see the new items.
void InventoryService::OnInvetoryFetched(const InventoryResponse& response) {
    StoreList(INVENTORY_KEY, response.items);
    currentItems = response.items;
    _finished = true;
    InvetoryUpdated.Invoke();
}

void InventoryService::OnInventoryUpdated(const InventoryResponse& response) {
    // Must run before OnInvetoryFetched replaces currentItems; afterwards the response would be
    // compared with itself and no item would count as new.
    const std::optional<InventoryItem> item = FindNewItem(response);
    // Emptied before the callbacks run, so one that starts another refresh adds to a fresh list
    // and not to the one being looped over.
    auto callbacks = std::exchange(refreshCallback, {});
    // Stored (and the checkers told) before the callers hear of the new item: whoever
    // reacts to it, the code scanner's new-driver popup above all, counts it already.
    OnInvetoryFetched(response);
    for (auto& c : callbacks)
        if (c) c(item);
}

// Items are matched by id, but only names containing the marker are considered. If id 7 is known
// with count 1, a response with count 2 returns it and one with count 1 skips it. Further new
// drivers in the same response are not reported.
std::optional<InventoryItem> InventoryService::FindNewItem(const InventoryResponse& response) const {
    for (const auto& item : response.items) {
        if (item.name.find(ZIMBO_MARKER) == std::string::npos) continue;
        const InventoryItem* known = nullptr;
        for (const auto& c : currentItems)
            if (c.id == item.id) {
                known = &c;
                break;
            }
        if (!known || item.count > known->count) return item;
    }
    return std::nullopt;
}

// The pointer leads into currentItems: AddToInventory or a new answer can invalidate it, so use it
// at once. A change made through it is stored only by SaveInventory.
InventoryItem* InventoryService::FindByName(const std::string& name) {
    for (auto& i : currentItems)
        if (i.name == name) return &i;
    return nullptr;
}

void InventoryService::SaveInventory() { StoreList(INVENTORY_KEY, currentItems); }

// Having no stored copy gives an empty inventory, yet it still counts as finished.
void InventoryService::UseStoredCopy() {
    currentItems = ReadStoredList<InventoryItem>(INVENTORY_KEY);
    _finished = true;
    InvetoryUpdated.Invoke();
}

// ---- stats ----------------------------------------------------------------------------

StatsService::StatsService() {
    loginController = DependencyManager::Get<ILoginController>();
    if (!loginController) return;
    // A silent login (a purchase or report that needed one) does not ask again; but when no
    // answer came yet (an offline start, a start-up login turned silent by such a request)
    // it is the first chance of the run, and the stored copy would stand until the next start.
    _loggedIn.Subscribe(LifeOf(loginController), loginController->LoggedIn, [this](bool isSilent) {
        // Tests _fromServer and not _finished, because the stored copy sets _finished as well.
        // After a failed login _finished is true and _fromServer false, so a later silent login
        // still fetches.
        if (isSilent && _fromServer) return;
        FetchUserStats([this](const StatsResponse& r) { OnStatsUpdated(r); },
                       [this](const BackendResponse& e) {
                           Engine::Log::Warningf("The stats could not be fetched (HTTP {}); the stored copy is used", e.code);
                           if (!_finished) UseStoredCopy();
                       },
                       0);
    });
    _loginFailed.Subscribe(LifeOf(loginController), loginController->LoginFailed, [this](const ErrorResponse&) { UseStoredCopy(); });
}

// Through the request cache: after an offline stretch the stats are asked only once the
// stored reports have been replayed, so an early answer cannot set the progress back.
IRequestSender* StatsService::backend() {
    if (!_backend || !_backendLife) {
        // The plain sender is only the fallback when the container has no request cache.
        _backend = DependencyManager::Get<RequestCacheService>();
        if (!_backend) _backend = DependencyManager::Get<IRequestSender>();
        _backendLife.Reset(LifeOf(_backend));
    }
    return _backend;
}

void StatsService::FetchUserStats(std::function<void(const StatsResponse&)> onSuccess, Failure onFailure, float delay) {
    Engine::Ref<StatsService> self(this);
    auto request = MakeRequest<StatsResponse>(
        URI::StatsURI::Stats(), std::nullopt,
        [self, onSuccess](const StatsResponse& r) {
            if (self && onSuccess) onSuccess(r);
        },
        [self, onFailure](const ErrorResponse& e) {
            if (self && onFailure) onFailure(e);
        });
    if (auto* b = backend()) b->SendRequest(request, delay);
    else if (onFailure) onFailure(ErrorResponse{});
}

// The whole list is replaced, so a stat known only locally disappears if the response lacks it.
// _finished is set after the event here, so listeners to the first answer still see finished() as
// false.
void StatsService::OnStatsUpdated(const StatsResponse& response) {
    _fromServer = true;
    currentStats = response.stats;
    Store();
    StatsUpdated.Invoke();
    _finished = true;
}

void StatsService::UseStoredCopy() {
    currentStats = ReadStoredList<StatConfig>(STATS_KEY);
    _finished = true;
    StatsUpdated.Invoke();
}

void StatsService::UpdateStatLocally(const std::string& code, int value) {
    StatConfig* found = nullptr;
    for (auto& s : currentStats)
        if (s.stat.code == code) {
            found = &s;
            break;
        }
    if (!found) {
        currentStats.push_back(StatConfig{StatInfo{code}, 0});
        // Taken after push_back, which may move the elements. An unknown code with value 3 is
        // appended with 0 and then set to 3 below.
        found = &currentStats.back();
    }
    found->value = value;
    Store();
}

// An empty result means the stat is unknown, which differs from a stat whose value is 0.
std::optional<int> StatsService::GetStat(const std::string& code) const {
    for (const auto& s : currentStats)
        if (s.stat.code == code) return s.value;
    return std::nullopt;
}

void StatsService::Store() const { StoreList(STATS_KEY, currentStats); }

// ---- colours --------------------------------------------------------------------------

ColorsService::ColorsService() {
    IRequestSender* sender = DependencyManager::Get<IRequestSender>();
    _senderLife.Reset(LifeOf(sender));
    // The service is built once around this sender and not renewed, so _senderLife has to be
    // checked before each use.
    _service = std::make_unique<BackendService<GetShopRequest, ColorsResponse>>(sender);
    auto* login = DependencyManager::Get<ILoginController>();
    if (!login) return;
    // As the stats: a silent login fetches the shop only while none is known.
    _loggedIn.Subscribe(LifeOf(login), login->LoggedIn, [this](bool isSilent) {
        if (!isSilent || !_response) FetchUserColors();
    });
    // A shop fetched earlier stays in _response; only the waiting ends.
    _loginFailed.Subscribe(LifeOf(login), login->LoginFailed, [this](const ErrorResponse&) { _finished = true; });
}

void ColorsService::FetchUserColors() {
    // With no living sender the request can't go out; finishing here lets the loading screen go
    // on.
    if (!_senderLife) {
        _finished = true;
        return;
    }
    Engine::Ref<ColorsService> self(this);
    _service->SendRequest(
        GetShopRequest{}, URI::ScriptURI::GetShopURI(),
        [self](const ColorsResponse& r) {
            if (self) self->OnColorsFetched(r);
        },
        [self](const BackendResponse& e) {
            if (!self) return;
            // An empty shop rather than a start-up that waits for ever.
            Engine::Log::Warningf("The colour shop could not be fetched (HTTP {}); the shop stays empty", e.code);
            self->_finished = true;
        });
}

void ColorsService::OnColorsFetched(const ColorsResponse& response) {
    _response = response;
    _finished = true;
}

const std::vector<ColorsData>& ColorsService::GetColorsByType(LevelType levelType) const {
    // Static because a reference is returned and must stay valid after the call.
    static const std::vector<ColorsData> empty;
    if (!_response) return empty;
    return GetDataByType(_response->colors, levelType);
}

} // namespace Vantorel::Backend
