#pragma once
// The driving buttons of the level HUD. A pressable button is held while a pointer is
// over it (a finger may slide from one to the other) or while its key is held; it lets go
// when the game pauses.
#include "input_camera/input.hpp"

#include <core/event.hpp>
#include <scene/component.hpp>
#include <ui/button.hpp>
#include <ui/event_system.hpp>

namespace Vantorel {
class GameStateMachine;
class IGameState;
}

namespace Vantorel::Buttons {

class PressableButton : public Engine::Component, public IPressableButton,
                        public Engine::UI::IPointerEnterHandler, public Engine::UI::IPointerExitHandler {
public:
    Engine::Ref<InputListener> input;
    Engine::Ref<Engine::UI::Button> button;
    std::string keyAction; // e.g. "Accelerate": held key presses the button too
    bool pressedByPointer = false;

    bool isPressed() const override;
    void OnPointerEnter(Engine::UI::PointerEventData& e) override;
    void OnPointerExit(Engine::UI::PointerEventData& e) override;
    void Awake() override;
    void OnDestroy() override;
    static void Describe(Engine::Fields<PressableButton>& f) { f.Field("keyAction", &PressableButton::keyAction); }

private:
    void OnStateChanged(IGameState* state);
    Engine::Ref<GameStateMachine> _gameStateMachine;
    Engine::SubscriptionToken _token = 0;
};

class AccelerateButton : public PressableButton {
public:
    void Start() override;
    void OnDestroy() override;
    static void Describe(Engine::Fields<AccelerateButton>& f) { f.Base<PressableButton>(); }
};

class DecelerateButton : public PressableButton {
public:
    void Start() override;
    void OnDestroy() override;
    static void Describe(Engine::Fields<DecelerateButton>& f) { f.Base<PressableButton>(); }
};

class ClickableButton : public Engine::Component, public IClickableButton {
public:
    Engine::Ref<Engine::UI::Button> buttonComponent;
    Engine::Ref<InputListener> input;
    void SetOnClick(std::function<void()> action) override;
    void ResetOnClick() override;
    void Awake() override;

protected:
    std::vector<Engine::SubscriptionToken> _tokens;
};

// Shows the two driving buttons only while playing.
class InputButtonsPanel : public Engine::Component {
public:
    Engine::Ref<Engine::SceneObject> accelerateButtonObject, decelerateButtonObject;
    void Awake() override;
    void OnDestroy() override;
    static void Describe(Engine::Fields<InputButtonsPanel>& f) {
        f.Field("accelerateButtonObject", &InputButtonsPanel::accelerateButtonObject);
        f.Field("decelerateButtonObject", &InputButtonsPanel::decelerateButtonObject);
    }

private:
    void Show(bool on);
    Engine::Ref<GameStateMachine> _gameStateMachine;
    Engine::SubscriptionToken _token = 0;
};

} // namespace Vantorel::Buttons
