/*
 * The storage layer shared by the SQLite and PostgreSQL engines: opening by address, a bounded
 * connection pool, value conversion, a write probe and the group writer. Work borrows a connection
 * as a Lease, whose destructor hands it back to the pool and wakes a waiter. With grouping on,
 * RunGrouped passes a body to one writer thread, which takes its own lease, runs many bodies in
 * one transaction and reports to each waiting caller. The pool and the writer each have their own
 * mutex, and bodies run with neither held.
 */
#include "server/database.hpp"

#include <cctype>
#include <charconv>
#include <deque>
#include <thread>

#include <openssl/crypto.h>

namespace Vantorel::Server {

// Declared here and not through a header: the signatures have to match the engines' definitions,
// or the program does not link.
std::unique_ptr<Database> OpenSqlite(const std::string& path, const DbOptions& options);
std::unique_ptr<Database> OpenPostgres(const std::string& url, const DbOptions& options);

// Reads a cell as a number whichever way the engine delivered it. Text is parsed up to the first
// character that is no digit, so "12" and "12 x" both give 12; null and text without a number give
// 0. The indexes are not checked.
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

// In PostgreSQL the row stays locked until the transaction ends, so two changes to one user follow
// each other. SQLite has no FOR UPDATE; its single write slot keeps writers apart.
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

// Makes a real write, since a storage may still answer reads when it takes none. The upsert keeps
// to row 1, so repeated probes do not grow the table. Failures come back as a word, not as an
// exception.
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
        // The kinds left over do not tell a full disk from a read-only file, so the engine's
        // message decides. It is lowered first because the wording differs between engines, as in
        // "readonly" and "read-only".
        std::string w = e.what();
        for (auto& ch : w) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        if (w.find("read-only") != std::string::npos || w.find("readonly") != std::string::npos) return "read-only";
        if (w.find("full") != std::string::npos || w.find("no space") != std::string::npos) return "full";
        return "failing";
    } catch (const std::exception&) {
        return "failing";
    }
}

// A lease that was moved from holds no connection and returns nothing, so each connection goes
// back once.
Database::Lease::~Lease() {
    if (_c) _db->Release(std::move(_c), _broken);
}

// Takes an idle connection, else opens one while the pool has room, else waits. _open counts the
// connections lent out, idle or being opened, and stays within _poolSize.
Database::Lease Database::Acquire() {
    std::unique_lock lock(_mutex);
    for (;;) {
        if (!_idle.empty()) {
            auto c = std::move(_idle.back());
            _idle.pop_back();
            return Lease(this, std::move(c));
        }
        if (_open < _poolSize) {
            // The place is claimed before the lock is let go, so that threads connecting at the
            // same moment cannot exceed the pool size, and a slow connect does not block the
            // others.
            ++_open;
            lock.unlock();
            try {
                return Lease(this, Connect());
            } catch (...) {
                // A failed connect gives its place back and wakes a waiter, who may now try to
                // open one itself.
                lock.lock();
                --_open;
                _cv.notify_one();
                throw;
            }
        }
        // Waking does not hand over a connection: the loop looks again under the lock and takes
        // whichever of the two became possible.
        if (!_cv.wait_for(lock, _acquireTimeout, [&] { return !_idle.empty() || _open < _poolSize; }))
            throw DbError(DbError::Kind::Timeout, "no database connection became free in time");
    }
}

void Database::Release(std::unique_ptr<Connection> c, bool broken) {
    std::lock_guard lock(_mutex);
    if (broken) {
        // A broken connection is closed and its place freed, so the thread woken below can open a
        // fresh one.
        c.reset();
        --_open;
    } else {
        _idle.push_back(std::move(c));
    }
    _cv.notify_one();
}

// Called while another error is being handled; an exception from the rollback would hide the one
// that matters.
void Database::SafeRollback(Connection& c) {
    try {
        c.Rollback();
    } catch (...) {
    }
}

// ---- the group writer ---------------------------------------------------------------
//
// One thread owns SQLite's single write slot. Writers queue their work and wait; the thread
// takes everything queued (up to the batch limit), runs each in a savepoint of one
// transaction and commits once, so one fsync carries the whole batch. While it commits, the
// next batch gathers. Nobody hears "done" before the commit that holds their work: a
// request whose savepoint was rolled back gets its own error, and a failed COMMIT fails
// every request of that transaction (what each of them saw was never stored).
class Database::WriteGroup {
public:
    // The thread starts in the constructor's body, after the mutex, the queue and the flag it uses
    // are initialised.
    WriteGroup(Database& db, int maxBatch) : _db(db), _maxBatch(static_cast<std::size_t>(std::max(2, maxBatch))) {
        // The bodies run here may leave OpenSSL state on this thread (error queues of a
        // refused token): freed when the thread ends.
        _thread = std::thread([this] {
            Loop();
            OPENSSL_thread_stop();
        });
    }
    // Stops new work but lets the thread finish what is queued: Loop returns only once the queue
    // is empty. The join keeps the members alive until then.
    ~WriteGroup() {
        {
            std::lock_guard lock(_mutex);
            _stop = true;
        }
        _cv.notify_all();
        _thread.join();
    }

    void Run(const std::function<void(Connection&)>& body, std::chrono::milliseconds maxWait) {
        // The writer thread would wait for a job that only it can run.
        if (std::this_thread::get_id() == _thread.get_id())
            throw std::logic_error("a write started inside another write would wait for itself");
        // The job lives on this caller's stack and the queue holds a pointer to it, so this method
        // may not return while the writer can still reach it.
        Job job;
        job.body = &body;
        std::unique_lock lock(_mutex);
        if (_stop) throw DbError(DbError::Kind::Other, "the storage is closing");
        _queue.push_back(&job);
        _cv.notify_one();
        // A write the writer has not taken in time leaves the queue and is answered "busy";
        // once taken it is waited for (its body refers to this caller's frame).
        if (!job.cv.wait_for(lock, maxWait, [&] { return job.state != Job::Queued; })) {
            // The state is still Queued and the lock is held, so the job is certainly in the queue
            // and the writer cannot take it meanwhile.
            _queue.erase(std::find(_queue.begin(), _queue.end(), &job));
            throw DbError(DbError::Kind::Timeout, "the storage's writer did not take the write in time");
        }
        // Without a time limit, unlike the wait above: a write already taken may yet be committed,
        // and giving up would leave its outcome unknown.
        job.cv.wait(lock, [&] { return job.state == Job::Done; });
        if (job.error) std::rethrow_exception(job.error);
    }

    std::size_t queued() {
        std::lock_guard lock(_mutex);
        return _queue.size();
    }

private:
    // `state` changes under the group's mutex. `error` is written by the writer without it, which
    // works because the caller reads it after seeing Done under that mutex.
    struct Job {
        const std::function<void(Connection&)>* body = nullptr;
        enum State { Queued, Taken, Done } state = Queued;
        std::exception_ptr error;
        std::condition_variable cv;
    };

    void Loop() {
        for (;;) {
            std::vector<Job*> batch;
            {
                std::unique_lock lock(_mutex);
                _cv.wait(lock, [&] { return _stop || !_queue.empty(); });
                if (_queue.empty()) return; // stopping, nothing left
                // With 100 writes queued and a limit of 64, the first batch takes 64 and the next
                // finds 36 and whatever arrived since.
                while (!_queue.empty() && batch.size() < _maxBatch) {
                    batch.push_back(_queue.front());
                    _queue.pop_front();
                    batch.back()->state = Job::Taken;
                    // Ends the caller's timed wait, so that a batch running longer than the limit
                    // is not taken for a busy writer.
                    batch.back()->cv.notify_one();
                }
            }
            // Runs without the lock, so that callers can go on queueing while the batch executes
            // and commits.
            RunBatch(batch);
            std::lock_guard lock(_mutex);
            for (Job* j : batch) {
                j->state = Job::Done;
                j->cv.notify_one(); // under the lock: the waiter's frame holds the job
            }
        }
    }

    static void Savepoint(Connection& c, const char* sql) { c.Exec(sql); }

    // Brings each job to an end, stored or with its error set. A round is one transaction; another
    // follows when it could not begin because the file was busy, or when a failure ended it
    // midway. A body may therefore run more than once and must not count on a single run.
    void RunBatch(const std::vector<Job*>& batch) {
        std::vector<Job*> pending = batch;
        int busyRounds = 0;
        while (!pending.empty()) {
            std::optional<Lease> lease;
            try {
                lease.emplace(_db.Acquire());
                (*lease)->Begin(true);
            } catch (const DbError& e) {
                if (lease) SafeRollback(**lease);
                // Four busy starts are tried again and the fifth fails the batch. The count covers
                // the whole batch and is not reset between rounds.
                if (e.kind == DbError::Kind::Retry && ++busyRounds < 5) continue; // another process holds the file
                for (Job* j : pending) j->error = std::current_exception();
                return;
            } catch (...) {
                if (lease) SafeRollback(**lease);
                for (Job* j : pending) j->error = std::current_exception();
                return;
            }
            Connection& c = **lease;
            std::vector<Job*> applied, failed, again;
            for (std::size_t i = 0; i < pending.size(); ++i) {
                Job* j = pending[i];
                // Clears what an earlier round left, so that a job that succeeds this time does
                // not report an old error.
                j->error = nullptr;
                bool open = true;
                try {
                    Savepoint(c, "SAVEPOINT request");
                    (*j->body)(c);
                    Savepoint(c, "RELEASE SAVEPOINT request");
                    applied.push_back(j);
                    continue;
                } catch (...) {
                    j->error = std::current_exception();
                    // Some errors end only the statement, others the whole transaction. With the
                    // transaction still open, undoing this one savepoint is enough and the batch
                    // goes on.
                    open = c.TransactionOpen();
                    if (open) {
                        try {
                            Savepoint(c, "ROLLBACK TO SAVEPOINT request");
                            // ROLLBACK TO undoes the work but leaves the savepoint in place;
                            // without the release it would stay nested under the next request's.
                            Savepoint(c, "RELEASE SAVEPOINT request");
                        } catch (...) {
                            open = false;
                        }
                    }
                }
                failed.push_back(j);
                if (!open) {
                    // The engine ended the whole transaction: the requests before this one
                    // are undone with it and run again, as does the rest of the batch.
                    again = applied;
                    // With A, B, C, D pending and C ending the transaction, A, B and D run again
                    // in a new one, while C keeps its error and is done.
                    again.insert(again.end(), pending.begin() + static_cast<std::ptrdiff_t>(i) + 1, pending.end());
                    applied.clear();
                    break;
                }
            }
            // The second test covers the case where the failed request was alone or the first and
            // last of its round: nothing is left to repeat, and there is no transaction to commit.
            if (!again.empty() || !c.TransactionOpen()) {
                SafeRollback(c);
                pending = std::move(again); // each round finishes at least the request that failed
                continue;
            }
            try {
                c.Commit();
                _db.CountCommit(static_cast<long long>(applied.size()));
            } catch (const DbError& e) {
                SafeRollback(c);
                // After a lost connection or a timeout the connection's state is unknown, so it is
                // closed and not lent out again.
                if (e.kind == DbError::Kind::Connection || e.kind == DbError::Kind::Timeout) lease->Discard();
                auto error = std::current_exception();
                for (Job* j : applied) j->error = error;
                // Failed requests get the commit's error in place of their own: their refusal may
                // rest on changes of earlier requests in the batch that were not stored.
                for (Job* j : failed) j->error = error;
            } catch (...) {
                SafeRollback(c);
                auto error = std::current_exception();
                for (Job* j : applied) j->error = error;
                for (Job* j : failed) j->error = error;
            }
            // The batch is finished whether the commit worked or not, and this ends the loop. A
            // failed commit is not repeated.
            pending.clear();
        }
    }

    Database& _db;
    std::size_t _maxBatch;
    std::mutex _mutex;
    // Wakes the writer thread; callers wait on the condition variable in their own job, so
    // finishing one job does not wake them all.
    std::condition_variable _cv;
    std::deque<Job*> _queue;
    bool _stop = false;
    std::thread _thread;
};

// A pool size below 1 is raised to 1, since Acquire could otherwise never open a connection.
Database::Database(Dialect d, const DbOptions& o)
    : _dialect(d), _poolSize(std::max(1, o.poolSize)), _acquireTimeout(o.acquireTimeout) {}
// Defaulted here, where WriteGroup is complete, as the owning pointer needs its destructor.
Database::~Database() = default;

// A batch of 1 gains nothing from grouping and starts no thread; a second call leaves the running
// writer alone.
void Database::StartGrouping(int maxBatch) {
    if (maxBatch > 1 && !_group) _group = std::make_unique<WriteGroup>(*this, maxBatch);
}

// Returns once the queued writes are done. They still acquire connections and may open new ones,
// so this has to run while the engine can connect.
void Database::StopGrouping() { _group.reset(); }

std::size_t Database::writesQueued() const { return _group ? _group->queued() : 0; }

// Needs a group started by StartGrouping. The acquire timeout serves as the limit for being taken
// up by the writer, not for the write itself.
void Database::RunGrouped(const std::function<void(Connection&)>& body) { _group->Run(body, _acquireTimeout); }

} // namespace Vantorel::Server
