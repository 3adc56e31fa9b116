#pragma once
// The states of a level run, in the order a run meets them: waiting for the tap,
// the countdown, play, the pause, the delay before the end, won, lost, and idle (no level
// running).
#include "level_flow/state_machine.hpp"

#include <string>

namespace Vantorel {

class BaseGameState : public IGameState {
public:
    explicit BaseGameState(GameStateMachine& machine) : machine(machine) {}
    void Start() override {}
    void Update() override {}
    void Stop() override {}

protected:
    GameStateMachine& machine;
};

class WaitForTapState : public BaseGameState {
public:
    using BaseGameState::BaseGameState;
    void Start() override;
    void Update() override;
    void Stop() override;
    std::string name() const override { return "WaitForTapState"; }
};

class CountdownGameState : public BaseGameState {
public:
    using BaseGameState::BaseGameState;
    void Start() override;
    void Update() override;
    void Stop() override;
    std::string name() const override { return "CountdownGameState"; }
    float secondsLeft = 0;
};

class PlayGameState : public BaseGameState {
public:
    using BaseGameState::BaseGameState;
    void Start() override;
    void Update() override;
    std::string name() const override { return "PlayGameState"; }
    float loseDelay = 0, winDelay = 0;
};

class PauseState : public BaseGameState {
public:
    using BaseGameState::BaseGameState;
    void Start() override;
    void Update() override;
    void Stop() override;
    std::string name() const override { return "PauseState"; }
};

class WinGameState : public BaseGameState {
public:
    using BaseGameState::BaseGameState;
    void Start() override;
    void Stop() override;
    std::string name() const override { return "WinGameState"; }
};

class LostGameState : public BaseGameState {
public:
    using BaseGameState::BaseGameState;
    void Start() override;
    void Stop() override;
    std::string name() const override { return "LostGameState"; }
};

class IdleGameState : public BaseGameState {
public:
    using BaseGameState::BaseGameState;
    void Start() override;
    std::string name() const override { return "IdleGameState"; }
};

// Play goes on in game time for `delay` seconds, then the final state T comes.
template <class T>
class DelayedGameState : public BaseGameState {
public:
    DelayedGameState(GameStateMachine& machine, float delay) : BaseGameState(machine), delay(delay) {}
    void Update() override;
    std::string name() const override { return "DelayedGameState<" + T(machine).name() + ">"; }
    float delay;
    float elapsedTime = 0;
};

} // namespace Vantorel
