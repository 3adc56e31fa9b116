#pragma once
// What every micro-service of the backend shares: the answer helpers, the sessions, the
// accounts (balance, items, progress) and the write that runs once per key. Private to
// server/src; each service lives in its own file beside this one.
#include "protocol/endpoints.hpp"
#include "protocol/errors.hpp"
#include "protocol/records.hpp"
#include "server/config.hpp"
#include "server/database.hpp"
#include "server/http_server.hpp"
#include "server/rules.hpp"

#include <atomic>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace Vantorel::Server::Services {

using Engine::Json;
namespace P = Protocol;
namespace Code = Protocol::ErrorCode;

// A refusal with its HTTP status and code; Handle() turns it into the error body.
struct ApiError {
    int status;
    int code;
    std::string message;
};
[[noreturn]] void Fail(int status, int code, std::string message);

HttpReply JsonReply(int status, const Json& body);
HttpReply ErrorReply(int status, int code, const std::string& message);
// 429 with Retry-After for a caller past one of the anonymous limits.
HttpReply TooMany(int retryAfterSeconds, const std::string& message);
template <class T>
HttpReply Ok(const T& record) {
    return JsonReply(200, Engine::ToJson(record));
}

// The body as JSON (an empty body reads as {}); 400 when it is not an object or a text in
// it holds NUL.
Json ParseBodyJson(const HttpRequest& req);
void RefuseNul(const Json& j);
// The body as a record; `required` names keys that must be present (a missing one would
// otherwise read as its default and change the meaning, as a missing "completed" a loss).
template <class T>
T ParseBody(const HttpRequest& req, std::initializer_list<const char*> required = {}) {
    Json j = ParseBodyJson(req);
    for (const char* k : required)
        if (!j.contains(k)) Fail(400, Code::Malformed, std::string("missing field: ") + k);
    try {
        return Engine::FromJson<T>(j);
    } catch (const Engine::JsonBindError& e) {
        Fail(400, Code::Malformed, std::string("bad field: ") + e.what());
    }
}
// Script bodies: {"argument": {...}} with the argument's required keys.
template <class T>
T ParseArgument(const HttpRequest& req, std::initializer_list<const char*> required = {}) {
    Json j = ParseBodyJson(req);
    if (required.size() > 0) {
        if (!j.contains("argument") || !j["argument"].is_object()) Fail(400, Code::Malformed, "missing field: argument");
        for (const char* k : required)
            if (!j["argument"].contains(k)) Fail(400, Code::Malformed, std::string("missing field: argument.") + k);
    }
    try {
        return Engine::FromJson<P::RequestArgument<T>>(j).argument;
    } catch (const Engine::JsonBindError& e) {
        Fail(400, Code::Malformed, std::string("bad field: ") + e.what());
    }
}

std::optional<std::string> Bearer(const HttpRequest& req);
// Refuses text longer than `max` bytes, and text holding NUL (PostgreSQL would cut it
// there, so two different values could become one) or invalid UTF-8.
void CheckText(const std::string& s, std::size_t max, const char* what);
bool ValidUtf8(std::string_view s);
// An Idempotency-Key: 1 to 128 printable ASCII characters (no spaces, no control bytes).
bool ValidKey(std::string_view key);
std::string RandomId(const char* prefix);

struct Session {
    std::string hash;
    std::string token;
    std::string user;
    std::string devicePlatform, deviceId;
    std::string mergeUser, mergeProvider, mergeSubject;
};

// Which workers run an operation: reads never wait behind writes.
enum class Lane { None, Read, Write };

class ServiceCore {
public:
    using Clock = std::function<long long()>;
    ServiceCore(ServerConfig cfg, Database& db, Clock clock);

    ServerConfig cfg;
    Database& db;
    Clock now;
    std::vector<int> costs;
    std::set<std::string> starterNames;

    // ---- sessions
    std::optional<Session> FindSession(Connection& c, const std::string& token, int* failCode);
    Session RequireSession(const HttpRequest& req, Connection& c);
    Session RequireUser(const HttpRequest& req, Connection& c);
    Session UserFor(const HttpRequest& req); // RequireUser on a connection of its own
    std::string NewSession(Connection& c, const std::string& user, const std::string& devPlatform, const std::string& devId);

    // ---- accounts
    void AddItem(Connection& c, const std::string& user, const std::string& name, const std::string& subtype, long long n);
    std::string CreateUser(Connection& c);
    Progress ReadProgress(Connection& c, const std::string& user);
    void SetStat(Connection& c, const std::string& user, const std::string& code, long long value);
    long long Balance(Connection& c, const std::string& user);
    // Adds `delta` (negative: a charge, refused when it would go below zero) and records it.
    long long ChangeBalance(Connection& c, const std::string& user, long long delta, const std::string& reason);
    std::vector<P::InventoryItem> Items(Connection& c, const std::string& user);
    long long ItemCount(Connection& c, const std::string& user, const std::string& name);
    bool HasProgress(Connection& c, const std::string& user);
    P::MergeAccountData AccountData(Connection& c, const std::string& user);
    void LockUser(Connection& c, const std::string& user);

    // A write that runs once per key: the caller's Idempotency-Key, or one made here for
    // the request. The key is recorded in the write's own transaction, so a retry after
    // an unknown outcome (the connection cut after COMMIT left) finds the answer instead
    // of paying again. A repeat with the caller's key and the same body gets the stored
    // answer; the same key with another body is refused.
    HttpReply Once(const HttpRequest& req, const std::string& scope, const std::function<HttpReply(Connection&)>& op);

    // Fixed-window counter shared by every instance through the database: true while
    // `bucket` has been counted at most `limit` times in the current window.
    bool Allow(Connection& c, const std::string& bucket, int limit, int windowSeconds);
    // The caller's address: the TCP peer, or behind the trusted proxy the hop it added.
    std::string ClientAddress(const HttpRequest& req) const;

    // Drops what can no longer be used: expired, retired or unused sessions, idempotency
    // records past their time, finished rate windows, old error reports.
    void Purge();
    // Purges when the last purge is older than a minute (cheap to call on every write).
    void MaybePurge();

private:
    std::atomic<long long> _lastPurge{0};
};

class Router;
// Each micro-service binds its operations to the router (one file per service).
void BindUserService(ServiceCore& core, Router& router);
void BindScriptService(ServiceCore& core, Router& router);
void BindInventoryService(ServiceCore& core, Router& router);
void BindStatsService(ServiceCore& core, Router& router);
void BindCodesService(ServiceCore& core, Router& router);
void BindLoggerService(ServiceCore& core, Router& router);
void BindVersioningService(ServiceCore& core, Router& router);

} // namespace Vantorel::Server::Services
