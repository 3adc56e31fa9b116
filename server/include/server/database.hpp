#pragma once
// Storage behind one interface: SQL written once with "?" placeholders, run by SQLite
// (embedded default) or PostgreSQL (scaled out). Every statement is parameterised.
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
    enum class Kind { Other, Unique, Retry, Connection };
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

class Database {
public:
    // "sqlite:PATH" or "postgresql://..." / "postgres://...". Throws DbError on failure.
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
    // Serialisation failures and SQLite's busy answers are retried a few times.
    template <class F>
    auto InTransaction(bool write, F&& f) -> decltype(f(std::declval<Connection&>())) {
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
                if (e.kind == DbError::Kind::Connection) c.Discard();
                if ((e.kind == DbError::Kind::Retry || e.kind == DbError::Kind::Connection) && attempt < 4) continue;
                throw;
            } catch (...) {
                SafeRollback(*c);
                throw;
            }
        }
    }

protected:
    Database(Dialect d, int poolSize) : _dialect(d), _poolSize(poolSize) {}
    virtual std::unique_ptr<Connection> Connect() = 0;

private:
    static void SafeRollback(Connection& c);
    void Release(std::unique_ptr<Connection> c, bool broken);

    Dialect _dialect;
    int _poolSize;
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
