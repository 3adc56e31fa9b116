/*
 * Keeps the stack of open popups and provides the small components around it: buttons that open or
 * close popups, hints, objects that hide themselves, click sounds, first-time popups and the
 * loading screen. PopupManager holds the open popups in views, newest last. Show instantiates a
 * template and appends it; closing goes through CloseAt, which removes the entry, raises Closed
 * and destroys the object, after which OpenTopView activates the new top and updates the
 * background. Components look up the manager and other services through DependencyManager, and
 * each lookup is tested for null.
 */
#include "front_end/popups.hpp"

#include "audio_localization/music.hpp"
#include "foundation/events/app_events.hpp"
#include "foundation/global_event_system.hpp"
#include "foundation/player_preferences.hpp"
#include "foundation/service_container.hpp"
#include "input_camera/input.hpp"
#include "level_flow/scene_loading.hpp"

#include <anim/animator.hpp>
#include <audio/audio_clip.hpp>
#include <core/log.hpp>
#include <net/reachability.hpp>
#include <scene/scene_object.hpp>
#include <scene/world.hpp>
#include <time/time.hpp>
#include <ui/canvas_group.hpp>
#include <ui/image.hpp>
#include <ui/sprite.hpp>
#include <ui/rect_transform.hpp>
#include <ui/text.hpp>

#include <algorithm>
#include <cmath>

namespace Vantorel {

using namespace Engine;

// ---- popups ------------------------------------------------------------------------------

namespace {
constexpr float kAppearSeconds = 0.2f; // the opening slide and fade
constexpr float kAppearSlide = 60.0f;  // canvas units the popup rises while it appears
} // namespace

void Popup::Describe(Fields<Popup>& f) {
    f.Field("_popupType", &Popup::_popupType);
    f.Field("popupLocalizationLabels", &Popup::popupLocalizationLabels);
}

PopupManager* Popup::popupManager() {
    // Looked up until it is found, then kept.
    if (!_popupManager) _popupManager = DependencyManager::Get<PopupManager>();
    return _popupManager;
}

void Popup::Close() {
    if (auto* m = popupManager()) m->Close(this);
}

// The first entry with the name decides. The result is null when no name matches, and also when
// the matching entry has no label set.
LocalizedLabel* Popup::GetLocalizationLabel(const std::string& name) const {
    for (const auto& l : popupLocalizationLabels)
        if (l.name == name) return l.localizedLabel.Get();
    return nullptr;
}

// Runs on each activation, so a popup that was hidden and is activated again repeats its opening.
void Popup::OnEnable() { _appear = kAppearSeconds; }

void Popup::Update() {
    // A negative _appear means the opening is over, and the popup's height and opacity are left
    // alone. Unscaled time lets the opening play while game time stands still.
    if (_appear < 0) return;
    _appear = std::max(0.0f, _appear - float(Time::unscaledDeltaTime()));
    const float t = 1.0f - _appear / kAppearSeconds; // 0 -> 1
    // Fast at first, then slowing. Halfway, after 0.1 s, t is 0.5 and ease 0.75: the popup is
    // three quarters opaque and 15 units below its resting place.
    const float ease = 1.0f - (1.0f - t) * (1.0f - t);
    if (auto* group = GetComponent<UI::CanvasGroup>()) group->alpha = ease;
    if (auto* rt = GetComponent<UI::RectTransform>()) {
        // The resting height is read once, before the first offset. Reading it again after a popup
        // was hidden in mid-slide would take the lowered height for the resting one.
        if (!_restingY) _restingY = rt->anchoredPosition.y;
        rt->anchoredPosition.y = *_restingY - kAppearSlide * (1.0f - ease);
    }
    // Reached only after the final height and full opacity have been applied.
    if (_appear <= 0) _appear = -1;
}

void PopupWithReward::Describe(Fields<PopupWithReward>& f) {
    f.Base<Popup>();
    f.Field("rewardLabel", &PopupWithReward::rewardLabel);
}

void PopupWithReward::SetReward(int reward) {
    _reward = reward;
    if (auto* label = rewardLabel.Get()) label->SetText("+ " + std::to_string(reward));
}

// ---- the collection ------------------------------------------------------------------------

#define VANTOREL_POPUP_FIELDS(X)                                                                                        \
    X(loadingScreen) X(internetConnectionPopup) X(serverErrorPopup) X(processingPopup) X(invalidCodePopup)              \
    X(inventoryProcessingPopup) X(oneMoreZimboPopup) X(newZimboPopup) X(alreadyScannedCardPopup) X(somethingWrongPopup)  \
    X(stageCompletedPopup) X(driverDownPopup) X(outOfFuelPopup) X(winPopup) X(pausePopup) X(networkConnectionErrorPopup) \
    X(assetBundleDownloadFailedPopup) X(changeColorPopup) X(mergePopup) X(lockedZimboPopup) X(cameraPermissionPopup)     \
    X(mergeConfirmationPopup) X(settingsPopup) X(rateUsPopup) X(noCameraPopup)

void PopupCollection::Describe(Fields<PopupCollection>& f) {
// Each member's name is also its field name, so renaming a member renames the key its data is read
// under.
#define X(name) f.Field(#name, &PopupCollection::name);
    VANTOREL_POPUP_FIELDS(X)
#undef X
    f.Field("bannersPopups", &PopupCollection::bannersPopups);
}

// The pointers lead into this collection, so they hold only while it lives and bannersPopups is
// not resized.
std::vector<std::pair<std::string, const PopupTemplate*>> PopupCollection::All() const {
    std::vector<std::pair<std::string, const PopupTemplate*>> all;
#define X(name) all.emplace_back(#name, &name);
    VANTOREL_POPUP_FIELDS(X)
#undef X
    for (const auto& b : bannersPopups) all.emplace_back("bannersPopups/" + b.bannerEventName, &b.bannerPopup);
    return all;
}

// ---- the manager --------------------------------------------------------------------------

void PopupManager::Describe(Fields<PopupManager>& f) {
    f.Field("container", &PopupManager::container);
    f.Field("background", &PopupManager::background);
}

// Reads the type from the template's data, so Show can refuse a duplicate before any object is
// made. Only the root's own components are searched.
PopupType PopupManager::TemplateType(const ObjectTemplate& tmpl) {
    const Json& root = tmpl.root();
    if (!root.is_object() || !root.contains("components") || !root["components"].is_array()) return PopupType::None;
    for (const Json& c : root["components"]) {
        if (!c.is_object() || !c.contains("fields") || !c["fields"].is_object()) continue;
        const Json& fields = c["fields"];
        if (fields.contains("_popupType")) {
            // An integer is taken as the enum value. Any string but the one below is passed over
            // and the search goes on to the next component.
            const Json& t = fields["_popupType"];
            if (t.is_number_integer()) return PopupType(t.get<int>());
            if (t.is_string() && t.get<std::string>() == "NoIternet") return PopupType::NoIternet;
        }
    }
    return PopupType::None;
}

void PopupManager::Prune() {
    // A popup destroyed without Close leaves an empty reference here. Removing those first lets
    // callers dereference what remains.
    views.erase(std::remove_if(views.begin(), views.end(), [](const Ref<Popup>& p) { return !p; }), views.end());
}

// Returns null when the template is missing, when a popup of the same type is already open, or
// when the new object has no Popup at its root.
Popup* PopupManager::Show(const PopupTemplate& popupTemplate) {
    Prune();
    auto tmpl = popupTemplate.Get();
    if (!tmpl) {
        Log::Errorf("PopupManager: the popup template '{}' is missing", popupTemplate.path());
        return nullptr;
    }
    const PopupType type = TemplateType(*tmpl);
    // Hidden popups still count as open, because they stay in views. Popups of type None are
    // exempt and can be stacked.
    if (type != PopupType::None)
        for (const auto& v : views)
            if (v->popupType() == type) return nullptr;
    // Without a container, popups become children of the manager's own object.
    SceneObject* parent = container ? container.Get() : &sceneObject();
    InstantiateOptions options;
    options.parent = parent;
    SceneObject* obj = Instantiate(*tmpl, options);
    Popup* popup = obj ? obj->GetComponent<Popup>() : nullptr;
    if (!popup) {
        Log::Errorf("PopupManager: '{}' is not a popup (no Popup at its root)", popupTemplate.path());
        if (obj) World::Current().DestroyImmediate(*obj);
        return nullptr;
    }
    // The popups beneath stay active; the new one is simply added on top.
    views.emplace_back(popup);
    OpenTopView();
    return popup;
}

Popup* PopupManager::Show(const PopupTemplate& popupTemplate, std::function<void()> onClose) {
    Popup* shown = Show(popupTemplate);
    // The callback goes to whichever popup is on top now. If Show refused a duplicate, that is a
    // popup opened earlier, although null is returned. With nothing open, the callback is dropped.
    Popup* top = current();
    if (top && onClose) {
        for (auto it = _onClose.begin(); it != _onClose.end();)
            if (it->first == top) {
                // A popup keeps one callback given this way, so a later one replaces it. Handlers
                // subscribed to Closed directly are not touched.
                top->Closed.Unsubscribe(it->second);
                it = _onClose.erase(it);
            } else ++it;
        _onClose.emplace_back(top, top->Closed.Subscribe(std::move(onClose)));
    }
    return shown;
}

// Template and callback are taken by value because the routine outlives the call that started it.
Routine PopupManager::ShowFor(PopupTemplate popupTemplate, std::function<void()> onClose, float duration) {
    Show(popupTemplate, std::move(onClose));
    // The timer belongs to the popup on top after the call. The Ref tells after the wait whether
    // that popup still exists; if it was closed meanwhile, Close finds no entry for it.
    Ref<Popup> shown(current());
    co_await Wait::Seconds(duration);
    if (shown) Close(shown.Get());
}

void PopupManager::Show(const PopupTemplate& popupTemplate, std::function<void()> onClose, float duration) {
    StartRoutine(ShowFor(popupTemplate, std::move(onClose), duration));
}

// Skips empty references from the top down without removing them, since it is const.
Popup* PopupManager::current() const {
    for (auto it = views.rbegin(); it != views.rend(); ++it)
        if (*it) return it->Get();
    return nullptr;
}

void PopupManager::OpenTopView() {
    Prune();
    // Only the top popup is activated, so after HideAll the ones beneath stay hidden until they
    // become the top themselves.
    if (!views.empty()) views.back()->sceneObject().SetActive(true);
    if (SceneObject* bg = background.Get()) bg->SetActive(!views.empty());
}

// The index must be within views.
void PopupManager::CloseAt(std::size_t index) {
    Ref<Popup> view = views[index];
    // The entry goes before Closed is raised, so a handler can open a popup of the same type or
    // close another one without meeting this one in the list. The copied Ref keeps hold of the
    // popup after the erase.
    views.erase(views.begin() + std::ptrdiff_t(index));
    if (!view) return;
    view->Closed.Invoke();
    // The tokens need no unsubscribing, because the event goes with the popup.
    for (auto it = _onClose.begin(); it != _onClose.end();)
        if (it->first == view.Get()) it = _onClose.erase(it);
        else ++it;
    // Tested again because a Closed handler may have destroyed the popup.
    if (view) {
        SceneObject& obj = view->sceneObject();
        // Deactivating takes it off the screen at once, whenever Destroy removes it.
        obj.SetActive(false);
        World::Current().Destroy(obj);
    }
}

void PopupManager::Close() {
    Prune();
    if (views.empty()) return;
    CloseAt(views.size() - 1);
    OpenTopView();
}

// A popup that is not in views, such as one already closed, is ignored.
void PopupManager::Close(Popup* view) {
    Prune();
    for (std::size_t i = 0; i < views.size(); ++i)
        if (views[i].Get() == view) {
            // Return straight after closing: the Closed handlers may have changed views, so the
            // index no longer means anything.
            CloseAt(i);
            OpenTopView();
            return;
        }
}

void PopupManager::CloseAll() {
    // The loop below closes from the top and reads the size afresh each time, so popups opened by
    // Closed handlers are closed too.
    Prune();
    while (!views.empty()) CloseAt(views.size() - 1);
    OpenTopView();
}

// Hidden popups remain open: they stay in views, their Closed is not raised and the background is
// left as it is.
void PopupManager::HideAll() {
    for (auto& v : views)
        if (v) v->sceneObject().SetActive(false);
}

// Index 0 is the oldest popup. An index out of range or an empty entry is ignored.
void PopupManager::HideView(int index) {
    if (index >= 0 && std::size_t(index) < views.size() && views[std::size_t(index)])
        views[std::size_t(index)]->sceneObject().SetActive(false);
}

// ---- buttons ------------------------------------------------------------------------------

void ClickableButton::Awake() {
    _button = GetComponent<IClickControl>();
    // The handler captures this, so OnDestroy must remove it. The control is kept from here on,
    // and without one the component only logs a warning.
    if (_button) _token = _button->onClick().Subscribe([this] { OnClick(); });
    else Log::Warningf("{} on '{}' has no button", ComponentRegistry::NameOf(*this), sceneObject().name());
}

void ClickableButton::OnDestroy() {
    if (_button) _button->onClick().Unsubscribe(_token);
    _button = nullptr;
}

void ShowPopupButton::OnClick() {
    if (auto* m = DependencyManager::Get<PopupManager>()) m->Show(popup);
}

void ClosePopupButton::OnClick() {
    // Starts at the button's own object and goes up, so the nearest enclosing popup is the one
    // closed.
    for (SceneObject* o = &sceneObject(); o; o = o->parent())
        if (auto* p = o->GetComponent<Popup>()) {
            p->Close();
            return;
        }
}

// ---- auto-hidden objects ---------------------------------------------------------------------

void AutoHiddenObject::Describe(Fields<AutoHiddenObject>& f) {
    f.Field("hideMode", &AutoHiddenObject::hideMode);
    f.Field("showingDuration", &AutoHiddenObject::showingDuration);
}

void AutoHiddenObject::Awake() {
    auto* g = GetComponent<UI::CanvasGroup>();
    // Fading needs a canvas group, so one is added when the object has none.
    if (!g) g = &sceneObject().AddComponent<UI::CanvasGroup>();
    canvasGroup.Reset(g);
}

void AutoHiddenObject::SetOpacity(float a) {
    if (auto* g = dynamic_cast<UI::CanvasGroup*>(canvasGroup.Get())) g->alpha = a;
}

float AutoHiddenObject::opacity() const {
    auto* g = dynamic_cast<UI::CanvasGroup*>(canvasGroup.Get());
    return g ? g->alpha : 1.0f;
}

void AutoHiddenObject::ShowObject(float duration) {
    // A second call during a showing starts the time over instead of letting the first routine
    // hide the object early.
    if (showingRoutine) StopRoutine(*showingRoutine);
    showingRoutine.reset();
    // An earlier showing ends by deactivating the object, so it has to be activated again.
    sceneObject().SetActive(true);
    showingRoutine = StartRoutine(Showing(duration));
}

Routine AutoHiddenObject::Showing(float duration) {
    _isShowing = true;
    SetOpacity(1.0f);
    co_await Wait::Seconds(duration);
    // In other modes the object vanishes at once when the time is up.
    if (hideMode == HideMode::Continuous) {
        float t = 0;
        for (;;) {
            co_await Wait::NextFrame();
            t += float(Time::deltaTime());
            if (t >= HIDE_DURATION) break;
            // Opacity is 1 - 2t, so it is 0.5 after a quarter of a second and 0 from half a second
            // on, while the loop itself runs until HIDE_DURATION.
            SetOpacity(1.0f + (0.0f - 1.0f) * std::min(1.0f, 2.0f * t));
        }
    }
    SetOpacity(0.0f);
    // The handle is dropped before the object is deactivated, so a later ShowObject does not try
    // to stop a finished routine.
    showingRoutine.reset();
    _isShowing = false;
    sceneObject().SetActive(false);
}

// Makes the object transparent but leaves it active, unlike the end of Showing.
void AutoHiddenObject::HideImmediately() {
    if (showingRoutine) StopRoutine(*showingRoutine);
    showingRoutine.reset();
    SetOpacity(0.0f);
    _isShowing = false;
}

// ---- buttons with states, click sounds, hints ---------------------------------------------------

void ButtonWithState::Init() {
    // Must run before the other methods can have an effect, since they work on the two components
    // found here and skip whichever is null.
    button = GetComponent<IClickControl>();
    anim = GetComponent<Animator>();
}
void ButtonWithState::SetState(const std::string& trigger) {
    if (anim) anim->SetTrigger(trigger);
}
SubscriptionToken ButtonWithState::AddListener(std::function<void()> action) {
    // Returns 0 when there is no button to subscribe to.
    return button ? button->onClick().Subscribe(std::move(action)) : 0;
}
void ButtonWithState::RemoveListener(SubscriptionToken token) {
    if (button) button->onClick().Unsubscribe(token);
}
void ButtonWithState::Lock() {
    if (button) button->SetInteractable(false);
}
void ButtonWithState::Unlock() {
    if (button) button->SetInteractable(true);
}

void ButtonClickHandler::Describe(Fields<ButtonClickHandler>& f) {
    f.Field("internetRequired", &ButtonClickHandler::internetRequired);
    f.Field("clickSuccess", &ButtonClickHandler::clickSuccess);
    f.Field("clickError", &ButtonClickHandler::clickError);
}

void ButtonClickHandler::Awake() { selectable = GetComponent<IClickControl>(); }

std::shared_ptr<AudioClip> ButtonClickHandler::ClipForClick() const {
    // The connection is checked only for buttons that need it, and being offline gives the error
    // sound even if the button is enabled. A missing or disabled control gives the error sound
    // too.
    if (internetRequired && !Net::Reachability::IsReachable()) return clickError.Get();
    return selectable && selectable->interactable() ? clickSuccess.Get() : clickError.Get();
}

void ButtonClickHandler::OnPointerClick(UI::PointerEventData&) {
    // Driven by the pointer event rather than the control's onClick, so the choice of clip is left
    // to ClipForClick.
    if (auto* sfx = DependencyManager::Get<SFXManager>()) sfx->Play(ClipForClick());
}

bool HintPopup::isActive() const { return sceneObject().activeSelf(); }
void HintPopup::Activate() { sceneObject().SetActive(true); }
void HintPopup::Deactivate() { sceneObject().SetActive(false); }

void HintPopupView::OnPointerDown(UI::PointerEventData&) {
    HintPopup* hint = hintPopup.Get();
    if (!hint) return;
    // Tests the whole hierarchy, so a hint under an inactive parent counts as hidden and the press
    // activates it.
    if (hint->sceneObject().activeInHierarchy()) hint->Deactivate();
    else hint->Activate();
}

// ---- stopping the vehicle under a popup ------------------------------------------------------------

void PopupActionStopper::OnEnable() {
    // Input held as the popup appears is dropped, so it does not carry on underneath. Sound
    // effects stay muted until OnDisable sends the opposite event.
    if (auto* input = DependencyManager::Get<InputListener>()) input->ResetInput();
    if (auto* bus = DependencyManager::Get<GlobalEventSystem>()) bus->CallEvent(EventSystem::MuteSfxEvent(true));
}

void PopupActionStopper::OnDisable() {
    if (!DependencyManager::loader.instance) return; // the container is going away with the run
    if (auto* bus = DependencyManager::Get<GlobalEventSystem>()) bus->CallEvent(EventSystem::MuteSfxEvent(false));
}

// ---- first-time popups -----------------------------------------------------------------------------

void FTUEController::AddKey(const std::string& key) {
    PlayerPreferencesExtended::SetBool(FTUE_PREFIX + key, true);
    // Stored right after the change, so the mark does not depend on a later save.
    PlayerPreferencesExtended::Store();
}
bool FTUEController::HasKey(const std::string& key) const { return PlayerPreferencesExtended::GetBool(FTUE_PREFIX + key, false); }
void FTUEController::RemoveKey(const std::string& key) {
    PlayerPreferencesExtended::DeleteKey(FTUE_PREFIX + key);
    PlayerPreferencesExtended::Store();
}

void FTUEShowPopupAction::Start() {
    auto* ftue = DependencyManager::Get<FTUEController>();
    if (!ftue || ftue->HasKey(FTUEKey)) return;
    if (auto* m = DependencyManager::Get<PopupManager>()) m->Show(popup);
    // Recorded on showing rather than on closing, so a run that ends with the popup still open
    // counts as seen.
    ftue->AddKey(FTUEKey);
}

void RoundedCorners::Awake() {
    if (auto* img = GetComponent<UI::Image>()) {
        img->SetSprite(UI::Sprites::RoundedRect(radius));
        // Slicing stretches the middle of the sprite and leaves its corners undistorted, so the
        // radius holds at different sizes.
        img->type = UI::ImageType::Sliced;
    }
}

// ---- the loading screen -----------------------------------------------------------------------------

void LoadingScreenPopup::Update() {
    auto* loader = DependencyManager::Get<SceneLoader>();
    // Without a loader the bar counts as full.
    const float p = loader ? loader->loadProgress() : 1.0f;
    if (SceneObject* f = fill.Get())
        if (auto* img = f->GetComponent<UI::Image>()) img->SetFillAmount(p);
    // Rounded to the nearest whole percent: 0.456 shows as 46%.
    if (auto* label = progressLabel.Get()) label->SetText(std::to_string(int(std::lround(p * 100.0f))) + "%");
}

void LoadingScreenPresenter::Awake() {
    auto* loader = DependencyManager::Get<SceneLoader>();
    // Without a loader at this moment nothing is subscribed, and the presenter stays idle.
    if (!loader) return;
    _shown = loader->LoadingScreenShown.Subscribe([this] {
        auto* m = DependencyManager::Get<PopupManager>();
        auto* c = DependencyManager::Get<PopupCollection>();
        // A repeated event does not open a second screen while the first is held. If Show returns
        // null, the next event tries again.
        if (m && c && !_popup) _popup.Reset(m->Show(c->loadingScreen));
    });
    _hidden = loader->LoadingScreenHidden.Subscribe([this] {
        if (_popup) _popup->Close();
        // Reset at once, so the next loading opens a new screen without waiting for the old object
        // to go.
        _popup.Reset();
    });
}

void LoadingScreenPresenter::OnDestroy() {
    // With the container gone there is no loader to look up. Otherwise both handlers must be
    // removed, since they capture this.
    if (!DependencyManager::loader.instance) return;
    if (auto* loader = DependencyManager::Get<SceneLoader>()) {
        loader->LoadingScreenShown.Unsubscribe(_shown);
        loader->LoadingScreenHidden.Unsubscribe(_hidden);
    }
}

VANTOREL_COMPONENT(Popup);
VANTOREL_COMPONENT(PopupWithReward);
VANTOREL_COMPONENT(PopupManager);
VANTOREL_COMPONENT(ShowPopupButton);
VANTOREL_COMPONENT(ClosePopupButton);
VANTOREL_COMPONENT(AutoHiddenObject);
VANTOREL_COMPONENT(ButtonWithState);
VANTOREL_COMPONENT(ButtonClickHandler);
VANTOREL_COMPONENT(HintPopup);
VANTOREL_COMPONENT(HintPopupView);
VANTOREL_COMPONENT(PopupActionStopper);
VANTOREL_COMPONENT(FTUEShowPopupAction);
VANTOREL_COMPONENT(LoadingScreenPopup);
VANTOREL_COMPONENT(RoundedCorners);
VANTOREL_COMPONENT(LoadingScreenPresenter);

} // namespace Vantorel
