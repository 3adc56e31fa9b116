// PostgreSQL through libpq: "?" placeholders become $1.., statements are prepared once
// per connection, parameters travel as text and take their types from the statement.
#include "server/database.hpp"

#include <libpq-fe.h>
#include <poll.h>

#include <cerrno>

#include <cstring>
#include <unordered_map>

namespace Vantorel::Server {
namespace {

std::string ToDollars(std::string_view sql) {
    std::string out;
    out.reserve(sql.size() + 16);
    int n = 0;
    bool quoted = false;
    for (char c : sql) {
        if (c == '\'') quoted = !quoted;
        if (c == '?' && !quoted) out += "$" + std::to_string(++n);
        else out += c;
    }
    return out;
}

// Adds libpq's connect time-out and TCP keep-alives (a host that vanished is noticed
// within seconds instead of the kernel's two hours) unless the address sets them itself.
std::string WithTimeouts(const std::string& url, const DbOptions& o) {
    std::string out = url;
    auto add = [&](const std::string& key, const std::string& value) {
        if (url.find(key + "=") != std::string::npos) return;
        out += (out.find('?') == std::string::npos ? "?" : "&") + key + "=" + value;
    };
    add("connect_timeout", std::to_string(std::max<long long>(2, o.connectTimeout.count())));
    add("keepalives", "1");
    add("keepalives_idle", "10");
    add("keepalives_interval", "3");
    add("keepalives_count", "3");
    add("tcp_user_timeout", std::to_string(std::max<long long>(1000, o.statementTimeout.count())));
    return out;
}

class PgConnection final : public Connection {
public:
    PgConnection(std::string url, std::chrono::milliseconds timeout) : _url(std::move(url)), _timeout(timeout) { Open(); }
    ~PgConnection() override {
        if (_pg) PQfinish(_pg);
    }

    SqlRows Query(std::string_view sql, const SqlParams& params) override {
        PGresult* r = Run(sql, params);
        SqlRows out;
        int rows = PQntuples(r), cols = PQnfields(r);
        out.rows.resize(static_cast<std::size_t>(rows));
        for (int i = 0; i < rows; ++i) {
            auto& row = out.rows[i];
            row.resize(static_cast<std::size_t>(cols));
            for (int c = 0; c < cols; ++c)
                if (!PQgetisnull(r, i, c)) row[c] = std::string(PQgetvalue(r, i, c), static_cast<std::size_t>(PQgetlength(r, i, c)));
        }
        PQclear(r);
        return out;
    }

    long long Exec(std::string_view sql, const SqlParams& params) override {
        PGresult* r = Run(sql, params);
        const char* n = PQcmdTuples(r);
        long long changed = (n && *n) ? std::atoll(n) : 0;
        PQclear(r);
        return changed;
    }

    // Reads run statement by statement: under READ COMMITTED a BEGIN would add two round
    // trips and no guarantee.
    void Begin(bool write) override {
        if (write) {
            Heal();
            Simple("BEGIN");
        }
    }
    // COMMIT sent and no answer: it may have been applied. Say so, so that only a write
    // that can find out for itself runs again.
    void Commit() override {
        if (!_pg || PQtransactionStatus(_pg) == PQTRANS_IDLE) return;
        try {
            Simple("COMMIT");
        } catch (const DbError& e) {
            if (e.kind == DbError::Kind::Connection || e.kind == DbError::Kind::Timeout)
                throw DbError(DbError::Kind::CommitUnknown, std::string("outcome of COMMIT unknown: ") + e.what());
            throw;
        }
    }
    void Rollback() override {
        if (_pg && PQstatus(_pg) == CONNECTION_OK && PQtransactionStatus(_pg) != PQTRANS_IDLE) Simple("ROLLBACK");
    }
    Dialect dialect() const override { return Dialect::Postgres; }

private:
    void Open() {
        _pg = PQconnectdb(_url.c_str());
        if (PQstatus(_pg) != CONNECTION_OK) {
            std::string msg = PQerrorMessage(_pg);
            PQfinish(_pg);
            _pg = nullptr;
            throw DbError(DbError::Kind::Unreachable, "cannot connect to PostgreSQL: " + msg);
        }
        PQsetNoticeProcessor(_pg, [](void*, const char*) {}, nullptr);
        _prepared.clear();
    }
    // No answer in time: the connection is dropped (its statement may still run on the
    // server, which rolls it back when it notices) and the next use connects again.
    [[noreturn]] void Abandon(std::string_view what) {
        PQfinish(_pg);
        _pg = nullptr;
        _prepared.clear();
        throw DbError(DbError::Kind::Timeout,
                      "PostgreSQL did not answer " + std::string(what) + " within " + std::to_string(_timeout.count()) + " ms");
    }
    [[noreturn]] void Fail(PGresult* r, std::string_view what) {
        const char* state = r ? PQresultErrorField(r, PG_DIAG_SQLSTATE) : nullptr;
        std::string msg = std::string(what) + ": " + (r ? PQresultErrorMessage(r) : PQerrorMessage(_pg));
        if (msg.size() <= what.size() + 2) msg += PQerrorMessage(_pg);
        DbError::Kind kind = DbError::Kind::Other;
        if (PQstatus(_pg) != CONNECTION_OK) kind = DbError::Kind::Connection;
        else if (state && (!std::strcmp(state, "40001") || !std::strcmp(state, "40P01"))) kind = DbError::Kind::Retry;
        else if (state && !std::strcmp(state, "23505")) kind = DbError::Kind::Unique;
        if (r) PQclear(r);
        throw DbError(kind, msg);
    }
    // Waits for the answer of what was sent, at most the statement time-out; the last
    // result is returned (the caller clears it).
    PGresult* Await(std::string_view what) {
        const auto deadline = std::chrono::steady_clock::now() + _timeout;
        PGresult* last = nullptr;
        for (;;) {
            if (!PQconsumeInput(_pg)) {
                if (last) PQclear(last);
                Fail(nullptr, what);
            }
            while (!PQisBusy(_pg)) {
                PGresult* r = PQgetResult(_pg);
                if (!r) {
                    if (!last) Fail(nullptr, what);
                    return last;
                }
                if (last) PQclear(last);
                last = r;
            }
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
            if (left <= 0) {
                if (last) PQclear(last);
                Abandon(what);
            }
            pollfd p{PQsocket(_pg), POLLIN, 0};
            int n = ::poll(&p, 1, static_cast<int>(left));
            if (n < 0 && errno != EINTR) {
                if (last) PQclear(last);
                Fail(nullptr, what);
            }
        }
    }
    void Simple(const char* sql) {
        if (!_pg) throw DbError(DbError::Kind::Connection, "PostgreSQL connection lost");
        if (!PQsendQuery(_pg, sql)) Fail(nullptr, sql);
        PGresult* r = Await(sql);
        if (PQresultStatus(r) != PGRES_COMMAND_OK) Fail(r, sql);
        PQclear(r);
    }
    // A connection that broke (server restart, network, a time-out) connects again on its
    // next use outside a transaction; its prepared statements are gone with it.
    void Heal() {
        if (_pg && PQstatus(_pg) == CONNECTION_OK) return;
        if (_pg) {
            PQfinish(_pg);
            _pg = nullptr;
        }
        Open();
    }
    PGresult* Run(std::string_view sql, const SqlParams& params) {
        // A read outside a transaction is tried again once on a fresh connection when the
        // old one turns out to be dead; anything else reports the failure.
        const bool idle = !_pg || PQtransactionStatus(_pg) == PQTRANS_IDLE;
        const bool retryable = sql.rfind("SELECT", 0) == 0 && idle;
        try {
            if (idle) Heal();
            return RunOnce(sql, params);
        } catch (const DbError& e) {
            if (!retryable || e.kind != DbError::Kind::Connection) throw;
            Heal();
            return RunOnce(sql, params);
        }
    }
    PGresult* RunOnce(std::string_view sql, const SqlParams& params) {
        if (!_pg) throw DbError(DbError::Kind::Connection, "PostgreSQL connection lost");
        std::string key(sql);
        auto it = _prepared.find(key);
        if (it == _prepared.end()) {
            std::string name = "s" + std::to_string(_prepared.size());
            if (!PQsendPrepare(_pg, name.c_str(), ToDollars(sql).c_str(), 0, nullptr)) Fail(nullptr, "PostgreSQL cannot prepare a statement");
            PGresult* p = Await("a prepare");
            if (PQresultStatus(p) != PGRES_COMMAND_OK) Fail(p, "PostgreSQL cannot prepare a statement");
            PQclear(p);
            it = _prepared.emplace(key, name).first;
        }
        std::vector<std::string> text(params.size());
        std::vector<const char*> values(params.size());
        for (std::size_t i = 0; i < params.size(); ++i) {
            if (auto* v = std::get_if<long long>(&params[i])) { text[i] = std::to_string(*v); values[i] = text[i].c_str(); }
            else if (auto* t = std::get_if<std::string>(&params[i])) values[i] = t->c_str();
            else values[i] = nullptr;
        }
        if (!PQsendQueryPrepared(_pg, it->second.c_str(), static_cast<int>(params.size()), values.data(), nullptr, nullptr, 0))
            Fail(nullptr, "PostgreSQL statement failed");
        PGresult* r = Await("a statement");
        auto st = PQresultStatus(r);
        if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK) Fail(r, "PostgreSQL statement failed");
        return r;
    }

    std::string _url;
    std::chrono::milliseconds _timeout;
    PGconn* _pg = nullptr;
    std::unordered_map<std::string, std::string> _prepared;
};

class PgDatabase final : public Database {
public:
    PgDatabase(const std::string& url, const DbOptions& o)
        : Database(Dialect::Postgres, o), _url(WithTimeouts(url, o)), _timeout(o.statementTimeout) {}

protected:
    std::unique_ptr<Connection> Connect() override { return std::make_unique<PgConnection>(_url, _timeout); }

private:
    std::string _url;
    std::chrono::milliseconds _timeout;
};

} // namespace

std::unique_ptr<Database> OpenPostgres(const std::string& url, const DbOptions& options) {
    auto db = std::make_unique<PgDatabase>(url, options);
    db->Acquire();
    return db;
}

} // namespace Vantorel::Server
