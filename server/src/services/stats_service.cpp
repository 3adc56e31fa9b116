// The "stats" micro-service: the player's progress per track and the stage reached.
#include "services/router.hpp"

namespace Vantorel::Server::Services {

// Answers with the player's progress as a list of named values: one entry per track in the order
// of P::TrackNames, then one called "stage". The session check and the reading of progress share
// one read transaction.
void BindStatsService(ServiceCore& core, Router& router) {
    router.Bind(P::Endpoints::Stats, Lane::Read, [&core](const HttpRequest& req, const std::string&) {
        return core.db.InTransaction(false, [&](Connection& c) {
            auto s = core.RequireUser(req, c);
            auto p = core.ReadProgress(c, s.user);
            P::StatsResponse out;
            // TrackNames and levels are paired by index, so both must keep the same track order.
            for (int t = 0; t < 4; ++t) out.stats.push_back({{std::string(P::TrackNames[t])}, p.levels[t]});
            out.stats.push_back({{"stage"}, p.stage});
            HttpReply r = Ok(out);
            r.logUser = s.user;
            return r;
        });
    });
}

} // namespace Vantorel::Server::Services
