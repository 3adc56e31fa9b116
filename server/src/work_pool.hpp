#pragma once
// Worker threads for blocking work (the storage), apart from the HTTP threads, with a
// bounded queue: past the limit a job is refused at once, and a job that waited longer
// than the limit is refused without running, so callers learn "busy" in bounded time
// even while every worker hangs on a database that does not answer.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace Vantorel::Server {

class WorkPool {
public:
    // `run(true)`: do the work; `run(false)`: refused (queue full, waited too long, or
    // the pool stops), answer "busy". Exactly one of the two calls happens.
    using Job = std::function<void(bool run)>;

    WorkPool(std::string name, int threads, std::size_t queueLimit, std::chrono::milliseconds maxWait);
    ~WorkPool(); // refuses what still waits, then joins
    WorkPool(const WorkPool&) = delete;
    WorkPool& operator=(const WorkPool&) = delete;

    void Submit(Job job);
    std::size_t waiting() const;

private:
    struct Entry {
        Job job;
        std::chrono::steady_clock::time_point queued;
    };
    void Work();
    void Reap(); // refuses jobs that waited too long while every worker is busy

    std::string _name;
    std::size_t _limit;
    std::chrono::milliseconds _maxWait;
    mutable std::mutex _mutex;
    std::condition_variable _cv, _reaperCv;
    std::deque<Entry> _queue;
    bool _stop = false;
    std::vector<std::thread> _threads;
    std::thread _reaper;
};

} // namespace Vantorel::Server
