/*
 * Asks the CoinService to update the balance when the component starts, and does nothing if the
 * container has none.
 */
#include "backend/account/user_balance_service.hpp"

#include "track/coin_service.hpp"

#include <foundation/service_container.hpp>
#include <scene/template.hpp>

namespace Vantorel::Backend {

VANTOREL_COMPONENT(UserBalanceService);

void UserBalanceService::Start() {
    if (auto* coins = DependencyManager::Get<CoinService>()) coins->UpdateBalance();
}

} // namespace Vantorel::Backend
