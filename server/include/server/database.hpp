#pragma once
// Storage behind one interface: SQL written once with "?" placeholders, run by SQLite
// (embedded default) or PostgreSQL (scaled out). Every statement is parameterised.
#include <algorithm>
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
};

class Database {
public:
    // "sqlite:PATH" or "postgresql://..." / "postgres://...". Throws DbError on failure.
    static std::unique_ptr<Database> Open(const std::string& url, const DbOptions& options);
    static std::unique_ptr<Database> Open(const std::string& url, int poolSize);
    virtual ~Database() = default;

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
    template <class F>
    auto InTransaction(bool write, F&& f, bool rerunnable = false) -> decltype(f(std::declval<Connection&>())) {
        for (int attempt = 0;; ++attempt) {
            // SQLite has one writer at a time: queue this process's writers here rather than
            // in SQLite's busy handler, which sleeps and retries.
            std::unique_lock<std::mutex> writer;
            if (write && _dialect == Dialect::Sqlite) writer = std::unique_lock(_writeMutex);
            auto c = Acquire();
            try {
                c->Begin(write);
                if constexpr (std::is_void_v<decltype(f(*c))>) {
                    f(*c);
                    c->Commit();
                    return;
                } else {
                    auto r = f(*c);
                    c->Commit();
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

    // Storage state for /health: "writable", or why not ("missing", "read-only", ...).
    // Runs a write that changes nothing visible; never throws.
    std::string ProbeWrite();

protected:
    Database(Dialect d, const DbOptions& o) : _dialect(d), _poolSize(std::max(1, o.poolSize)), _acquireTimeout(o.acquireTimeout) {}
    virtual std::unique_ptr<Connection> Connect() = 0;

private:
    static void SafeRollback(Connection& c);
    void Release(std::unique_ptr<Connection> c, bool broken);

    Dialect _dialect;
    int _poolSize;
    std::chrono::milliseconds _acquireTimeout;
    std::mutex _mutex;
    std::mutex _writeMutex;
    std::condition_variable _cv;
    std::vector<std::unique_ptr<Connection>> _idle;
    int _open = 0;
};

// Applies the schema's versioned migrations that are not yet recorded; returns the
// schema version afterwards.
int Migrate(Database& db);
int SchemaVersion(Connection& c);

} // namespace Vantorel::Server
