/*
 * Keeps the skill button and the coin-multiplier panel in step with the skill model. The button
 * binds to a SkillsController, takes its duration, cooldown and charge objects when a skill is
 * initialized, and then polls them in Update to derive flags, fill, look and texts. Clicks and the
 * key both go through UseSkill, which asks the controller again before activating. The panel works
 * by events instead: a spawned vehicle leads to its multiply provider, whose two events show and
 * hide the panel. Both classes hand out callbacks that capture this, so their OnDestroy takes them
 * back.
 */
#include "front_end/hud/skill_button.hpp"

#include "audio_localization/localization.hpp"
#include "foundation/authored_storages.hpp"
#include "foundation/config_values.hpp"
#include "foundation/service_container.hpp"
#include "track/level_coin_storage.hpp"
#include "skills/actions.hpp"
#include "skills/skills_controller.hpp"
#include "vehicles/vehicle_core.hpp"

#include <anim/animator.hpp>
#include <core/log.hpp>
#include <input/input.hpp>
#include <scene/template.hpp>
#include <scene/world.hpp>
#include <ui/button.hpp>
#include <ui/image.hpp>
#include <ui/text.hpp>

#include <algorithm>
#include <cctype>
#include <cmath>

namespace Vantorel::SkillControls {

using namespace Engine;
using Skills::SkillsController;

VANTOREL_COMPONENT(ActivateSkillButton);
VANTOREL_COMPONENT(MultiplierPanelController);

namespace {
void SetText(Ref<SceneObject>& o, const std::string& text) {
    if (auto* obj = o.Get())
        if (auto* t = obj->GetComponent<UI::Text>()) t->SetText(text);
}
void SetActive(Ref<SceneObject>& o, bool on) {
    // SetActive is called only on a real change, as Update comes through here each frame.
    if (auto* obj = o.Get(); obj && obj->activeSelf() != on) obj->SetActive(on);
}
} // namespace

void ActivateSkillButton::Describe(Fields<ActivateSkillButton>& f) {
    f.Field("skillsExecutor", &ActivateSkillButton::skillsExecutor);
    f.Field("skillChargesText", &ActivateSkillButton::skillChargesText);
    f.Field("skillIcon", &ActivateSkillButton::skillIcon);
    f.Field("chargesIcon", &ActivateSkillButton::chargesIcon);
    f.Field("fillImage", &ActivateSkillButton::fillImage);
    f.Field("nameText", &ActivateSkillButton::nameText);
    f.Field("stateText", &ActivateSkillButton::stateText);
    f.Field("passiveAnimator", &ActivateSkillButton::passiveAnimator);
}

namespace {
// The text of a key in the player's language; the fallback where no language is loaded
// (headless runs) or the key is missing.
std::string Localized(const std::string& key, const std::string& fallback) {
    if (!Localization::languages) return fallback;
    std::string text = Localization::Localize(key);
    // A text equal to its key is taken as a missing translation, just like an empty one.
    return text.empty() || text == key ? fallback : text;
}
} // namespace

std::string ActivateSkillButton::DisplayName(const std::string& key) {
    if (std::string text = Localized(key, ""); !text.empty()) return text;
    std::string s = key;
    // rfind with position 0 tests only the start of the string, so "skill_" further inside a key
    // stays.
    if (s.rfind("skill_", 0) == 0) s = s.substr(6);
    // The cast matters: toupper is undefined for negative char values, which bytes above 127 can
    // be. For example, "skill_turbo_2" ends up as "TURBO 2".
    for (char& c : s) c = c == '_' ? ' ' : char(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

void ActivateSkillButton::Awake() {
    // The children are hidden before controller() runs below, because binding to a controller
    // whose skill is already set shows them again at once.
    for (std::size_t i = 0; i < sceneObject().childCount(); ++i) sceneObject().child(i).SetActive(false);
    if (auto* button = GetComponent<UI::Button>()) _clickToken = button->onClick().Subscribe([this] { UseSkill(); });
    // Only marks the texts as stale; the next Update with a skill writes the state text in the new
    // language.
    _languageToken = Localization::localizationChanged().Subscribe([this] { _textsShown = false; });
    controller();
}

void ActivateSkillButton::OnDestroy() {
    Localization::localizationChanged().Unsubscribe(_languageToken);
    if (auto* button = GetComponent<UI::Button>()) button->onClick().Unsubscribe(_clickToken);
    // _controller is a raw pointer, so _controllerRef is asked first whether the component still
    // lives.
    if (_controller && _controllerRef) _controller->SkillInitialized.Unsubscribe(_initToken);
}

// Returns the bound controller while it lives, or looks for one: first on the skillsExecutor
// object, then in the whole world. Update calls this each frame, so a controller that appears
// late, or replaces a destroyed one, is still picked up. Until one is found the world search is
// repeated, and the result is null.
SkillsController* ActivateSkillButton::controller() {
    if (_controller && _controllerRef) return _controller;
    _controller = nullptr;
    SkillsController* c = nullptr;
    if (SceneObject* o = skillsExecutor.Get()) c = o->GetComponent<SkillsController>();
    if (!c) c = world().FindObjectOfType<SkillsController>();
    if (c) Bind(c);
    return _controller;
}

void ActivateSkillButton::Bind(SkillsController* c) {
    // Set before the call below, since OnSkillInitialized returns early without a controller.
    _controller = c;
    _controllerRef.Reset(c);
    _initToken = c->SkillInitialized.Subscribe([this] { OnSkillInitialized(); });
    // The skill may have been set up before this subscription, in which case its event has already
    // passed and the setup is run by hand.
    if (c->skill) OnSkillInitialized();
}

// Takes over a newly set up skill: fetches the phase and charge pointers that Update reads, shows
// the children, and sets name and icon. It can run again for a later skill, so it also clears the
// flags that would keep old texts and failed part lookups.
void ActivateSkillButton::OnSkillInitialized() {
    if (!_controller) return;
    _duration = _controller->skillDuration();
    _cooldown = _controller->skillCooldown();
    _charge = _controller->skillCharges();
    const auto* config = _controller->skillConfig();
    _passive = !_controller->isSkillClickable();
    _textsShown = false;
    // Lets Part search again for components that were missing at the last lookup.
    _partsFound = false;
    for (std::size_t i = 0; i < sceneObject().childCount(); ++i) sceneObject().child(i).SetActive(true);
    SetText(nameText, config ? DisplayName(config->skillName) : "");
    if (auto* icon = skillIcon.Get())
        if (auto* image = icon->GetComponent<UI::Image>()) {
            // The skill's own medal from the sprite atlas (the one its driver card shows); the
            // plain star stays for a skill whose medal the atlas lacks.
            const std::string* medal = nullptr;
            if (auto* db = DependencyManager::Get<SpriteAssetDatabase>(); db && config) medal = db->GetAssetByName(config->iconName);
            if (medal) {
                image->sprite = AssetRef<UI::Sprite>(*medal);
                // White drops any tint left on the image. The passive tint must come after this,
                // or the medal would wipe it out.
                image->color = UI::Color(1, 1, 1, 1);
                // The plain icon's child parts would otherwise still show together with the medal.
                for (std::size_t i = 0; i < icon->childCount(); ++i) icon->child(i).SetActive(false);
            }
            // Despite its name, passiveAnimator is read as a colour string here. If it cannot be
            // parsed, the image keeps the colour it has.
            if (_passive)
                if (auto tint = ParseHtmlColor(passiveAnimator.empty() ? "#5B6B7FE0" : passiveAnimator))
                    image->color = UI::Color(tint->r, tint->g, tint->b, tint->a);
        }
}

void ActivateSkillButton::UseSkill() {
    // Asked afresh rather than read from interactable, which is only as new as the last Update.
    if (auto* c = controller(); c && c->isSkillClickable()) c->ActivateSkill();
}

// The parts this button sets each frame, found once (and again when a skill is set up).
template <typename T>
T* ActivateSkillButton::Part(Ref<T>& cache, SceneObject* on) {
    // A live cached part is returned directly. With an empty cache, _partsFound decides: false
    // allows a search, true gives null at once, so an optional part that is absent is not searched
    // for each frame.
    if (T* found = cache.Get()) return found;
    if (_partsFound) return nullptr;
    T* found = on ? on->GetComponent<T>() : nullptr;
    cache.Reset(found);
    return found;
}

void ActivateSkillButton::Update() {
    SkillsController* c = controller();
    // The order counts: the controller and its skill are tested before the phase and charge
    // pointers, which are only renewed by OnSkillInitialized.
    const bool hasSkill = c && c->skill && _duration && _cooldown && _charge;
    // The key is handled first, so the values read below are taken after the activation.
    if (hasSkill && Input::GetButtonDown("Skill")) UseSkill();

    interactable = hasSkill && c->isSkillClickable();
    auto* button = Part(_button, &sceneObject());
    auto* animator = Part(_animator, &sceneObject());
    auto* fillPart = Part(_fill, fillImage.Get());
    // Set only after all three lookups; any earlier and the remaining ones would be refused.
    _partsFound = true;
    // The first pass writes the value regardless of what the button reports; later passes write
    // only on a difference.
    if (button && (!_interactableShown || button->IsInteractable() != interactable)) button->SetInteractable(interactable);
    _interactableShown = true;
    if (!hasSkill) {
        // A level without a skill shows an empty frame.
        if (look != SkillButtonLook::Hidden)
            for (std::size_t i = 0; i < sceneObject().childCount(); ++i) sceneObject().child(i).SetActive(false);
        look = SkillButtonLook::Hidden;
        chargesShown = 0;
        // Makes the texts be written again when a skill returns, even if look and numbers match
        // the last ones shown.
        _textsShown = false;
        return;
    }
    // A single charge is not worth a counter: 1 gives 0 and hides the icon, 3 gives 3.
    chargesShown = _charge->currentValue < 2 ? 0 : _charge->currentValue;
    SetActive(chargesIcon, chargesShown > 0);

    durationFlag = _duration->isExecuting();
    cooldownFlag = _cooldown->isExecuting();
    if (animator) {
        animator->SetBool(SKILL_DURATION, durationFlag);
        animator->SetBool(SKILL_COOLDOWN, cooldownFlag);
    }
    fill = 0;
    // The share of the rest still left: 3 of 12 gives 0.25. The test on defaultValue prevents a
    // division by zero, and fill stays 0 outside a cooldown.
    if (cooldownFlag && _cooldown->defaultValue > 0) fill = std::clamp(_cooldown->currentValue / _cooldown->defaultValue, 0.0f, 1.0f);
    if (auto* f = fillImage.Get()) {
        f->SetActive(cooldownFlag || durationFlag);
        if (auto* image = fillPart) {
            // Resting: the dark cover shrinks as the rest runs out. Acting: a bright ring.
            image->SetFillAmount(cooldownFlag ? fill : 1.0f);
            image->color = cooldownFlag ? UI::Color(0.05f, 0.07f, 0.1f, 0.72f) : UI::Color(1.0f, 0.85f, 0.25f, 0.45f);
        }
    }
    // The order sets the priority: a passive skill never shows as Resting, Ready or Spent, and
    // acting wins over resting if both phases run.
    if (_passive) look = durationFlag ? SkillButtonLook::PassiveActing : SkillButtonLook::Passive;
    else if (durationFlag) look = SkillButtonLook::Acting;
    else if (cooldownFlag) look = SkillButtonLook::Resting;
    else look = interactable ? SkillButtonLook::Ready : SkillButtonLook::Spent;
    // Rounded up, so 2.1 shows 3 and the text changes about once a second, not each frame. Other
    // looks use 0, which keeps a running cooldown from causing text writes there.
    const int left = look == SkillButtonLook::Resting ? int(std::ceil(std::max(0.0f, _cooldown->currentValue))) : 0;
    // The texts change a few times a level: written only then (and when the language does).
    if (_textsShown && look == _shownLook && left == _shownLeft && chargesShown == _shownCharges) return;
    _textsShown = true;
    _shownLook = look;
    _shownLeft = left;
    _shownCharges = chargesShown;
    // At 0 the number is left as it was, since the charges icon is hidden then.
    if (chargesShown > 0) SetText(skillChargesText, std::to_string(chargesShown));
    switch (look) {
    case SkillButtonLook::Passive: SetText(stateText, Localized("Hud:SkillPassive", "PASSIVE")); break;
    case SkillButtonLook::PassiveActing:
    case SkillButtonLook::Acting: SetText(stateText, Localized("Hud:SkillActing", "ACTIVE!")); break;
    case SkillButtonLook::Resting: SetText(stateText, std::to_string(left) + "s"); break;
    case SkillButtonLook::Ready: SetText(stateText, Localized("Hud:SkillReady", "SKILL (F)")); break;
    default: SetText(stateText, ""); break;
    }
}

// ---- coin multiplier ------------------------------------------------------------------------

void MultiplierPanelController::Describe(Fields<MultiplierPanelController>& f) {
    f.Field("multiplierPanel", &MultiplierPanelController::multiplierPanel);
    f.Field("multiplierText", &MultiplierPanelController::multiplierText);
}

bool MultiplierPanelController::shown() const {
    auto* p = multiplierPanel.Get();
    return p && p->activeSelf();
}

void MultiplierPanelController::Awake() {
    _spawnToken = Vehicle::VehicleSpawner::VehicleSpawned.Subscribe([this](SceneObject* v) { OnVehicleSpawned(v); });
    // Comes before the search below, so the panel starts hidden and the provider's events decide
    // from there on.
    Show(false);
    // The HUD may come after the vehicle (a level restarted): look for one already there.
    if (auto* spawner = world().FindObjectOfType<Vehicle::VehicleSpawner>(); spawner && spawner->vehicle())
        OnVehicleSpawned(spawner->vehicle());
}

// Drops the subscriptions to the current provider. The tokens are not cleared, but the reset
// reference makes a second call do nothing; a provider that has already died is skipped.
void MultiplierPanelController::Unhook() {
    if (auto* p = _provider.Get()) {
        p->MultiplyActivated.Unsubscribe(_onToken);
        p->MultiplyDeactivated.Unsubscribe(_offToken);
    }
    _provider.Reset();
}

void MultiplierPanelController::OnDestroy() {
    Vehicle::VehicleSpawner::VehicleSpawned.Unsubscribe(_spawnToken);
    Unhook();
}

void MultiplierPanelController::OnVehicleSpawned(SceneObject* vehicle) {
    // The two tokens belong to one provider, so the old one is let go before they are overwritten.
    // This also happens when the new vehicle has no provider.
    Unhook();
    auto* provider = vehicle ? vehicle->GetComponentInChildren<Skills::Actions::CoinMultiplyProvider>(true) : nullptr;
    if (!provider) return;
    _provider.Reset(provider);
    _onToken = provider->MultiplyActivated.Subscribe([this] { Show(true); });
    _offToken = provider->MultiplyDeactivated.Subscribe([this] { Show(false); });
}

void MultiplierPanelController::Show(bool on) {
    SceneObject* panel = multiplierPanel.Get();
    if (!panel) return;
    panel->SetActive(on);
    if (on) {
        // The multiplier is read when the panel is shown, so 2 gives "x2"; a change while it is
        // open does not rewrite the text.
        if (auto* coins = DependencyManager::Get<LevelCoinStorage>()) SetText(multiplierText, "x" + std::to_string(coins->multiplier()));
    }
    if (auto* animator = panel->GetComponent<Animator>()) animator->SetTrigger(on ? MULTIPLIER_START_STATE : MULTIPLIER_END_STATE);
}

} // namespace Vantorel::SkillControls

namespace Vantorel::SkillControls {

VANTOREL_COMPONENT(SkillHudLoader);

void SkillHudLoader::Awake() {
    // An empty template name turns the loader off without an error.
    if (hudTemplate.empty()) return;
    Engine::InstantiateOptions options;
    options.parent = &sceneObject();
    _hud = Engine::InstantiateTemplate(hudTemplate, options);
    if (!_hud) Engine::Log::Errorf("SkillHudLoader: the template '{}' cannot be made; the level shows no skill button", hudTemplate);
}

} // namespace Vantorel::SkillControls
