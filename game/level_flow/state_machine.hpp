#pragma once
// GameStateMachine: drives one level run. It waits for the first tap with game time
// stopped, counts down on real time, lets the player drive, pauses and resumes, and ends
// won or lost after a delay of game time. Other parts raise triggers; the current state
// looks at them in its per-frame update, and the pending triggers are cleared after it.
// Only one transition happens per frame.
//
// Here: the triggers, the interface every state implements, game time's pause and the
// machine itself. The states are in game_states.hpp.
#include "foundation/level_type.hpp"

#include <core/event.hpp>
#include <scene/component.hpp>

#include <memory>
#include <string>

namespace Vantorel {

enum class TriggerType : int { None = 0, Won = 1, Lost = 2, Pause = 4, Unpause = 8, Tap = 16 };
constexpr TriggerType operator|(TriggerType a, TriggerType b) { return TriggerType(int(a) | int(b)); }
constexpr TriggerType operator&(TriggerType a, TriggerType b) { return TriggerType(int(a) & int(b)); }

class GameStateMachine;

class IGameState {
public:
    virtual ~IGameState() = default;
    virtual void Start() = 0;
    virtual void Update() = 0;
    virtual void Stop() = 0;
    virtual std::string name() const = 0;
};

// Game time: stopped and restarted only through here.
struct GamePause {
    static void Pause();
    static void Unpause();
};

class GameStateMachine : public Engine::Component {
public:
    Engine::Event<LevelType> MachineStarted;
    Engine::Event<IGameState*> StateChanged;

    IGameState* currentState() const { return _currentState.get(); }
    TriggerType triggers() const { return _triggers; }

    // Raises MachineStarted, then waits for the tap.
    void Run(LevelType levelType);
    // How many times Run was called: a level that is going away idles the machine only if
    // no newer level has run it since.
    int runCount() const { return _runs; }
    // Ignored when nothing is given. Stops the current state, raises StateChanged, starts the new one.
    void SetState(std::unique_ptr<IGameState> state);
    void SetTrigger(TriggerType trigger) { _triggers = _triggers | trigger; }
    bool HasTrigger(TriggerType trigger) const { return (_triggers & trigger) != TriggerType::None; }

    void Update() override;

private:
    int _runs = 0;
    std::unique_ptr<IGameState> _currentState;
    std::unique_ptr<IGameState> _retired; // kept until its own Update has returned
    TriggerType _triggers = TriggerType::None;
};

} // namespace Vantorel
