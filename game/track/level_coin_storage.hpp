#pragma once
// LevelCoinStorage: the coins collected in the running level, and the report of the
// level's result (coins, reward, progress) once the level is won or lost.
#include "foundation/level_type.hpp"

#include <core/event.hpp>
#include <core/object.hpp>

namespace Vantorel {

class GameStateMachine;
class IGameState;
class CoinService;
class GrandTourController;
class ProgressUpdateService;

class LevelCoinStorage : public Engine::Object {
public:
    LevelCoinStorage();
    ~LevelCoinStorage() override;

    // Raised whenever CompleteTrackDataSucceeded is set.
    Engine::Event<bool> CompleteTrackDataStatusChanged;
    int CoinAmount() const { return _coinAmount; }
    int multiplier() const { return _multiplier; }
    LevelType levelType() const { return _levelType; }
    // False while the level's result is being reported; true once the report has ended,
    // whether it succeeded or not.
    bool CompleteTrackDataSucceeded() const { return _completeTrackDataSucceeded; }
    void SetCompleteTrackDataSucceeded(bool value);

    void AddCoins(int coinAmountToAdd) { _coinAmount += coinAmountToAdd * _multiplier; }
    void SetMultiplier(int value) { _multiplier = value; }
    void ResetMultiplier() { _multiplier = 1; }

    // Reports the running level as won or lost (what the end of the level does).
    void ReportResult(bool won);

private:
    void OnMachineStarted(LevelType type);
    void OnStateChanged(IGameState* state);
    int _coinAmount = 0;
    int _multiplier = 1;
    LevelType _levelType = LevelType::Forest;
    bool _completeTrackDataSucceeded = true;
    Engine::Ref<GameStateMachine> _gameStateMachine;
    Engine::Ref<CoinService> _coinService;
    Engine::Ref<GrandTourController> _grandTourController;
    Engine::Ref<ProgressUpdateService> _progressUpdateService;
    Engine::SubscriptionToken _startedToken = 0, _stateToken = 0;
};

} // namespace Vantorel
