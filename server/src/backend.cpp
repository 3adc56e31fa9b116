// The composition of the backend: the services that run here bind their operations to
// one routing table; Handle() finds the operation, runs it and turns refusals and storage
// failures into the error body.
#include "server/backend.hpp"

#include "services/core.hpp"
#include "services/router.hpp"
#include "work_pool.hpp"

#include <spdlog/spdlog.h>

#include <chrono>

namespace Vantorel::Server {

using namespace Services;

// Members are destroyed in reverse order, so the pools go before the router and the core that
// their queued work uses. A new member that pool work touches belongs above them.
struct Backend::Impl {
    ServiceCore core;
    std::set<std::string> services;
    Router router;
    // Storage work, apart from the HTTP threads: reads never wait behind writes, and the
    // health check waits behind neither.
    std::unique_ptr<WorkPool> reads, writes, health;

    Impl(ServerConfig c, Database& d, Clock clk, std::set<std::string> s)
        : core(std::move(c), d, std::move(clk)), services(std::move(s)) {
        // Read from core.cfg and not from `c`, which the initialiser list has already moved from.
        const auto& st = core.cfg.storage;
        const auto wait = std::chrono::milliseconds(st.queueWaitMs);
        // Reads and writes take the same queue limit and wait but have separate queues, so a pile
        // of writes does not use up the room for reads.
        reads = std::make_unique<WorkPool>("reads", st.readThreads, st.queueLimit, wait);
        writes = std::make_unique<WorkPool>("writes", st.writeThreads, st.queueLimit, wait);
        // One worker is enough for probes, and the wait is cut to a second at most: a queueWaitMs
        // of 5000 gives 1000 here, 300 stays 300.
        health = std::make_unique<WorkPool>("health", 1, 16, std::min(wait, std::chrono::milliseconds(1000)));
        // An empty set stands for every service. It is filled in before binding because the loop
        // below, the path checks and Build all read it.
        if (services.empty())
            for (auto n : P::Services::All) services.insert(std::string(n));
        using Bind = void (*)(ServiceCore&, Router&);
        // Pairs a service name with the function that adds its routes. A service missing here
        // would be accepted by the path check and then find no operation.
        const std::pair<std::string_view, Bind> all[] = {
            {P::Services::User, BindUserService},       {P::Services::Script, BindScriptService},
            {P::Services::Inventory, BindInventoryService}, {P::Services::Stats, BindStatsService},
            {P::Services::Codes, BindCodesService},     {P::Services::Logger, BindLoggerService},
            {P::Services::Versioning, BindVersioningService},
        };
        for (auto& [name, bind] : all)
            if (services.count(std::string(name))) bind(core, router);
        // Comes after the bind calls, so that the table is built from all the routes they added.
        router.Build(services);
        core.Purge();
    }

    // "ok" only when the storage takes a write; the storage state is in the answer either way.
    HttpReply Health() {
        // The starting values are also the answer for a failure that is not a DbError:
        // "unreachable" with schema 0.
        std::string storage = "unreachable";
        int version = 0;
        try {
            {
                // The inner block gives the connection back before ProbeWrite takes one of its
                // own. Held on to, it would make the probe of a one-connection pool wait for
                // itself until the acquire timeout.
                auto c = core.db.Acquire();
                version = SchemaVersion(*c);
            }
            storage = core.db.ProbeWrite();
        } catch (const DbError& e) {
            // Reached by failures of Acquire or SchemaVersion; ProbeWrite turns its own exceptions
            // into text. A version read before the probe stays in the answer even when the probe
            // reports trouble.
            storage = e.kind == DbError::Kind::Gone      ? "missing"
                      : e.kind == DbError::Kind::Timeout ? "not answering"
                                                         : "unreachable";
        } catch (const std::exception&) {
        }
        Json body = {{"db", core.db.Describe()}, {"schema", version}, {"storage", storage}};
        if (storage == "writable") {
            body["status"] = "ok";
            return JsonReply(200, body);
        }
        // Any state but "writable" ends here, so a storage that can still be read but is read-only
        // or full also answers 503.
        body["status"] = "unavailable";
        body["code"] = Code::Unavailable;
        body["error"] = "storage " + storage;
        return JsonReply(503, body);
    }

    // True for "/health" and for one segment before it: "/a/health" matches, "/a/b/health" does
    // not, as the text from the second slash is then "/b/health". The service's name is not
    // checked here; Route does that.
    static bool IsHealth(const std::string& path) {
        if (path == "/health") return true;
        auto slash = path.find('/', 1);
        return slash != std::string::npos && path.compare(slash, std::string::npos, "/health") == 0 &&
               path.find('/', slash + 1) == std::string::npos;
    }

    // Which workers a request goes to; nullptr: it runs where it is (no storage, or 404).
    WorkPool* PoolFor(const HttpRequest& req) {
        if (IsHealth(req.path)) return health.get();
        // Route refuses these same paths with a 404, which needs no storage and so no worker.
        if (req.path.size() < 2 || req.path[0] != '/') return nullptr;
        auto slash = req.path.find('/', 1);
        // Splits as Route does: "/a/b/c" gives service "a" and rest "/b/c", while "/a" gives "a"
        // and an empty rest. The two must agree, or a request would be queued by one route and run
        // by another.
        std::string service = req.path.substr(1, slash == std::string::npos ? std::string::npos : slash - 1);
        std::string rest = slash == std::string::npos ? "" : req.path.substr(slash);
        if (!services.count(service)) return nullptr;
        std::string tail;
        // The lookup is made for the lane alone; `tail` is dropped and Route finds it again when
        // the operation runs.
        const Router::Route* route = router.Find(req.method, service, rest, &tail);
        if (!route) return nullptr;
        switch (route->lane) {
        case Lane::Read: return reads.get();
        case Lane::Write: return writes.get();
        // An operation without a lane falls through to nullptr, and Dispatch runs it on the
        // calling thread.
        case Lane::None: break;
        }
        return nullptr;
    }

    // Refusals leave through Fail and become an error body in Handle. Fail must not return: the
    // code after each check relies on it, down to the use of `route`.
    HttpReply Route(const HttpRequest& req) {
        const std::string& path = req.path;
        if (path == "/health") return Health();
        if (path.size() < 2 || path[0] != '/') Fail(404, Code::NotFound, "no such operation");
        auto slash = path.find('/', 1);
        std::string service = path.substr(1, slash == std::string::npos ? std::string::npos : slash - 1);
        std::string rest = slash == std::string::npos ? "" : path.substr(slash);
        if (!services.count(service)) Fail(404, Code::NotFound, "no such micro-service here");
        // Asked after the service check, so the health path of a service that does not run here is
        // a 404.
        if (rest == "/health") return Health();
        std::string tail;
        const Router::Route* route = router.Find(req.method, service, rest, &tail);
        if (!route) Fail(404, Code::NotFound, "no such operation");
        return route->op(req, tail);
    }
};

// Whole seconds since the epoch; the fraction is cut off.
long long Backend::SystemNow() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

Backend::Backend(ServerConfig cfg, Database& db, Clock clock, std::set<std::string> services)
    : _impl(std::make_unique<Impl>(std::move(cfg), db, std::move(clock), std::move(services))) {}
Backend::~Backend() = default;
const ServerConfig& Backend::config() const { return _impl->core.cfg; }
const std::set<std::string>& Backend::services() const { return _impl->services; }

// Answers through `respond` once on each path: at once when no pool is needed, else from the
// pool's callback, with the result or with a 503.
void Backend::Dispatch(HttpRequest&& request, std::function<void(HttpReply)> respond) {
    // The pool is chosen before the request is moved from below.
    WorkPool* pool = _impl->PoolFor(request);
    if (!pool) return respond(Handle(request));
    // Shared ownership keeps the request alive until the work runs and leaves the callback
    // copyable. The callback also holds `this`, so the Backend must outlive the work it has
    // queued.
    auto req = std::make_shared<HttpRequest>(std::move(request));
    pool->Submit([this, req, respond = std::move(respond)](bool run) {
        if (run) return respond(Handle(*req));
        HttpReply busy = ErrorReply(503, Code::Unavailable, "storage busy or not answering, try again");
        busy.headers.emplace_back("Retry-After", "1");
        respond(std::move(busy));
    });
}

HttpReply Backend::Handle(const HttpRequest& request) {
    // Claim codes travel in the path: the logs show a mask instead.
    const bool secretPath = request.path.find("/claim/") != std::string::npos;
    const std::string shown = secretPath ? request.path.substr(0, request.path.find("/claim/")) + "/claim/***" : "";
    HttpReply out;
    // The first matching handler wins, so the specific types stand before std::exception. Storage
    // and internal errors are logged in detail, while the client gets a fixed text.
    try {
        out = _impl->Route(request);
    } catch (const ApiError& e) {
        out = ErrorReply(e.status, e.code, e.message);
    } catch (const DbError& e) {
        spdlog::error("database error on {}: {}", secretPath ? shown : request.path, e.what());
        out = ErrorReply(503, Code::Unavailable, "storage unavailable, try again");
    } catch (const std::exception& e) {
        spdlog::error("error on {}: {}", secretPath ? shown : request.path, e.what());
        out = ErrorReply(500, Code::Internal, "internal error");
    }
    // Set after the try block, so that refused and failed claims are masked in the access log too.
    if (secretPath) out.logPath = shown;
    return out;
}

DbOptions StorageOptions(const ServerConfig& cfg, bool create) {
    DbOptions o;
    // A connection for each worker and one for the health check: 8 readers and 4 writers need 13,
    // so a dbPoolSize of 10 is raised to 13 and one of 20 is kept.
    o.poolSize = std::max(cfg.dbPoolSize, cfg.storage.readThreads + cfg.storage.writeThreads + 1);
    o.create = create;
    o.statementTimeout = std::chrono::milliseconds(cfg.storage.statementTimeoutMs);
    o.connectTimeout = std::chrono::seconds(cfg.storage.connectTimeoutSeconds);
    // This limit bounds the wait for a free connection and also the time a write may sit in the
    // group writer's queue.
    o.acquireTimeout = std::chrono::milliseconds(cfg.storage.queueWaitMs);
    o.writeBatch = cfg.storage.writeBatch;
    return o;
}

} // namespace Vantorel::Server
