#include "server/database.hpp"

#include <cctype>
#include <charconv>

namespace Vantorel::Server {

std::unique_ptr<Database> OpenSqlite(const std::string& path, const DbOptions& options);
std::unique_ptr<Database> OpenPostgres(const std::string& url, const DbOptions& options);

long long SqlRows::Int(std::size_t r, std::size_t c) const {
    const auto& v = rows[r][c];
    if (auto* i = std::get_if<long long>(&v)) return *i;
    if (auto* s = std::get_if<std::string>(&v)) {
        long long out = 0;
        auto res = std::from_chars(s->data(), s->data() + s->size(), out);
        if (res.ec == std::errc()) return out;
        if (*s == "t") return 1; // PostgreSQL booleans
        return 0;
    }
    return 0;
}

std::string SqlRows::Text(std::size_t r, std::size_t c) const {
    const auto& v = rows[r][c];
    if (auto* s = std::get_if<std::string>(&v)) return *s;
    if (auto* i = std::get_if<long long>(&v)) return std::to_string(*i);
    return {};
}

std::string Connection::LockUserSql() const {
    return dialect() == Dialect::Postgres ? "SELECT id FROM users WHERE id = ? FOR UPDATE" : "SELECT id FROM users WHERE id = ?";
}

std::unique_ptr<Database> Database::Open(const std::string& url, int poolSize) {
    DbOptions o;
    o.poolSize = poolSize;
    return Open(url, o);
}

std::unique_ptr<Database> Database::Open(const std::string& url, const DbOptions& options) {
    if (url.rfind("sqlite:", 0) == 0) {
        std::string path = url.substr(7);
        if (path.rfind("//", 0) == 0) path = path.substr(2); // sqlite:///abs/path
        if (path.empty()) throw DbError(DbError::Kind::Other, "sqlite: needs a file path");
        return OpenSqlite(path, options);
    }
    if (url.rfind("postgresql://", 0) == 0 || url.rfind("postgres://", 0) == 0) return OpenPostgres(url, options);
    throw DbError(DbError::Kind::Other, "unknown database address (expected sqlite:PATH or postgresql://...)");
}

std::string Database::ProbeWrite() {
    try {
        InTransaction(true, [](Connection& c) {
            c.Exec("INSERT INTO health_probe (id, at) VALUES (1, ?) ON CONFLICT (id) DO UPDATE SET at = excluded.at",
                   {static_cast<long long>(std::chrono::duration_cast<std::chrono::seconds>(
                                               std::chrono::system_clock::now().time_since_epoch())
                                               .count())});
        });
        return "writable";
    } catch (const DbError& e) {
        switch (e.kind) {
        case DbError::Kind::Gone: return "missing";
        case DbError::Kind::Timeout: return "not answering";
        case DbError::Kind::Connection:
        case DbError::Kind::Unreachable:
        case DbError::Kind::CommitUnknown: return "unreachable";
        default: break;
        }
        std::string w = e.what();
        for (auto& ch : w) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        if (w.find("read-only") != std::string::npos || w.find("readonly") != std::string::npos) return "read-only";
        if (w.find("full") != std::string::npos || w.find("no space") != std::string::npos) return "full";
        return "failing";
    } catch (const std::exception&) {
        return "failing";
    }
}

Database::Lease::~Lease() {
    if (_c) _db->Release(std::move(_c), _broken);
}

Database::Lease Database::Acquire() {
    std::unique_lock lock(_mutex);
    for (;;) {
        if (!_idle.empty()) {
            auto c = std::move(_idle.back());
            _idle.pop_back();
            return Lease(this, std::move(c));
        }
        if (_open < _poolSize) {
            ++_open;
            lock.unlock();
            try {
                return Lease(this, Connect());
            } catch (...) {
                lock.lock();
                --_open;
                _cv.notify_one();
                throw;
            }
        }
        if (!_cv.wait_for(lock, _acquireTimeout, [&] { return !_idle.empty() || _open < _poolSize; }))
            throw DbError(DbError::Kind::Timeout, "no database connection became free in time");
    }
}

void Database::Release(std::unique_ptr<Connection> c, bool broken) {
    std::lock_guard lock(_mutex);
    if (broken) {
        c.reset();
        --_open;
    } else {
        _idle.push_back(std::move(c));
    }
    _cv.notify_one();
}

void Database::SafeRollback(Connection& c) {
    try {
        c.Rollback();
    } catch (...) {
    }
}

} // namespace Vantorel::Server
