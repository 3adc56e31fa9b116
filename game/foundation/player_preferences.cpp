/*
 * Passes the game's remembered values to the default PreferenceStore, captures a screen
 * orientation and ties an on/off switch to a stored boolean. The getters without a default call
 * the ones with it, using 0, 0.0f or an empty string. PrefsToggle listens to its switch from
 * OnEnable to OnDisable.
 */
#include "foundation/player_preferences.hpp"

#include <core/log.hpp>
#include <io/preferences.hpp>
#include <scene/scene_object.hpp>
#include <scene/template.hpp>

namespace Vantorel {

using Engine::PreferenceStore;

void PlayerPreferencesExtended::SetInt(const std::string& k, std::int32_t v) { PreferenceStore::Default().SetInt(k, v); }
std::int32_t PlayerPreferencesExtended::GetInt(const std::string& k) { return GetInt(k, 0); }
std::int32_t PlayerPreferencesExtended::GetInt(const std::string& k, std::int32_t d) { return PreferenceStore::Default().GetInt(k, d); }
void PlayerPreferencesExtended::SetFloat(const std::string& k, float v) { PreferenceStore::Default().SetFloat(k, v); }
float PlayerPreferencesExtended::GetFloat(const std::string& k) { return GetFloat(k, 0.0f); }
float PlayerPreferencesExtended::GetFloat(const std::string& k, float d) { return PreferenceStore::Default().GetFloat(k, d); }
void PlayerPreferencesExtended::SetString(const std::string& k, const std::string& v) { PreferenceStore::Default().SetString(k, v); }
std::string PlayerPreferencesExtended::GetString(const std::string& k) { return GetString(k, std::string()); }
std::string PlayerPreferencesExtended::GetString(const std::string& k, const std::string& d) {
    return PreferenceStore::Default().GetString(k, d);
}
void PlayerPreferencesExtended::SetBool(const std::string& k, bool v) { SetInt(k, v ? 1 : 0); }
bool PlayerPreferencesExtended::GetBool(const std::string& k) { return GetInt(k) == 1; }
// The default is encoded like a stored value, so a missing key gives back v. A stored 2 reads as
// false even when v is true.
bool PlayerPreferencesExtended::GetBool(const std::string& k, bool v) { return GetInt(k, v ? 1 : 0) == 1; }
bool PlayerPreferencesExtended::HasKey(const std::string& k) { return PreferenceStore::Default().HasKey(k); }
void PlayerPreferencesExtended::DeleteKey(const std::string& k) { PreferenceStore::Default().DeleteKey(k); }
void PlayerPreferencesExtended::DeleteAll() { PreferenceStore::Default().DeleteAll(); }
void PlayerPreferencesExtended::Store() { PreferenceStore::Default().Store(); }

namespace {
ScreenOrientation DesktopOrientation() { return ScreenOrientation::LandscapeLeft; }
} // namespace
// The pointer has its value before any constructor runs. A platform that supplies its own function
// must set it before a ScreenOrientationStorage is built, because the constructor calls it once
// and keeps the result.
ScreenOrientation (*ScreenOrientationStorage::currentOrientation)() = &DesktopOrientation;

ScreenOrientationStorage::ScreenOrientationStorage() : _defaultOrientation(currentOrientation()) {}

VANTOREL_COMPONENT(PrefsToggle);

void PrefsToggle::Describe(Engine::Fields<PrefsToggle>& f) { f.Field("prefsKey", &PrefsToggle::prefsKey); }

void PrefsToggle::OnEnable() {
    _toggle = GetComponent<Engine::IToggleControl>();
    if (!_toggle) {
        Engine::Log::Warningf("PrefsToggle on '{}' has no switch beside it", sceneObject().name());
        return;
    }
    // Set before the subscription below, so showing the stored value cannot trigger this
    // component's own write to disk.
    _toggle->SetIsOn(PlayerPreferencesExtended::GetBool(prefsKey), false);
    // The handler captures this, so the subscription must end before the component does; the token
    // is kept for that.
    _token = _toggle->onValueChanged().Subscribe([this](bool on) {
        PlayerPreferencesExtended::SetBool(prefsKey, on);
        PlayerPreferencesExtended::Store();
    });
}

void PrefsToggle::OnDisable() {
    // _toggle is null when OnEnable found no switch, and is cleared afterwards so that a repeated
    // call does nothing.
    if (_toggle) _toggle->onValueChanged().Unsubscribe(_token);
    _toggle = nullptr;
}

} // namespace Vantorel
