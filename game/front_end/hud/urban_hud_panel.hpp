#pragma once
// The urban level's own part of the HUD: the boost button and the torque dial, shown only
// while the level is being played.
#include <core/event.hpp>
#include <core/reflection.hpp>
#include <scene/component.hpp>

namespace Vantorel {
class GameStateMachine;
class IGameState;
} // namespace Vantorel

namespace Vantorel::UI {

class UrbanHudPanel : public Engine::Component {
public:
    Engine::Ref<Engine::SceneObject> boostButton;
    Engine::Ref<Engine::SceneObject> speedometer;
    void Awake() override;
    void OnDestroy() override;
    static void Describe(Engine::Fields<UrbanHudPanel>& f) {
        f.Field("boostButton", &UrbanHudPanel::boostButton);
        f.Field("speedometer", &UrbanHudPanel::speedometer);
    }

private:
    void OnStateChanged(IGameState* state);
    Engine::Ref<GameStateMachine> _machine;
    Engine::SubscriptionToken _token = 0;
};

} // namespace Vantorel::UI
