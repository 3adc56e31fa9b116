#pragma once
// The server under test: the real HTTP server and storage on loopback, with a clock the
// test moves by hand. PostgreSQL runs as a throwaway cluster started by the first test
// that needs it (and stopped when the program ends).
#include "server/backend.hpp"
#include "server/config.hpp"
#include "server/database.hpp"
#include "server/http_server.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace Vantorel::Server::Test {

struct Answer {
    int status = 0;
    Engine::Json body;
    std::string raw;
    std::map<std::string, std::string> headers; // lower-case names
};

// One HTTP exchange on a fresh connection to 127.0.0.1:port.
Answer Call(unsigned short port, const std::string& method, const std::string& target, const std::string& body = "",
            const std::map<std::string, std::string>& headers = {});

// A throwaway PostgreSQL cluster; nullopt (with the reason) when the binaries are absent.
class PgCluster {
public:
    static PgCluster* Get(std::string* whyNot);
    std::string NewDatabase(); // a fresh, empty database; its URL
    bool Restart();            // stops the cluster at once (dropping every connection) and starts it again
    // SIGSTOP (true) or SIGCONT (false) to the cluster's every process: a database that
    // holds its connections open and answers nothing, as a hung host does.
    bool Freeze(bool frozen);
    ~PgCluster();

private:
    std::filesystem::path _dir;
    std::string _bin;
    int _port = 0;
    int _next = 0;
    bool _running = false;
    std::string _startCommand;
};

std::string TempPath(const std::string& stem);
ServerConfig TestConfig(); // the default configuration with small limits, and test keys
std::string TestPrivateKey(); // the platform key the test configuration trusts

class Harness {
public:
    // kind: "sqlite" or "postgresql"; returns false (and the reason) when it cannot run.
    bool Start(const std::string& kind, std::string* whyNot, ServerConfig cfg = TestConfig(), std::set<std::string> services = {});
    ~Harness();

    // Set before Start(): the storage address as the server should use it (through a
    // proxy, for instance).
    std::function<std::string(const std::string&)> wrapUrl;
    // The database as the harness opened it (before wrapUrl), and the SQLite file.
    const std::string& url() const { return _url; }
    const std::string& sqlitePath() const { return _sqlitePath; }

    unsigned short port() const { return _port; }
    Database& db() { return *_db; }
    ServerConfig& config() { return _cfg; }
    std::atomic<long long> now{1'900'000'000};

    Answer Post(const std::string& target, const std::string& session, const Engine::Json& body = nullptr,
                const std::map<std::string, std::string>& headers = {});
    Answer Get(const std::string& target, const std::string& session, const std::map<std::string, std::string>& headers = {});
    // A new anonymous session, and a device login on it.
    std::string NewSession();
    std::string LoginDevice(const std::string& deviceId, std::string* user = nullptr);
    Engine::Json Script(const std::string& op, const std::string& session, const Engine::Json& argument, int expectStatus = 200,
                        const std::map<std::string, std::string>& headers = {});
    int Balance(const std::string& session);
    // Completes levels 1..upTo of a track with no coins.
    void WinLevels(const std::string& session, const std::string& track, int from, int upTo);

private:
    ServerConfig _cfg;
    std::unique_ptr<Database> _db;
    std::unique_ptr<Backend> _backend;
    std::unique_ptr<HttpServer> _http;
    unsigned short _port = 0;
    std::string _sqlitePath;
    std::string _url;
};

// Fixture over both storages.
class BackendTest : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override { StartWith(TestConfig()); }
    void StartWith(ServerConfig cfg, std::set<std::string> services = {}) {
        h = std::make_unique<Harness>();
        std::string why;
        if (!h->Start(GetParam(), &why, std::move(cfg), std::move(services))) GTEST_SKIP() << why;
    }
    std::unique_ptr<Harness> h;
};

} // namespace Vantorel::Server::Test
