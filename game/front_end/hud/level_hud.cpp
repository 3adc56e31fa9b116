/*
 * Shows the countdown and the coin count of a run, and turns key presses into triggers for the
 * game state machine. Awake subscribes to the machine's events, which keep the run's end in _end,
 * while Update polls the current state and the coin storage. Once _end is set, the counter stands
 * still until BeginRun clears it. The loader at the bottom makes the HUD from a template under its
 * own object and takes out the parts a level lists.
 */
#include "front_end/hud/level_hud.hpp"

#include "foundation/service_container.hpp"
#include "level_flow/game_state_machine.hpp"
#include "track/level_coin_storage.hpp"

#include <core/log.hpp>
#include <input/input.hpp>
#include <scene/scene_object.hpp>
#include <scene/template.hpp>
#include <ui/text.hpp>

#include <algorithm>
#include <cmath>

namespace Vantorel {

using namespace Engine;

void LevelHud::Describe(Fields<LevelHud>& f) {
    f.Field("countdownText", &LevelHud::countdownText);
    f.Field("coinText", &LevelHud::coinText);
}

std::string LevelHud::CountdownLabel(float secondsLeft) {
    // Written as a negated test so that NaN also ends here instead of reaching the cast to int.
    if (!(secondsLeft > 1e-4f)) return "GO!";
    // The small offset keeps float noise from adding a second: 3.00005 gives "3", not "4", and 2.5
    // gives "3".
    return std::to_string(int(std::ceil(secondsLeft - 1e-4f)));
}

LevelEnd LevelHud::EndOf(const IGameState* state) {
    // A null state fails both casts and so counts as None.
    if (dynamic_cast<const WinGameState*>(state)) return LevelEnd::Won;
    if (dynamic_cast<const LostGameState*>(state)) return LevelEnd::Lost;
    return LevelEnd::None;
}

void LevelHud::Awake() {
    _machine.Reset(DependencyManager::Get<GameStateMachine>());
    if (_machine) {
        _stateToken = _machine->StateChanged.Subscribe([this](IGameState* s) { OnStateChanged(s); });
        _startedToken = _machine->MachineStarted.Subscribe([this](LevelType) { BeginRun(); });
    } else Log::Warningf("LevelHud on '{}': no game state machine; the HUD shows no state", sceneObject().name());
    // A HUD made for a new attempt starts clean: the machine may still stand in the end
    // state of the attempt before (a retry loads the scene again before the level runs).
    BeginRun();
}

void LevelHud::BeginRun() {
    _end = LevelEnd::None;
    _coins = -1;
    OnStateChanged(nullptr);
    _coins = 0;
    SetText(coinText, "0");
}

void LevelHud::OnDestroy() {
    // The handlers capture this, so they must be gone before the HUD is; a token of 0 means
    // nothing was subscribed.
    if (_machine && _stateToken) _machine->StateChanged.Unsubscribe(_stateToken);
    if (_machine && _startedToken) _machine->MachineStarted.Unsubscribe(_startedToken);
    _stateToken = _startedToken = 0;
}

void LevelHud::SetText(Ref<SceneObject>& target, const std::string& text) {
    if (SceneObject* o = target.Get())
        if (auto* t = o->GetComponent<UI::Text>()) t->SetText(text);
}

void LevelHud::OnStateChanged(IGameState* state) {
    const LevelEnd end = EndOf(state);
    // An end is kept once reached: a later state that is no end does not clear it, only BeginRun
    // does.
    if (end != LevelEnd::None) _end = end;
}

void LevelHud::Update() {
    // Read once, before the triggers below, so one Pause press is judged against one state and
    // cannot pause and resume in the same frame.
    IGameState* state = _machine ? _machine->currentState() : nullptr;
    if (auto* countdown = dynamic_cast<CountdownGameState*>(state)) SetText(countdownText, CountdownLabel(countdown->secondsLeft));
    if (_machine && dynamic_cast<WaitForTapState*>(state) && Input::GetButtonDown("Confirm")) _machine->SetTrigger(TriggerType::Tap);
    // Escape / P: the machine's pause while driving, the same key resumes.
    if (_machine && Input::GetButtonDown("Pause")) {
        if (dynamic_cast<PlayGameState*>(state)) _machine->SetTrigger(TriggerType::Pause);
        else if (dynamic_cast<PauseState*>(state)) _machine->SetTrigger(TriggerType::Unpause);
    }
    int coins = _coins;
    // After an end the storage is no longer read. Before it, max keeps the highest count: with 5
    // shown and 0 stored, the counter stays at 5 and no text is written.
    if (auto* storage = DependencyManager::Get<LevelCoinStorage>(); storage && _end == LevelEnd::None)
        coins = std::max(coins, storage->CoinAmount());
    if (coins != _coins) {
        _coins = std::max(0, coins);
        SetText(coinText, std::to_string(_coins));
    }
}

void LevelHudLoader::Awake() {
    if (hudTemplate.empty()) return;
    InstantiateOptions options;
    options.parent = &sceneObject();
    _hud = InstantiateTemplate(hudTemplate, options);
    if (!_hud) {
        Log::Errorf("LevelHudLoader on '{}': the HUD template '{}' cannot be made; the level has no HUD", sceneObject().name(), hudTemplate);
        return;
    }
    // The paths are looked up from the new HUD's root; one that is not found costs a warning and
    // the loop goes on.
    for (const std::string& path : leaveOut) {
        if (SceneObject* o = _hud->Find(path)) world().DestroyImmediate(*o);
        else Log::Warningf("LevelHudLoader on '{}': the HUD has no '{}' to leave out", sceneObject().name(), path);
    }
}

VANTOREL_COMPONENT(LevelHud);
VANTOREL_COMPONENT(LevelHudLoader);

} // namespace Vantorel
