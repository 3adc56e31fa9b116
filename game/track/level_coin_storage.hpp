#pragma once
// LevelCoinStorage: the coins collected in the running level (the balance and the report
// of the level's result belong to the account services).
#include "foundation/level_type.hpp"

#include <core/event.hpp>
#include <core/object.hpp>

namespace Vantorel {

class GameStateMachine;

class LevelCoinStorage : public Engine::Object {
public:
    LevelCoinStorage();
    ~LevelCoinStorage() override;

    Engine::Event<bool> CompleteTrackDataStatusChanged;
    int CoinAmount() const { return _coinAmount; }
    int multiplier() const { return _multiplier; }
    LevelType levelType() const { return _levelType; }

    void AddCoins(int coinAmountToAdd) { _coinAmount += coinAmountToAdd * _multiplier; }
    void SetMultiplier(int value) { _multiplier = value; }
    void ResetMultiplier() { _multiplier = 1; }

private:
    void OnMachineStarted(LevelType type);
    int _coinAmount = 0;
    int _multiplier = 1;
    LevelType _levelType = LevelType::Forest;
    Engine::Ref<GameStateMachine> _gameStateMachine;
    Engine::SubscriptionToken _startedToken = 0;
};

} // namespace Vantorel
