// PostgreSQL through libpq: "?" placeholders become $1.., statements are prepared once
// per connection, parameters travel as text and take their types from the statement.
#include "server/database.hpp"

#include <libpq-fe.h>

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

class PgConnection final : public Connection {
public:
    explicit PgConnection(const std::string& url) {
        _pg = PQconnectdb(url.c_str());
        if (PQstatus(_pg) != CONNECTION_OK) {
            std::string msg = PQerrorMessage(_pg);
            PQfinish(_pg);
            _pg = nullptr;
            throw DbError(DbError::Kind::Connection, "cannot connect to PostgreSQL: " + msg);
        }
        PQsetNoticeProcessor(_pg, [](void*, const char*) {}, nullptr);
    }
    ~PgConnection() override { PQfinish(_pg); }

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
        if (write) Simple("BEGIN");
    }
    void Commit() override {
        if (PQtransactionStatus(_pg) != PQTRANS_IDLE) Simple("COMMIT");
    }
    void Rollback() override {
        if (PQtransactionStatus(_pg) != PQTRANS_IDLE) Simple("ROLLBACK");
    }
    Dialect dialect() const override { return Dialect::Postgres; }

private:
    [[noreturn]] void Fail(PGresult* r, std::string_view what) {
        const char* state = r ? PQresultErrorField(r, PG_DIAG_SQLSTATE) : nullptr;
        std::string msg = std::string(what) + ": " + PQerrorMessage(_pg);
        DbError::Kind kind = DbError::Kind::Other;
        if (PQstatus(_pg) != CONNECTION_OK) kind = DbError::Kind::Connection;
        else if (state && (!std::strcmp(state, "40001") || !std::strcmp(state, "40P01"))) kind = DbError::Kind::Retry;
        else if (state && !std::strcmp(state, "23505")) kind = DbError::Kind::Unique;
        if (r) PQclear(r);
        throw DbError(kind, msg);
    }
    void Simple(const char* sql) {
        if (std::strcmp(sql, "BEGIN") == 0) Heal();
        PGresult* r = PQexec(_pg, sql);
        if (PQresultStatus(r) != PGRES_COMMAND_OK) Fail(r, sql);
        PQclear(r);
    }
    // A connection that broke (server restart, network) reconnects on its next use; its
    // prepared statements are gone with it.
    void Heal() {
        if (PQstatus(_pg) == CONNECTION_OK) return;
        PQreset(_pg);
        _prepared.clear();
        if (PQstatus(_pg) != CONNECTION_OK) throw DbError(DbError::Kind::Connection, std::string("PostgreSQL unreachable: ") + PQerrorMessage(_pg));
    }
    PGresult* Run(std::string_view sql, const SqlParams& params) {
        // A read outside a transaction is tried again once on a fresh connection when the
        // old one turns out to be dead; anything else reports the failure.
        const bool retryable = sql.rfind("SELECT", 0) == 0 && PQtransactionStatus(_pg) == PQTRANS_IDLE;
        try {
            return RunOnce(sql, params);
        } catch (const DbError& e) {
            if (!retryable || e.kind != DbError::Kind::Connection) throw;
            return RunOnce(sql, params);
        }
    }
    PGresult* RunOnce(std::string_view sql, const SqlParams& params) {
        Heal();
        std::string key(sql);
        auto it = _prepared.find(key);
        if (it == _prepared.end()) {
            std::string name = "s" + std::to_string(_prepared.size());
            PGresult* p = PQprepare(_pg, name.c_str(), ToDollars(sql).c_str(), 0, nullptr);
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
        PGresult* r = PQexecPrepared(_pg, it->second.c_str(), static_cast<int>(params.size()), values.data(), nullptr, nullptr, 0);
        auto st = PQresultStatus(r);
        if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK) Fail(r, "PostgreSQL statement failed");
        return r;
    }

    PGconn* _pg = nullptr;
    std::unordered_map<std::string, std::string> _prepared;
};

class PgDatabase final : public Database {
public:
    PgDatabase(std::string url, int pool) : Database(Dialect::Postgres, pool), _url(std::move(url)) {}

protected:
    std::unique_ptr<Connection> Connect() override { return std::make_unique<PgConnection>(_url); }

private:
    std::string _url;
};

} // namespace

std::unique_ptr<Database> OpenPostgres(const std::string& url, int poolSize) {
    auto db = std::make_unique<PgDatabase>(url, poolSize);
    db->Acquire();
    return db;
}

} // namespace Vantorel::Server
