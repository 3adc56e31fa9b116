#pragma once
// The backend's micro-services ("user", "script", "inventory", "stats", "procodes",
// "logger", "versioning") over one storage. Handle() is the HTTP handler: it routes by the
// first path segment, checks the bearer, runs the operation in one transaction and
// answers JSON (errors as {"code", "error"}).
#include "server/config.hpp"
#include "server/database.hpp"
#include "server/http_server.hpp"

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace Vantorel::Server {

class Backend {
public:
    using Clock = std::function<long long()>; // seconds since the epoch
    static long long SystemNow();

    // `services` empty: all of them.
    Backend(ServerConfig cfg, Database& db, Clock clock = SystemNow, std::set<std::string> services = {});
    ~Backend();

    // Runs the request on the calling thread (tests, tools).
    HttpReply Handle(const HttpRequest& request);
    // The HTTP server's entry: storage work goes to the read or write workers (never the
    // I/O threads); `respond` is called once, from whichever thread finished.
    void Dispatch(HttpRequest&& request, std::function<void(HttpReply)> respond);
    const ServerConfig& config() const;
    const std::set<std::string>& services() const;

private:
    struct Impl;
    std::unique_ptr<Impl> _impl;
};

// How the server opens its storage: a pool large enough for every storage worker, the
// configured time-outs; `create`: a first run may create the SQLite file.
DbOptions StorageOptions(const ServerConfig& cfg, bool create);

// Creates `count` claim codes for a driver of the configuration's catalogue; stores only
// their hashes and returns the codes. Throws std::runtime_error for an unknown driver.
std::vector<std::string> MintCodes(Database& db, const ServerConfig& cfg, const std::string& driver, int count, long long now);
// The stored form of a claim code (normalised, then hashed).
std::string CodeHash(std::string_view code);

} // namespace Vantorel::Server
