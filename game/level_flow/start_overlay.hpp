#pragma once
// The start overlay of a level: what the player sees before driving.
#include "level_flow/state_machine.hpp"

#include <core/controls.hpp>
#include <core/event.hpp>
#include <scene/component.hpp>

namespace Vantorel {

// The level's start overlay: the tap button while waiting, the countdown view while
// counting down, neither once playing.
class GameStateView : public Engine::Component {
public:
    Engine::Ref<Engine::SceneObject> tapButton;
    Engine::Ref<Engine::SceneObject> countdownView;
    static void Describe(Engine::Fields<GameStateView>& f);
    void Awake() override;
    void OnDestroy() override;

private:
    void OnStateChanged(IGameState* state);
    Engine::Ref<GameStateMachine> _stateMachine;
    Engine::IClickControl* _button = nullptr;
    Engine::SubscriptionToken _stateToken = 0, _clickToken = 0;
};

} // namespace Vantorel
