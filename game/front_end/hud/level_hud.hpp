#pragma once
// The level's HUD beside what other components already show (the tap overlay and its
// countdown view: GameStateView; the fuel bar: FuelUI; the driving buttons: the
// pressable buttons and InputButtonsPanel; the pause and end popups: Hud): the
// countdown's number and the coin counter. Enter (Confirm) taps to start too, on a desktop, and the
// Pause keys (Escape, P) pause and resume through the state machine.
#include <core/event.hpp>
#include <core/reflection.hpp>
#include <scene/component.hpp>

#include <string>
#include <vector>

namespace Vantorel {

class GameStateMachine;
class IGameState;

enum class LevelEnd { None, Won, Lost };

class LevelHud : public Engine::Component {
public:
    Engine::Ref<Engine::SceneObject> countdownText; // a Text
    Engine::Ref<Engine::SceneObject> coinText;      // a Text

    static void Describe(Engine::Fields<LevelHud>& f);

    // "3", "2", "1" while counting down (the seconds left, rounded up), "GO!" at the end.
    static std::string CountdownLabel(float secondsLeft);
    // Which end a state is; a delayed end (play goes on for a moment) is no end yet.
    static LevelEnd EndOf(const IGameState* state);
    // The coins the counter shows: the most taken in the run (the level's own count goes
    // back to 0 once the result is reported).
    int coinsShown() const { return _coins; }
    LevelEnd end() const { return _end; }

    void Awake() override;
    void OnDestroy() override;
    void Update() override;

private:
    void OnStateChanged(IGameState* state);
    void BeginRun();
    void SetText(Engine::Ref<Engine::SceneObject>& target, const std::string& text);
    Engine::Ref<GameStateMachine> _machine;
    Engine::SubscriptionToken _stateToken = 0, _startedToken = 0;
    int _coins = -1;
    LevelEnd _end = LevelEnd::None;
};

// Puts the HUD template into the level when the level's scene wakes (a template of its
// own, so its references are paths inside it).
class LevelHudLoader : public Engine::Component {
public:
    std::string hudTemplate = "Prefabs/UI/LevelHud";
    // Paths inside the HUD this level has no use for (the brake in the air): taken out of
    // the HUD once it is made, so nothing shows them again.
    std::vector<std::string> leaveOut;
    static void Describe(Engine::Fields<LevelHudLoader>& f) {
        f.Field("hudTemplate", &LevelHudLoader::hudTemplate);
        f.Field("leaveOut", &LevelHudLoader::leaveOut);
    }
    void Awake() override;
    Engine::SceneObject* hud() const { return _hud.Get(); }

private:
    Engine::Ref<Engine::SceneObject> _hud;
};

} // namespace Vantorel
