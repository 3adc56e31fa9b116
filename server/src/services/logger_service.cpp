// The "logger" micro-service: error reports from the game (any session, no user needed).
#include "services/router.hpp"

namespace Vantorel::Server::Services {

void BindLoggerService(ServiceCore& core, Router& router) {
    router.Bind(P::Endpoints::LogError, Lane::Write, [&core](const HttpRequest& req, const std::string&) {
        const auto& lim = core.cfg.anonymous;
        if (req.body.size() > static_cast<std::size_t>(lim.maxReportBytes)) {
            HttpReply r = ErrorReply(413, Code::TooLarge, "error report too large");
            return r;
        }
        auto body = ParseBody<P::ErrorRequestData>(req);
        CheckText(body.platform, 32, "platform");
        CheckText(body.data.bug, 4096, "bug");
        CheckText(body.data.reason, 16384, "reason");
        CheckText(body.createdAt, 64, "created_at");
        const std::string address = core.ClientAddress(req);
        // Anyone with a session may report: limited per session and per address, so one
        // caller cannot fill the disk; old reports are dropped by the purge.
        bool stored = core.db.InTransaction(true, [&](Connection& c) {
            auto s = core.RequireSession(req, c);
            const bool bySession = core.Allow(c, "report-session:" + s.hash, lim.reportsPerSession, lim.windowSeconds);
            const bool byAddress = core.Allow(c, "report-addr:" + address, lim.reportsPerAddress, lim.windowSeconds);
            if (!bySession || !byAddress) return false;
            c.Exec("INSERT INTO error_reports (id, reporter, platform, bug, reason, client_created_at, received_at)"
                   " VALUES (?, ?, ?, ?, ?, ?, ?)",
                   {RandomId("e_"), s.user.empty() ? SqlValue{} : SqlValue{s.user}, body.platform, body.data.bug, body.data.reason,
                    body.createdAt, core.now()});
            return true;
        });
        core.MaybePurge();
        if (!stored) return TooMany(lim.windowSeconds, "too many error reports, try again later");
        return JsonReply(200, Json::object());
    });
}

} // namespace Vantorel::Server::Services
