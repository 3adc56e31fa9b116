/*
 * Relays bytes between a database client and a server on loopback, and cuts one connection after
 * the server has answered a chosen COMMIT, so the client can't tell that its transaction was
 * applied. An acceptor thread starts one pump thread per connection; the pumps share the
 * countdown, the cut counter and the list of open sockets. The destructor uses that list to wake
 * pumps blocked on their sockets before joining them.
 */
#include "fault_proxy.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <string_view>

namespace Vantorel::Server::Test {
namespace {

std::mutex gMutex;

int Connect(unsigned short port) {
    int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(s);
        return -1;
    }
    return s;
}

bool WriteAll(int s, const char* p, std::size_t n) {
    while (n > 0) {
        // send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a closed peer
        // into an error return instead of a SIGPIPE that would kill the test process.
        ssize_t w = ::send(s, p, n, MSG_NOSIGNAL);
        if (w <= 0) return false;
        p += w;
        n -= static_cast<std::size_t>(w);
    }
    return true;
}

// The simple-query message libpq sends for "COMMIT": 'Q', length 11, the text, NUL.
bool HoldsCommit(std::string_view bytes) {
    // The length counts itself (4), the text (6) and the NUL (1), but not the 'Q'. The view needs
    // sizeof because the bytes contain zeros.
    static const char kCommit[] = {'Q', 0, 0, 0, 11, 'C', 'O', 'M', 'M', 'I', 'T', 0};
    return bytes.find(std::string_view(kCommit, sizeof kCommit)) != std::string_view::npos;
}

} // namespace

CommitCutter::CommitCutter(unsigned short target) : _target(target) {
    _listener = ::socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    ::setsockopt(_listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(_listener, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(_listener, 64) != 0)
        throw std::runtime_error("proxy: cannot listen");
    socklen_t len = sizeof a;
    ::getsockname(_listener, reinterpret_cast<sockaddr*>(&a), &len);
    _port = ntohs(a.sin_port);
    _acceptor = std::thread([this] { AcceptLoop(); });
}

CommitCutter::~CommitCutter() {
    _stop = true;
    ::shutdown(_listener, SHUT_RDWR);
    ::close(_listener);
    // The acceptor goes first, so no pump can be added while they are joined. The joins run
    // without the lock, which each pump needs to finish.
    _acceptor.join();
    {
        std::lock_guard lock(gMutex);
        for (int s : _sockets) ::shutdown(s, SHUT_RDWR);
    }
    for (auto& t : _pumps) t.join();
}

void CommitCutter::AcceptLoop() {
    for (;;) {
        int c = ::accept(_listener, nullptr, nullptr);
        if (c < 0) return;
        if (_stop) {
            ::close(c);
            return;
        }
        std::lock_guard lock(gMutex);
        _pumps.emplace_back([this, c] { Pump(c); });
    }
}

void CommitCutter::Pump(int client) {
    int server = Connect(_target);
    if (server < 0) {
        ::close(client);
        return;
    }
    {
        std::lock_guard lock(gMutex);
        _sockets.push_back(client);
        _sockets.push_back(server);
    }
    char buf[64 * 1024];
    bool cutting = false;
    for (;;) {
        pollfd p[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
        if (::poll(p, 2, 1000) < 0) break;
        if (_stop) break;
        if (p[0].revents & (POLLIN | POLLHUP | POLLERR)) {
            ssize_t n = ::recv(client, buf, sizeof buf, 0);
            if (n <= 0) break;
            // With a countdown of 2 the first COMMIT leaves 1 and passes, the second reaches 0 and
            // marks this connection; at 0 later ones pass untouched. The marked COMMIT is still
            // forwarded below.
            if (HoldsCommit(std::string_view(buf, static_cast<std::size_t>(n))) && _countdown > 0 && --_countdown == 0)
                cutting = true;
            if (!WriteAll(server, buf, static_cast<std::size_t>(n))) break;
        }
        if (p[1].revents & (POLLIN | POLLHUP | POLLERR)) {
            ssize_t n = ::recv(server, buf, sizeof buf, 0);
            if (n <= 0) break;
            if (cutting) {
                // The database answered the COMMIT: it is applied. The answer is dropped.
                ++_cuts;
                break;
            }
            if (!WriteAll(client, buf, static_cast<std::size_t>(n))) break;
        }
    }
    // Both sockets leave the list before they are closed, under one lock; otherwise the destructor
    // could shut down a reused descriptor number.
    std::lock_guard lock(gMutex);
    std::erase(_sockets, client);
    std::erase(_sockets, server);
    ::close(client);
    ::close(server);
}

} // namespace Vantorel::Server::Test
