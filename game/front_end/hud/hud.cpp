/*
 * Drives the in-level HUD from the game state machine: each state change shows or hides the
 * driving buttons and opens or closes the one popup the HUD holds. HudPanels builds extra panels
 * from data when the HUD wakes and may hand Hud its skill button. The popups carry their own
 * components: EndGamePopupHandler lowers the music and brings it back, and the buttons set
 * triggers on the state machine or ask the loaders for a level or scene. Services come from
 * DependencyManager, and most code here does nothing, or logs, when one is absent.
 */
#include "front_end/hud/hud.hpp"

#include "audio_localization/localized_label.hpp"
#include "audio_localization/music.hpp"
#include "audio_localization/volume.hpp"
#include "foundation/service_container.hpp"
#include "level_flow/game_state_machine.hpp"
#include "level_flow/scene_loading.hpp"
#include "progression/grand_tour_config.hpp"
#include "progression/grand_tour_controller.hpp"
#include "progression/progress_controller.hpp"
#include "track/fuel.hpp"
#include "track/level_coin_storage.hpp"

#include <audio/audio_clip.hpp>
#include <core/log.hpp>
#include <io/resources.hpp>
#include <scene/scene_object.hpp>
#include <scene/template.hpp>
#include <scene/world.hpp>
#include <ui/canvas_group.hpp>
#include <ui/text.hpp>

#include <algorithm>

namespace Vantorel {

using namespace Engine;

LossKind LossKindOf(const FuelProcessor* fuel) {
    if (!fuel) return LossKind::DriverDown;
    if (fuel->spendSpeed() == 0.0f) return LossKind::DriverDown;
    // Strictly above: a tank of 3 with a lower limit of 3 counts as empty and gives OutOfFuel.
    if (fuel->fuelTank && fuel->fuelTank->fuelAmount() > fuel->fuelTank->lowerLimit()) return LossKind::DriverDown;
    return LossKind::OutOfFuel;
}

// ---- the HUD ------------------------------------------------------------------------------

void Hud::Describe(Fields<Hud>& f) {
    f.Field("pauseButtonObject", &Hud::pauseButtonObject);
    f.Field("skillButtonObject", &Hud::skillButtonObject);
}

void Hud::Awake() {
    gameStateMachine.Reset(DependencyManager::Get<GameStateMachine>());
    fuelProcessor.Reset(DependencyManager::Get<FuelProcessor>());
    // Returning here leaves nothing subscribed, and OnDestroy skips the unsubscribing by the same
    // null test.
    if (!gameStateMachine) {
        Log::Warningf("Hud on '{}': no game state machine; no pause or end popups", sceneObject().name());
        return;
    }
    _stateToken = gameStateMachine->StateChanged.Subscribe([this](IGameState* s) { OnStateChanged(s); });
    _startedToken = gameStateMachine->MachineStarted.Subscribe([this](LevelType) {
        CloseShown();
        _runCoins = 0;
    });
    // A new attempt: the machine may still stand in the end of the one before.
    ShowDrivingButtons(false);
    // The popups a level ends or pauses with are read now, not in the frame the level ends.
    if (auto* collection = DependencyManager::Get<PopupCollection>())
        for (const PopupTemplate* t : {&collection->winPopup, &collection->outOfFuelPopup, &collection->driverDownPopup,
                                       &collection->pausePopup})
            (void)t->Get();
}

void Hud::OnDestroy() {
    // The reference is tested again because the machine may be gone before the HUD.
    if (gameStateMachine) {
        gameStateMachine->StateChanged.Unsubscribe(_stateToken);
        gameStateMachine->MachineStarted.Unsubscribe(_startedToken);
    }
    // The popups live with the container, the HUD with the level: a reload or the next
    // level leaves none of this level's popups behind.
    if (DependencyManager::loader.instance) CloseShown();
}

// Keeps the highest count seen while driving. If the run reaches 12 coins and the storage then
// falls back to 0, _runCoins stays 12; only MachineStarted sets it back to 0.
void Hud::Update() {
    if (auto* coins = DependencyManager::Get<LevelCoinStorage>())
        if (dynamic_cast<PlayGameState*>(gameStateMachine ? gameStateMachine->currentState() : nullptr))
            _runCoins = std::max(_runCoins, coins->CoinAmount());
}

void Hud::ShowDrivingButtons(bool on) {
    if (SceneObject* p = pauseButtonObject.Get()) p->SetActive(on);
    // Unlike the pause button, the skill button's object stays active: its canvas group makes it
    // transparent and deaf to clicks, and is added on first use if the panel has none.
    if (SceneObject* s = skillButtonObject.Get()) {
        auto* group = s->GetComponent<UI::CanvasGroup>();
        if (!group) group = &s->AddComponent<UI::CanvasGroup>();
        group->alpha = on ? 1.0f : 0.0f;
        group->interactable = on;
        group->blocksRaycasts = on;
    }
}

void Hud::CloseShown() {
    if (Popup* p = _shown.Get()) p->Close();
    _shown.Reset();
}

void Hud::ShowPopup(const PopupTemplate& popupTemplate, bool reward) {
    auto* manager = DependencyManager::Get<PopupManager>();
    if (!manager) {
        Log::Warning("Hud: no popup manager; the popup is not shown");
        return;
    }
    // The old popup is closed before the new one opens, so the HUD never tracks two; _shown holds
    // only the latest.
    CloseShown();
    Popup* p = manager->Show(popupTemplate);
    _shown.Reset(p);
    if (!p || !reward) return;
    // Read once more, since coins may have come in after the last Update. The larger value wins,
    // so a storage already reset does no harm.
    if (auto* coins = DependencyManager::Get<LevelCoinStorage>()) _runCoins = std::max(_runCoins, coins->CoinAmount());
    if (auto* withReward = dynamic_cast<PopupWithReward*>(p)) withReward->SetReward(_runCoins);
}

// The type of the new state picks the branch. A null state or one of another type matches none and
// leaves buttons and popup as they are.
void Hud::OnStateChanged(IGameState* state) {
    auto* collection = DependencyManager::Get<PopupCollection>();
    if (dynamic_cast<WinGameState*>(state)) {
        ShowDrivingButtons(false);
        if (collection) ShowPopup(collection->winPopup, true);
    } else if (dynamic_cast<LostGameState*>(state)) {
        ShowDrivingButtons(false);
        if (collection)
            ShowPopup(LossKindOf(fuelProcessor.Get()) == LossKind::OutOfFuel ? collection->outOfFuelPopup : collection->driverDownPopup, true);
    } else if (dynamic_cast<PauseState*>(state)) {
        // A pause shows no reward, so _runCoins is neither read nor changed here.
        if (collection) ShowPopup(collection->pausePopup, false);
        ShowDrivingButtons(false);
    } else if (dynamic_cast<PlayGameState*>(state)) {
        // Resumed (by the popup's button or by the pause key): the pause popup goes.
        CloseShown();
        ShowDrivingButtons(true);
    } else if (dynamic_cast<WaitForTapState*>(state)) {
        CloseShown();
        ShowDrivingButtons(false);
    }
}

// ---- panels -------------------------------------------------------------------------------

void HudPanelEntry::Describe(Fields<HudPanelEntry>& f) {
    // The key is a C++ keyword, so the member needs another name.
    f.Field("template", &HudPanelEntry::templatePath);
    f.Field("slot", &HudPanelEntry::slot);
    f.Field("types", &HudPanelEntry::types);
    f.Field("skillButton", &HudPanelEntry::skillButton);
}

void HudPanels::Awake() {
    std::optional<LevelType> type;
    // Without a loader the type stays unset and the filter below lets every entry through. With
    // one, an entry listing only Urban is skipped in a Forest level, while an empty list fits all
    // types.
    if (auto* loader = DependencyManager::Get<LevelLoader>()) type = loader->levelType;
    for (const HudPanelEntry& e : panels) {
        if (type && !e.types.empty() && std::find(e.types.begin(), e.types.end(), *type) == e.types.end()) continue;
        SceneObject* parent = e.slot.empty() ? &sceneObject() : sceneObject().Find(e.slot);
        // A wrong slot or template costs only its own panel: it is logged and the loop goes on, so
        // _made can be shorter than panels.
        if (!parent) {
            Log::Errorf("HudPanels: the HUD has no slot '{}' for the panel '{}'", e.slot, e.templatePath);
            continue;
        }
        InstantiateOptions options;
        options.parent = parent;
        SceneObject* made = InstantiateTemplate(e.templatePath, options);
        if (!made) {
            Log::Errorf("HudPanels: the panel '{}' cannot be made; the HUD goes on without it", e.templatePath);
            continue;
        }
        _made.emplace_back(made);
        // Looks for Hud on this same object. If several entries are flagged, the last one made is
        // the one Hud controls.
        if (e.skillButton)
            if (auto* hud = GetComponent<Hud>()) hud->skillButtonObject.Reset(made);
    }
}

// ---- end-of-level popups ----------------------------------------------------------------------

void EndGamePopupHandler::Describe(Fields<EndGamePopupHandler>& f) {
    f.Field("clip", &EndGamePopupHandler::clip);
    f.Field("volumeReduction", &EndGamePopupHandler::volumeReduction);
    f.Field("reductionDuration", &EndGamePopupHandler::reductionDuration);
    f.Field("fadeInTime", &EndGamePopupHandler::fadeInTime);
    f.Field("fadeOutTime", &EndGamePopupHandler::fadeOutTime);
}

void EndGamePopupHandler::Awake() {
    sfxManager = DependencyManager::Get<SFXManager>();
    volumeHandler = DependencyManager::Get<MusicVolumeHandler>();
    popup = GetComponent<Popup>();
    if (popup) _closedToken = popup->Closed.Subscribe([this] { ClosePopup(); });
    // With no music handler or with music muted, isMuted stays true for the popup's life, and
    // neither ClosePopup nor OnDestroy touches the volume.
    if (!volumeHandler || volumeHandler->volumeMuted()) isMuted = true;
    else {
        lastVolumeLevel = volumeHandler->GetVolumeLevel();
        // A fraction of the level found, not an absolute one: 0.8 with the default 0.5 gives a
        // goal of 0.4.
        newVolumeLevel = lastVolumeLevel * volumeReduction;
        changeVolumeRoutine = StartRoutine(ChangeVolume());
    }
    // The sound is played whether or not the music is muted.
    if (sfxManager) sfxManager->Play(clip.Get());
}

Routine EndGamePopupHandler::FadeDown() {
    // The drop is spread evenly over the ticks: from 0.8 to 0.4 in 0.7 s at 0.1 s a tick makes
    // seven steps of about 0.057. The last pass then sets the goal exactly, so rounding does not
    // build up.
    const float step = (lastVolumeLevel - newVolumeLevel) / (fadeInTime / TICK_INTERVAL);
    for (;;) {
        // A hair of tolerance: seven float steps must not end one step below the goal.
        if (newVolumeLevel < currentVolumeLevel - 1e-5f) {
            currentVolumeLevel -= step;
            volumeHandler->SetVolumeLevel(currentVolumeLevel);
            co_await Wait::RealSeconds(TICK_INTERVAL);
        } else {
            currentVolumeLevel = newVolumeLevel;
            volumeHandler->SetVolumeLevel(currentVolumeLevel);
            co_return;
        }
    }
}

// Static and fed by parameters, because it may run on after the popup is destroyed and so must not
// use its members. The life reference is checked after every wait, before the raw handler pointer
// is used. The current pointer leads into the component, so it is passed only by the component's
// own routine and is null otherwise.
Routine EndGamePopupHandler::FadeUp(MusicVolumeHandler* handler, Ref<Object> life, float from, float to, float fadeOutTime, float* current) {
    float level = from;
    const float step = (to - level) / (fadeOutTime / TICK_INTERVAL);
    for (;;) {
        if (!life) co_return; // the music handler went with the container
        // A start at or above the goal gives no positive step, so the level is set to the goal at
        // once and the routine ends.
        if (level < to - 1e-5f && step > 0) {
            level += step;
            handler->SetVolumeLevel(level);
            if (current) *current = level;
            co_await Wait::RealSeconds(TICK_INTERVAL);
        } else {
            handler->SetVolumeLevel(to);
            if (current) *current = to;
            co_return;
        }
    }
}

// Fade down, hold, fade up: with the defaults about 0.7 + 1.0 + 0.7 = 2.4 s.
Routine EndGamePopupHandler::ChangeVolume() {
    currentVolumeLevel = lastVolumeLevel;
    co_await FadeDown();
    co_await Wait::RealSeconds(reductionDuration);
    co_await FadeUp(volumeHandler, Ref<Object>(volumeHandler), currentVolumeLevel, lastVolumeLevel, fadeOutTime, &currentVolumeLevel);
    // Marks the routine as finished, so ducking() turns false and ClosePopup has nothing to stop.
    changeVolumeRoutine.reset();
}

void EndGamePopupHandler::ClosePopup() {
    // Stopped first, or two fades would write the volume in turn.
    if (changeVolumeRoutine) StopRoutine(*changeVolumeRoutine);
    changeVolumeRoutine.reset();
    if (isMuted || !volumeHandler) return;
    // The fade back up outlives the popup: it runs on the container's helper.
    if (auto* helper = DependencyManager::Get<InvokeHelper>())
        helper->InvokeCoroutine(FadeUp(volumeHandler, Ref<Object>(volumeHandler), currentVolumeLevel, lastVolumeLevel, fadeOutTime, nullptr));
}

void EndGamePopupHandler::OnDestroy() {
    if (popup) popup->Closed.Unsubscribe(_closedToken);
    // When isMuted is set, lastVolumeLevel was never read and is still 0, so it must not be
    // written back. The handler is a plain pointer, hence the test that the container still
    // exists.
    if (!isMuted && volumeHandler && DependencyManager::loader.instance) volumeHandler->SetVolumeLevel(lastVolumeLevel);
}

// ---- buttons ------------------------------------------------------------------------------

void ContinueButton::SetInteractable(bool on) {
    if (auto* b = buttonComponent()) b->SetInteractable(on);
}

void ContinueButton::Start() {
    _coins.Reset(DependencyManager::Get<LevelCoinStorage>());
    // No storage, or a result already reported: the button is left as it is and nothing is
    // subscribed.
    if (!_coins || _coins->CompleteTrackDataSucceeded()) return;
    SetInteractable(false);
    _levelToken = _coins->CompleteTrackDataStatusChanged.Subscribe([this](bool c) { OnCompletedLevel(c); });
    _levelSubscribed = true;
}

void ContinueButton::OnCompletedLevel(bool completed) {
    SetInteractable(completed);
    auto* tour = DependencyManager::Get<GrandTourController>();
    // A second gate: the level's result is in but the stage's is not, so the button is disabled
    // again until the tour reports. Without a tour controller the level's result alone decides.
    // The flag prevents a second subscription when the event repeats.
    if (completed && tour && !tour->CompleteStageSucceeded() && !_stageSubscribed) {
        SetInteractable(false);
        _stageToken = tour->CompleteStageStatusChanged.Subscribe([this](bool status) { SetInteractable(status); });
        _stageSubscribed = true;
    }
}

void ContinueButton::OnDestroy() {
    if (_levelSubscribed && _coins) _coins->CompleteTrackDataStatusChanged.Unsubscribe(_levelToken);
    // The tour is not kept as a member but fetched again, so the container must still exist.
    if (_stageSubscribed && DependencyManager::loader.instance)
        if (auto* tour = DependencyManager::Get<GrandTourController>()) tour->CompleteStageStatusChanged.Unsubscribe(_stageToken);
    ClickableButton::OnDestroy();
}

ContinueButton::Target ContinueButton::ClickTarget() const {
    Target target;
    auto* tour = DependencyManager::Get<GrandTourController>();
    auto* config = DependencyManager::Get<GrandTourConfig>();
    // Both parts of the target stay empty, which OnClick reports as a missing scene.
    if (!tour || !config) return target;
    const LevelType t = tour->currentTrack();
    if (tour->RepeatingStageLevel(t)) {
        target.scene = scene.sceneName();
        return target;
    }
    // Levels are numbered from 1 but hashes are indexed from 0: current level 3 asks for index 2.
    // No hash at that index means there is no such level, and the scene is taken instead.
    if (auto hash = config->GetHash(t, tour->GetCurrentLevel(t) - 1)) {
        target.levelType = t;
        target.hash = *hash;
    } else target.scene = scene.sceneName(); // the tour of this type is done
    return target;
}

void ContinueButton::OnClick() {
    const Target target = ClickTarget();
    if (target.levelType) {
        if (auto* loader = DependencyManager::Get<LevelLoader>()) loader->LoadLevel(*target.levelType, target.hash);
        return;
    }
    // Checked before loading, so a scene left out of the build ends in a warning and the popup
    // stays usable.
    if (target.scene.empty() || !Resources::Exists("Scenes/" + target.scene + ".json")) {
        Log::Warningf("ContinueButton: the scene '{}' is not in this build", target.scene);
        return;
    }
    if (auto* loader = DependencyManager::Get<SceneLoader>()) loader->LoadSceneDelayed(target.scene);
}

void ReloadLevelButton::OnClick() {
    auto* loader = DependencyManager::Get<SceneLoader>();
    const std::string name = World::Current().activeScene().name();
    if (!loader || name.empty()) {
        Log::Error("ReloadLevelButton: no scene to load again");
        return;
    }
    // Raised before the load is requested, and only once a reload is certain to be asked for.
    RestartLevelButton::Restarting().Invoke();
    if (needLoadingScreen) loader->LoadSceneDelayed(name);
    else loader->LoadScene(name);
}

void BackToMapButton::Start() {
    if (scene.sceneName().empty() || !Resources::Exists("Scenes/" + scene.sceneName() + ".json")) sceneObject().SetActive(false);
}

void BackToMapButton::OnClick() {
    // No check for the scene here: Start has already hidden the button if the name is empty or the
    // file is absent.
    if (auto* loader = DependencyManager::Get<SceneLoader>()) loader->LoadSceneDelayed(scene.sceneName());
}

void PauseButton::OnClick() {
    // Only sets the trigger. The popup is opened by Hud when the machine reports the pause state,
    // so the button and any other source of the trigger behave alike.
    if (auto* m = DependencyManager::Get<GameStateMachine>()) m->SetTrigger(TriggerType::Pause);
}

void ResumeButton::OnClick() {
    // Likewise, Hud closes the pause popup once the play state is reported.
    if (auto* m = DependencyManager::Get<GameStateMachine>()) m->SetTrigger(TriggerType::Unpause);
}

namespace {
void ShowNumber(Component& c, int number) {
    // A localized label takes precedence: the number fills its placeholder and the translated
    // wording stays. Plain text is replaced whole by the number.
    if (auto* label = c.GetComponent<LocalizedLabel>()) label->SetArgument(std::to_string(number));
    else if (auto* text = c.GetComponent<UI::Text>()) text->SetText(std::to_string(number));
}
} // namespace

void CurrentLevelLabel::Start() {
    auto* loader = DependencyManager::Get<LevelLoader>();
    if (!loader) return;
    // The number of the Grand Tour level being played (a finished level played again, or one
    // opened directly, is not the tour's current one); the current one for any other level.
    if (auto* tour = DependencyManager::Get<GrandTourConfig>(); tour && loader->levelHash)
        for (int i = 0, n = tour->GetLevelsCount(loader->levelType); i < n; ++i)
            if (tour->GetHash(loader->levelType, i) == loader->levelHash) return ShowNumber(*this, i + 1);
    // Reached when there is no tour configuration, no level hash, or no match among the tour's
    // hashes. A match at index 4 would have shown 5; here the progress number is shown as it
    // comes.
    if (auto* progress = DependencyManager::Get<IProgressController>()) ShowNumber(*this, progress->GetCurrentLevel(loader->levelType));
}

void CurrentStageLabel::Start() {
    if (auto* progress = DependencyManager::Get<IProgressController>()) ShowNumber(*this, progress->GetCurrentStage());
}

VANTOREL_COMPONENT(Hud);
VANTOREL_COMPONENT(HudPanels);
VANTOREL_COMPONENT(EndGamePopupHandler);
VANTOREL_COMPONENT(ContinueButton);
VANTOREL_COMPONENT(ReloadLevelButton);
VANTOREL_COMPONENT(BackToMapButton);
VANTOREL_COMPONENT(PauseButton);
VANTOREL_COMPONENT(ResumeButton);
VANTOREL_COMPONENT(CurrentLevelLabel);
VANTOREL_COMPONENT(CurrentStageLabel);

} // namespace Vantorel
