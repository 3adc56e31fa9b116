/*
 * Holds one level's coins and reports them with the outcome when the level ends. A level start
 * clears the count; a delayed win or lost state sends the result through the progress service. The
 * completion flag drops to false before sending and returns to true once the attempt is over,
 * whatever its outcome.
 */
#include "track/level_coin_storage.hpp"

#include "foundation/service_container.hpp"
#include "level_flow/game_state_machine.hpp"
#include "progression/grand_tour_controller.hpp"
#include "progression/progress_update_service.hpp"
#include "track/coin_service.hpp"

#include <core/log.hpp>

namespace Vantorel {

LevelCoinStorage::LevelCoinStorage() {
    _gameStateMachine.Reset(DependencyManager::Get<GameStateMachine>());
    if (auto* m = _gameStateMachine.Get()) {
        _startedToken = m->MachineStarted.Subscribe([this](LevelType t) { OnMachineStarted(t); });
        _stateToken = m->StateChanged.Subscribe([this](IGameState* s) { OnStateChanged(s); });
    }
}

// Both handlers capture this object, so they must be gone before it is; the Ref is checked because
// the state machine may have been destroyed first.
LevelCoinStorage::~LevelCoinStorage() {
    if (auto* m = _gameStateMachine.Get()) {
        m->MachineStarted.Unsubscribe(_startedToken);
        m->StateChanged.Unsubscribe(_stateToken);
    }
}

void LevelCoinStorage::OnMachineStarted(LevelType type) {
    _levelType = type;
    _coinAmount = 0;
    _multiplier = 1;
}

void LevelCoinStorage::OnStateChanged(IGameState* state) {
    if (dynamic_cast<DelayedGameState<WinGameState>*>(state)) ReportResult(true);
    else if (dynamic_cast<DelayedGameState<LostGameState>*>(state)) ReportResult(false);
}

// Despite the name, true means that the report is no longer pending: ReportResult also passes it
// after a failure or when services are missing.
void LevelCoinStorage::SetCompleteTrackDataSucceeded(bool value) {
    _completeTrackDataSucceeded = value;
    CompleteTrackDataStatusChanged.Invoke(value);
}

void LevelCoinStorage::ReportResult(bool won) {
    // Looked up on first use, and again at later reports for as long as a service is missing.
    if (!_coinService) _coinService.Reset(DependencyManager::Get<CoinService>());
    if (!_grandTourController) _grandTourController.Reset(DependencyManager::Get<GrandTourController>());
    if (!_progressUpdateService) _progressUpdateService.Reset(DependencyManager::Get<ProgressUpdateService>());
    SetCompleteTrackDataSucceeded(false);
    Backend::CompleteTrackLevelData data;
    data.track = ToLowerString(_levelType);
    data.coins = _coinAmount;
    if (auto* tour = _grandTourController.Get()) {
        data.level = tour->GetCurrentLevel(_levelType);
        data.cycled = tour->RepeatingStageLevel(_levelType);
        // A lost level leaves the reward at its default.
        if (won) data.reward = tour->GetRewardForLevel(_levelType);
    }
    data.completed = won;
    auto* updates = _progressUpdateService.Get();
    if (!updates || !_grandTourController) {
        Engine::Log::Error("The level result cannot be reported: the progress services are missing");
        // Raised here too, or a listener waiting for the report would wait forever.
        SetCompleteTrackDataSucceeded(true);
        return;
    }
    // The answer may come after this object is destroyed, so the callbacks hold a Ref and check it
    // instead of capturing this.
    Engine::Ref<LevelCoinStorage> self(this);
    updates->SendCompleteTrackData(
        data,
        [self](const Backend::CompleteTrackLevelResponse& r) {
            if (!self) return;
            if (auto* coins = self->_coinService.Get()) coins->UpdateBalanceLocal(r.balance);
            // Cleared before the flag is raised, so listeners see the new balance without the same
            // coins still pending. The failure branch keeps the coins until the next level start.
            self->_coinAmount = 0;
            self->_multiplier = 1;
            self->SetCompleteTrackDataSucceeded(true);
        },
        [self](const Backend::BackendResponse& e) {
            if (!self) return;
            Engine::Log::Warningf("The level result could not be reported (HTTP {}); its coins stay on display", e.code);
            self->SetCompleteTrackDataSucceeded(true);
        });
}

} // namespace Vantorel
