/*
 * Moves the game between scenes: the intro waits for its data, buttons ask for a level or a scene,
 * and SceneLoader does the load, at once or behind a loading screen. For a level, LevelLoader
 * first stores the type and hash, then looks up the scene of that type; a restart reuses the
 * stored type. Services are looked up at the moment of use. The static function pointers are hooks
 * with harmless defaults, to be replaced by the code that knows the platform or the downloads.
 */
#include "level_flow/scene_loading.hpp"

#include <input/input.hpp>

#include "foundation/events/app_events.hpp"
#include "foundation/global_event_system.hpp"
#include "foundation/service_container.hpp"
#include "progression/grand_tour_config.hpp"

#include <core/log.hpp>
#include <scene/scene_object.hpp>
#include <scene/template.hpp>
#include <time/time.hpp>

#include <algorithm>
#include <cmath>

namespace Vantorel {

using namespace Engine;

VANTOREL_COMPONENT(SceneLoader);
VANTOREL_COMPONENT(IntroController);
VANTOREL_COMPONENT(LoadingScreen);
VANTOREL_COMPONENT(LoadLevelButton);
VANTOREL_COMPONENT(LoadSceneButton);
VANTOREL_COMPONENT(RestartLevelButton);
VANTOREL_COMPONENT(FPSSetter);
VANTOREL_COMPONENT(SleepTimeSetter);

// ---- scene loader ----------------------------------------------------------------------

void SceneLoader::LoadScene(const std::string& scene) {
    // Raised before the load is requested, while the current scene is still in place.
    SceneChanged.Invoke();
    World::Current().LoadScene(scene);
}

void SceneLoader::LoadSceneDelayed(const std::string& sceneName) { StartRoutine(StartLoad(sceneName)); }

// The name is taken by value because the coroutine goes on after the caller has returned, when a
// reference could dangle.
Routine SceneLoader::StartLoad(std::string sceneToLoad) {
    _loading = true;
    _loadingScreen = true;
    LoadingScreenShown.Invoke();
    // Unscaled time keeps the wait running even if a paused level left the time scale at 0.
    const double start = Time::unscaledTime();
    auto op = World::Current().LoadSceneAsync(sceneToLoad);
    bool timeout = false;
    _progress = 0.0f;
    for (;;) {
        const float waited = float((Time::unscaledTime() - start) / SCENE_LOADING_MIN_TIME);
        // Shows the slower of real progress and elapsed minimum time: a load at 0.9 with half the
        // minimum time gone shows 0.5, so a quick load does not jump to full.
        _progress = std::min(op->progress(), std::min(1.0f, waited));
        // `timeout` still holds the previous pass's answer here, so at least one frame is waited,
        // even for a load that is done at once.
        if (op->isDone() && timeout) break;
        timeout = Time::unscaledTime() - start >= SCENE_LOADING_MIN_TIME;
        co_await Wait::NextFrame();
    }
    // A failed load is logged and then follows the normal path, so the loading screen is hidden
    // either way.
    if (op->failed()) Log::Errorf("Scene '{}' could not be loaded", sceneToLoad);
    _loadingScreen = false;
    _loading = false;
    LoadingScreenHidden.Invoke();
}

// ---- level loader ----------------------------------------------------------------------

void LevelLoader::SetLevel(LevelType type, std::optional<std::string> hash) {
    levelType = type;
    levelHash = std::move(hash);
}

// An empty name means that no scene is configured for the type; callers must test for it before
// loading.
std::string LevelLoader::SceneOf(LevelType type) const {
    if (auto* scenes = DependencyManager::Get<LevelScenesConfig>())
        if (const SceneField* f = scenes->GetValue(type)) return f->sceneName();
    return {};
}

void LevelLoader::LoadLevel(LevelType type, std::optional<std::string> hash) {
    // Stored before the load starts, so the new scene can read its type and hash. The choice stays
    // stored even if the load is then refused.
    SetLevel(type, std::move(hash));
    const std::string scene = SceneOf(type);
    if (scene.empty()) {
        Log::Errorf("No level scene for {}", ToString(type));
        return;
    }
    auto* loader = DependencyManager::Get<SceneLoader>();
    if (!loader) {
        Log::Error("No SceneLoader registered");
        return;
    }
    loader->StartRoutine(loader->StartLoad(scene));
}

// ---- intro -----------------------------------------------------------------------------

std::vector<IWaitForData*> (*IntroController::collectLoaders)() = [] { return std::vector<IWaitForData*>{}; };

void IntroController::Describe(Fields<IntroController>& f) {
    f.Field("scene", &IntroController::scene);
    f.Field("checkForFinish", &IntroController::checkForFinish);
}

void IntroController::Start() { loaders = collectLoaders(); }

void IntroController::Update() {
    if (!checkForFinish) return;
    // Null entries are skipped, and an empty list counts as finished, which is what the default
    // hook returns.
    for (IWaitForData* l : loaders)
        if (l && !l->finished()) return;
    // Cleared before the load, so later updates cannot request the scene a second time.
    checkForFinish = false;
    if (auto* loader = DependencyManager::Get<SceneLoader>()) loader->LoadScene(scene);
    if (auto* bus = DependencyManager::Get<GlobalEventSystem>()) bus->CallEvent(EventSystem::AppLoadedEvent{});
}

float (*LoadingScreen::downloadProgress)() = [] { return 1.0f; };

void LoadingScreen::Update() {
    progress = downloadProgress();
    // Rounds to the nearest whole percent: 0.426 becomes "43%", and 0.996 already reads "100%".
    progressLabel = std::to_string(static_cast<int>(std::lround(progress * 100.0f))) + "%";
}

// ---- buttons ---------------------------------------------------------------------------

void LoadLevelButton::Describe(Fields<LoadLevelButton>& f) {
    f.Field("levelIndex", &LoadLevelButton::levelIndex);
    f.Field("levelType", &LoadLevelButton::levelType);
}
void LoadLevelButton::Awake() {
    _button = GetComponent<IClickControl>();
    if (_button) _token = _button->onClick().Subscribe([this] { OnClick(); });
}
// The subscribed lambda holds `this`, so it has to be removed before the component goes.
void LoadLevelButton::OnDestroy() {
    if (_button) _button->onClick().Unsubscribe(_token);
}
void LoadLevelButton::OnClick() {
    std::optional<std::string> hash;
    // Without a tour config the hash stays empty, and the level is loaded with no hash given.
    if (auto* tour = DependencyManager::Get<GrandTourConfig>()) hash = tour->GetHash(levelType, levelIndex);
    if (auto* loader = DependencyManager::Get<LevelLoader>()) loader->LoadLevel(levelType, hash);
}

// One event for all restart buttons, created on first use. It outlives every scene, so listeners
// that belong to a scene must unsubscribe.
Event<>& RestartLevelButton::Restarting() {
    static Event<> e;
    return e;
}
void RestartLevelButton::Describe(Fields<RestartLevelButton>& f) { f.Field("keyAction", &RestartLevelButton::keyAction); }
void RestartLevelButton::Awake() {
    _button = GetComponent<IClickControl>();
    if (_button) _token = _button->onClick().Subscribe([this] { Restart(); });
}
void RestartLevelButton::OnDestroy() {
    if (_button) _button->onClick().Unsubscribe(_token);
}
void RestartLevelButton::Update() {
    // An empty action name turns the key off and leaves only the button.
    if (!keyAction.empty() && Input::GetButtonDown(keyAction)) Restart();
}
void RestartLevelButton::Restart() {
    if (_restarting) return; // the scene goes at the end of this frame
    auto* loader = DependencyManager::Get<LevelLoader>();
    // Only the type is read here; the loader's stored hash is left alone, so it is still there for
    // the replay.
    const std::string scene = loader ? loader->SceneOf(loader->levelType) : std::string();
    if (scene.empty()) {
        Log::Error("RestartLevelButton: no level to play again");
        return;
    }
    // Set only once a scene is found, so a refused attempt can be repeated. It also keeps a click
    // and a key press in the same frame from restarting twice.
    _restarting = true;
    Restarting().Invoke();
    // Without a SceneLoader the world loads the scene directly, and SceneChanged is not raised.
    if (auto* sceneLoader = DependencyManager::Get<SceneLoader>()) sceneLoader->LoadScene(scene);
    else World::Current().LoadScene(scene);
}

void LoadSceneButton::Describe(Fields<LoadSceneButton>& f) {
    f.Field("scene", &LoadSceneButton::scene);
    f.Field("needLoadingScreen", &LoadSceneButton::needLoadingScreen);
}
void LoadSceneButton::Awake() {
    _button = GetComponent<IClickControl>();
    if (_button) _token = _button->onClick().Subscribe([this] { OnClick(); });
}
void LoadSceneButton::OnDestroy() {
    if (_button) _button->onClick().Unsubscribe(_token);
}
void LoadSceneButton::OnClick() {
    auto* loader = DependencyManager::Get<SceneLoader>();
    if (!loader) return;
    // The delayed way runs over several frames and holds the loading screen for a minimum time;
    // the other requests the scene immediately.
    if (needLoadingScreen) loader->LoadSceneDelayed(scene);
    else loader->LoadScene(scene);
}

// Does nothing until a real function is assigned, which must happen before Start, since the rate
// is passed on only there.
void (*FPSSetter::setTargetFrameRate)(int) = [](int) {};
void FPSSetter::Start() { setTargetFrameRate(targetFPS); }
void (*SleepTimeSetter::disableSleep)() = [] {};
void SleepTimeSetter::Start() { disableSleep(); }

} // namespace Vantorel
