// vantorel-server: the game's backend. Wiring only; the services live in server/.
#include "protocol/endpoints.hpp"
#include "server/backend.hpp"
#include "server/config.hpp"
#include "server/database.hpp"
#include "server/http_server.hpp"

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>
#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

using namespace Vantorel;

// Exit codes tell a caller what failed: 2 for options, configuration or building the backend, 1
// for storage or listening, 0 for help and a normal stop.
int main(int argc, char** argv) {
    CLI::App app{"vantorel-server: the game's backend micro-services over SQLite or PostgreSQL"};
    int port = -1;
    std::string dbUrl, services, configFile = Server::DefaultConfigPath().string(), portFile;
    app.add_option("--port", port, "TCP port on the configured address (0: any free port, printed on stdout)")->required();
    app.add_option("--db", dbUrl, "sqlite:PATH or postgresql://user@host:port/db")->required();
    app.add_option("--services", services, "comma-separated micro-services to run (default: all): user,script,inventory,stats,procodes,logger,versioning");
    app.add_option("--config", configFile, "configuration file")->capture_default_str();
    app.add_option("--port-file", portFile, "write the bound port to this file once listening");
    bool firstRun = false;
    app.add_flag("--first-run", firstRun,
                 "this is the first start on a new SQLite file: create it (without this flag a missing file is an error, "
                 "so that a deleted database is never replaced by an empty one)");
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        std::cout << app.help();
        return 0;
    } catch (const CLI::ParseError& e) {
        std::cerr << "vantorel-server: " << e.what() << "\n\n" << app.help();
        return 2;
    }
    // The range check protects the later cast to unsigned short: 65536 would wrap to 0 and bind
    // any free port.
    if (port < 0 || port > 65535) {
        std::cerr << "vantorel-server: --port must be 0..65535\n";
        return 2;
    }
    // Stays empty when no service is named, which the option's help describes as all of them.
    // Empty pieces are skipped and repeats collapse, so "user,,stats,user" gives two names.
    std::set<std::string> chosen;
    if (!services.empty()) {
        std::stringstream ss(services);
        for (std::string s; std::getline(ss, s, ',');) {
            if (s.empty()) continue;
            bool known = false;
            for (auto n : Protocol::Services::All) known = known || n == s;
            if (!known) {
                std::cerr << "vantorel-server: unknown micro-service '" << s << "'\n";
                return 2;
            }
            chosen.insert(s);
        }
    }

    Server::ServerConfig cfg;
    try {
        cfg = Server::LoadConfig(configFile);
    } catch (const std::exception& e) {
        std::cerr << "vantorel-server: configuration: " << e.what() << "\n";
        return 2;
    }
    // Validate hands back a list, so one run prints every problem it found.
    if (auto bad = cfg.Validate(); !bad.empty()) {
        for (auto& b : bad) std::cerr << "vantorel-server: configuration: " << b << "\n";
        return 2;
    }
    // Logs go to stderr. Once the options are parsed, this function writes only its two JSON lines
    // to stdout, so a script can read them there.
    spdlog::set_default_logger(spdlog::stderr_logger_mt("vantorel-server"));
    spdlog::set_pattern("[%H:%M:%S.%e] [%l] %v");
    for (auto& [track, driver] : cfg.starterDrivers)
        if (cfg.DriverTrack(driver).empty())
            spdlog::warn("starter driver {} of {} is not in the driver list: codes cannot be minted for it", driver, track);
    for (auto& src : cfg.tableSources) spdlog::info("reward tables from {}", src);
    if (cfg.tableSources.empty()) spdlog::info("reward tables from the configuration file (the game's files were not found)");

    // Block the stop signals in every thread; the main thread waits for them below.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    // A new thread inherits the mask of its creator, so this comes before storage, backend and
    // HTTP server are created. A thread left unblocked could take the signal, whose default action
    // ends the process without the shutdown below. A signal during startup stays pending until
    // sigwait.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    std::unique_ptr<Server::Database> db;
    try {
        if (dbUrl.rfind("sqlite:", 0) == 0) {
            std::string path = dbUrl.substr(7);
            if (path.rfind("//", 0) == 0) path = path.substr(2);
            std::filesystem::path p(path);
            std::error_code ec;
            // With an error code, a failed lookup does not throw but counts as a missing file.
            if (!std::filesystem::exists(p, ec)) {
                if (!firstRun) {
                    std::cerr << "vantorel-server: storage: the SQLite file " << p.string()
                              << " does not exist. If this is the first start, add --first-run to create it; if it existed "
                                 "before, it was moved or deleted: restore it from a backup rather than start on an empty "
                                 "database (every account would be gone)\n";
                    return 1;
                }
                // A bare name such as game.db has no parent folder to create. A failure here
                // throws and ends in the storage error below.
                if (p.has_parent_path()) std::filesystem::create_directories(p.parent_path());
            }
        }
        db = Server::Database::Open(dbUrl, Server::StorageOptions(cfg, firstRun));
        // The schema is brought up to date before the backend is built on this database.
        int v = Server::Migrate(*db);
        spdlog::info("storage {} at schema version {}", db->Describe(), v);
    } catch (const std::exception& e) {
        std::cerr << "vantorel-server: storage: " << e.what() << "\n";
        return 1;
    }

    std::unique_ptr<Server::Backend> backend;
    try {
        backend = std::make_unique<Server::Backend>(cfg, *db, Server::Backend::SystemNow, chosen);
    } catch (const std::exception& e) {
        std::cerr << "vantorel-server: " << e.what() << "\n";
        return 2;
    }
    Server::HttpSettings hs;
    hs.address = cfg.bindAddress;
    hs.port = static_cast<unsigned short>(port);
    hs.threads = cfg.threads;
    hs.maxBodyBytes = static_cast<std::size_t>(cfg.maxBodyBytes);
    hs.maxHeaderBytes = static_cast<std::size_t>(cfg.maxHeaderBytes);
    hs.requestTimeout = std::chrono::seconds(cfg.requestTimeoutSeconds);
    hs.idleTimeout = std::chrono::seconds(cfg.idleTimeoutSeconds);
    hs.shutdownGrace = std::chrono::seconds(cfg.shutdownGraceSeconds);
    hs.accessLog = cfg.accessLog;
    // A negative setting is raised to 0 first, since the cast would turn it into a huge limit.
    hs.maxConnections = static_cast<std::size_t>(std::max(0, cfg.maxConnections));
    // A SQLite connection holds three descriptors (the file, its WAL and shared memory),
    // a PostgreSQL one a socket.
    const auto pool = static_cast<std::size_t>(Server::StorageOptions(cfg, false).poolSize);
    // A pool of 8 reserves 24 descriptors with SQLite and 8 with PostgreSQL.
    hs.reservedDescriptors = pool * (db->dialect() == Server::Dialect::Sqlite ? 3 : 1);
    // The lambda captures the backend pointer by reference and follows it on each request, so the
    // server must be stopped before that pointer is reset.
    Server::HttpServer http(hs, Server::HttpServer::AsyncHandler([&](Server::HttpRequest&& r, Server::HttpServer::Respond respond) {
                                backend->Dispatch(std::move(r), std::move(respond));
                            }));
    unsigned short bound = 0;
    try {
        // With port 0 the real port is known only from this result, so what is announced below
        // uses bound, not port.
        bound = http.Start();
    } catch (const std::exception& e) {
        std::cerr << "vantorel-server: cannot listen on " << cfg.bindAddress << ":" << port << ": " << e.what() << "\n";
        return 1;
    }
    std::string list;
    for (auto& s : backend->services()) list += (list.empty() ? "" : ",") + s;
    nlohmann::json ready = {{"event", "listening"}, {"address", cfg.bindAddress}, {"port", bound},
                            {"pattern", "http://" + cfg.bindAddress + ":" + std::to_string(bound) + "/{0}"},
                            {"services", list}, {"db", db->Describe()}};
    ready["connectionCap"] = http.connectionCap();
    // Printed only once listening has succeeded, and endl flushes it, so a parent process reading
    // a pipe can wait for this line.
    std::cout << ready.dump() << std::endl;
    if (!portFile.empty()) {
        // Written aside and then renamed, so a reader polling for portFile does not find it half
        // written. The temporary stream closes at the end of its statement, before the rename.
        std::string tmp = portFile + ".tmp";
        std::ofstream(tmp) << bound << "\n";
        std::filesystem::rename(tmp, portFile);
    }

    int sig = 0;
    // The main thread sleeps here while other threads serve requests; sig receives the signal's
    // number, 15 for SIGTERM.
    sigwait(&stopSignals, &sig);
    spdlog::info("signal {}: finishing requests in flight", sig);
    http.Stop();
    backend.reset(); // the storage workers end before the HTTP server's connections go
    // Read after the backend is gone, so the writes of its last requests are counted too; the
    // database itself lives until main returns.
    const auto writes = db->writeCounts();
    std::cout << nlohmann::json{{"event", "stopped"}, {"requests", http.requestsServed()},
                                {"writeTransactions", writes.transactions}, {"writes", writes.writes}}
                     .dump()
              << std::endl;
    return 0;
}
