#pragma once
// Storage behind one interface: SQL written once with "?" placeholders, run by SQLite
// (embedded default) or PostgreSQL (scaled out). Every statement is parameterised.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace Vantorel::Server {

using SqlValue = std::variant<std::monostate, long long, std::string>;
using SqlParams = std::vector<SqlValue>;

class DbError : public std::runtime_error {
public:
    // Connection: lost before COMMIT was sent (nothing applied, safe to run again).
    // CommitUnknown: lost while COMMIT was on its way: the transaction may have been applied.
    // Timeout: the database did not answer in time (the connection is dropped).
    // Unreachable: no connection could be made (not retried: the next request tries again).
    // Gone: the SQLite file was removed or replaced while running.
    enum class Kind { Other, Unique, Retry, Connection, CommitUnknown, Timeout, Unreachable, Gone };
    DbError(Kind kind, const std::string& what) : std::runtime_error(what), kind(kind) {}
    Kind kind;
};

struct SqlRows {
    std::vector<std::vector<SqlValue>> rows;
    bool empty() const { return rows.empty(); }
    std::size_t size() const { return rows.size(); }
    bool IsNull(std::size_t r, std::size_t c) const { return std::holds_alternative<std::monostate>(rows[r][c]); }
    long long Int(std::size_t r, std::size_t c) const;
    std::string Text(std::size_t r, std::size_t c) const;
};

enum class Dialect { Sqlite, Postgres };

class Connection {
public:
    virtual ~Connection() = default;
    virtual SqlRows Query(std::string_view sql, const SqlParams& params = {}) = 0;
    // Rows changed.
    virtual long long Exec(std::string_view sql, const SqlParams& params = {}) = 0;
    virtual void Begin(bool write) = 0;
    virtual void Commit() = 0;
    virtual void Rollback() = 0;
    virtual Dialect dialect() const = 0;
    // False once the engine ended the transaction by itself (SQLite does on a full disk
    // or an I/O error): what ran in it is gone.
    virtual bool TransactionOpen() const { return true; }
    // Statement that locks one user's row until the transaction ends (SQLite's writer lock
    // already serialises writers, so there it only reads).
    std::string LockUserSql() const;
};

struct DbOptions {
    int poolSize = 4;
    // SQLite: create the file when it is missing (a first run). Only the first connection
    // may create it; every later one opens the existing file or fails.
    bool create = true;
    std::chrono::milliseconds statementTimeout{5000}; // PostgreSQL: a statement's answer, waited for on our side
    std::chrono::seconds connectTimeout{3};           // PostgreSQL: a new connection, start-up included
    std::chrono::milliseconds acquireTimeout{3000};   // waiting for a free pooled connection
    // SQLite: at most this many concurrent writes share one transaction and so one fsync
    // (each in a savepoint of its own); 1: every write commits alone.
    int writeBatch = 64;
};

class Database {
public:
    // "sqlite:PATH" or "postgresql://..." / "postgres://...". Throws DbError on failure.
    static std::unique_ptr<Database> Open(const std::string& url, const DbOptions& options);
    static std::unique_ptr<Database> Open(const std::string& url, int poolSize);
    virtual ~Database();

    class Lease {
    public:
        Lease(Database* db, std::unique_ptr<Connection> c) : _db(db), _c(std::move(c)) {}
        Lease(Lease&&) = default;
        ~Lease();
        Connection& operator*() { return *_c; }
        Connection* operator->() { return _c.get(); }
        void Discard() { _broken = true; } // the connection is not returned to the pool

    private:
        Database* _db;
        std::unique_ptr<Connection> _c;
        bool _broken = false;
    };
    Lease Acquire();
    Dialect dialect() const { return _dialect; }
    // "sqlite" or "postgresql", never with credentials.
    std::string Describe() const { return _dialect == Dialect::Sqlite ? "sqlite" : "postgresql"; }

    // Runs `f` in one transaction when `write`; commits when it returns, rolls back when it
    // throws. Reads (`write` false) run their statements one by one.
    // Serialisation failures, SQLite's busy answers and connections lost before COMMIT are
    // retried a few times. A connection lost during COMMIT leaves the outcome unknown: `f`
    // runs again only when `rerunnable` says it finds out for itself (a keyed write that
    // looks for its own record first, or a counter where counting twice is harmless).
    // On SQLite concurrent writes share one transaction, and so one fsync: each runs in a
    // savepoint of its own on the storage's writer thread (so `f` must not start another
    // write), a failing one is rolled back alone and its neighbours commit.
    template <class F>
    auto InTransaction(bool write, F&& f, bool rerunnable = false) -> decltype(f(std::declval<Connection&>())) {
        using R = decltype(f(std::declval<Connection&>()));
        if (write && _group) {
            // SQLite: handed to the group writer, which runs it in a savepoint of the
            // batch's transaction; its answer is given only once that transaction committed.
            for (int attempt = 0;; ++attempt) {
                try {
                    if constexpr (std::is_void_v<R>) {
                        RunGrouped([&](Connection& c) { f(c); });
                        return;
                    } else {
                        std::optional<R> out;
                        RunGrouped([&](Connection& c) { out.emplace(f(c)); });
                        return std::move(*out);
                    }
                } catch (const DbError& e) {
                    if (e.kind == DbError::Kind::Retry && attempt < 4) continue;
                    throw;
                }
            }
        }
        for (int attempt = 0;; ++attempt) {
            // SQLite has one writer at a time: queue this process's writers here rather than
            // in SQLite's busy handler, which sleeps and retries.
            std::unique_lock<std::mutex> writer;
            if (write && _dialect == Dialect::Sqlite) writer = std::unique_lock(_writeMutex);
            auto c = Acquire();
            try {
                c->Begin(write);
                if constexpr (std::is_void_v<R>) {
                    f(*c);
                    c->Commit();
                    if (write) CountCommit(1);
                    return;
                } else {
                    auto r = f(*c);
                    c->Commit();
                    if (write) CountCommit(1);
                    return r;
                }
            } catch (const DbError& e) {
                SafeRollback(*c);
                const auto k = e.kind;
                if (k == DbError::Kind::Connection || k == DbError::Kind::CommitUnknown || k == DbError::Kind::Timeout) c.Discard();
                const bool again = k == DbError::Kind::Retry || k == DbError::Kind::Connection ||
                                   (k == DbError::Kind::CommitUnknown && rerunnable);
                if (again && attempt < 4) continue;
                throw;
            } catch (...) {
                SafeRollback(*c);
                throw;
            }
        }
    }

    // Committed write transactions and the writes they held (more writes than
    // transactions: writes shared commits).
    struct WriteCounts {
        long long transactions = 0;
        long long writes = 0;
    };
    WriteCounts writeCounts() const { return {_transactions.load(), _writes.load()}; }
    // Writes waiting for the group writer (0 where writes are not grouped).
    std::size_t writesQueued() const;

    // Storage state for /health: "writable", or why not ("missing", "read-only", ...).
    // Runs a write that changes nothing visible; never throws.
    std::string ProbeWrite();

protected:
    Database(Dialect d, const DbOptions& o);
    virtual std::unique_ptr<Connection> Connect() = 0;
    // An engine with one writer (SQLite) groups concurrent writes into shared
    // transactions; it stops the grouping in its destructor, before Connect() is gone.
    void StartGrouping(int maxBatch);
    void StopGrouping();

private:
    class WriteGroup;
    static void SafeRollback(Connection& c);
    void Release(std::unique_ptr<Connection> c, bool broken);
    void RunGrouped(const std::function<void(Connection&)>& body);
    void CountCommit(long long writes) {
        _transactions.fetch_add(1, std::memory_order_relaxed);
        _writes.fetch_add(writes, std::memory_order_relaxed);
    }

    Dialect _dialect;
    int _poolSize;
    std::chrono::milliseconds _acquireTimeout;
    std::mutex _mutex;
    std::mutex _writeMutex;
    std::condition_variable _cv;
    std::vector<std::unique_ptr<Connection>> _idle;
    int _open = 0;
    std::unique_ptr<WriteGroup> _group;
    std::atomic<long long> _transactions{0}, _writes{0};
};

// Applies the schema's versioned migrations that are not yet recorded; returns the
// schema version afterwards.
int Migrate(Database& db);
int SchemaVersion(Connection& c);

} // namespace Vantorel::Server
