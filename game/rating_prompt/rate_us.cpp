/*
 * Asks for a store rating after a win and leads the player to the store page. The manager listens
 * to the game's state changes and passes a win to its provider, which applies its own limits and
 * then waits in a routine for a calm moment before showing the dialog. The store button and the
 * settings screen both come back through the manager's Rate, which has the provider note the visit
 * and open the page. Player preferences carry the start count and that note between runs.
 */
#include "rating_prompt/rate_us.hpp"

#include "backend/account/logger_service.hpp"
#include "foundation/player_preferences.hpp"
#include "foundation/service_container.hpp"
#include "level_flow/game_state_machine.hpp"

#include <core/log.hpp>
#include <scene/scene_object.hpp>
#include <scene/template.hpp>

namespace Vantorel {

using namespace Engine;

std::function<bool(const std::string&)>& RateUsManager::openUri() {
    // Callers get a reference to this one static function, so assigning through it replaces the
    // handler for later calls.
    static std::function<bool(const std::string&)> open = [](const std::string& uri) {
        Log::Infof("The store page is at {} (this build cannot open addresses)", uri);
        return false;
    };
    return open;
}

std::string RateUsManager::StoreUri() {
#ifdef __ANDROID__
    return std::string("market://details?id=") + PACKAGE_ID;
#else
    return std::string("https://play.google.com/store/apps/details?id=") + PACKAGE_ID;
#endif
}

void RateUsManager::Awake() {
    // Made before the Store below, so the start count its constructor writes is saved with the
    // rest.
    _provider = std::make_unique<RateUsProviderDesktop>(*this);
    PlayerPreferencesExtended::SetInt(SESSION_COUNT_KEY, PlayerPreferencesExtended::GetInt(SESSION_COUNT_KEY, 0) + 1);
    if (!PlayerPreferencesExtended::HasKey(NEXT_POPUP_KEY)) PlayerPreferencesExtended::SetInt(NEXT_POPUP_KEY, 2);
    PlayerPreferencesExtended::Store();
    _machine.Reset(DependencyManager::Get<GameStateMachine>());
    if (_machine) _stateToken = _machine->StateChanged.Subscribe([this](IGameState* s) { OnStateChanged(s); });
}

void RateUsManager::OnDestroy() {
    if (_machine) _machine->StateChanged.Unsubscribe(_stateToken);
}

void RateUsManager::OnStateChanged(IGameState* state) {
    if (!dynamic_cast<WinGameState*>(state)) return;
    PlayerPreferencesExtended::SetInt(NEXT_POPUP_KEY, 10);
    PlayerPreferencesExtended::SetInt(SESSION_COUNT_KEY, 0);
    PlayerPreferencesExtended::Store();
    if (_provider) _provider->ShowPopup();
}

void RateUsManager::Rate() {
    if (_provider) _provider->RedirectToStore();
}

void RateUsManager::ReportFailure(const std::string& errorName) {
    Log::Warningf("The rating prompt could not be shown: {}", errorName);
    if (auto* logger = DependencyManager::Get<Backend::LoggerService>()) logger->SendError(ERROR_TEXT, errorName);
}

RateUsProviderDesktop::RateUsProviderDesktop(RateUsManager& manager) : _manager(manager) {
    _starts = PlayerPreferencesExtended::GetInt(STARTS_KEY, 0) + 1;
    PlayerPreferencesExtended::SetInt(STARTS_KEY, _starts);
}

// On the first start _starts is 0 + 1 = 1 and the call returns; from the second start on it can
// pass, once per run.
void RateUsProviderDesktop::ShowPopup() {
    // The service's own quota.
    if (_shown || _starts < 2 || PlayerPreferencesExtended::GetBool(RATED_KEY, false)) return;
    // Set before the routine starts, so a second win during the wait starts no second dialog.
    _shown = true;
    _manager.StartRoutine(ShowLater());
}

bool RateUsProviderDesktop::QuietMoment() {
    if (auto* popups = DependencyManager::Get<PopupManager>(); popups && popups->current()) return false;
    auto* machine = DependencyManager::Get<GameStateMachine>();
    IGameState* state = machine ? machine->currentState() : nullptr;
    return !state || dynamic_cast<WinGameState*>(state) || dynamic_cast<IdleGameState*>(state);
}

Routine RateUsProviderDesktop::ShowLater() {
    co_await Wait::RealSeconds(SHOW_DELAY);
    // Quiet for a while on end: a screen that opens its own popup as it comes up (the
    // map's stage reward, the loading screen's last frames) goes first.
    constexpr float step = 0.25f;
    // Needs three quiet checks in a row (0.25, 0.5, 0.75); one busy check sets calm back to 0.
    // With the delay above, the dialog opens 1.75 seconds after the win at the earliest.
    for (float calm = 0; calm < CALM_TIME;) {
        co_await Wait::RealSeconds(step);
        calm = QuietMoment() ? calm + step : 0.0f;
    }
    auto* popups = DependencyManager::Get<PopupManager>();
    auto* collection = DependencyManager::Get<PopupCollection>();
    if (!popups || !collection) {
        _manager.ReportFailure("ReviewServiceUnavailable");
        co_return;
    }
    if (!popups->Show(collection->rateUsPopup)) _manager.ReportFailure("PlayStoreNotFound");
}

void RateUsProviderDesktop::RedirectToStore() {
    // Saved before the page is opened, so the note holds even when opening fails.
    PlayerPreferencesExtended::SetBool(RATED_KEY, true);
    PlayerPreferencesExtended::Store();
    if (!RateUsManager::openUri()(RateUsManager::StoreUri())) Log::Warning("The store page could not be opened");
}

void RateUsStoreButton::OnClick() {
    if (auto* m = DependencyManager::Get<RateUsManager>()) m->Rate();
    // Starts at the button itself and climbs to the nearest popup; no popup further up is touched,
    // and without one nothing closes.
    for (SceneObject* o = &sceneObject(); o; o = o->parent())
        if (auto* p = o->GetComponent<Popup>()) {
            if (o->GetComponent<SettingsScreen>()) return; // the settings stay open
            p->Close();
            return;
        }
}

void SettingsScreen::Start() { _rateUs = DependencyManager::Get<RateUsManager>(); }

void SettingsScreen::RedirectToStore() {
    if (_rateUs) _rateUs->Rate();
}

VANTOREL_COMPONENT(RateUsManager);
VANTOREL_COMPONENT(RateUsStoreButton);
VANTOREL_COMPONENT(SettingsScreen);

} // namespace Vantorel
