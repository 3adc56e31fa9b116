#pragma once
// Labels and toggles of the languages: a LocalizedLabel shows the text of its key in the
// current language and follows every change of language while it is enabled; a
// LanguageToggle in the settings selects its language when turned on.
#include <core/controls.hpp>
#include <core/event.hpp>
#include <core/reflection.hpp>
#include <scene/component.hpp>

#include <string>

namespace Vantorel {

class LocalizationController;

class LocalizedLabel : public Engine::Component {
public:
    std::string key;
    // Filled into "{0}" of the text (a count, a level number); empty: the text as it is.
    std::string argument;

    static void Describe(Engine::Fields<LocalizedLabel>& f);
    void SetLocalizationKey(const std::string& k);
    void SetArgument(const std::string& a);
    // The text the label shows now (for tests and the sizes of popups).
    std::string Localized() const;

    void OnEnable() override;
    void OnDisable() override;
    void Start() override;

private:
    void Refresh();
    Engine::SubscriptionToken _token = 0;
    bool _subscribed = false;
};

class PlatformLocalizedLabel : public Engine::Component {
public:
    std::string androidKey, iosKey;
    static void Describe(Engine::Fields<PlatformLocalizedLabel>& f);
    void Awake() override;
};

class LanguageToggle : public Engine::Component {
public:
    std::string language;
    static void Describe(Engine::Fields<LanguageToggle>& f) { f.Field("language", &LanguageToggle::language); }
    void Awake() override;
    void OnEnable() override;
    void OnDisable() override;

private:
    LocalizationController* localization = nullptr;
    Engine::IToggleControl* toggle = nullptr;
    Engine::SubscriptionToken _token = 0, _changedToken = 0;
    bool _listening = false;
};

} // namespace Vantorel
