#pragma once
// The HUD while a level runs, beside LevelHud (countdown, coins): it follows the game
// states. While driving it shows the pause button and the skill button; at a pause it
// opens the pause popup; at the end the win popup or one of the two loss popups (driver
// down, out of fuel) with the coins of the run. End-of-level popups duck the music while
// they open and play their sound (EndGamePopupHandler). The buttons of those popups
// continue to the next Grand Tour level, go back to the map, reload, pause or resume.
//
// Adding a panel to the HUD (the urban dial, the skill button, ...): make a template of
// its own under Prefabs/UI/ and name it in the "panels" list of the HudPanels component
// on the HUD template's root ({"template": ..., "slot": "Panels/Bottom Right", "types":
// ["Urban"]}; no types: every level type). The panel is made inside that slot when the
// HUD wakes, so it needs no code here; its own components find what they need in the
// container. The HUD hides and shows the skill button through `skillButtonObject`, a
// path the panel's template may name by setting "skillButton": true on its entry.
#include "foundation/level_type.hpp"
#include "front_end/popups.hpp"
#include "level_flow/scene_loading.hpp"

#include <core/event.hpp>
#include <core/reflection.hpp>
#include <scene/component.hpp>
#include <time/routine.hpp>

#include <optional>
#include <string>
#include <vector>

namespace Vantorel::Engine {
class AudioClip;
namespace UI {
class Text;
}
} // namespace Vantorel::Engine

namespace Vantorel {

class GameStateMachine;
class IGameState;
class FuelProcessor;
class LevelCoinStorage;
class SFXManager;
class MusicVolumeHandler;

// Which of the three end popups a lost level shows.
enum class LossKind { DriverDown, OutOfFuel };
// Out of fuel only when fuel was being spent and the tank is at or below its lower
// limit (or there is no tank); any other loss is the driver's.
LossKind LossKindOf(const FuelProcessor* fuel);

class Hud : public Engine::Component {
public:
    Engine::Ref<Engine::SceneObject> pauseButtonObject;
    Engine::Ref<Engine::SceneObject> skillButtonObject; // its canvas group: opacity and interactivity

    static void Describe(Engine::Fields<Hud>& f);
    void Awake() override;
    void Update() override;
    void OnDestroy() override;

    // The popup this HUD has open (pause or end of level), if any.
    Popup* shownPopup() const { return _shown.Get(); }
    // The coins the end popups show: the most the run held (the level's count is reset
    // once its result is reported).
    int runCoins() const { return _runCoins; }

private:
    void OnStateChanged(IGameState* state);
    void ShowDrivingButtons(bool on);
    void ShowPopup(const PopupTemplate& popupTemplate, bool reward);
    void CloseShown();
    Engine::Ref<GameStateMachine> gameStateMachine;
    Engine::Ref<FuelProcessor> fuelProcessor;
    Engine::Ref<Popup> _shown;
    Engine::SubscriptionToken _stateToken = 0, _startedToken = 0;
    int _runCoins = 0;
};

// Makes the HUD's panels (see above) inside their slots.
struct HudPanelEntry {
    std::string templatePath; // "template" in the data
    std::string slot;         // a path inside the HUD; empty: the HUD's root
    std::vector<LevelType> types; // empty: every type
    bool skillButton = false;     // the panel is the skill button the HUD hides and shows
    static void Describe(Engine::Fields<HudPanelEntry>& f);
};

class HudPanels : public Engine::Component {
public:
    std::vector<HudPanelEntry> panels;
    static void Describe(Engine::Fields<HudPanels>& f) { f.Field("panels", &HudPanels::panels); }
    void Awake() override;
    // The panels made, in the order of the list (those of other types are left out).
    const std::vector<Engine::Ref<Engine::SceneObject>>& made() const { return _made; }

private:
    std::vector<Engine::Ref<Engine::SceneObject>> _made;
};

// On an end-of-level popup: plays its sound and ducks the music while it opens.
class EndGamePopupHandler : public Engine::Component {
public:
    static constexpr float TICK_INTERVAL = 0.1f;
    Engine::AssetRef<Engine::AudioClip> clip;
    float volumeReduction = 0.5f;
    float reductionDuration = 1.0f;
    float fadeInTime = 0.7f;
    float fadeOutTime = 0.7f;

    static void Describe(Engine::Fields<EndGamePopupHandler>& f);
    void Awake() override;
    void OnDestroy() override;
    void ClosePopup();

    bool isMuted = false;
    float lastVolumeLevel = 0, newVolumeLevel = 0, currentVolumeLevel = 0;
    bool ducking() const { return changeVolumeRoutine.has_value(); }

private:
    Engine::Routine ChangeVolume();
    Engine::Routine FadeDown();
    static Engine::Routine FadeUp(MusicVolumeHandler* handler, Engine::Ref<Engine::Object> life, float from, float to, float fadeOutTime,
                                  float* current);
    SFXManager* sfxManager = nullptr;
    MusicVolumeHandler* volumeHandler = nullptr;
    Popup* popup = nullptr;
    Engine::SubscriptionToken _closedToken = 0;
    std::optional<Engine::RoutineId> changeVolumeRoutine;
};

// Continue after a won level: the next Grand Tour level of the current track, or the
// Grand Tour screen when the track repeats its stage's last level. Disabled until the
// level's result (and where needed the stage's) has been reported.
class ContinueButton : public ClickableButton {
public:
    SceneField scene; // the Grand Tour screen
    static void Describe(Engine::Fields<ContinueButton>& f) { f.Field("scene", &ContinueButton::scene); }
    void Start() override;
    void OnDestroy() override;
    void OnClick() override;
    // What a click loads: a level (its type and hash) or the scene.
    struct Target {
        std::optional<LevelType> levelType;
        std::string hash;
        std::string scene;
    };
    Target ClickTarget() const;

private:
    void OnCompletedLevel(bool completed);
    void SetInteractable(bool on);
    Engine::Ref<LevelCoinStorage> _coins;
    Engine::SubscriptionToken _levelToken = 0, _stageToken = 0;
    bool _levelSubscribed = false, _stageSubscribed = false;
};

// Plays the active scene again (behind the loading screen when asked).
class ReloadLevelButton : public ClickableButton {
public:
    bool needLoadingScreen = false;
    static void Describe(Engine::Fields<ReloadLevelButton>& f) {
        f.Field("needLoadingScreen", &ReloadLevelButton::needLoadingScreen);
    }
    void OnClick() override;
};

// Back to the Grand Tour map; hidden while the build has no such scene.
class BackToMapButton : public ClickableButton {
public:
    SceneField scene;
    static void Describe(Engine::Fields<BackToMapButton>& f) { f.Field("scene", &BackToMapButton::scene); }
    void Start() override;
    void OnClick() override;
};

class PauseButton : public ClickableButton {
public:
    void OnClick() override;
};

class ResumeButton : public ClickableButton {
public:
    void OnClick() override;
};

// "Level {0}" / "Stage {0}" with the current Grand Tour numbers.
class CurrentLevelLabel : public Engine::Component {
public:
    void Start() override;
};
class CurrentStageLabel : public Engine::Component {
public:
    void Start() override;
};

} // namespace Vantorel
