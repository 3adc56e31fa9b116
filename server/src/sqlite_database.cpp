// SQLite: one connection per pooled slot, WAL journal, full fsync on commit, foreign keys.
#include "server/database.hpp"

#include <sqlite3.h>
#include <sys/stat.h>

#include <optional>

#include <unordered_map>

namespace Vantorel::Server {
namespace {

// The low byte of an extended code is its primary code: SQLITE_BUSY_SNAPSHOT is 517, and 517 &
// 0xFF is 5, SQLITE_BUSY, so it maps to Retry. Unique is told from other constraint failures only
// by the full code, so callers must pass the extended one where it matters. With a null db the
// text comes from the code alone.
DbError SqliteError(sqlite3* db, int rc, std::string_view what) {
    int primary = rc & 0xFF;
    DbError::Kind kind = DbError::Kind::Other;
    if (primary == SQLITE_BUSY || primary == SQLITE_LOCKED) kind = DbError::Kind::Retry;
    if (rc == SQLITE_CONSTRAINT_UNIQUE || rc == SQLITE_CONSTRAINT_PRIMARYKEY) kind = DbError::Kind::Unique;
    return DbError(kind, std::string(what) + ": " + (db ? sqlite3_errmsg(db) : sqlite3_errstr(rc)));
}

// The file's identity: a file deleted or replaced under a running server has another (or
// none), and writes into the old one would be acknowledged and then lost.
struct FileId {
    dev_t dev = 0;
    ino_t ino = 0;
    bool operator==(const FileId&) const = default;
};
std::optional<FileId> IdOf(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return FileId{st.st_dev, st.st_ino};
}

// One SQLite handle with its cache of prepared statements. The handle is opened with NOMUTEX, so
// SQLite does no locking of its own and only one thread at a time may use a connection.
class SqliteConnection final : public Connection {
public:
    SqliteConnection(const std::string& path, bool create, std::optional<FileId> expected) : _path(path) {
        // Asked before the open so that a missing file is reported as Gone and not as a general
        // open error.
        if (!create && !IdOf(path)) throw DbError(DbError::Kind::Gone, "the SQLite file " + path + " is missing");
        int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | (create ? SQLITE_OPEN_CREATE : 0);
        int rc = sqlite3_open_v2(path.c_str(), &_db, flags, nullptr);
        if (rc != SQLITE_OK) {
            // The error is built before the close because its message is read from the handle.
            // SQLite usually hands out a handle even when the open fails, so it has to be closed
            // here too.
            DbError e = SqliteError(_db, rc, "cannot open the SQLite file");
            sqlite3_close(_db);
            _db = nullptr;
            throw e;
        }
        // The identity is taken after the open, because with create set there may be no file
        // before it. A file that differs from the one earlier connections use is refused, or the
        // pool would write to two databases.
        _id = IdOf(path);
        if (!_id || (expected && *_id != *expected)) {
            sqlite3_close(_db);
            _db = nullptr;
            throw DbError(DbError::Kind::Gone, "the SQLite file " + path + " was removed or replaced");
        }
        sqlite3_busy_timeout(_db, 5000);
        for (const char* p : {"PRAGMA journal_mode=WAL", "PRAGMA synchronous=FULL", "PRAGMA foreign_keys=ON"}) Run(p);
    }
    std::optional<FileId> id() const { return _id; }
    ~SqliteConnection() override {
        // Statements go first: sqlite3_close refuses to close a handle that still has unfinalized
        // ones.
        for (auto& [k, s] : _stmts) sqlite3_finalize(s);
        sqlite3_close(_db);
    }

    SqlRows Query(std::string_view sql, const SqlParams& params) override {
        if (sqlite3_get_autocommit(_db)) CheckFile(); // inside a transaction Begin() did
        sqlite3_stmt* s = Prepare(sql, params);
        SqlRows out;
        for (;;) {
            int rc = sqlite3_step(s);
            if (rc == SQLITE_ROW) {
                int n = sqlite3_column_count(s);
                std::vector<SqlValue> row(static_cast<std::size_t>(n));
                for (int i = 0; i < n; ++i) {
                    switch (sqlite3_column_type(s, i)) {
                    case SQLITE_NULL: break;
                    case SQLITE_INTEGER: row[i] = static_cast<long long>(sqlite3_column_int64(s, i)); break;
                    default: {
                        // The text must be asked for before the byte count, because the call may
                        // convert the value and the count is then that of the converted text. A
                        // REAL such as 1.5 arrives as the string "1.5".
                        auto* t = reinterpret_cast<const char*>(sqlite3_column_text(s, i));
                        row[i] = std::string(t ? t : "", static_cast<std::size_t>(sqlite3_column_bytes(s, i)));
                    }
                    }
                }
                out.rows.push_back(std::move(row));
            } else if (rc == SQLITE_DONE) {
                break;
            } else {
                // The statement stays in the cache, so it is reset even on failure; otherwise its
                // next binding would be refused. The extended code is fetched because step()
                // returns only the primary one by default: a unique violation would be 19 instead
                // of 2067 and miss Kind::Unique.
                sqlite3_reset(s);
                throw SqliteError(_db, sqlite3_extended_errcode(_db), "SQLite statement failed");
            }
        }
        // Ends the statement's read as well, so an idle cached statement does not hold a snapshot
        // open.
        sqlite3_reset(s);
        return out;
    }

    // The count belongs to the last INSERT, UPDATE or DELETE on this connection, so it has a
    // meaning only when sql is one of these.
    long long Exec(std::string_view sql, const SqlParams& params) override {
        Query(sql, params);
        return sqlite3_changes(_db);
    }

    // Reads run statement by statement (no BEGIN): they need no snapshot across statements
    // and so never wait behind a writer.
    void Begin(bool write) override {
        CheckFile();
        // IMMEDIATE takes the write lock at the start, so the wait for another writer happens here
        // and not halfway through, when a read would have to be upgraded.
        if (write) Run("BEGIN IMMEDIATE");
    }
    void Commit() override {
        // After Begin(false) no transaction is open, and a plain COMMIT would be an error.
        if (!sqlite3_get_autocommit(_db)) Run("COMMIT");
    }
    void Rollback() override {
        // SQLite ends the transaction by itself on some errors, such as a full disk; a ROLLBACK
        // after that would fail and hide the first error.
        if (!sqlite3_get_autocommit(_db)) Run("ROLLBACK");
    }
    Dialect dialect() const override { return Dialect::Sqlite; }
    bool TransactionOpen() const override { return !sqlite3_get_autocommit(_db); }

private:
    // One stat() a transaction: answers "gone" instead of writing into a deleted file.
    void CheckFile() {
        if (IdOf(_path) != _id) throw DbError(DbError::Kind::Gone, "the SQLite file " + _path + " was removed or replaced");
    }
    void Run(const char* sql) {
        char* err = nullptr;
        int rc = sqlite3_exec(_db, sql, nullptr, nullptr, &err);
        if (rc != SQLITE_OK) {
            std::string msg = err ? err : sqlite3_errstr(rc);
            sqlite3_free(err);
            DbError e = SqliteError(nullptr, rc, std::string(sql) + " failed: " + msg);
            throw e;
        }
    }
    // Statements are cached by their exact text and kept until the connection closes, so values
    // belong in params and not in the SQL, or the cache grows with each new value. The returned
    // statement is ready to step because Query() resets it on both of its ways out.
    sqlite3_stmt* Prepare(std::string_view sql, const SqlParams& params) {
        auto key = std::string(sql);
        auto it = _stmts.find(key);
        sqlite3_stmt* s = nullptr;
        if (it == _stmts.end()) {
            int rc = sqlite3_prepare_v2(_db, key.c_str(), static_cast<int>(key.size()), &s, nullptr);
            if (rc != SQLITE_OK) throw SqliteError(_db, rc, "SQLite cannot prepare a statement");
            _stmts.emplace(key, s);
        } else {
            s = it->second;
        }
        // Bindings survive a reset; without this, a call with fewer params would reuse values from
        // the call before.
        sqlite3_clear_bindings(s);
        for (std::size_t i = 0; i < params.size(); ++i) {
            int idx = static_cast<int>(i + 1);
            // SQLite counts parameters from 1. Text is bound as SQLITE_TRANSIENT, so SQLite takes
            // its own copy and the caller's string need not outlive the call.
            const auto& p = params[i];
            if (auto* v = std::get_if<long long>(&p)) sqlite3_bind_int64(s, idx, *v);
            else if (auto* t = std::get_if<std::string>(&p))
                sqlite3_bind_text(s, idx, t->data(), static_cast<int>(t->size()), SQLITE_TRANSIENT);
            else sqlite3_bind_null(s, idx);
        }
        return s;
    }

    std::string _path;
    std::optional<FileId> _id;
    sqlite3* _db = nullptr;
    std::unordered_map<std::string, sqlite3_stmt*> _stmts;
};

class SqliteDatabase final : public Database {
public:
    SqliteDatabase(std::string path, const DbOptions& o) : Database(Dialect::Sqlite, o), _path(std::move(path)), _create(o.create) {
        StartGrouping(o.writeBatch);
    }
    // Runs while the members that Connect() reads still exist; they are destroyed after this body.
    ~SqliteDatabase() override { StopGrouping(); }

protected:
    std::unique_ptr<Connection> Connect() override {
        // Held over the whole open, so two first connections cannot both create the file or record
        // different identities.
        std::lock_guard lock(_idMutex);
        // Creation is allowed only until the first connection has succeeded. If the file is
        // deleted later, a new connection reports Gone instead of starting an empty database.
        auto c = std::make_unique<SqliteConnection>(_path, _create && !_id, _id);
        _id = c->id();
        return c;
    }

private:
    std::string _path;
    bool _create;
    std::mutex _idMutex;
    std::optional<FileId> _id; // of the file the first connection opened
};

} // namespace

std::unique_ptr<Database> OpenSqlite(const std::string& path, const DbOptions& options) {
    auto db = std::make_unique<SqliteDatabase>(path, options);
    db->Acquire(); // fail now, not on the first request
    return db;
}

} // namespace Vantorel::Server
