#include "server/database.hpp"

#include <charconv>

namespace Vantorel::Server {

std::unique_ptr<Database> OpenSqlite(const std::string& path, int poolSize);
std::unique_ptr<Database> OpenPostgres(const std::string& url, int poolSize);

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
    if (poolSize < 1) poolSize = 1;
    if (url.rfind("sqlite:", 0) == 0) {
        std::string path = url.substr(7);
        if (path.rfind("//", 0) == 0) path = path.substr(2); // sqlite:///abs/path
        if (path.empty()) throw DbError(DbError::Kind::Other, "sqlite: needs a file path");
        return OpenSqlite(path, poolSize);
    }
    if (url.rfind("postgresql://", 0) == 0 || url.rfind("postgres://", 0) == 0) return OpenPostgres(url, poolSize);
    throw DbError(DbError::Kind::Other, "unknown database address (expected sqlite:PATH or postgresql://...)");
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
        if (!_cv.wait_for(lock, std::chrono::seconds(10), [&] { return !_idle.empty() || _open < _poolSize; }))
            throw DbError(DbError::Kind::Other, "no database connection became free in time");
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
