#pragma once
// PlayerPreferencesExtended: the game's only access to what it remembers between runs.
// Booleans are stored as integers (1 true, 0 false) and read as true only when the stored
// integer is exactly 1. Setters are visible at once; Store() writes to disk (owners call
// it right after changes that must survive a crash).
#include <core/controls.hpp>
#include <core/event.hpp>
#include <core/object.hpp>
#include <core/reflection.hpp>
#include <scene/component.hpp>

#include <cstdint>
#include <string>

namespace Vantorel {

class PlayerPreferencesExtended {
public:
    static void SetInt(const std::string& key, std::int32_t value);
    static std::int32_t GetInt(const std::string& key);
    static std::int32_t GetInt(const std::string& key, std::int32_t defaultValue);
    static void SetFloat(const std::string& key, float value);
    static float GetFloat(const std::string& key);
    static float GetFloat(const std::string& key, float defaultValue);
    static void SetString(const std::string& key, const std::string& value);
    static std::string GetString(const std::string& key);
    static std::string GetString(const std::string& key, const std::string& defaultValue);
    static void SetBool(const std::string& key, bool value);
    static bool GetBool(const std::string& key);
    static bool GetBool(const std::string& key, bool value);
    static bool HasKey(const std::string& key);
    static void DeleteKey(const std::string& key);
    static void DeleteAll();
    static void Store();
};

enum class ScreenOrientation { Portrait = 1, PortraitUpsideDown = 2, LandscapeLeft = 3, LandscapeRight = 4, AutoRotation = 5 };

// The screen orientation at start-up.
class ScreenOrientationStorage : public Engine::Object {
public:
    ScreenOrientationStorage();
    ScreenOrientation defaultOrientation() const { return _defaultOrientation; }
    // Where the platform layer tells us the current orientation (a desktop window is landscape).
    static ScreenOrientation (*currentOrientation)();

private:
    ScreenOrientation _defaultOrientation;
};

// Beside an on/off switch: shows the boolean stored under prefsKey and stores the
// player's flips at once.
class PrefsToggle : public Engine::Component {
public:
    std::string prefsKey;
    static void Describe(Engine::Fields<PrefsToggle>& f);
    void OnEnable() override;
    void OnDisable() override;

private:
    Engine::IToggleControl* _toggle = nullptr;
    Engine::SubscriptionToken _token = 0;
};

} // namespace Vantorel
