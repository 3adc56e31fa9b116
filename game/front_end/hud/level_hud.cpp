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
    f.Field("wonPanel", &LevelHud::wonPanel);
    f.Field("lostPanel", &LevelHud::lostPanel);
    f.Field("resultText", &LevelHud::resultText);
}

std::string LevelHud::CountdownLabel(float secondsLeft) {
    if (!(secondsLeft > 1e-4f)) return "GO!";
    return std::to_string(int(std::ceil(secondsLeft - 1e-4f)));
}

LevelEnd LevelHud::EndOf(const IGameState* state) {
    if (dynamic_cast<const WinGameState*>(state)) return LevelEnd::Won;
    if (dynamic_cast<const LostGameState*>(state)) return LevelEnd::Lost;
    return LevelEnd::None;
}

void LevelHud::Awake() {
    _machine.Reset(DependencyManager::Get<GameStateMachine>());
    if (_machine) _stateToken = _machine->StateChanged.Subscribe([this](IGameState* s) { OnStateChanged(s); });
    else Log::Warningf("LevelHud on '{}': no game state machine; the HUD shows no state", sceneObject().name());
    OnStateChanged(_machine ? _machine->currentState() : nullptr);
}

void LevelHud::OnDestroy() {
    if (_machine && _stateToken) _machine->StateChanged.Unsubscribe(_stateToken);
    _stateToken = 0;
}

void LevelHud::SetText(Ref<SceneObject>& target, const std::string& text) {
    if (SceneObject* o = target.Get())
        if (auto* t = o->GetComponent<UI::Text>()) t->SetText(text);
}

void LevelHud::OnStateChanged(IGameState* state) {
    const LevelEnd end = EndOf(state);
    if (end != LevelEnd::None) _end = end;
    if (SceneObject* o = wonPanel.Get()) o->SetActive(_end == LevelEnd::Won);
    if (SceneObject* o = lostPanel.Get()) o->SetActive(_end == LevelEnd::Lost);
    if (SceneObject* o = resultText.Get()) o->SetActive(_end != LevelEnd::None);
    if (_end != LevelEnd::None) SetText(resultText, std::to_string(std::max(0, _coins)) + " coins");
}

void LevelHud::Update() {
    IGameState* state = _machine ? _machine->currentState() : nullptr;
    if (auto* countdown = dynamic_cast<CountdownGameState*>(state)) SetText(countdownText, CountdownLabel(countdown->secondsLeft));
    if (_machine && dynamic_cast<WaitForTapState*>(state) && Input::GetButtonDown("Confirm")) _machine->SetTrigger(TriggerType::Tap);
    int coins = _coins;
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
    if (!_hud) Log::Errorf("LevelHudLoader on '{}': the HUD template '{}' cannot be made; the level has no HUD", sceneObject().name(), hudTemplate);
}

VANTOREL_COMPONENT(LevelHud);
VANTOREL_COMPONENT(LevelHudLoader);

} // namespace Vantorel
