// The backend scaled out: several server processes behind HAProxy on one PostgreSQL
// through PgBouncer (scripts/scale-out.sh). Money goes through any process; one of them is
// killed in the middle of the load and nothing acknowledged is lost or paid twice.
#include "support.hpp"

#include <sys/wait.h>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

namespace Vantorel::Server::Test {
namespace {

struct ScaleOut {
    std::string dir, error;
    bool missing = false;
    unsigned short port = 0;
    std::vector<std::pair<int, int>> servers; // pid, port

    bool Start(int n, const std::string& config) {
        dir = TempPath("scale");
        std::string cmd = "VANTOREL_SERVER='" VANTOREL_SERVER_BINARY "' VANTOREL_SCALE_CONFIG='" + config + "' '" +
                          VANTOREL_SCALE_OUT_SCRIPT + "' start '" + dir + "' " + std::to_string(n) + " 2>&1";
        FILE* p = popen(cmd.c_str(), "r");
        std::string out;
        char buf[512];
        while (p && fgets(buf, sizeof buf, p)) out += buf;
        const int st = p ? pclose(p) : -1;
        if (st != 0) {
            error = out;
            missing = WIFEXITED(st) && WEXITSTATUS(st) == 3; // a tool or the PostgreSQL binaries are absent
            return false;
        }
        auto at = out.rfind("http://127.0.0.1:");
        if (at == std::string::npos) return false;
        port = static_cast<unsigned short>(std::stoi(out.substr(at + 17)));
        std::ifstream list(dir + "/servers");
        for (int pid, sp; list >> pid >> sp;) servers.emplace_back(pid, sp);
        return true;
    }
    ~ScaleOut() {
        if (!dir.empty()) (void)std::system(("'" + std::string(VANTOREL_SCALE_OUT_SCRIPT) + "' stop '" + dir + "' > /dev/null 2>&1").c_str());
    }
};

bool Installed(const char* tool) { return std::system((std::string("command -v ") + tool + " > /dev/null 2>&1").c_str()) == 0; }

TEST(ScaleOut, MoneyThroughAnyProcessSurvivesOneKilledMidLoad) {
    for (const char* tool : {"haproxy", "pgbouncer"})
        if (!Installed(tool)) GTEST_SKIP() << tool << " is not installed (scripts/install-deps.sh installs it)";

    // The test's players all come from 127.0.0.1: lift the limit on new sessions for it.
    Engine::Json cfg = Engine::Json::parse(std::ifstream(DefaultConfigPath()));
    cfg["anonymous"]["sessionsPerAddress"] = 100000;
    const std::string master = cfg["masterToken"];
    const std::string cfgPath = TempPath("scale-config") + ".json";
    std::ofstream(cfgPath) << cfg.dump();

    ScaleOut set;
    if (!set.Start(3, cfgPath)) {
        if (set.missing) GTEST_SKIP() << set.error;
        FAIL() << set.error;
    }
    ASSERT_EQ(set.servers.size(), 3u);

    // Sessions made through the proxy land on different processes and work on every one.
    const int players = 6, reports = 20;
    std::vector<std::string> sessions;
    for (int i = 0; i < players; ++i) {
        auto s = Call(set.port, "POST", "/user/session/anonymous/", "", {{"Authorization", "Bearer " + master}});
        ASSERT_EQ(s.status, 200) << s.raw;
        std::string session = s.body["session"];
        auto login = Call(set.port, "POST", "/user/device/auth", Engine::Json{{"platform", "android"}, {"device_id", "scale-" + std::to_string(i)}}.dump(),
                          {{"Authorization", "Bearer " + session}});
        ASSERT_EQ(login.status, 200) << login.raw;
        sessions.push_back(session);
        for (auto [pid, port] : set.servers) { // the same session answered by each process directly
            auto b = Call(static_cast<unsigned short>(port), "POST", "/script/execute/getBalance", "", {{"Authorization", "Bearer " + session}});
            ASSERT_EQ(b.status, 200) << b.raw;
        }
    }

    // Each player reports losses of level 1 (one coin each), every report with its own key,
    // sent again with the same key until it is acknowledged.
    std::atomic<int> acknowledged{0};
    std::vector<int> retries(players, 0);
    std::vector<long long> lastBalance(players, 0);
    std::vector<std::thread> load;
    for (int i = 0; i < players; ++i)
        load.emplace_back([&, i] {
            const std::string body = Engine::Json{{"argument", {{"track", "water"}, {"level", 1}, {"coins", 1}, {"reward", 0},
                                                               {"completed", false}, {"cycled", false}}}}.dump();
            for (int r = 0; r < reports; ++r) {
                const std::string key = "scale-" + std::to_string(i) + "-" + std::to_string(r);
                for (int attempt = 0; attempt < 200; ++attempt) {
                    try {
                        auto a = Call(set.port, "POST", "/script/execute/completeTrackLevel", body,
                                      {{"Authorization", "Bearer " + sessions[i]}, {"Idempotency-Key", key}});
                        if (a.status == 200) {
                            lastBalance[i] = a.body["balance"].get<long long>();
                            ++acknowledged;
                            break;
                        }
                    } catch (const std::exception&) {
                    }
                    ++retries[i];
                }
            }
        });
    // One process dies with the load running (by its own id, as a crash would).
    while (acknowledged < players * reports / 3) std::this_thread::yield();
    ASSERT_EQ(::kill(set.servers[1].first, SIGKILL), 0);
    for (auto& t : load) t.join();

    EXPECT_EQ(acknowledged.load(), players * reports);
    int sentAgain = 0;
    for (int r : retries) sentAgain += r;
    RecordProperty("sentAgain", sentAgain); // reports that met the killed process and went again
    for (int i = 0; i < players; ++i) {
        auto b = Call(set.port, "POST", "/script/execute/getBalance", "", {{"Authorization", "Bearer " + sessions[i]}});
        ASSERT_EQ(b.status, 200) << b.raw;
        // Every report paid exactly once: none lost, none paid twice over the retries.
        EXPECT_EQ(b.body["balance"].get<long long>(), reports) << "player " << i << " after " << retries[i] << " retries";
        EXPECT_EQ(lastBalance[i], reports);
        // A repeat of an acknowledged key is answered from its record, by whichever process.
        auto again = Call(set.port, "POST", "/script/execute/completeTrackLevel",
                          Engine::Json{{"argument", {{"track", "water"}, {"level", 1}, {"coins", 1}, {"reward", 0}, {"completed", false},
                                                     {"cycled", false}}}}.dump(),
                          {{"Authorization", "Bearer " + sessions[i]}, {"Idempotency-Key", "scale-" + std::to_string(i) + "-0"}});
        EXPECT_EQ(again.status, 200);
        EXPECT_EQ(again.headers["idempotent-replayed"], "true");
        EXPECT_EQ(again.body["balance"].get<long long>(), 1);
    }
    std::filesystem::remove(cfgPath);
}

} // namespace
} // namespace Vantorel::Server::Test
