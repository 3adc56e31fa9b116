/*
 * Keeps on-screen labels and language toggles in step with the current language. Both subscribe to
 * localizationChanged while enabled: a label looks its key up again through Tr, and a toggle
 * compares its own language with the controller's. Turning a toggle on calls SetLanguage, whose
 * load fires the same event and so updates the labels and the other toggles.
 */
#include "audio_localization/localized_label.hpp"

#include "audio_localization/localization.hpp"

#include <scene/scene_object.hpp>
#include <scene/template.hpp>
#include <ui/text.hpp>

namespace Vantorel {

using namespace Engine;

void LocalizedLabel::Describe(Fields<LocalizedLabel>& f) {
    f.Field("key", &LocalizedLabel::key);
    f.Field("argument", &LocalizedLabel::argument);
}

std::string LocalizedLabel::Localized() const {
    std::string text = Tr(key);
    // Only the first "{0}" is filled: "Level {0}" with argument "7" gives "Level 7".
    if (!argument.empty())
        if (auto p = text.find("{0}"); p != std::string::npos) text.replace(p, 3, argument);
    return text;
}

void LocalizedLabel::Refresh() {
    if (auto* label = GetComponent<UI::Text>()) label->SetText(Localized());
}

void LocalizedLabel::SetLocalizationKey(const std::string& k) {
    key = k;
    Refresh();
}

void LocalizedLabel::SetArgument(const std::string& a) {
    argument = a;
    Refresh();
}

void LocalizedLabel::OnEnable() {
    if (_subscribed) return;
    // The callback captures this, so OnDisable has to remove it; _subscribed keeps a repeated
    // enable from adding a second one.
    _token = Localization::localizationChanged().Subscribe([this] { Refresh(); });
    _subscribed = true;
}

void LocalizedLabel::OnDisable() {
    if (_subscribed) Localization::localizationChanged().Unsubscribe(_token);
    _subscribed = false;
}

void LocalizedLabel::Start() { Refresh(); }

void PlatformLocalizedLabel::Describe(Fields<PlatformLocalizedLabel>& f) {
    f.Field("androidKey", &PlatformLocalizedLabel::androidKey);
    f.Field("iosKey", &PlatformLocalizedLabel::iosKey);
}

void PlatformLocalizedLabel::Awake() {
    // The desktop build reads the Android texts (the same store wording).
    if (auto* label = GetComponent<LocalizedLabel>()) label->SetLocalizationKey(androidKey);
}

void LanguageToggle::Awake() {
    localization = LocalizationController::intance();
    toggle = GetComponent<IToggleControl>();
}

void LanguageToggle::OnEnable() {
    if (!toggle || _listening) return;
    // Done before subscribing, so showing the initial state cannot reach the handler below and
    // change the language.
    toggle->SetIsOn(localization && language == localization->Language(), false);
    _token = toggle->onValueChanged().Subscribe([this](bool on) {
        if (!localization) return;
        if (on) localization->SetLanguage(language);
        else if (language == localization->Language()) toggle->SetIsOn(true, false); // one language is always chosen
    });
    // The other toggles of the group turn off when one turns on.
    _listening = true;
    _changedToken = Localization::localizationChanged().Subscribe([this] {
        if (toggle && localization) toggle->SetIsOn(language == localization->Language(), false);
    });
}

void LanguageToggle::OnDisable() {
    // _listening is set only with a toggle present, so the pointer needs no further check here.
    if (!_listening) return;
    toggle->onValueChanged().Unsubscribe(_token);
    Localization::localizationChanged().Unsubscribe(_changedToken);
    _listening = false;
}

VANTOREL_COMPONENT(LocalizedLabel);
VANTOREL_COMPONENT(PlatformLocalizedLabel);
VANTOREL_COMPONENT(LanguageToggle);

} // namespace Vantorel
