#pragma once
// Every dialog of the game is a popup shown through the one PopupManager, which keeps
// them as a stack: a new popup is made from its template on top, a dimming background
// shows while any is open, closing one destroys it and opens the one below again.
// PopupCollection names every popup template, so any part can ask for, say, the
// no-network popup. Beside them: the small building blocks of popups and screens.
#include "audio_localization/localized_label.hpp"

#include <core/controls.hpp>
#include <core/event.hpp>
#include <core/object.hpp>
#include <core/reflection.hpp>
#include <io/resources.hpp>
#include <scene/component.hpp>
#include <scene/template.hpp>
#include <time/routine.hpp>
#include <ui/event_system.hpp>
#include <ui/text.hpp>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace Vantorel::Engine {
class AudioClip;
class Animator;
namespace UI {
class Text;
class CanvasGroup;
} // namespace UI
} // namespace Vantorel::Engine

namespace Vantorel {

class PopupManager;

// A typed popup (other than None) is shown at most once at a time.
enum class PopupType { None = 0, NoIternet = 1 };

struct PopupLocalizationLabel {
    std::string name;
    Engine::Ref<LocalizedLabel> localizedLabel;
    static void Describe(Engine::Fields<PopupLocalizationLabel>& f) {
        f.Field("name", &PopupLocalizationLabel::name);
        f.Field("localizedLabel", &PopupLocalizationLabel::localizedLabel);
    }
};

class Popup : public Engine::Component {
public:
    PopupType _popupType = PopupType::None;
    std::vector<PopupLocalizationLabel> popupLocalizationLabels;
    // Raised just before the popup is destroyed (it can still be read).
    Engine::Event<> Closed;

    PopupType popupType() const { return _popupType; }
    PopupManager* popupManager();
    void Close();
    LocalizedLabel* GetLocalizationLabel(const std::string& name) const;

    static void Describe(Engine::Fields<Popup>& f);
    void OnEnable() override;
    void Update() override;

private:
    PopupManager* _popupManager = nullptr;
    float _appear = -1; // seconds of the opening slide left to play; <0: none
    std::optional<float> _restingY;
};

class PopupWithReward : public Popup {
public:
    Engine::Ref<Engine::UI::Text> rewardLabel;
    int reward() const { return _reward; }
    // "+ 15"
    void SetReward(int reward);
    static void Describe(Engine::Fields<PopupWithReward>& f);

private:
    int _reward = 0;
};

using PopupTemplate = Engine::AssetRef<Engine::ObjectTemplate>;

struct BannerPopupWithName {
    std::string bannerEventName;
    PopupTemplate bannerPopup;
    static void Describe(Engine::Fields<BannerPopupWithName>& f) {
        f.Field("bannerEventName", &BannerPopupWithName::bannerEventName);
        f.Field("bannerPopup", &BannerPopupWithName::bannerPopup);
    }
};

// Every popup template of the game ("PopupCollection" in the resources).
class PopupCollection : public Engine::Object {
public:
    PopupTemplate loadingScreen, internetConnectionPopup, serverErrorPopup, processingPopup, invalidCodePopup,
        inventoryProcessingPopup, oneMoreZimboPopup, newZimboPopup, alreadyScannedCardPopup, somethingWrongPopup,
        stageCompletedPopup, driverDownPopup, outOfFuelPopup, winPopup, pausePopup, networkConnectionErrorPopup,
        assetBundleDownloadFailedPopup, changeColorPopup, mergePopup, lockedZimboPopup, cameraPermissionPopup,
        mergeConfirmationPopup, settingsPopup, rateUsPopup;
    std::vector<BannerPopupWithName> bannersPopups;
    static void Describe(Engine::Fields<PopupCollection>& f);
    // Every template named here, with its field name (tests check they all instantiate).
    std::vector<std::pair<std::string, const PopupTemplate*>> All() const;
};

class PopupManager : public Engine::Component {
public:
    Engine::Ref<Engine::SceneObject> container;
    Engine::Ref<Engine::SceneObject> background;
    std::vector<Engine::Ref<Popup>> views; // open popups, bottom first

    static void Describe(Engine::Fields<PopupManager>& f);

    // The shown popup; nothing when a popup of the template's type is already open or
    // the template cannot be made (logged).
    Popup* Show(const PopupTemplate& popupTemplate);
    Popup* Show(const PopupTemplate& popupTemplate, std::function<void()> onClose);
    // Shows it and closes that popup again after `duration` seconds of game time.
    void Show(const PopupTemplate& popupTemplate, std::function<void()> onClose, float duration);
    template <class T>
    T* Show(const PopupTemplate& popupTemplate) {
        Popup* p = Show(popupTemplate);
        return p ? p->GetComponent<T>() : nullptr;
    }
    Popup* current() const;
    void Close();
    void Close(Popup* view);
    void CloseAll();
    void HideAll();
    void HideView(int index);
    // The popup type a template carries (its root's Popup component), read without making it.
    static PopupType TemplateType(const Engine::ObjectTemplate& tmpl);

private:
    void OpenTopView();
    void CloseAt(std::size_t index);
    void Prune();
    Engine::Routine ShowFor(PopupTemplate popupTemplate, std::function<void()> onClose, float duration);
    std::vector<std::pair<Popup*, Engine::SubscriptionToken>> _onClose;
};

// A button that wires its own click (the button on the same object) to OnClick.
class ClickableButton : public Engine::Component {
public:
    void Awake() override;
    void OnDestroy() override;
    virtual void OnClick() = 0;
    Engine::IClickControl* buttonComponent() const { return _button; }

private:
    Engine::IClickControl* _button = nullptr;
    Engine::SubscriptionToken _token = 0;
};

class ShowPopupButton : public ClickableButton {
public:
    PopupTemplate popup;
    static void Describe(Engine::Fields<ShowPopupButton>& f) { f.Field("popup", &ShowPopupButton::popup); }
    void OnClick() override;
};

// Closes the popup the button sits in.
class ClosePopupButton : public ClickableButton {
public:
    void OnClick() override;
};

enum class HideMode { Immediate = 0, Continuous = 1 };

class AutoHiddenObject : public Engine::Component {
public:
    static constexpr float HIDE_DURATION = 0.5f;
    HideMode hideMode = HideMode::Immediate;
    float showingDuration = 5.0f;

    static void Describe(Engine::Fields<AutoHiddenObject>& f);
    void Awake() override;
    void ShowObject() { ShowObject(showingDuration); }
    void ShowObject(float duration);
    void HideImmediately();
    bool isShowing() const { return _isShowing; }
    float opacity() const;

private:
    Engine::Routine Showing(float duration);
    void SetOpacity(float a);
    std::optional<Engine::RoutineId> showingRoutine;
    Engine::Ref<Engine::Component> canvasGroup;
    bool _isShowing = false;
};

class ButtonWithState : public Engine::Component {
public:
    void Awake() override { Init(); }
    virtual void Init();
    void SetState(const std::string& trigger);
    Engine::SubscriptionToken AddListener(std::function<void()> action);
    void RemoveListener(Engine::SubscriptionToken token);
    void Lock();
    void Unlock();

protected:
    Engine::IClickControl* button = nullptr;
    Engine::Animator* anim = nullptr;
};

// Click sounds: the success clip for an interactable button, the error clip for one that
// is not (or when the click needs the network and there is none).
class ButtonClickHandler : public Engine::Component, public Engine::UI::IPointerClickHandler {
public:
    bool internetRequired = false;
    Engine::AssetRef<Engine::AudioClip> clickSuccess, clickError;
    static void Describe(Engine::Fields<ButtonClickHandler>& f);
    void Awake() override;
    void OnPointerClick(Engine::UI::PointerEventData& e) override;
    // The clip a click plays now.
    std::shared_ptr<Engine::AudioClip> ClipForClick() const;

private:
    Engine::IClickControl* selectable = nullptr;
};

class HintPopup : public Engine::Component, public Engine::UI::IPointerDownHandler {
public:
    bool isActive() const;
    void Activate();
    void Deactivate();
    void OnPointerDown(Engine::UI::PointerEventData&) override { Deactivate(); }
};

class HintPopupView : public Engine::Component, public Engine::UI::IPointerDownHandler {
public:
    Engine::Ref<HintPopup> hintPopup;
    static void Describe(Engine::Fields<HintPopupView>& f) { f.Field("hintPopup", &HintPopupView::hintPopup); }
    void OnPointerDown(Engine::UI::PointerEventData&) override;
};

// On popups that should stop the vehicle: its input is released and its sounds muted
// while the popup is open.
class PopupActionStopper : public Engine::Component {
public:
    void OnEnable() override;
    void OnDisable() override;
};

// First-time popups, remembered in the preferences as "FTUE_" + key.
class FTUEController : public Engine::Object {
public:
    const std::string FTUE_PREFIX = "FTUE_";
    void AddKey(const std::string& key);
    bool HasKey(const std::string& key) const;
    void RemoveKey(const std::string& key);
};

class FTUEShowPopupAction : public Engine::Component {
public:
    std::string FTUEKey;
    PopupTemplate popup;
    static void Describe(Engine::Fields<FTUEShowPopupAction>& f) {
        f.Field("FTUEKey", &FTUEShowPopupAction::FTUEKey);
        f.Field("popup", &FTUEShowPopupAction::popup);
    }
    void Start() override;
};

// Gives the Image on the same object a rounded-rectangle sprite of this radius (canvas
// units), sliced so the corners keep their shape at any size: the panels and buttons.
class RoundedCorners : public Engine::Component {
public:
    int radius = 24;
    static void Describe(Engine::Fields<RoundedCorners>& f) { f.Field("radius", &RoundedCorners::radius); }
    void Awake() override;
};

// The loading screen as a popup: shown while the scene loader loads behind it, with the
// progress of the load.
class LoadingScreenPopup : public Engine::Component {
public:
    Engine::Ref<Engine::SceneObject> fill; // a filled Image
    Engine::Ref<Engine::UI::Text> progressLabel;
    static void Describe(Engine::Fields<LoadingScreenPopup>& f) {
        f.Field("fill", &LoadingScreenPopup::fill);
        f.Field("progressLabel", &LoadingScreenPopup::progressLabel);
    }
    void Update() override;
};

// Shows the collection's loading screen around the scene loader's delayed loads.
class LoadingScreenPresenter : public Engine::Component {
public:
    void Awake() override;
    void OnDestroy() override;

private:
    Engine::SubscriptionToken _shown = 0, _hidden = 0;
    Engine::Ref<Popup> _popup;
};

} // namespace Vantorel
