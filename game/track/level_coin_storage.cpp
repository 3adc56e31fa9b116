#include "track/level_coin_storage.hpp"

#include "foundation/service_container.hpp"
#include "level_flow/game_state_machine.hpp"

namespace Vantorel {

LevelCoinStorage::LevelCoinStorage() {
    _gameStateMachine.Reset(DependencyManager::Get<GameStateMachine>());
    if (auto* m = _gameStateMachine.Get())
        _startedToken = m->MachineStarted.Subscribe([this](LevelType t) { OnMachineStarted(t); });
}

LevelCoinStorage::~LevelCoinStorage() {
    if (auto* m = _gameStateMachine.Get()) m->MachineStarted.Unsubscribe(_startedToken);
}

void LevelCoinStorage::OnMachineStarted(LevelType type) {
    _levelType = type;
    _coinAmount = 0;
    _multiplier = 1;
}

} // namespace Vantorel
