#pragma once
// A loopback TCP proxy in front of PostgreSQL that cuts a connection right after a COMMIT
// reached the database (forwarded, answered, the answer dropped): the one fault where the
// server cannot know whether its transaction was applied. Everything else passes through.
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace Vantorel::Server::Test {

class CommitCutter {
public:
    explicit CommitCutter(unsigned short target);
    ~CommitCutter();
    unsigned short port() const { return _port; }
    // Cuts the connection that carries the `n`-th COMMIT from now (1: the next one).
    void CutCommit(int n = 1) { _countdown = n; }
    int cuts() const { return _cuts; }

private:
    void AcceptLoop();
    void Pump(int client);

    unsigned short _target;
    unsigned short _port = 0;
    int _listener = -1;
    std::atomic<bool> _stop{false};
    std::atomic<int> _countdown{0};
    std::atomic<int> _cuts{0};
    std::thread _acceptor;
    std::vector<std::thread> _pumps;
    std::vector<int> _sockets;
};

} // namespace Vantorel::Server::Test
