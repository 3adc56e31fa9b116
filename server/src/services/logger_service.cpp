// The "logger" micro-service: error reports from the game (any session, no user needed).
#include "services/router.hpp"

namespace Vantorel::Server::Services {

void BindLoggerService(ServiceCore& core, Router& router) {
    router.Bind(P::Endpoints::LogError, Lane::Write, [&core](const HttpRequest& req, const std::string&) {
        auto body = ParseBody<P::ErrorRequestData>(req);
        CheckText(body.platform, 32, "platform");
        CheckText(body.data.bug, 4096, "bug");
        CheckText(body.data.reason, 16384, "reason");
        CheckText(body.createdAt, 64, "created_at");
        core.db.InTransaction(true, [&](Connection& c) {
            auto s = core.RequireSession(req, c);
            c.Exec("INSERT INTO error_reports (id, reporter, platform, bug, reason, client_created_at, received_at)"
                   " VALUES (?, ?, ?, ?, ?, ?, ?)",
                   {RandomId("e_"), s.user.empty() ? SqlValue{} : SqlValue{s.user}, body.platform, body.data.bug, body.data.reason,
                    body.createdAt, core.now()});
        });
        return JsonReply(200, Json::object());
    });
}

} // namespace Vantorel::Server::Services
