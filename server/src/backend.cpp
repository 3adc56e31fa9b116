// The composition of the backend: the services that run here bind their operations to
// one routing table; Handle() finds the operation, runs it and turns refusals and storage
// failures into the error body.
#include "server/backend.hpp"

#include "services/core.hpp"
#include "services/router.hpp"

#include <spdlog/spdlog.h>

#include <chrono>

namespace Vantorel::Server {

using namespace Services;

struct Backend::Impl {
    ServiceCore core;
    std::set<std::string> services;
    Router router;

    Impl(ServerConfig c, Database& d, Clock clk, std::set<std::string> s)
        : core(std::move(c), d, std::move(clk)), services(std::move(s)) {
        if (services.empty())
            for (auto n : P::Services::All) services.insert(std::string(n));
        using Bind = void (*)(ServiceCore&, Router&);
        const std::pair<std::string_view, Bind> all[] = {
            {P::Services::User, BindUserService},       {P::Services::Script, BindScriptService},
            {P::Services::Inventory, BindInventoryService}, {P::Services::Stats, BindStatsService},
            {P::Services::Codes, BindCodesService},     {P::Services::Logger, BindLoggerService},
            {P::Services::Versioning, BindVersioningService},
        };
        for (auto& [name, bind] : all)
            if (services.count(std::string(name))) bind(core, router);
        router.Build(services);
        core.Purge();
    }

    HttpReply Health() {
        try {
            auto c = core.db.Acquire();
            c->Query("SELECT 1");
            int v = SchemaVersion(*c);
            return JsonReply(200, Json{{"status", "ok"}, {"db", core.db.Describe()}, {"schema", v}});
        } catch (const std::exception& e) {
            return JsonReply(503, Json{{"code", Code::Unavailable}, {"error", "database unavailable"}});
        }
    }

    HttpReply Route(const HttpRequest& req) {
        const std::string& path = req.path;
        if (path == "/health") return Health();
        if (path.size() < 2 || path[0] != '/') Fail(404, Code::NotFound, "no such operation");
        auto slash = path.find('/', 1);
        std::string service = path.substr(1, slash == std::string::npos ? std::string::npos : slash - 1);
        std::string rest = slash == std::string::npos ? "" : path.substr(slash);
        if (!services.count(service)) Fail(404, Code::NotFound, "no such micro-service here");
        if (rest == "/health") return Health();
        std::string tail;
        const Router::Route* route = router.Find(req.method, service, rest, &tail);
        if (!route) Fail(404, Code::NotFound, "no such operation");
        return route->op(req, tail);
    }
};

long long Backend::SystemNow() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

Backend::Backend(ServerConfig cfg, Database& db, Clock clock, std::set<std::string> services)
    : _impl(std::make_unique<Impl>(std::move(cfg), db, std::move(clock), std::move(services))) {}
Backend::~Backend() = default;
const ServerConfig& Backend::config() const { return _impl->core.cfg; }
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
        out = ErrorReply(503, Code::Unavailable, "storage unavailable, try again");
    } catch (const std::exception& e) {
        spdlog::error("error on {}: {}", secretPath ? shown : request.path, e.what());
        out = ErrorReply(500, Code::Internal, "internal error");
    }
    if (secretPath) out.logPath = shown;
    return out;
}

} // namespace Vantorel::Server
