#pragma once
// The store rating prompt after a won level. The platform's review service sits behind
// IRateUsProvider: on a phone the store's in-app review; on a desktop a small in-game
// dialog stands in for it (with the store page link). Failures of the review service go
// to the backend's error log and the game goes on.
//
// Like the store's service, the stand-in decides by itself whether its dialog shows: not
// during the very first start of the game (a new player is not asked), then at most
// once per start, and never again once the player has opened the store page. It waits
// for a quiet moment: the won level's popup answered and no other popup open, and no
// attempt under way (a retried or next level is not interrupted; it asks after that one,
// or back in the menus).
#include "front_end/popups.hpp"

#include <core/event.hpp>
#include <scene/component.hpp>
#include <time/routine.hpp>

#include <functional>
#include <memory>
#include <string>

namespace Vantorel {

class GameStateMachine;
class IGameState;
class RateUsManager;

class IRateUsProvider {
public:
    virtual ~IRateUsProvider() = default;
    virtual void ShowPopup() = 0;
    virtual void RedirectToStore() = 0;
};

// The desktop's review service: the rating popup of the popup collection.
class RateUsProviderDesktop : public IRateUsProvider {
public:
    static constexpr const char* RATED_KEY = "RateUsStorePageOpened";
    static constexpr const char* STARTS_KEY = "RateUsDialogStarts"; // starts of the game seen by the stand-in
    static constexpr float SHOW_DELAY = 1.0f;  // seconds of real time after the win, at least
    static constexpr float CALM_TIME = 0.75f;  // and of a quiet moment before the dialog opens
    // No popup open and no level attempt under way (the won level's end, or the menus).
    static bool QuietMoment();
    explicit RateUsProviderDesktop(RateUsManager& manager);
    void ShowPopup() override;
    void RedirectToStore() override;
    bool shownThisRun() const { return _shown; }

private:
    Engine::Routine ShowLater();
    RateUsManager& _manager;
    bool _shown = false;
    int _starts = 0;
};

class RateUsManager : public Engine::Component {
public:
    static constexpr const char* SESSION_COUNT_KEY = "SessionCount";
    static constexpr const char* NEXT_POPUP_KEY = "NextRateUsPopup";
    static constexpr const char* ERROR_TEXT = "rate us not showing";
    static constexpr const char* PACKAGE_ID = "com.vantorel.game";

    void Awake() override;
    void OnDestroy() override;
    // The store page of the game.
    void Rate();
    IRateUsProvider& provider() { return *_provider; }
    void SetProvider(std::unique_ptr<IRateUsProvider> p) { _provider = std::move(p); }
    // A review service failure: one error report, the game goes on.
    void ReportFailure(const std::string& errorName);

    // Opens an address with the desktop's handler (the window sets it); false when it cannot.
    static std::function<bool(const std::string&)>& openUri();
    static std::string StoreUri();

private:
    void OnStateChanged(IGameState* state);
    std::unique_ptr<IRateUsProvider> _provider;
    Engine::Ref<GameStateMachine> _machine;
    Engine::SubscriptionToken _stateToken = 0;
};

// "Rate" on the rating popup and in the settings: the store page (a popup it sits in closes).
class RateUsStoreButton : public ClickableButton {
public:
    void OnClick() override;
};

// The settings screen: its store button asks the rating manager.
class SettingsScreen : public Engine::Component {
public:
    void Start() override;
    void RedirectToStore();

private:
    RateUsManager* _rateUs = nullptr;
};

} // namespace Vantorel
