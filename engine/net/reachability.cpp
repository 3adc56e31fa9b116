/*
 * Keeps one process-wide record of whether the watched host answers, and refreshes it on demand.
 * Watch() splits the address into host and port and clears the old result; Current() returns the
 * kept result while it is young enough and otherwise blocks in a TCP probe. Report() writes the
 * outcome of real traffic into the same record, and Invalidate() makes the next Current() probe
 * again. An empty host in the record switches probing off.
 */
#include "net/reachability.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace Vantorel::Engine::Net {

namespace {

using SteadyClock = std::chrono::steady_clock;

struct State {
    std::string url, host;
    int port = 0;
    bool known = false;
    // Has meaning only while known is true; a fresh State has known false, so Current() probes
    // before it reads this.
    bool reachable = true;
    SteadyClock::time_point at;
};
State& state() {
    static State s;
    return s;
}

// A TCP connect that gives up after `timeout` seconds; true when it connected.
bool Probe(const std::string& host, int port, double timeout) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) return false;
    bool ok = false;
    for (addrinfo* a = found; a && !ok; a = a->ai_next) {
        int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) continue;
        int rc = ::connect(fd, a->ai_addr, a->ai_addrlen);
        if (rc == 0) {
            ok = true;
        } else if (errno == EINPROGRESS) {
            pollfd p{fd, POLLOUT, 0};
            // poll takes milliseconds, so 0.25 becomes 250, and each address of the host gets its
            // own wait.
            if (::poll(&p, 1, static_cast<int>(timeout * 1000)) == 1) {
                int err = 0;
                socklen_t len = sizeof err;
                // A writable socket only says the attempt has ended; SO_ERROR tells success (0)
                // from a refusal.
                ok = ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0;
            }
        }
        ::close(fd);
    }
    freeaddrinfo(found);
    return ok;
}

} // namespace

double Reachability::maxAgeSeconds = 2.0;
double Reachability::probeTimeoutSeconds = 0.25;

// Cuts away the scheme, then the path, then any user part: a rest of "[::1]:8737" gives host "::1"
// and port 8737. Without a port, https gets 443 and other schemes 80. atoi turns text that is no
// number into 0, which the last line refuses. host and port may be changed even when the result is
// false.
bool SplitHostPort(const std::string& url, std::string& host, int& port) {
    auto scheme = url.find("://");
    if (scheme == std::string::npos) return false;
    const std::string proto = url.substr(0, scheme);
    std::string rest = url.substr(scheme + 3);
    rest = rest.substr(0, rest.find_first_of("/?#"));
    if (auto at = rest.rfind('@'); at != std::string::npos) rest = rest.substr(at + 1);
    port = proto == "https" ? 443 : 80;
    if (!rest.empty() && rest[0] == '[') {
        auto close = rest.find(']');
        if (close == std::string::npos) return false;
        host = rest.substr(1, close - 1);
        rest = rest.substr(close + 1);
        if (!rest.empty() && rest[0] == ':') port = std::atoi(rest.c_str() + 1);
    } else {
        auto colon = rest.find(':');
        host = rest.substr(0, colon);
        if (colon != std::string::npos) port = std::atoi(rest.c_str() + colon + 1);
    }
    return !host.empty() && port > 0 && port < 65536;
}

void Reachability::Watch(const std::string& url) {
    State& s = state();
    if (s.url == url) return;
    s = State{};
    s.url = url;
    if (!SplitHostPort(url, s.host, s.port)) s.host.clear();
}

const std::string& Reachability::watched() { return state().url; }

NetworkReachability Reachability::Current() {
    State& s = state();
    if (s.host.empty()) return NetworkReachability::Reachable;
    const auto now = SteadyClock::now();
    if (!s.known || std::chrono::duration<double>(now - s.at).count() > maxAgeSeconds) {
        s.reachable = Probe(s.host, s.port, probeTimeoutSeconds);
        s.known = true;
        // Read again after the probe, so the time spent waiting does not count toward the result's
        // age.
        s.at = SteadyClock::now();
    }
    return s.reachable ? NetworkReachability::Reachable : NetworkReachability::NotReachable;
}

void Reachability::Invalidate() { state().known = false; }

void Reachability::Report(const std::string& url, bool connected) {
    State& s = state();
    if (s.host.empty()) return;
    std::string host;
    int port = 0;
    if (!SplitHostPort(url, host, port) || host != s.host || port != s.port) return;
    s.reachable = connected;
    s.known = true;
    s.at = SteadyClock::now();
}

} // namespace Vantorel::Engine::Net
