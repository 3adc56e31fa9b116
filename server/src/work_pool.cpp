/*
 * Runs queued jobs on worker threads and refuses those it cannot start in time. Submit() queues or
 * refuses, Work() takes from the front, and Reap() clears out late jobs while the workers are
 * busy. They share the queue and the stop flag under one mutex, and a job is called only with that
 * mutex released.
 */
#include "work_pool.hpp"

#include <openssl/crypto.h>

namespace Vantorel::Server {

WorkPool::WorkPool(std::string name, int threads, std::size_t queueLimit, std::chrono::milliseconds maxWait)
    : _name(std::move(name)), _limit(std::max<std::size_t>(1, queueLimit)), _maxWait(maxWait) {
    for (int i = 0; i < std::max(1, threads); ++i) _threads.emplace_back([this] {
        Work();
        OPENSSL_thread_stop(); // what crypto on this thread left behind
    });
    _reaper = std::thread([this] { Reap(); });
}

WorkPool::~WorkPool() {
    std::deque<Entry> left;
    {
        // The queue is emptied under the same lock that sets the flag, so workers find nothing
        // left and return. Jobs already running are waited for by the joins.
        std::lock_guard lock(_mutex);
        _stop = true;
        left.swap(_queue);
    }
    _cv.notify_all();
    _reaperCv.notify_all();
    for (auto& e : left) e.job(false);
    for (auto& t : _threads) t.join();
    _reaper.join();
}

void WorkPool::Submit(Job job) {
    {
        std::lock_guard lock(_mutex);
        if (!_stop && _queue.size() < _limit) {
            _queue.push_back({std::move(job), std::chrono::steady_clock::now()});
            _cv.notify_one();
            return;
        }
    }
    // Refused on the caller's own thread, before Submit() returns.
    job(false);
}

std::size_t WorkPool::waiting() const {
    std::lock_guard lock(_mutex);
    return _queue.size();
}

void WorkPool::Work() {
    for (;;) {
        Entry e;
        {
            std::unique_lock lock(_mutex);
            _cv.wait(lock, [&] { return _stop || !_queue.empty(); });
            if (_queue.empty()) return;
            e = std::move(_queue.front());
            _queue.pop_front();
        }
        // Checked again here because the reaper looks only now and then.
        const bool fresh = std::chrono::steady_clock::now() - e.queued <= _maxWait;
        e.job(fresh);
    }
}

void WorkPool::Reap() {
    std::unique_lock lock(_mutex);
    while (!_stop) {
        // With a limit of 2000 ms it looks every 500 ms, so a stuck job is refused after about
        // 2500 ms at the latest.
        _reaperCv.wait_for(lock, std::max(std::chrono::milliseconds(10), _maxWait / 4));
        const auto oldest = std::chrono::steady_clock::now() - _maxWait;
        std::vector<Job> late;
        // Jobs are queued in order of time, so the first one that is not late ends the search.
        while (!_queue.empty() && _queue.front().queued < oldest) {
            late.push_back(std::move(_queue.front().job));
            _queue.pop_front();
        }
        if (late.empty()) continue;
        lock.unlock();
        for (auto& j : late) j(false);
        lock.lock();
    }
}

} // namespace Vantorel::Server
