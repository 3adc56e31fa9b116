// The "script" micro-service: balance, level and stage reports, upgrades, the colour shop
// and the account merge's details. Every change of coins or progress runs once per key.
#include "services/router.hpp"

#include <algorithm>

namespace Vantorel::Server::Services {
namespace {

// Reads and changes a player's coins, level and stage progress, upgrades and colours. The writes
// share one path: resolve the user, parse and check the argument, then run the change through
// Once, where the request is judged against stored state before ChangeBalance, SetStat or AddItem
// apply it. A Fail in that body refuses the change as a whole. Prices come from the core and its
// configuration, balances and items from the database.
class ScriptService {
public:
    explicit ScriptService(ServiceCore& core) : _core(core) {}

    HttpReply GetBalance(const HttpRequest& req) {
        return _core.db.InTransaction(false, [&](Connection& c) {
            auto s = _core.RequireUser(req, c);
            HttpReply r = Ok(P::BalanceResponse{static_cast<int>(_core.Balance(c, s.user))});
            r.logUser = s.user;
            return r;
        });
    }

    HttpReply CompleteTrackLevel(const HttpRequest& req) {
        auto s = _core.UserFor(req);
        auto a = ParseArgument<P::CompleteTrackLevelData>(req, {"track", "level", "coins", "completed"});
        int track = P::TrackIndex(a.track);
        if (track < 0) Fail(400, Code::Malformed, "unknown track");
        if (a.coins < 0 || a.level < 1) Fail(400, Code::Malformed, "coins and level must be positive");
        HttpReply out = _core.Once(req, s.user, [&](Connection& c) {
            // Progress is read inside the transaction, so the level is judged against the same
            // state that the lines below change.
            auto p = _core.ReadProgress(c, s.user);
            auto v = JudgeLevel(_core.cfg, p, track, a.level, a.coins, a.completed);
            if (!v.accepted) Fail(409, Code::LevelRefused, v.reason);
            // The amount comes from the verdict, not straight from the request. The reason records
            // track and level, ending in ":7" for level 7.
            long long balance = _core.ChangeBalance(c, s.user, v.coins + v.reward, "level:" + a.track + ":" + std::to_string(a.level));
            // A report can be accepted and paid without moving progress, so the stat is written
            // only when the verdict advances it.
            if (v.advances) _core.SetStat(c, s.user, a.track, a.level);
            // The last field is the inverse of completed, so it is true for a lost level.
            return Ok(P::CompleteTrackLevelResponse{static_cast<int>(balance), a.level, a.track, !a.completed});
        });
        out.logUser = s.user;
        return out;
    }

    HttpReply CompleteStage(const HttpRequest& req) {
        auto s = _core.UserFor(req);
        auto a = ParseArgument<P::CompleteStageData>(req, {"stage"});
        HttpReply out = _core.Once(req, s.user, [&](Connection& c) {
            auto p = _core.ReadProgress(c, s.user);
            auto v = JudgeStage(_core.cfg, p, a.stage);
            if (!v.accepted) Fail(409, Code::StageRefused, v.reason);
            long long balance = _core.ChangeBalance(c, s.user, v.reward, "stage:" + std::to_string(a.stage));
            // Unlike a level, a stage has no separate flag for advancing: an accepted stage
            // becomes the stored one.
            _core.SetStat(c, s.user, "stage", a.stage);
            return Ok(P::CompleteStageResponse{static_cast<int>(balance), a.stage});
        });
        out.logUser = s.user;
        return out;
    }

    HttpReply GetUpgradeCosts(const HttpRequest& req) {
        // The costs are the same for each player; the user is resolved so that the request needs a
        // session with a user.
        auto s = _core.UserFor(req);
        HttpReply r = Ok(P::UpgradesCostsResponse{_core.costs});
        r.logUser = s.user;
        return r;
    }

    HttpReply UpgradeVehicle(const HttpRequest& req) {
        auto s = _core.UserFor(req);
        auto a = ParseArgument<P::UpgradeRequest>(req, {"track", "level"});
        if (P::TrackIndex(a.track) < 0) Fail(400, Code::Malformed, "unknown track");
        const auto& costs = _core.costs;
        HttpReply out = _core.Once(req, s.user, [&](Connection& c) {
            // Drivers of this track with "zimbo" in their name raise the vehicle just as bought
            // upgrades do. SUM over no rows is null, which COALESCE turns into 0.
            auto r = c.Query("SELECT COALESCE(SUM(count), 0) FROM items WHERE user_id = ? AND subtype = ? AND name LIKE '%zimbo%'",
                             {s.user, a.track});
            long long drivers = r.empty() ? 0 : r.Int(0, 0);
            long long bought = _core.ItemCount(c, s.user, "upgrade-" + a.track);
            // With 10 costs, 2 drivers and 3 upgrades the vehicle stands at 5, so only level 6 can
            // be bought, at costs[5]. With 12 owned the cap gives 10; level 11 then passes the
            // first test below and is refused by the second.
            long long current = std::min<long long>(drivers + bought, static_cast<long long>(costs.size()));
            if (a.level != current + 1 || a.level > static_cast<int>(costs.size()))
                Fail(409, Code::UpgradeRefused,
                     "level " + std::to_string(a.level) + " cannot be bought (vehicle level " + std::to_string(current) + ")");
            // The checks above keep level between 1 and costs.size(), so the index is in range.
            // Charging comes first: a balance that is too low refuses the purchase before the
            // upgrade is added.
            _core.ChangeBalance(c, s.user, -static_cast<long long>(costs[a.level - 1]), "upgrade:" + a.track + ":" + std::to_string(a.level));
            _core.AddItem(c, s.user, "upgrade-" + a.track, "upgrade", 1);
            return Ok(P::UpgradeResponse{a.level});
        });
        out.logUser = s.user;
        return out;
    }

    HttpReply GetShop(const HttpRequest& req) {
        auto s = _core.UserFor(req);
        HttpReply r = Ok(P::ColorsResponse{_core.cfg.shop});
        r.logUser = s.user;
        return r;
    }

    HttpReply PurchaseColor(const HttpRequest& req) {
        auto s = _core.UserFor(req);
        auto a = ParseArgument<P::PurchaseColorRequest>(req, {"track", "sku"});
        if (P::TrackIndex(a.track) < 0) Fail(400, Code::Malformed, "unknown track");
        // The shop is configuration, so the colour and its price are settled before Once is
        // entered; a sku that belongs to another track's list is not found here.
        const auto& list = _core.cfg.shop.ByTrack(a.track);
        auto it = std::find_if(list.begin(), list.end(), [&](const P::ColorsData& d) { return d.sku == a.sku; });
        if (it == list.end()) Fail(404, Code::UnknownColor, "no such colour for this track");
        const int price = it->price;
        HttpReply out = _core.Once(req, s.user, [&](Connection& c) {
            // Once catches a repeat under the same key; this check stops a second purchase of the
            // colour under a new one.
            if (_core.ItemCount(c, s.user, a.sku) > 0) Fail(409, Code::ColorOwned, "colour already owned");
            // A negative price counts as 0, since negating it would pay the player: -5 charges
            // nothing instead of adding 5.
            _core.ChangeBalance(c, s.user, -static_cast<long long>(std::max(0, price)), "color:" + a.sku);
            _core.AddItem(c, s.user, a.sku, "color", 1);
            return Ok(P::PurchaseColorResponse{a.sku});
        });
        out.logUser = s.user;
        return out;
    }

    HttpReply GetMergeDetails(const HttpRequest& req) {
        return _core.db.InTransaction(false, [&](Connection& c) {
            auto s = _core.RequireSession(req, c);
            // RequireSession also accepts a session without a user, so that case is tested here
            // and gets the same refusal as a session with no merge pending.
            if (s.user.empty() || s.mergeUser.empty()) Fail(409, Code::NoMergePending, "no account merge is pending on this session");
            P::MergeDataResponse m;
            // Local is the session's own account, remote the one that the platform login stored as
            // merge_user.
            m.userData.local = _core.AccountData(c, s.user);
            m.userData.remote = _core.AccountData(c, s.mergeUser);
            return Ok(m);
        });
    }

private:
    ServiceCore& _core;
};

} // namespace

void BindScriptService(ServiceCore& core, Router& router) {
    auto s = std::make_shared<ScriptService>(core);
    namespace E = P::Endpoints;
    // Each bound closure holds its own copy of the shared pointer, which keeps the service alive
    // as long as the router holds the route.
    auto bind = [&](const P::Endpoint& e, Lane lane, HttpReply (ScriptService::*op)(const HttpRequest&)) {
        router.Bind(e, lane, [s, op](const HttpRequest& r, const std::string&) { return ((*s).*op)(r); });
    };
    bind(E::Balance, Lane::Read, &ScriptService::GetBalance);
    bind(E::CompleteTrackLevel, Lane::Write, &ScriptService::CompleteTrackLevel);
    bind(E::CompleteStage, Lane::Write, &ScriptService::CompleteStage);
    bind(E::GetUpgradeCosts, Lane::Read, &ScriptService::GetUpgradeCosts);
    bind(E::UpgradeVehicle, Lane::Write, &ScriptService::UpgradeVehicle);
    bind(E::GetShop, Lane::Read, &ScriptService::GetShop);
    bind(E::PurchaseColor, Lane::Write, &ScriptService::PurchaseColor);
    bind(E::GetMergeDetails, Lane::Read, &ScriptService::GetMergeDetails);
}

} // namespace Vantorel::Server::Services
