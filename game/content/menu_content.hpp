#pragma once
// The main menu's content services. MenuBannersLoader shows one banner popup a start,
// in turn ("LastBanner" remembers the last), a moment after the app has loaded.
// MenuPresetSelector (an asset of the "characters" package) lists the menu's decoration
// presets; a MenuPresetLoader placed in a menu creates the preset of the last played
// driver's level type under its spawn point (a random one when no driver was played).
//
// For the menus: put a MenuPresetLoader on the object the decoration hangs from (its
// `spawnPoint`, or the object itself), and the banner shows by itself over whatever
// scene is current once AppLoadedEvent is published.
#include "foundation/level_type.hpp"

#include <core/event.hpp>
#include <core/object.hpp>
#include <core/reflection.hpp>
#include <io/resources.hpp>
#include <scene/component.hpp>
#include <scene/template.hpp>
#include <time/routine.hpp>

#include <glm/vec3.hpp>

#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace Vantorel {

// The analytics service's design events. No analytics back end exists on the desktop:
// each event is logged and raised here for whoever listens.
class Analytics {
public:
    static void DesignEvent(const std::string& name);
    static Engine::Event<const std::string&>& DesignEvents();
};

class MenuBannersLoader : public Engine::Component {
public:
    static constexpr const char* LAST_BANNER = "LastBanner";
    static constexpr const char* EVENT_PREFIX = "Banner:MainScreen:";
    float popupDelay = 0.75f; // seconds of game time after the app has loaded

    // The banner index of this start: after the stored one (wrapping), or a random one
    // when none is stored; stored and flushed. Nothing when there are no banners.
    static std::optional<int> NextBanner(int bannerCount, std::mt19937& random);
    // The index of the banner shown last by this loader (-1: none yet).
    int shownIndex() const { return _shown; }

    static void Describe(Engine::Fields<MenuBannersLoader>& f) { f.Field("popupDelay", &MenuBannersLoader::popupDelay); }
    void Awake() override;
    void OnDestroy() override;

private:
    Engine::Routine ShowBanner();
    std::uint64_t _token = 0;
    // Held from Awake: at destruction the container may be going (asking it then would make a new one).
    Engine::Ref<Engine::Object> _events;
    int _shown = -1;
};

struct MenuObjectsPreset {
    Engine::AssetRef<Engine::ObjectTemplate> gameScenePrefab;
    LevelType type = LevelType::Forest;
    glm::vec3 positionOffset{0.0f};
    static void Describe(Engine::Fields<MenuObjectsPreset>& f) {
        f.Field("gameScenePrefab", &MenuObjectsPreset::gameScenePrefab);
        f.Field("type", &MenuObjectsPreset::type);
        f.Field("positionOffset", &MenuObjectsPreset::positionOffset);
    }
};

class MenuPresetSelector : public Engine::Object {
public:
    std::vector<MenuObjectsPreset> presets;
    static void Describe(Engine::Fields<MenuPresetSelector>& f) { f.Field("presets", &MenuPresetSelector::presets); }
    // The last played driver's type's first preset (an empty preset when that type has
    // none); a random preset when no driver was played.
    MenuObjectsPreset GetPreset() const;
    MenuObjectsPreset GetRandomPreset() const;
};

class MenuPresetLoader : public Engine::Component {
public:
    Engine::Ref<Engine::SceneObject> spawnPoint; // empty: this object
    static void Describe(Engine::Fields<MenuPresetLoader>& f) { f.Field("spawnPoint", &MenuPresetLoader::spawnPoint); }
    void Start() override;
    // What Start created (nothing when no preset applied).
    Engine::SceneObject* spawned() const { return _spawned.Get(); }

private:
    Engine::Ref<Engine::SceneObject> _spawned;
};

} // namespace Vantorel
