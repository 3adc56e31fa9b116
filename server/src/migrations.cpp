// The schema, as numbered migrations applied in order at start. A migration is never
// edited once released: changes go into a new one. The SQL is the common subset of
// SQLite and PostgreSQL (BIGINT, TEXT, ON CONFLICT), so one list serves both.
#include "server/database.hpp"

#include <ctime>

namespace Vantorel::Server {
namespace {

// Statements run in list order, so a table has to stand before the indexes on it and the tables
// that reference it.
struct Migration {
    int version;
    std::vector<const char*> statements;
};

// Entries must stay in ascending version order. Migrate skips a version at or below the highest
// one recorded, so a 3 listed after a 4 would be passed over for good.
const std::vector<Migration>& Migrations() {
    static const std::vector<Migration> list = {
        {1,
         {
             "CREATE TABLE users (id TEXT PRIMARY KEY, balance BIGINT NOT NULL DEFAULT 0, created_at BIGINT NOT NULL,"
             " merged_into TEXT)",
             "CREATE TABLE devices (platform TEXT NOT NULL, device_id TEXT NOT NULL,"
             " user_id TEXT NOT NULL REFERENCES users(id), created_at BIGINT NOT NULL, PRIMARY KEY (platform, device_id))",
             "CREATE TABLE platform_accounts (provider TEXT NOT NULL, subject TEXT NOT NULL,"
             " user_id TEXT NOT NULL REFERENCES users(id), created_at BIGINT NOT NULL, PRIMARY KEY (provider, subject))",
             "CREATE TABLE sessions (token_hash TEXT PRIMARY KEY, user_id TEXT REFERENCES users(id),"
             " device_platform TEXT, device_id TEXT, created_at BIGINT NOT NULL, expires_at BIGINT NOT NULL,"
             " replaced_at BIGINT, merge_user TEXT REFERENCES users(id), merge_provider TEXT, merge_subject TEXT)",
             "CREATE TABLE items (user_id TEXT NOT NULL REFERENCES users(id), name TEXT NOT NULL, subtype TEXT NOT NULL,"
             " count BIGINT NOT NULL, item_id TEXT NOT NULL, PRIMARY KEY (user_id, name))",
             "CREATE TABLE stats (user_id TEXT NOT NULL REFERENCES users(id), code TEXT NOT NULL, value BIGINT NOT NULL,"
             " PRIMARY KEY (user_id, code))",
             "CREATE TABLE codes (code_hash TEXT PRIMARY KEY, driver TEXT NOT NULL, subtype TEXT NOT NULL,"
             " created_at BIGINT NOT NULL, claimed_by TEXT REFERENCES users(id), claimed_at BIGINT, transaction_id TEXT)",
             "CREATE TABLE rate_limits (bucket TEXT PRIMARY KEY, window_start BIGINT NOT NULL, count BIGINT NOT NULL)",
             "CREATE TABLE idempotency (scope TEXT NOT NULL, idem_key TEXT NOT NULL, request_hash TEXT NOT NULL,"
             " status BIGINT NOT NULL, body TEXT NOT NULL, created_at BIGINT NOT NULL, PRIMARY KEY (scope, idem_key))",
             "CREATE TABLE error_reports (id TEXT PRIMARY KEY, reporter TEXT, platform TEXT NOT NULL, bug TEXT NOT NULL,"
             " reason TEXT NOT NULL, client_created_at TEXT NOT NULL, received_at BIGINT NOT NULL)",
             "CREATE TABLE ledger (id TEXT PRIMARY KEY, user_id TEXT NOT NULL REFERENCES users(id), delta BIGINT NOT NULL,"
             " balance BIGINT NOT NULL, reason TEXT NOT NULL, at BIGINT NOT NULL)",
             "CREATE INDEX ledger_user ON ledger (user_id, at)",
             "CREATE INDEX sessions_expiry ON sessions (expires_at)",
             "CREATE INDEX idempotency_age ON idempotency (created_at)",
         }},
        {2,
         {
             // /health proves a write on this one-row table.
             "CREATE TABLE health_probe (id BIGINT PRIMARY KEY, at BIGINT NOT NULL)",
             // Retention: old error reports and never-used anonymous sessions are dropped.
             "CREATE INDEX error_reports_age ON error_reports (received_at)",
             "CREATE INDEX sessions_created ON sessions (created_at)",
         }},
    };
    return list;
}

} // namespace

// Returns 0 for a database with no migration recorded. The schema_migrations table must already
// exist, or the query itself fails.
int SchemaVersion(Connection& c) {
    auto r = c.Query("SELECT MAX(version) FROM schema_migrations");
    // MAX over an empty table still gives one row, holding NULL, so the null test is what catches
    // a new database.
    return r.empty() || r.IsNull(0, 0) ? 0 : static_cast<int>(r.Int(0, 0));
}

// Brings the schema up to the newest listed migration and returns the version found afterwards.
// With version 1 recorded, the first pass changes nothing; the second creates health_probe and the
// two indexes, then records 2.
int Migrate(Database& db) {
    {
        auto c = db.Acquire();
        // SchemaVersion reads this table, so it has to exist before the loop. IF NOT EXISTS lets
        // later starts pass through without a change.
        c->Exec("CREATE TABLE IF NOT EXISTS schema_migrations (version BIGINT PRIMARY KEY, applied_at BIGINT NOT NULL)");
    }
    for (const auto& m : Migrations()) {
        // One transaction per migration: its statements and its version row commit together, so a
        // failure half-way leaves the schema at the previous version.
        db.InTransaction(true, [&](Connection& c) {
            // Several instances may start at once on one PostgreSQL: one migrates, the others wait.
            if (c.dialect() == Dialect::Postgres) c.Query("SELECT pg_advisory_xact_lock(7263001)");
            // Asked after the lock, not before: an instance that waited now sees what the other
            // one recorded. The return ends this lambda, not the loop.
            if (SchemaVersion(c) >= m.version) return;
            for (const char* s : m.statements) c.Exec(s);
            c.Exec("INSERT INTO schema_migrations (version, applied_at) VALUES (?, ?)",
                   {static_cast<long long>(m.version), static_cast<long long>(std::time(nullptr))});
        });
    }
    // Read back from the table, not taken from the list: a database migrated further by a newer
    // build reports its higher number.
    auto c = db.Acquire();
    return SchemaVersion(*c);
}

} // namespace Vantorel::Server
