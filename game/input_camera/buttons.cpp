/*
 * Turns pointer and key input into held driving buttons and click actions for the level HUD.
 * Pressable buttons look up the listener and the state machine in Awake, then hand themselves to
 * the listener in Start, so it can poll isPressed. State changes drop a pointer hold on pause and
 * switch the two driving buttons on or off.
 */
#include "input_camera/buttons.hpp"

#include <foundation/service_container.hpp>
#include <level_flow/game_state_machine.hpp>
#include <scene/scene_object.hpp>
#include <scene/template.hpp>

namespace Vantorel::Buttons {

using namespace Engine;

VANTOREL_COMPONENT(AccelerateButton);
VANTOREL_COMPONENT(DecelerateButton);
VANTOREL_COMPONENT(InputButtonsPanel);

void PressableButton::Awake() {
    input.Reset(DependencyManager::Get<InputListener>());
    button.Reset(GetComponent<UI::Button>());
    _gameStateMachine.Reset(DependencyManager::Get<GameStateMachine>());
    if (auto* m = _gameStateMachine.Get()) _token = m->StateChanged.Subscribe([this](IGameState* s) { OnStateChanged(s); });
}

void PressableButton::OnDestroy() {
    if (auto* m = _gameStateMachine.Get()) m->StateChanged.Unsubscribe(_token);
}

bool PressableButton::isPressed() const {
    // The key is read afresh at each call, while the pointer half is a flag kept by the enter and
    // exit handlers. An empty keyAction skips the key lookup.
    return pressedByPointer || (!keyAction.empty() && Input::GetButton(keyAction));
}

void PressableButton::OnPointerEnter(UI::PointerEventData& e) {
    pressedByPointer = true;
    if (auto* b = button.Get()) b->OnPointerDown(e); // the pressed look
}

void PressableButton::OnPointerExit(UI::PointerEventData& e) {
    pressedByPointer = false;
    if (auto* b = button.Get()) b->OnPointerUp(e);
}

void PressableButton::OnStateChanged(IGameState* state) {
    if (dynamic_cast<PauseState*>(state)) pressedByPointer = false;
}

void AccelerateButton::Start() {
    if (auto* i = input.Get()) i->SetAccelerateButton(this);
}
void AccelerateButton::OnDestroy() {
    // Clears the listener's slot only if it still holds this button, so another one registered
    // since then stays in place.
    if (auto* i = input.Get(); i && i->accelerateButton == this) i->SetAccelerateButton(nullptr);
    // This override replaces the base one, which must still run to drop the StateChanged handler
    // that captured this.
    PressableButton::OnDestroy();
}

void DecelerateButton::Start() {
    if (auto* i = input.Get()) i->SetDeccelerateButton(this);
}
void DecelerateButton::OnDestroy() {
    if (auto* i = input.Get(); i && i->decelerateButton == this) i->SetDeccelerateButton(nullptr);
    PressableButton::OnDestroy();
}

void ClickableButton::Awake() {
    buttonComponent.Reset(GetComponent<UI::Button>());
    input.Reset(DependencyManager::Get<InputListener>());
}

void ClickableButton::SetOnClick(std::function<void()> action) {
    // Handlers add up: a second call keeps the first action too, until ResetOnClick.
    if (auto* b = buttonComponent.Get()) _tokens.push_back(b->onClick().Subscribe(std::move(action)));
}

void ClickableButton::ResetOnClick() {
    // Removes only the handlers added through SetOnClick; other subscribers to the button's click
    // stay.
    if (auto* b = buttonComponent.Get())
        for (auto t : _tokens) b->onClick().Unsubscribe(t);
    _tokens.clear();
}

void InputButtonsPanel::Awake() {
    _gameStateMachine.Reset(DependencyManager::Get<GameStateMachine>());
    if (auto* m = _gameStateMachine.Get())
        _token = m->StateChanged.Subscribe([this](IGameState* s) { Show(dynamic_cast<PlayGameState*>(s) != nullptr); });
    // Hidden until a later state change brings a PlayGameState.
    Show(false);
}

void InputButtonsPanel::OnDestroy() {
    if (auto* m = _gameStateMachine.Get()) m->StateChanged.Unsubscribe(_token);
}

void InputButtonsPanel::Show(bool on) {
    if (auto* a = accelerateButtonObject.Get()) a->SetActive(on);
    if (auto* d = decelerateButtonObject.Get()) d->SetActive(on);
}

} // namespace Vantorel::Buttons
