// The "inventory" micro-service: the player's items (drivers, upgrades, colours).
#include "services/router.hpp"

namespace Vantorel::Server::Services {

// Answers an inventory request in one read transaction: the session is resolved to its user first,
// then that user's items are listed and the user is noted in the reply's logUser.
void BindInventoryService(ServiceCore& core, Router& router) {
    router.Bind(P::Endpoints::Inventory, Lane::Read, [&core](const HttpRequest& req, const std::string&) {
        return core.db.InTransaction(false, [&](Connection& c) {
            auto s = core.RequireUser(req, c);
            HttpReply r = Ok(P::InventoryResponse{core.Items(c, s.user)});
            r.logUser = s.user;
            return r;
        });
    });
}

} // namespace Vantorel::Server::Services
