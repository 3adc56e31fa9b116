#include "front_end/hud/urban_hud_panel.hpp"

#include "foundation/service_container.hpp"
#include "level_flow/game_state_machine.hpp"

#include <scene/scene_object.hpp>
#include <scene/template.hpp>

namespace Vantorel::UI {

using namespace Engine;

VANTOREL_COMPONENT(UrbanHudPanel);

void UrbanHudPanel::Awake() {
    _machine.Reset(DependencyManager::Get<GameStateMachine>());
    if (auto* m = _machine.Get()) _token = m->StateChanged.Subscribe([this](IGameState* s) { OnStateChanged(s); });
    OnStateChanged(_machine ? _machine->currentState() : nullptr);
}

void UrbanHudPanel::OnDestroy() {
    if (auto* m = _machine.Get(); m && _token) m->StateChanged.Unsubscribe(_token);
    _token = 0;
}

void UrbanHudPanel::OnStateChanged(IGameState* state) {
    const bool playing = dynamic_cast<PlayGameState*>(state) != nullptr;
    if (auto* o = boostButton.Get()) o->SetActive(playing);
    if (auto* o = speedometer.Get()) o->SetActive(playing);
}

} // namespace Vantorel::UI
