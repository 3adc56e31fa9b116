// The backend under faults a deployment meets: a connection cut right after COMMIT, a
// frozen or read-only database, a deleted database file, too many connections, hostile
// callers. Each case is caused for real (a proxy cuts the socket, SIGSTOP freezes the
// cluster, the file is unlinked) and the storage's state is read back after.
#include "fault_proxy.hpp"
#include "support.hpp"

#include "protocol/errors.hpp"
#include "server/backend.hpp"

#include <gtest/gtest.h>

#include <regex>

using namespace Vantorel::Server;
using namespace Vantorel::Server::Test;
using Vantorel::Engine::Json;
namespace Code = Vantorel::Protocol::ErrorCode;

namespace {

Json Level(const std::string& track, int level, int coins, bool completed) {
    return {{"track", track}, {"level", level}, {"coins", coins}, {"reward", 0}, {"completed", completed}, {"cycled", false}};
}

int ItemCount(const Json& inv, const std::string& name) {
    for (auto& i : inv["items"])
        if (i["codename"] == name) return i["count"].get<int>();
    return 0;
}

unsigned short PortOf(const std::string& url) {
    std::smatch m;
    std::regex_search(url, m, std::regex(R"(:(\d+)/)"));
    return static_cast<unsigned short>(std::stoi(m[1]));
}

std::string ThroughPort(const std::string& url, unsigned short port) {
    return std::regex_replace(url, std::regex(R"(:\d+/)"), ":" + std::to_string(port) + "/");
}

long long LedgerRows(Harness& h, const std::string& user) {
    auto c = h.db().Acquire();
    return c->Query("SELECT COUNT(*) FROM ledger WHERE user_id = ?", {user}).Int(0, 0);
}

} // namespace

// The COMMIT reaches PostgreSQL and is applied; its answer never comes back. Running the
// transaction again paid a level twice, and answered 409 for a purchase that went through.
// Every write that moves coins, items or progress answers what the first run did, once.
TEST(PostgresFaults, AWriteWhoseCommitAnswerIsLostIsAppliedAndAnsweredOnce) {
    std::string why;
    if (!PgCluster::Get(&why)) GTEST_SKIP() << why;
    std::unique_ptr<CommitCutter> cutter;
    Harness h;
    h.wrapUrl = [&](const std::string& url) {
        cutter = std::make_unique<CommitCutter>(PortOf(url));
        return ThroughPort(url, cutter->port());
    };
    ServerConfig cfg = TestConfig();
    cfg.dbPoolSize = 1; // one connection: the one cut is the one that runs again
    ASSERT_TRUE(h.Start("postgresql", &why, cfg)) << why;
    std::string user;
    std::string s = h.LoginDevice("device-cut", &user);
    const int last = h.config().stages[0].level;
    const int coins = h.config().maxCoinsPerLevel;
    h.WinLevels(s, "forest", 1, last - 1);
    auto codes = MintCodes(h.db(), h.config(), "zimbo_water_02", 1, h.now);
    const auto& colour = h.config().shop.forest[1];

    struct Case {
        const char* name;
        std::function<Answer()> send;
        int commitsBefore; // COMMITs of the request ahead of the one cut (the claim's rate window)
        std::function<void()> check;
    };
    int balance = h.Balance(s);
    const std::vector<Case> cases = {
        {"the next level", [&] { return h.Post("/script/execute/completeTrackLevel", s, {{"argument", Level("forest", last, coins, true)}}); }, 0,
         [&] {}},
        {"a repeat of the stage's last level", [&] { return h.Post("/script/execute/completeTrackLevel", s, {{"argument", Level("forest", last, coins, true)}}); },
         0, [&] {}},
        {"a colour", [&] { return h.Post("/script/execute/purchaseColor", s, {{"argument", {{"track", "forest"}, {"sku", colour.sku}}}}); }, 0,
         [&] { EXPECT_EQ(ItemCount(h.Get("/inventory/my/items", s).body, colour.sku), 1); }},
        {"an upgrade", [&] { return h.Post("/script/execute/upgradeVehicle", s, {{"argument", {{"track", "forest"}, {"level", 2}}}}); }, 0,
         [&] { EXPECT_EQ(ItemCount(h.Get("/inventory/my/items", s).body, "upgrade-forest"), 1); }},
        {"a code", [&] { return h.Get("/procodes/claim/" + codes[0], s); }, 1,
         [&] { EXPECT_EQ(ItemCount(h.Get("/inventory/my/items", s).body, "zimbo_water_02"), 1); }},
    };
    // Enough coins for the colour and the upgrade.
    for (int i = 0; h.Balance(s) < colour.price + h.config().UpgradeCosts()[1] + 10; ++i)
        h.Script("completeTrackLevel", s, Level("water", i + 1, coins, true));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        balance = h.Balance(s);
        const long long entries = LedgerRows(h, user);
        const int cutsBefore = cutter->cuts();
        cutter->CutCommit(c.commitsBefore + 1);
        Answer a = c.send();
        EXPECT_EQ(cutter->cuts(), cutsBefore + 1) << "the proxy did not cut";
        ASSERT_EQ(a.status, 200) << a.raw;
        c.check();
        const bool pays = a.body.contains("balance");
        if (pays) EXPECT_EQ(h.Balance(s), a.body["balance"].get<int>());
        const bool moves = std::string(c.name) != "a code";
        EXPECT_EQ(LedgerRows(h, user), entries + (moves ? 1 : 0)) << "one ledger entry per write";
        if (!pays && moves) EXPECT_LT(h.Balance(s), balance);
    }
}

namespace {
// Wakes the cluster again whatever the test's outcome.
struct Thaw {
    PgCluster* pg;
    ~Thaw() { pg->Freeze(false); }
};
ServerConfig QuickStorage() {
    ServerConfig cfg = TestConfig();
    cfg.storage.statementTimeoutMs = 1000;
    cfg.storage.queueWaitMs = 1000;
    cfg.storage.connectTimeoutSeconds = 2;
    return cfg;
}
} // namespace

// SIGSTOP on the database froze the whole server, /health included: the handlers ran on
// the I/O threads and libpq waited for ever. Now every request gets 503 within the
// storage time-outs, and the server works again once the database does.
TEST(PostgresFaults, AFrozenDatabaseIsAnswered503AndTheServerRecovers) {
    std::string why;
    PgCluster* pg = PgCluster::Get(&why);
    if (!pg) GTEST_SKIP() << why;
    Harness h;
    ASSERT_TRUE(h.Start("postgresql", &why, QuickStorage())) << why;
    std::string s = h.LoginDevice("device-frozen");
    {
        ASSERT_TRUE(pg->Freeze(true));
        Thaw thaw{pg};
        auto health = h.Get("/health", "");
        EXPECT_EQ(health.status, 503) << health.raw;
        EXPECT_EQ(health.body["status"], "unavailable");
        EXPECT_EQ(health.body["storage"], "not answering");
        auto read = h.Get("/stats/my", s);
        EXPECT_EQ(read.status, 503) << read.raw;
        EXPECT_EQ(read.body["code"], Code::Unavailable);
        EXPECT_EQ(h.Post("/script/execute/completeTrackLevel", s, {{"argument", Level("forest", 1, 5, true)}}).status, 503);
    }
    EXPECT_EQ(h.Get("/health", "").status, 200);
    EXPECT_EQ(h.Get("/stats/my", s).status, 200);
    EXPECT_EQ(h.Script("completeTrackLevel", s, Level("forest", 1, 5, true))["level"], 1);
}

// /health said "ok" while every write failed. A read-only database (as after a full disk
// or a failover to a standby) is reported as such.
TEST(PostgresFaults, HealthReportsADatabaseThatTakesNoWrites) {
    std::string why;
    Harness h;
    if (!h.Start("postgresql", &why)) GTEST_SKIP() << why;
    std::string s = h.LoginDevice("device-read-only");
    auto ok = h.Get("/health", "");
    EXPECT_EQ(ok.status, 200);
    EXPECT_EQ(ok.body["storage"], "writable");
    {
        auto admin = Database::Open(h.url(), 1);
        auto c = admin->Acquire();
        c->Exec("SELECT current_database()");
        const std::string name = c->Query("SELECT current_database()").Text(0, 0);
        c->Exec("ALTER DATABASE " + name + " SET default_transaction_read_only = on");
        // Sessions take it when they start: end the server's.
        c->Query("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE datname = current_database() AND pid <> pg_backend_pid()");
    }
    auto health = h.Get("/health", "");
    EXPECT_EQ(health.status, 503) << health.raw;
    EXPECT_EQ(health.body["storage"], "read-only");
    EXPECT_EQ(h.Post("/script/execute/completeTrackLevel", s, {{"argument", Level("forest", 1, 5, true)}}).status, 503);
    EXPECT_EQ(h.Get("/stats/my", s).status, 200) << "reads still work";
}

// Deleting the SQLite file under a running server: writes were acknowledged into the
// unlinked file and lost at the next start. Now the server answers 503 and leaves the
// path empty (no new, empty database appears there).
TEST(SqliteFaults, ADatabaseFileDeletedWhileRunningIsAnswered503) {
    std::string why;
    Harness h;
    ASSERT_TRUE(h.Start("sqlite", &why)) << why;
    std::string s = h.LoginDevice("device-deleted");
    h.WinLevels(s, "forest", 1, 1);
    ASSERT_TRUE(std::filesystem::remove(h.sqlitePath()));
    auto write = h.Post("/script/execute/completeTrackLevel", s, {{"argument", Level("forest", 2, 5, true)}});
    EXPECT_EQ(write.status, 503) << write.raw;
    EXPECT_EQ(h.Get("/stats/my", s).status, 503);
    EXPECT_EQ(h.Post("/user/session/anonymous/", h.config().masterToken).status, 503);
    auto health = h.Get("/health", "");
    EXPECT_EQ(health.status, 503);
    EXPECT_EQ(health.body["storage"], "missing");
    EXPECT_FALSE(std::filesystem::exists(h.sqlitePath()));
}
