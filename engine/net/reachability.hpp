#pragma once
// Network reachability: can this device reach the backend right now? A desktop has no
// carrier or Wi-Fi state worth asking, so the answer comes from the service itself: a
// short non-blocking TCP connect to the host and port of the watched address, kept for a
// little while, and corrected at once by what real exchanges see (a connection that
// fails means not reachable, any answer means reachable).
#include <string>

namespace Vantorel::Engine::Net {

enum class NetworkReachability { NotReachable = 0, Reachable = 1 };

class Reachability {
public:
    // The address whose host and port are probed ("http://127.0.0.1:8737/user"). Empty:
    // nothing is probed and the network counts as reachable.
    static void Watch(const std::string& url);
    static const std::string& watched();
    // The current state: the last probe or exchange if it is recent, else a new probe.
    static NetworkReachability Current();
    static bool IsReachable() { return Current() == NetworkReachability::Reachable; }
    // Forgets the last result, so the next Current() probes again.
    static void Invalidate();
    // What exchanges report (HttpClient calls these for the watched host).
    static void Report(const std::string& url, bool connected);

    static double maxAgeSeconds;   // how long a result is kept
    static double probeTimeoutSeconds;
};

// "host" and port of an http(s) address; false when it has none.
bool SplitHostPort(const std::string& url, std::string& host, int& port);

} // namespace Vantorel::Engine::Net
