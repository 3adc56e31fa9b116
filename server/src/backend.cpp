#include "server/backend.hpp"

#include "protocol/endpoints.hpp"
#include "protocol/records.hpp"
#include "server/crypto.hpp"
#include "server/jwt.hpp"
#include "server/rules.hpp"
#include "server/versioning.hpp"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <map>
#include <utility>

namespace Vantorel::Server {

using Engine::Json;
namespace P = Protocol;
namespace Code = Protocol::ErrorCode;

// Error codes of our own, beside the fixed ones the client acts on.
namespace Err {
constexpr int MissingBearer = 20001;
constexpr int Malformed = 20002;
constexpr int UserRequired = 20007;
constexpr int WrongMasterToken = 20008;
constexpr int TooLarge = 20009;
constexpr int NotFound = 20010;
constexpr int NoMergePending = 20016;
constexpr int BadPlatformToken = 20017;
constexpr int PlatformLoginOff = 20018;
constexpr int IdempotencyMismatch = 20021;
constexpr int LevelRefused = 20030;
constexpr int StageRefused = 20031;
constexpr int CoinsShort = 20032;
constexpr int UpgradeRefused = 20033;
constexpr int UnknownColor = 20034;
constexpr int ColorOwned = 20035;
constexpr int InvalidCode = 20040;
constexpr int RateLimited = 20041;
constexpr int NotSupported = 20060;
constexpr int Unavailable = 20098;
} // namespace Err

namespace {

struct ApiError {
    int status;
    int code;
    std::string message;
};
[[noreturn]] void Fail(int status, int code, std::string message) { throw ApiError{status, code, std::move(message)}; }

HttpReply JsonReply(int status, const Json& body) {
    HttpReply r;
    r.status = status;
    r.body = body.dump(-1, ' ', false, Json::error_handler_t::replace);
    return r;
}
HttpReply ErrorReply(int status, int code, const std::string& message) {
    return JsonReply(status, Engine::ToJson(P::ErrorBody{code, message}));
}
template <class T>
HttpReply Ok(const T& record) {
    return JsonReply(200, Engine::ToJson(record));
}

template <class T>
T ParseBody(const HttpRequest& req) {
    Json j;
    try {
        j = Engine::ParseJson(req.body.empty() ? std::string_view("{}") : std::string_view(req.body), "body");
    } catch (const Engine::JsonBindError& e) {
        Fail(400, Err::Malformed, std::string("malformed JSON: ") + e.what());
    }
    if (!j.is_object()) Fail(400, Err::Malformed, "the body must be a JSON object");
    try {
        return Engine::FromJson<T>(j);
    } catch (const Engine::JsonBindError& e) {
        Fail(400, Err::Malformed, std::string("bad field: ") + e.what());
    }
}

template <class T>
T ParseArgument(const HttpRequest& req) {
    auto a = ParseBody<P::RequestArgument<T>>(req);
    return a.argument;
}

std::string Lower(std::string s) {
    for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::optional<std::string> Bearer(const HttpRequest& req) {
    const std::string* h = req.Header("authorization");
    if (!h) return std::nullopt;
    std::string_view v(*h);
    if (v.size() < 8 || Lower(std::string(v.substr(0, 7))) != "bearer ") return std::nullopt;
    v.remove_prefix(7);
    while (!v.empty() && v.front() == ' ') v.remove_prefix(1);
    while (!v.empty() && v.back() == ' ') v.remove_suffix(1);
    if (v.empty() || v.size() > 512) return std::nullopt;
    return std::string(v);
}

void CheckText(const std::string& s, std::size_t max, const char* what) {
    if (s.size() > max) Fail(400, Err::Malformed, std::string(what) + " is too long");
}

struct Session {
    std::string hash;
    std::string token;
    std::string user;
    std::string devicePlatform, deviceId;
    std::string mergeUser, mergeProvider, mergeSubject;
};

const char* kStatCodes[] = {"forest", "water", "urban", "air", "stage"};

} // namespace

struct Backend::Impl {
    ServerConfig cfg;
    Database& db;
    Clock now;
    std::set<std::string> services;
    std::unique_ptr<JwtVerifier> verifier;
    std::vector<int> costs;
    std::set<std::string> starterNames;
    std::unique_ptr<PackageCatalogue> packages;

    Impl(ServerConfig c, Database& d, Clock clk, std::set<std::string> s)
        : cfg(std::move(c)), db(d), now(std::move(clk)), services(std::move(s)) {
        if (services.empty())
            for (auto n : P::Services::All) services.insert(std::string(n));
        std::vector<JwtKey> keys;
        for (auto& k : cfg.platformLogin.keys)
            if (!k.publicKeyPem.empty()) keys.push_back({k.kid, k.publicKeyPem});
        verifier = std::make_unique<JwtVerifier>(keys, JwtRules{cfg.platformLogin.issuer, cfg.platformLogin.audience,
                                                                cfg.platformLogin.leewaySeconds});
        costs = cfg.UpgradeCosts();
        for (auto& [t, d] : cfg.starterDrivers) starterNames.insert(d);
        packages = std::make_unique<PackageCatalogue>(cfg);
        Purge();
    }

    // Drops what can no longer be used: expired or long-retired sessions, idempotency
    // records past their time, finished rate windows. Runs at start and now and then.
    std::atomic<unsigned> sessionsMade{0};
    void Purge() {
        long long t = now();
        db.InTransaction(true, [&](Connection& c) {
            c.Exec("DELETE FROM sessions WHERE expires_at < ?", {t});
            c.Exec("DELETE FROM idempotency WHERE created_at < ?", {t - cfg.idempotencyTtlSeconds});
            c.Exec("DELETE FROM rate_limits WHERE window_start < ?", {t - std::max(1, cfg.codes.rateWindowSeconds)});
        });
    }

    // ---- sessions -------------------------------------------------------------------

    std::optional<Session> FindSession(Connection& c, const std::string& token, int* failCode) {
        auto r = c.Query("SELECT user_id, expires_at, replaced_at, device_platform, device_id, merge_user, merge_provider,"
                         " merge_subject FROM sessions WHERE token_hash = ?",
                         {Sha256Hex(token)});
        if (r.empty()) { *failCode = Code::SessionExpired; return std::nullopt; }
        if (!r.IsNull(0, 2)) { *failCode = Code::SessionInUse; return std::nullopt; }
        if (r.Int(0, 1) <= now()) { *failCode = Code::SessionExpired; return std::nullopt; }
        Session s;
        s.hash = Sha256Hex(token);
        s.token = token;
        s.user = r.Text(0, 0);
        s.devicePlatform = r.Text(0, 3);
        s.deviceId = r.Text(0, 4);
        s.mergeUser = r.Text(0, 5);
        s.mergeProvider = r.Text(0, 6);
        s.mergeSubject = r.Text(0, 7);
        return s;
    }

    Session RequireSession(const HttpRequest& req, Connection& c) {
        auto token = Bearer(req);
        if (!token) Fail(401, Err::MissingBearer, "missing bearer token");
        int code = 0;
        auto s = FindSession(c, *token, &code);
        if (!s) Fail(401, code, code == Code::SessionInUse ? "session in use" : "session expired");
        return *s;
    }

    Session RequireUser(const HttpRequest& req, Connection& c) {
        auto s = RequireSession(req, c);
        if (s.user.empty()) Fail(401, Err::UserRequired, "no user is logged in on this session");
        return s;
    }

    std::string NewSession(Connection& c, const std::string& user, const std::string& devPlatform, const std::string& devId) {
        std::string token = NewToken();
        long long t = now();
        c.Exec("INSERT INTO sessions (token_hash, user_id, device_platform, device_id, created_at, expires_at)"
               " VALUES (?, ?, ?, ?, ?, ?)",
               {Sha256Hex(token), user.empty() ? SqlValue{} : SqlValue{user},
                devPlatform.empty() ? SqlValue{} : SqlValue{devPlatform}, devId.empty() ? SqlValue{} : SqlValue{devId}, t,
                t + cfg.sessionTtlSeconds});
        return token;
    }

    // ---- accounts -------------------------------------------------------------------

    void AddItem(Connection& c, const std::string& user, const std::string& name, const std::string& subtype, long long n) {
        c.Exec("INSERT INTO items (user_id, name, subtype, count, item_id) VALUES (?, ?, ?, ?, ?)"
               " ON CONFLICT (user_id, name) DO UPDATE SET count = items.count + excluded.count",
               {user, name, subtype, n, "i_" + RandomText(16, "0123456789abcdef")});
    }

    std::string CreateUser(Connection& c) {
        std::string id = "u_" + RandomText(20, "0123456789abcdef");
        c.Exec("INSERT INTO users (id, balance, created_at) VALUES (?, ?, ?)",
               {id, static_cast<long long>(cfg.startBalance), now()});
        for (auto& [track, driver] : cfg.starterDrivers) AddItem(c, id, driver, track, 1);
        return id;
    }

    Progress ReadProgress(Connection& c, const std::string& user) {
        Progress p;
        auto r = c.Query("SELECT code, value FROM stats WHERE user_id = ?", {user});
        for (std::size_t i = 0; i < r.size(); ++i) {
            std::string code = r.Text(i, 0);
            int v = static_cast<int>(r.Int(i, 1));
            if (code == "stage") p.stage = v;
            else if (int t = P::TrackIndex(code); t >= 0) p.levels[t] = v;
        }
        return p;
    }

    void SetStat(Connection& c, const std::string& user, const std::string& code, long long value) {
        c.Exec("INSERT INTO stats (user_id, code, value) VALUES (?, ?, ?)"
               " ON CONFLICT (user_id, code) DO UPDATE SET value = excluded.value",
               {user, code, value});
    }

    long long Balance(Connection& c, const std::string& user) {
        auto r = c.Query("SELECT balance FROM users WHERE id = ?", {user});
        if (r.empty()) Fail(401, Err::UserRequired, "the session's user no longer exists");
        return r.Int(0, 0);
    }

    // Adds `delta` (negative: a charge, refused when it would go below zero) and records it.
    long long ChangeBalance(Connection& c, const std::string& user, long long delta, const std::string& reason) {
        auto r = c.Query("UPDATE users SET balance = balance + ? WHERE id = ? AND balance + ? >= 0 RETURNING balance",
                         {delta, user, delta});
        if (r.empty()) Fail(409, Err::CoinsShort, "not enough coins");
        long long balance = r.Int(0, 0);
        c.Exec("INSERT INTO ledger (id, user_id, delta, balance, reason, at) VALUES (?, ?, ?, ?, ?, ?)",
               {"l_" + RandomText(20, "0123456789abcdef"), user, delta, balance, reason, now()});
        return balance;
    }

    std::vector<P::InventoryItem> Items(Connection& c, const std::string& user) {
        std::vector<P::InventoryItem> out;
        auto r = c.Query("SELECT item_id, count, name, subtype FROM items WHERE user_id = ? ORDER BY name", {user});
        for (std::size_t i = 0; i < r.size(); ++i)
            out.push_back({r.Text(i, 0), static_cast<int>(r.Int(i, 1)), r.Text(i, 2), r.Text(i, 3)});
        return out;
    }

    long long ItemCount(Connection& c, const std::string& user, const std::string& name) {
        auto r = c.Query("SELECT count FROM items WHERE user_id = ? AND name = ?", {user, name});
        return r.empty() ? 0 : r.Int(0, 0);
    }

    bool HasProgress(Connection& c, const std::string& user) {
        auto p = ReadProgress(c, user);
        if (p.stage > 0 || std::any_of(p.levels.begin(), p.levels.end(), [](int v) { return v > 0; })) return true;
        for (auto& item : Items(c, user))
            if (!starterNames.count(item.name) || item.count > 1) return true;
        return false;
    }

    P::MergeAccountData AccountData(Connection& c, const std::string& user) {
        P::MergeAccountData d;
        d.balance = static_cast<int>(Balance(c, user));
        d.inventory = Items(c, user);
        auto p = ReadProgress(c, user);
        for (int t = 0; t < 4; ++t) d.stats.push_back({std::string(P::TrackNames[t]), p.levels[t]});
        d.stats.push_back({"stage", p.stage});
        return d;
    }

    void LockUser(Connection& c, const std::string& user) { c.Query(c.LockUserSql(), {user}); }

    // A write that runs once per Idempotency-Key: a repeat with the same key and body gets
    // the stored answer; the same key with another body is refused.
    HttpReply Once(const HttpRequest& req, const std::string& scope, const std::function<HttpReply(Connection&)>& op) {
        const std::string* key = req.Header("idempotency-key");
        if (key && (key->empty() || key->size() > 128)) Fail(400, Err::Malformed, "bad Idempotency-Key");
        std::string hash = key ? Sha256Hex(req.method + " " + req.path + "\n" + req.body) : "";
        for (int attempt = 0;; ++attempt) {
            try {
                return db.InTransaction(true, [&](Connection& c) {
                    if (scope.rfind("u_", 0) == 0) LockUser(c, scope);
                    if (key) {
                        auto r = c.Query("SELECT request_hash, status, body FROM idempotency WHERE scope = ? AND idem_key = ?",
                                         {scope, *key});
                        if (!r.empty()) {
                            if (r.Text(0, 0) != hash)
                                Fail(422, Err::IdempotencyMismatch, "Idempotency-Key reused with another request");
                            HttpReply stored;
                            stored.status = static_cast<int>(r.Int(0, 1));
                            stored.body = r.Text(0, 2);
                            stored.headers.emplace_back("Idempotent-Replayed", "true");
                            return stored;
                        }
                    }
                    HttpReply out = op(c);
                    if (key && out.status < 400)
                        c.Exec("INSERT INTO idempotency (scope, idem_key, request_hash, status, body, created_at)"
                               " VALUES (?, ?, ?, ?, ?, ?)",
                               {scope, *key, hash, static_cast<long long>(out.status), out.body, now()});
                    return out;
                });
            } catch (const DbError& e) {
                // Two requests with one key at once: the loser sees the winner's answer.
                if (e.kind == DbError::Kind::Unique && key && attempt < 2) continue;
                throw;
            }
        }
    }

    // ---- user -------------------------------------------------------------------------

    HttpReply AnonymousSession(const HttpRequest& req) {
        auto token = Bearer(req);
        if (!token) Fail(401, Err::MissingBearer, "missing bearer token");
        if (!ConstantTimeEquals(*token, cfg.masterToken)) Fail(401, Err::WrongMasterToken, "wrong master token");
        auto session = db.InTransaction(true, [&](Connection& c) { return NewSession(c, "", "", ""); });
        if (++sessionsMade % 256 == 0) Purge();
        return Ok(P::SessionResponse{session});
    }

    HttpReply RefreshSession(const HttpRequest& req) {
        auto token = Bearer(req);
        if (!token) Fail(401, Err::MissingBearer, "missing bearer token");
        auto fresh = db.InTransaction(true, [&](Connection& c) {
            int code = 0;
            auto s = FindSession(c, *token, &code);
            if (!s) Fail(401, code, code == Code::SessionInUse ? "session in use" : "session expired");
            // The old session is retired: whoever presents it again gets "in use".
            if (c.Exec("UPDATE sessions SET replaced_at = ? WHERE token_hash = ? AND replaced_at IS NULL", {now(), s->hash}) != 1)
                Fail(401, Code::SessionInUse, "session in use");
            return NewSession(c, s->user, s->devicePlatform, s->deviceId);
        });
        return Ok(P::SessionResponse{fresh});
    }

    HttpReply DeviceAuth(const HttpRequest& req) {
        auto body = ParseBody<P::LoginRequestData>(req);
        if (body.platform.empty() || body.deviceID.empty()) Fail(400, Err::Malformed, "platform and device_id are required");
        CheckText(body.platform, 32, "platform");
        CheckText(body.deviceID, 128, "device_id");
        auto token = Bearer(req);
        if (!token) Fail(401, Err::MissingBearer, "missing bearer token");
        std::string user = db.InTransaction(true, [&](Connection& c) {
            int code = 0;
            auto s = FindSession(c, *token, &code);
            if (!s) Fail(401, Code::SessionUnusable, "the session cannot be used for a login");
            auto r = c.Query("SELECT user_id FROM devices WHERE platform = ? AND device_id = ?", {body.platform, body.deviceID});
            std::string u;
            if (r.empty()) {
                u = CreateUser(c);
                c.Exec("INSERT INTO devices (platform, device_id, user_id, created_at) VALUES (?, ?, ?, ?)",
                       {body.platform, body.deviceID, u, now()});
            } else {
                u = r.Text(0, 0);
            }
            c.Exec("UPDATE sessions SET user_id = ?, device_platform = ?, device_id = ?, merge_user = NULL,"
                   " merge_provider = NULL, merge_subject = NULL WHERE token_hash = ?",
                   {u, body.platform, body.deviceID, s->hash});
            return u;
        });
        HttpReply r = Ok(P::LoginResponse{user, *token});
        r.logUser = user;
        return r;
    }

    HttpReply PlatformLogin(const HttpRequest& req, bool force) {
        auto body = ParseBody<P::ForceAndroidLoginRequestData>(req);
        if (force && body.keep != "local" && body.keep != "remote") Fail(400, Err::Malformed, "keep must be \"local\" or \"remote\"");
        if (verifier->empty()) Fail(503, Err::PlatformLoginOff, "platform login is not configured on this server");
        std::string why;
        auto verified = verifier->Verify(body.token, now(), &why);
        if (!verified) Fail(401, Err::BadPlatformToken, "platform token refused: " + why);
        const std::string provider = cfg.platformLogin.provider;
        const std::string subject = verified->subject;
        auto token = Bearer(req);
        if (!token) Fail(401, Err::MissingBearer, "missing bearer token");
        std::string user = db.InTransaction(true, [&](Connection& c) {
            int code = 0;
            auto s = FindSession(c, *token, &code);
            if (!s) Fail(401, code, code == Code::SessionInUse ? "session in use" : "session expired");
            const std::string local = s->user;
            auto r = c.Query("SELECT user_id FROM platform_accounts WHERE provider = ? AND subject = ?", {provider, subject});
            auto bindSession = [&](const std::string& u) {
                c.Exec("UPDATE sessions SET user_id = ?, merge_user = NULL, merge_provider = NULL, merge_subject = NULL"
                       " WHERE token_hash = ?",
                       {u, s->hash});
            };
            auto moveDevice = [&](const std::string& u) {
                if (!s->deviceId.empty())
                    c.Exec("UPDATE devices SET user_id = ? WHERE platform = ? AND device_id = ?", {u, s->devicePlatform, s->deviceId});
            };
            auto movePlatform = [&](const std::string& u) {
                c.Exec("UPDATE platform_accounts SET user_id = ? WHERE provider = ? AND subject = ?", {u, provider, subject});
            };
            if (r.empty()) {
                std::string u = local.empty() ? CreateUser(c) : local;
                c.Exec("INSERT INTO platform_accounts (provider, subject, user_id, created_at) VALUES (?, ?, ?, ?)",
                       {provider, subject, u, now()});
                bindSession(u);
                return u;
            }
            const std::string remote = r.Text(0, 0);
            if (local.empty() || local == remote) {
                bindSession(remote);
                return remote;
            }
            if (force) {
                if (body.keep == "local") {
                    movePlatform(local);
                    c.Exec("UPDATE users SET merged_into = ? WHERE id = ?", {local, remote});
                    bindSession(local);
                    return local;
                }
                moveDevice(remote);
                c.Exec("UPDATE users SET merged_into = ? WHERE id = ?", {remote, local});
                bindSession(remote);
                return remote;
            }
            const bool localProgress = HasProgress(c, local), remoteProgress = HasProgress(c, remote);
            if (localProgress && remoteProgress) {
                c.Exec("UPDATE sessions SET merge_user = ?, merge_provider = ?, merge_subject = ? WHERE token_hash = ?",
                       {remote, provider, subject, s->hash});
                return std::string(); // answered 20015 after the commit keeps the pending merge
            }
            if (!localProgress) {
                // The device's account is fresh: continue on the platform account from now on.
                moveDevice(remote);
                bindSession(remote);
                return remote;
            }
            movePlatform(local);
            bindSession(local);
            return local;
        });
        if (user.empty())
            Fail(409, Code::MergeRequired, "the platform account belongs to another user: choose the account to keep");
        HttpReply out = Ok(P::LoginResponse{user, *token});
        out.logUser = user;
        return out;
    }

    // ---- script -----------------------------------------------------------------------

    HttpReply GetBalance(const HttpRequest& req) {
        return db.InTransaction(false, [&](Connection& c) {
            auto s = RequireUser(req, c);
            HttpReply r = Ok(P::BalanceResponse{static_cast<int>(Balance(c, s.user))});
            r.logUser = s.user;
            return r;
        });
    }

    Session UserFor(const HttpRequest& req) {
        auto c = db.Acquire();
        return RequireUser(req, *c);
    }

    HttpReply CompleteTrackLevel(const HttpRequest& req) {
        auto s = UserFor(req);
        auto a = ParseArgument<P::CompleteTrackLevelData>(req);
        int track = P::TrackIndex(a.track);
        if (track < 0) Fail(400, Err::Malformed, "unknown track");
        if (a.coins < 0 || a.level < 1) Fail(400, Err::Malformed, "coins and level must be positive");
        HttpReply out = Once(req, s.user, [&](Connection& c) {
            auto p = ReadProgress(c, s.user);
            auto v = JudgeLevel(cfg, p, track, a.level, a.coins, a.completed);
            if (!v.accepted) Fail(409, Err::LevelRefused, v.reason);
            long long balance = ChangeBalance(c, s.user, v.coins + v.reward, "level:" + a.track + ":" + std::to_string(a.level));
            if (v.advances) SetStat(c, s.user, a.track, a.level);
            return Ok(P::CompleteTrackLevelResponse{static_cast<int>(balance), a.level, a.track, !a.completed});
        });
        out.logUser = s.user;
        return out;
    }

    HttpReply CompleteStage(const HttpRequest& req) {
        auto s = UserFor(req);
        auto a = ParseArgument<P::CompleteStageData>(req);
        HttpReply out = Once(req, s.user, [&](Connection& c) {
            auto p = ReadProgress(c, s.user);
            auto v = JudgeStage(cfg, p, a.stage);
            if (!v.accepted) Fail(409, Err::StageRefused, v.reason);
            long long balance = ChangeBalance(c, s.user, v.reward, "stage:" + std::to_string(a.stage));
            SetStat(c, s.user, "stage", a.stage);
            return Ok(P::CompleteStageResponse{static_cast<int>(balance), a.stage});
        });
        out.logUser = s.user;
        return out;
    }

    HttpReply GetUpgradeCosts(const HttpRequest& req) {
        auto s = UserFor(req);
        HttpReply r = Ok(P::UpgradesCostsResponse{costs});
        r.logUser = s.user;
        return r;
    }

    HttpReply UpgradeVehicle(const HttpRequest& req) {
        auto s = UserFor(req);
        auto a = ParseArgument<P::UpgradeRequest>(req);
        if (P::TrackIndex(a.track) < 0) Fail(400, Err::Malformed, "unknown track");
        HttpReply out = Once(req, s.user, [&](Connection& c) {
            auto r = c.Query("SELECT COALESCE(SUM(count), 0) FROM items WHERE user_id = ? AND subtype = ? AND name LIKE '%zimbo%'",
                             {s.user, a.track});
            long long drivers = r.empty() ? 0 : r.Int(0, 0);
            long long bought = ItemCount(c, s.user, "upgrade-" + a.track);
            long long current = std::min<long long>(drivers + bought, static_cast<long long>(costs.size()));
            if (a.level != current + 1 || a.level > static_cast<int>(costs.size()))
                Fail(409, Err::UpgradeRefused,
                     "level " + std::to_string(a.level) + " cannot be bought (vehicle level " + std::to_string(current) + ")");
            ChangeBalance(c, s.user, -static_cast<long long>(costs[a.level - 1]), "upgrade:" + a.track + ":" + std::to_string(a.level));
            AddItem(c, s.user, "upgrade-" + a.track, "upgrade", 1);
            return Ok(P::UpgradeResponse{a.level});
        });
        out.logUser = s.user;
        return out;
    }

    HttpReply GetShop(const HttpRequest& req) {
        auto s = UserFor(req);
        HttpReply r = Ok(P::ColorsResponse{cfg.shop});
        r.logUser = s.user;
        return r;
    }

    HttpReply PurchaseColor(const HttpRequest& req) {
        auto s = UserFor(req);
        auto a = ParseArgument<P::PurchaseColorRequest>(req);
        if (P::TrackIndex(a.track) < 0) Fail(400, Err::Malformed, "unknown track");
        const auto& list = cfg.shop.ByTrack(a.track);
        auto it = std::find_if(list.begin(), list.end(), [&](const P::ColorsData& d) { return d.sku == a.sku; });
        if (it == list.end()) Fail(404, Err::UnknownColor, "no such colour for this track");
        const int price = it->price;
        HttpReply out = Once(req, s.user, [&](Connection& c) {
            if (ItemCount(c, s.user, a.sku) > 0) Fail(409, Err::ColorOwned, "colour already owned");
            ChangeBalance(c, s.user, -static_cast<long long>(std::max(0, price)), "color:" + a.sku);
            AddItem(c, s.user, a.sku, "color", 1);
            return Ok(P::PurchaseColorResponse{a.sku});
        });
        out.logUser = s.user;
        return out;
    }

    HttpReply GetMergeDetails(const HttpRequest& req) {
        return db.InTransaction(false, [&](Connection& c) {
            auto s = RequireSession(req, c);
            if (s.user.empty() || s.mergeUser.empty()) Fail(409, Err::NoMergePending, "no account merge is pending on this session");
            P::MergeDataResponse m;
            m.userData.local = AccountData(c, s.user);
            m.userData.remote = AccountData(c, s.mergeUser);
            return Ok(m);
        });
    }

    // ---- inventory, stats -------------------------------------------------------------

    HttpReply Inventory(const HttpRequest& req) {
        return db.InTransaction(false, [&](Connection& c) {
            auto s = RequireUser(req, c);
            HttpReply r = Ok(P::InventoryResponse{Items(c, s.user)});
            r.logUser = s.user;
            return r;
        });
    }

    HttpReply Stats(const HttpRequest& req) {
        return db.InTransaction(false, [&](Connection& c) {
            auto s = RequireUser(req, c);
            auto p = ReadProgress(c, s.user);
            P::StatsResponse out;
            for (int t = 0; t < 4; ++t) out.stats.push_back({{kStatCodes[t]}, p.levels[t]});
            out.stats.push_back({{"stage"}, p.stage});
            HttpReply r = Ok(out);
            r.logUser = s.user;
            return r;
        });
    }

    // ---- codes ------------------------------------------------------------------------

    // Fixed-window counter shared by every instance through the database.
    bool Allow(Connection& c, const std::string& bucket, int limit) {
        long long t = now();
        long long window = std::max(1, cfg.codes.rateWindowSeconds);
        long long start = t - t % window;
        auto r = c.Query("INSERT INTO rate_limits (bucket, window_start, count) VALUES (?, ?, 1)"
                         " ON CONFLICT (bucket) DO UPDATE SET count = CASE WHEN rate_limits.window_start = excluded.window_start"
                         " THEN rate_limits.count + 1 ELSE 1 END, window_start = excluded.window_start RETURNING count",
                         {bucket, start});
        return !r.empty() && r.Int(0, 0) <= limit;
    }

    HttpReply Claim(const HttpRequest& req, const std::string& rawCode) {
        auto s = UserFor(req);
        std::string address = req.remoteAddress;
        if (cfg.trustForwardedFor)
            if (auto* f = req.Header("x-forwarded-for"); f && !f->empty()) address = f->substr(0, f->find(','));
        bool allowed = db.InTransaction(true, [&](Connection& c) {
            bool u = Allow(c, "claim-user:" + s.user, cfg.codes.claimsPerUser);
            bool a = Allow(c, "claim-addr:" + address, cfg.codes.claimsPerAddress);
            return u && a;
        });
        if (!allowed) {
            HttpReply r = ErrorReply(429, Err::RateLimited, "too many claims, try again later");
            r.headers.emplace_back("Retry-After", std::to_string(cfg.codes.rateWindowSeconds));
            r.logUser = s.user;
            return r;
        }
        HttpReply r = Once(req, s.user, [&](Connection& c) {
            std::string hash = CodeHash(rawCode);
            if (hash.empty()) Fail(409, Err::InvalidCode, "code not valid");
            auto r = c.Query("SELECT driver, subtype, claimed_by, transaction_id FROM codes WHERE code_hash = ?", {hash});
            if (r.empty()) Fail(409, Err::InvalidCode, "code not valid");
            if (!r.IsNull(0, 2)) {
                if (r.Text(0, 2) != s.user) Fail(409, Err::InvalidCode, "code not valid");
                return Ok(P::QRCodeResponse{"redeemed", r.Text(0, 3)});
            }
            std::string tx = "t_" + RandomText(20, "0123456789abcdef");
            if (c.Exec("UPDATE codes SET claimed_by = ?, claimed_at = ?, transaction_id = ? WHERE code_hash = ? AND claimed_by IS NULL",
                       {s.user, now(), tx, hash}) != 1)
                Fail(409, Err::InvalidCode, "code not valid");
            AddItem(c, s.user, r.Text(0, 0), r.Text(0, 1), 1);
            return Ok(P::QRCodeResponse{"claimed", tx});
        });
        r.logUser = s.user;
        return r;
    }

    // ---- logger -----------------------------------------------------------------------

    HttpReply LogError(const HttpRequest& req) {
        auto body = ParseBody<P::ErrorRequestData>(req);
        CheckText(body.platform, 32, "platform");
        CheckText(body.data.bug, 4096, "bug");
        CheckText(body.data.reason, 16384, "reason");
        CheckText(body.createdAt, 64, "created_at");
        db.InTransaction(true, [&](Connection& c) {
            auto s = RequireSession(req, c);
            c.Exec("INSERT INTO error_reports (id, reporter, platform, bug, reason, client_created_at, received_at)"
                   " VALUES (?, ?, ?, ?, ?, ?, ?)",
                   {"e_" + RandomText(20, "0123456789abcdef"), s.user.empty() ? SqlValue{} : SqlValue{s.user}, body.platform,
                    body.data.bug, body.data.reason, body.createdAt, now()});
        });
        return JsonReply(200, Json::object());
    }

    // ---- versioning ---------------------------------------------------------------------

    HttpReply Bundles(const HttpRequest& req) {
        auto s = UserFor(req);
        std::string version;
        for (std::string_view q(req.query); !q.empty();) {
            auto amp = q.find('&');
            auto part = q.substr(0, amp);
            if (part.rfind("for=", 0) == 0) version = PercentDecode(part.substr(4));
            if (amp == std::string_view::npos) break;
            q.remove_prefix(amp + 1);
        }
        CheckText(version, 64, "version");
        std::string base = cfg.versioning.publicBaseUrl;
        if (base.empty()) {
            const std::string* host = req.Header("host");
            std::string h = host && IsSafeHost(*host) ? *host : "127.0.0.1";
            base = "http://" + h + "/{0}";
        }
        HttpReply r = Ok(packages->List(version, P::FormatServiceAddress(base, P::Services::Versioning) + "/files/"));
        r.logUser = s.user;
        return r;
    }

    static bool IsSafeHost(const std::string& h) {
        if (h.empty() || h.size() > 255) return false;
        return std::all_of(h.begin(), h.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == ':' || c == '[' || c == ']'; });
    }

    static std::string PercentDecode(std::string_view s) {
        std::string out;
        for (std::size_t i = 0; i < s.size(); ++i) {
            if (s[i] == '%' && i + 2 < s.size() && std::isxdigit(static_cast<unsigned char>(s[i + 1])) &&
                std::isxdigit(static_cast<unsigned char>(s[i + 2]))) {
                out.push_back(static_cast<char>(std::stoi(std::string(s.substr(i + 1, 2)), nullptr, 16)));
                i += 2;
            } else {
                out.push_back(s[i] == '+' ? ' ' : s[i]);
            }
        }
        return out;
    }

    // ---- routing ----------------------------------------------------------------------

    HttpReply Health() {
        try {
            auto c = db.Acquire();
            c->Query("SELECT 1");
            int v = SchemaVersion(*c);
            return JsonReply(200, Json{{"status", "ok"}, {"db", db.Describe()}, {"schema", v}});
        } catch (const std::exception& e) {
            return JsonReply(503, Json{{"code", Err::Unavailable}, {"error", "database unavailable"}});
        }
    }

    HttpReply Route(const HttpRequest& req) {
        const std::string& path = req.path;
        if (path == "/health") return Health();
        if (path.size() < 2 || path[0] != '/') Fail(404, Err::NotFound, "no such operation");
        auto slash = path.find('/', 1);
        std::string service = path.substr(1, slash == std::string::npos ? std::string::npos : slash - 1);
        std::string rest = slash == std::string::npos ? "" : path.substr(slash);
        if (!services.count(service)) Fail(404, Err::NotFound, "no such micro-service here");
        if (rest == "/health") return Health();
        const bool get = req.method == "GET" || req.method == "HEAD";
        const bool post = req.method == "POST";
        auto is = [&](const P::Endpoint& e) {
            return e.service == service && e.path == rest && ((e.method == P::Method::Get && get) || (e.method == P::Method::Post && post));
        };
        namespace E = P::Endpoints;
        if (service == "user") {
            if (is(E::AnonymousSession) || (post && rest == "/session/anonymous")) return AnonymousSession(req);
            if (is(E::RefreshSession)) return RefreshSession(req);
            if (is(E::DeviceAuth)) return DeviceAuth(req);
            if (is(E::AndroidLogin)) return PlatformLogin(req, false);
            if (is(E::AndroidLoginForceSelect)) return PlatformLogin(req, true);
            if (is(E::IOSLogin) || is(E::IOSLoginForceSelect)) Fail(501, Err::NotSupported, "Game Center login is not supported");
        } else if (service == "script") {
            if (is(E::Balance)) return GetBalance(req);
            if (is(E::CompleteTrackLevel)) return CompleteTrackLevel(req);
            if (is(E::CompleteStage)) return CompleteStage(req);
            if (is(E::GetUpgradeCosts)) return GetUpgradeCosts(req);
            if (is(E::UpgradeVehicle)) return UpgradeVehicle(req);
            if (is(E::GetShop)) return GetShop(req);
            if (is(E::PurchaseColor)) return PurchaseColor(req);
            if (is(E::GetMergeDetails)) return GetMergeDetails(req);
        } else if (service == "inventory") {
            if (is(E::Inventory)) return Inventory(req);
        } else if (service == "stats") {
            if (is(E::Stats)) return Stats(req);
        } else if (service == "procodes") {
            if (get && rest.rfind("/claim/", 0) == 0) return Claim(req, rest.substr(7));
        } else if (service == "logger") {
            if (is(E::LogError)) return LogError(req);
        } else if (service == "versioning") {
            if (is(E::Bundles)) return Bundles(req);
            if (get && rest.rfind("/files/", 0) == 0) return packages->Serve(req, rest.substr(7));
        }
        Fail(404, Err::NotFound, "no such operation");
    }
};

long long Backend::SystemNow() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

Backend::Backend(ServerConfig cfg, Database& db, Clock clock, std::set<std::string> services)
    : _impl(std::make_unique<Impl>(std::move(cfg), db, std::move(clock), std::move(services))) {}
Backend::~Backend() = default;
const ServerConfig& Backend::config() const { return _impl->cfg; }
const std::set<std::string>& Backend::services() const { return _impl->services; }

HttpReply Backend::Handle(const HttpRequest& request) {
    // Claim codes travel in the path: the logs show a mask instead.
    const bool secretPath = request.path.find("/claim/") != std::string::npos;
    const std::string shown = secretPath ? request.path.substr(0, request.path.find("/claim/")) + "/claim/***" : "";
    HttpReply out;
    try {
        out = _impl->Route(request);
    } catch (const ApiError& e) {
        out = ErrorReply(e.status, e.code, e.message);
    } catch (const DbError& e) {
        spdlog::error("database error on {}: {}", secretPath ? shown : request.path, e.what());
        out = ErrorReply(503, Err::Unavailable, "storage unavailable, try again");
    } catch (const std::exception& e) {
        spdlog::error("error on {}: {}", secretPath ? shown : request.path, e.what());
        out = ErrorReply(500, 20099, "internal error");
    }
    if (secretPath) out.logPath = shown;
    return out;
}

std::string CodeHash(std::string_view code) {
    std::string norm;
    for (char ch : code) {
        if (ch == '-' || ch == '_') continue; // printed groups
        if (!std::isalnum(static_cast<unsigned char>(ch))) return {};
        norm.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(ch))));
    }
    if (norm.empty() || norm.size() > 64) return {};
    return Sha256Hex("vantorel-code:" + norm);
}

std::vector<std::string> MintCodes(Database& db, const ServerConfig& cfg, const std::string& driver, int count, long long now) {
    std::string track = cfg.DriverTrack(driver);
    if (track.empty()) throw std::runtime_error("unknown driver '" + driver + "': not in the configuration's driver list");
    if (count < 1 || count > 100000) throw std::runtime_error("count must be 1..100000");
    // No look-alike characters (0/O, 1/I/L) on printed cards.
    static const char* alphabet = "23456789ABCDEFGHJKMNPQRSTUVWXYZ";
    std::vector<std::string> codes;
    db.InTransaction(true, [&](Connection& c) {
        codes.clear();
        for (int i = 0; i < count; ++i) {
            std::string code = RandomText(static_cast<std::size_t>(cfg.codes.length), alphabet);
            if (c.Exec("INSERT INTO codes (code_hash, driver, subtype, created_at) VALUES (?, ?, ?, ?) ON CONFLICT (code_hash) DO NOTHING",
                       {CodeHash(code), driver, track, now}) != 1) {
                --i; // the same code twice: draw again
                continue;
            }
            codes.push_back(code);
        }
    });
    return codes;
}

} // namespace Vantorel::Server
