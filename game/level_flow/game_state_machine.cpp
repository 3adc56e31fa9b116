/*
 * Runs a level as a chain of states, each of which asks the machine for its successor from its own
 * Update. Triggers raised between updates drive most changes, while the countdown and the end
 * delays run on timers. The states share one global, the time scale, which their Start and Stop
 * set, so the order of those calls decides whether the game moves. The view stays outside the
 * chain: it listens to StateChanged to show or hide the overlay, and turns a click into the Tap
 * trigger.
 */
#include "level_flow/game_state_machine.hpp"

#include "foundation/config_manager.hpp"
#include "foundation/service_container.hpp"
#include "level_flow/game_state_machine_config.hpp"

#include <core/log.hpp>
#include <scene/scene_object.hpp>
#include <scene/template.hpp>
#include <time/time.hpp>

namespace Vantorel {

using namespace Engine;

VANTOREL_COMPONENT(GameStateMachine);
VANTOREL_COMPONENT(GameStateView);

namespace {
// Looks the config up on each call, so one registered later replaces the defaults. The warning is
// logged once only.
const GameStateMachineConfig& MachineConfig() {
    if (auto* manager = DependencyManager::Get<ConfigManager>())
        if (auto* c = manager->GetConfig<GameStateMachineConfig>()) return *c;
    static const GameStateMachineConfig defaults;
    static bool warned = false;
    if (!warned) {
        Log::Warning("GameStateMachineConfig is missing; using the built-in countdown and delays");
        warned = true;
    }
    return defaults;
}
} // namespace

void GamePause::Pause() { Time::SetTimeScale(0.0f); }
void GamePause::Unpause() { Time::SetTimeScale(1.0f); }

void GameStateMachine::Run(LevelType levelType) {
    // The count is raised before listeners hear of the start, so they already see the new run's
    // number.
    ++_runs;
    MachineStarted.Invoke(levelType);
    SetState(std::make_unique<WaitForTapState>(*this));
}

// A state calls this from inside its own Update, so the old object must not be destroyed here:
// _retired holds it until the machine's Update has returned from it. Stop comes before the new
// Start, so the new state has the last word on the time scale.
void GameStateMachine::SetState(std::unique_ptr<IGameState> state) {
    if (!state) return;
    if (_currentState) _currentState->Stop();
    _retired = std::move(_currentState);
    _currentState = std::move(state);
    // Listeners run before Start, so what Start fills in is not there yet: a countdown still shows
    // secondsLeft as 0.
    StateChanged.Invoke(_currentState.get());
    _currentState->Start();
}

void GameStateMachine::Update() {
    if (_currentState) _currentState->Update();
    _retired.reset();
    // Triggers last for one update. The tap that ends the wait is cleared before the countdown
    // gets its first Update.
    _triggers = TriggerType::None;
}

void WaitForTapState::Start() { GamePause::Pause(); }
void WaitForTapState::Update() {
    if (machine.HasTrigger(TriggerType::Tap)) machine.SetState(std::make_unique<CountdownGameState>(machine));
}
void WaitForTapState::Stop() { GamePause::Unpause(); }

void CountdownGameState::Start() {
    GamePause::Pause();
    secondsLeft = static_cast<float>(MachineConfig().secondsToStart);
}
void CountdownGameState::Update() {
    // Unscaled time is needed because the countdown keeps the time scale at 0, where scaled frame
    // time would stand still.
    secondsLeft -= Time::unscaledDeltaTime();
    // A hair of tolerance: frame times summed in floats must not cost a whole extra frame.
    if (secondsLeft <= 1e-4f) machine.SetState(std::make_unique<PlayGameState>(machine));
}
// Leaves time stopped, so the next state's Start has to release it, as PlayGameState and
// IdleGameState do.
void CountdownGameState::Stop() { GamePause::Pause(); }

// Also runs after a pause, since PauseState makes a new PlayGameState instead of going back to the
// old one.
void PlayGameState::Start() {
    GamePause::Unpause();
    const auto& c = MachineConfig();
    loseDelay = c.loseDelay;
    winDelay = c.winDelay;
}
void PlayGameState::Update() {
    // The order is the priority within one frame: Pause, then Won, then Lost.
    if (machine.HasTrigger(TriggerType::Pause)) machine.SetState(std::make_unique<PauseState>(machine));
    else if (machine.HasTrigger(TriggerType::Won))
        machine.SetState(std::make_unique<DelayedGameState<WinGameState>>(machine, winDelay));
    else if (machine.HasTrigger(TriggerType::Lost))
        machine.SetState(std::make_unique<DelayedGameState<LostGameState>>(machine, loseDelay));
}

void PauseState::Start() { GamePause::Pause(); }
void PauseState::Update() {
    if (machine.HasTrigger(TriggerType::Unpause)) machine.SetState(std::make_unique<PlayGameState>(machine));
}
void PauseState::Stop() { GamePause::Unpause(); }

template <class T>
void DelayedGameState<T>::Update() {
    // Scaled time, so the delay stands still while the time scale is 0. No trigger is read here,
    // so the outcome is already settled.
    elapsedTime += Time::deltaTime();
    if (elapsedTime + 1e-4f >= delay) machine.SetState(std::make_unique<T>(machine));
}
// Update is defined in this source file, so each final state used with the delay needs its own
// instantiation here, or linking fails.
template class DelayedGameState<WinGameState>;
template class DelayedGameState<LostGameState>;

void WinGameState::Start() { GamePause::Pause(); }
void WinGameState::Stop() { GamePause::Unpause(); }
void LostGameState::Start() { GamePause::Pause(); }
void LostGameState::Stop() { GamePause::Unpause(); }
void IdleGameState::Start() { Time::SetTimeScale(1.0f); }

// ---- view ------------------------------------------------------------------------------

void GameStateView::Describe(Fields<GameStateView>& f) {
    f.Field("tapButton", &GameStateView::tapButton);
    f.Field("countdownView", &GameStateView::countdownView);
}

void GameStateView::Awake() {
    _stateMachine.Reset(DependencyManager::Get<GameStateMachine>());
    if (_stateMachine)
        _stateToken = _stateMachine->StateChanged.Subscribe([this](IGameState* s) { OnStateChanged(s); });
    if (SceneObject* b = tapButton.Get()) _button = b->GetComponent<IClickControl>();
    if (_button)
        _clickToken = _button->onClick().Subscribe([this] {
            if (_stateMachine) _stateMachine->SetTrigger(TriggerType::Tap);
        });
    else Log::Warningf("GameStateView on '{}' has no tap button", sceneObject().name());
}

void GameStateView::OnDestroy() {
    if (_stateMachine) _stateMachine->StateChanged.Unsubscribe(_stateToken);
    // _button is a component of the tapButton object, so that reference is checked before the
    // button is touched.
    if (_button && tapButton) _button->onClick().Unsubscribe(_clickToken);
}

// States not named here leave the overlay as it was; a pause, for example, keeps both parts hidden
// as play left them.
void GameStateView::OnStateChanged(IGameState* state) {
    auto show = [](Ref<SceneObject>& r, bool on) {
        if (SceneObject* o = r.Get()) o->SetActive(on);
    };
    if (dynamic_cast<WaitForTapState*>(state)) {
        show(tapButton, true);
        show(countdownView, false);
    } else if (dynamic_cast<CountdownGameState*>(state)) {
        show(tapButton, false);
        show(countdownView, true);
    } else if (dynamic_cast<PlayGameState*>(state)) {
        show(tapButton, false);
        show(countdownView, false);
    }
}

} // namespace Vantorel
