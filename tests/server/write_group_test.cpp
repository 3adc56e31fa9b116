// SQLite's group writer: concurrent writes share one transaction (one fsync) and each
// request's outcome stays its own.
#include "support.hpp"

#include <condition_variable>
#include <mutex>
#include <thread>

namespace Vantorel::Server::Test {
namespace {

struct Refused {};

// Holds the writer inside a first write until every other write is queued behind it, so
// that they all land in the next batch together.
class SqliteWriteGroup : public ::testing::Test {
protected:
    void SetUp() override {
        path = TempPath("group") + ".db";
        DbOptions o;
        o.poolSize = 4;
        db = Database::Open("sqlite:" + path, o);
        db->InTransaction(true, [](Connection& c) { c.Exec("CREATE TABLE t (k TEXT PRIMARY KEY)"); });
    }
    void TearDown() override {
        db.reset();
        for (const char* s : {"", "-wal", "-shm"}) std::filesystem::remove(path + s);
    }

    // Runs `writes` concurrently in one batch; returns each one's outcome ("ok" or what it threw).
    std::vector<std::string> RunTogether(const std::vector<std::function<void(Connection&)>>& writes) {
        std::mutex m;
        std::condition_variable cv;
        bool inside = false, release = false;
        std::thread gate([&] {
            db->InTransaction(true, [&](Connection& c) {
                c.Exec("INSERT INTO t (k) VALUES ('gate')");
                std::unique_lock lock(m);
                inside = true;
                cv.notify_all();
                cv.wait(lock, [&] { return release; });
            });
        });
        {
            std::unique_lock lock(m);
            cv.wait(lock, [&] { return inside; });
        }
        std::vector<std::string> out(writes.size());
        std::vector<std::thread> threads;
        for (std::size_t i = 0; i < writes.size(); ++i)
            threads.emplace_back([&, i] {
                try {
                    db->InTransaction(true, writes[i]);
                    out[i] = "ok";
                } catch (const DbError& e) {
                    out[i] = e.kind == DbError::Kind::Unique ? "unique" : "db";
                } catch (const Refused&) {
                    out[i] = "refused";
                }
            });
        while (db->writesQueued() < writes.size()) std::this_thread::yield();
        {
            std::lock_guard lock(m);
            release = true;
        }
        cv.notify_all();
        gate.join();
        for (auto& t : threads) t.join();
        return out;
    }

    bool Has(const std::string& k) {
        auto c = db->Acquire();
        return !c->Query("SELECT 1 FROM t WHERE k = ?", {k}).empty();
    }
    static std::function<void(Connection&)> Insert(std::string k) {
        return [k](Connection& c) { c.Exec("INSERT INTO t (k) VALUES (?)", {k}); };
    }

    std::string path;
    std::unique_ptr<Database> db;
    Database::WriteCounts before;
};

TEST_F(SqliteWriteGroup, ConcurrentWritesShareOneCommitAndAFailingOneFailsAlone) {
    before = db->writeCounts();
    auto out = RunTogether({
        Insert("a"),
        [](Connection& c) { // a refusal after a change: the change goes with it
            c.Exec("INSERT INTO t (k) VALUES ('refused')");
            throw Refused{};
        },
        Insert("b"),
        [](Connection& c) { // a storage error after a change (the gate's row is committed already)
            c.Exec("INSERT INTO t (k) VALUES ('half')");
            c.Exec("INSERT INTO t (k) VALUES ('gate')");
        },
        Insert("c"),
    });
    EXPECT_EQ(out, (std::vector<std::string>{"ok", "refused", "ok", "unique", "ok"}));
    for (const char* k : {"gate", "a", "b", "c"}) EXPECT_TRUE(Has(k)) << k;
    for (const char* k : {"refused", "half"}) EXPECT_FALSE(Has(k)) << k;
    auto after = db->writeCounts();
    // The gate's transaction, then one for the three writes that succeeded.
    EXPECT_EQ(after.transactions - before.transactions, 2);
    EXPECT_EQ(after.writes - before.writes, 4);
}

TEST_F(SqliteWriteGroup, AWriteThatEndsTheWholeTransactionCostsItsNeighboursNothing) {
    before = db->writeCounts();
    // SQLite ends the transaction by itself on a full disk or an I/O error; a ROLLBACK in
    // the middle of the batch does the same to the writes that ran before it.
    auto out = RunTogether({
        Insert("x"),
        Insert("y"),
        [](Connection& c) {
            c.Exec("INSERT INTO t (k) VALUES ('lost')");
            c.Exec("ROLLBACK");
            throw Refused{};
        },
        Insert("z"),
    });
    EXPECT_EQ(out, (std::vector<std::string>{"ok", "ok", "refused", "ok"}));
    for (const char* k : {"gate", "x", "y", "z"}) EXPECT_TRUE(Has(k)) << k;
    EXPECT_FALSE(Has("lost"));
    EXPECT_EQ(db->writeCounts().writes - before.writes, 4);
}

} // namespace
} // namespace Vantorel::Server::Test
