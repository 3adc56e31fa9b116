#pragma once
// Scenes and levels: SceneLoader replaces the current scene at once or behind a loading
// screen kept up at least a second; LevelLoader remembers the chosen level (type and hash)
// and loads the level scene of its type; IntroController waits for the start-up loaders.
#include "foundation/authored_storages.hpp"
#include "foundation/level_type.hpp"

#include <core/controls.hpp>
#include <core/event.hpp>
#include <scene/component.hpp>
#include <scene/world.hpp>

#include <optional>
#include <string>
#include <vector>

namespace Vantorel {

// Start-up loaders report when their stored or fetched data is ready.
class IWaitForData {
public:
    virtual ~IWaitForData() = default;
    virtual bool finished() const = 0;
};

// An authored reference to a scene, by name.
struct SceneField {
    std::string _sceneName;
    const std::string& sceneName() const { return _sceneName; }
    operator const std::string&() const { return _sceneName; }
    static void Describe(Engine::Fields<SceneField>& f) { f.Field("_sceneName", &SceneField::_sceneName); }
};

class LevelScenesConfig : public StorageWithType<SceneField> {
public:
    static void Describe(Engine::Fields<LevelScenesConfig>& f) { f.Base<StorageWithType<SceneField>>(); }
};

class SceneLoader : public Engine::Component {
public:
    static constexpr float SCENE_LOADING_MIN_TIME = 1.0f;
    Engine::Event<> SceneChanged;
    // Shown and hidden around a delayed load (the popup manager's loading screen hangs here).
    Engine::Event<> LoadingScreenShown;
    Engine::Event<> LoadingScreenHidden;
    bool loadingScreenVisible() const { return _loadingScreen; }
    bool loading() const { return _loading; }
    // How far the delayed load has got, 0..1: the scene's own loading, held below 1
    // until the loading screen's minimum time has passed (1 when nothing loads).
    float loadProgress() const { return _loading ? _progress : 1.0f; }

    void LoadScene(const std::string& scene);
    void LoadSceneDelayed(const std::string& sceneName);
    Engine::Routine StartLoad(std::string sceneToLoad);

private:
    bool _loadingScreen = false;
    bool _loading = false;
    float _progress = 1.0f;
};

class LevelLoader : public Engine::Object {
public:
    LevelType levelType = LevelType::Forest;
    std::optional<std::string> levelHash; // nothing until a level is chosen

    void SetLevel(LevelType type, std::optional<std::string> hash);
    void LoadLevel(LevelType type, std::optional<std::string> hash);
    // The scene of a level type ("" if the configuration has none).
    std::string SceneOf(LevelType type) const;
};

class IntroController : public Engine::Component {
public:
    SceneField scene;
    bool checkForFinish = true;
    std::vector<IWaitForData*> loaders;
    static void Describe(Engine::Fields<IntroController>& f);
    void Start() override;
    void Update() override;
    // Start-up loaders the intro waits for, in order (services register themselves here).
    static std::vector<IWaitForData*> (*collectLoaders)();
};

// The start-up loading view: progress 0..1 and "{0}%".
class LoadingScreen : public Engine::Component {
public:
    float progress = 0;
    std::string progressLabel;
    // Where the progress comes from (the content package service's download progress).
    static float (*downloadProgress)();
    void Update() override;
};

class LoadLevelButton : public Engine::Component {
public:
    int levelIndex = 0;
    LevelType levelType = LevelType::Forest;
    void SetTypeAndIndex(LevelType t, int index) {
        levelType = t;
        levelIndex = index;
    }
    void OnClick();
    void Awake() override;
    void OnDestroy() override;
    static void Describe(Engine::Fields<LoadLevelButton>& f);

private:
    Engine::IClickControl* _button = nullptr;
    Engine::SubscriptionToken _token = 0;
};

class LoadSceneButton : public Engine::Component {
public:
    SceneField scene;
    bool needLoadingScreen = false;
    void OnClick();
    void Awake() override;
    void OnDestroy() override;
    static void Describe(Engine::Fields<LoadSceneButton>& f);

private:
    Engine::IClickControl* _button = nullptr;
    Engine::SubscriptionToken _token = 0;
};

// Plays the current level again from its start: when its button is clicked, and when the
// `keyAction` binding is pressed (empty: the button alone).
class RestartLevelButton : public Engine::Component {
public:
    std::string keyAction;
    // Raised just before the level scene is loaded again.
    static Engine::Event<>& Restarting();
    void Restart();
    void Awake() override;
    void Update() override;
    void OnDestroy() override;
    static void Describe(Engine::Fields<RestartLevelButton>& f);

private:
    Engine::IClickControl* _button = nullptr;
    Engine::SubscriptionToken _token = 0;
    bool _restarting = false;
};

class FPSSetter : public Engine::Component {
public:
    int targetFPS = 60;
    void Start() override;
    static void Describe(Engine::Fields<FPSSetter>& f) { f.Field("targetFPS", &FPSSetter::targetFPS); }
    static void (*setTargetFrameRate)(int);
};

class SleepTimeSetter : public Engine::Component {
public:
    void Start() override;
    static void (*disableSleep)();
};

} // namespace Vantorel
