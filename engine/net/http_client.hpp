#pragma once
// HttpClient: HTTP exchanges on libcurl's multi interface. Nothing runs on another thread:
// Poll() moves every transfer forward and calls the finished ones' callbacks, so answers
// arrive on the thread that polls (the main thread, once per frame, from a FrameLoop hook).
//
// Every exchange has a connect time-out and a total time-out: one server that accepts a
// connection and never answers must not hold anything waiting behind it for ever.
#include "core/event.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace Vantorel::Engine {
class FrameLoop;
}

namespace Vantorel::Engine::Net {

struct HttpTimeouts {
    double connectSeconds = 5.0;
    double totalSeconds = 20.0;
};

struct HttpRequest {
    std::string method = "GET";
    std::string url;
    std::vector<std::pair<std::string, std::string>> headers; // sent in this order
    std::optional<std::string> body;                          // none: no body at all
    std::optional<HttpTimeouts> timeouts;                     // none: the client's defaults
};

enum class HttpOutcome {
    Completed,     // an answer arrived (any status)
    ConnectFailed, // no connection (refused, unresolvable, connect time-out)
    TimedOut,      // connected, but the whole exchange took longer than allowed
    Failed,        // any other transport fault (reset, malformed answer...)
    Cancelled,
};

struct HttpResult {
    HttpOutcome outcome = HttpOutcome::Failed;
    int status = 0;        // HTTP status, 0 when no answer arrived
    std::string error;     // the transport's error text; empty when an answer arrived
    std::string body;
    double seconds = 0;    // wall time of the exchange
    // An answer arrived and its status is below 400.
    bool succeeded() const { return outcome == HttpOutcome::Completed && status > 0 && status < 400; }
};

// One exchange that has been started. Dropping the handle cancels the exchange (its
// callback is not called).
class HttpTransfer {
public:
    virtual ~HttpTransfer() = default;
    virtual bool done() const = 0;
    // How much of the answer's body has arrived, 0..1 (0 while its length is unknown).
    virtual float progress() const { return done() ? 1.0f : 0.0f; }
};
using HttpTransferHandle = std::unique_ptr<HttpTransfer>;

// What every finished exchange reports (for logs and the simulator's printout).
struct HttpExchangeRecord {
    std::string method, url;
    HttpOutcome outcome;
    int status;
    double seconds;
};

class HttpClient {
public:
    HttpClient();
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    // The process's client.
    static HttpClient& Shared();

    // Starts an exchange at once; `done` is called from Poll() when it ends.
    HttpTransferHandle Send(HttpRequest request, std::function<void(const HttpResult&)> done);

    // Moves every transfer forward and reports the finished ones. At most once per frame
    // of the current world: a second call in the same frame does nothing unless `force`.
    void Poll(bool force = false);
    // Waits up to `seconds` for network activity on the transfers in flight (not a
    // sleep: it returns as soon as a socket is ready), then polls. For command-line
    // programs and tests that drive frames themselves.
    void WaitAndPoll(double seconds);
    std::size_t inFlight() const;

    // Polls at the start of every frame of `loop` until the returned token is dropped.
    [[nodiscard]] std::unique_ptr<ScopedSubscription<>> AttachTo(FrameLoop& loop);

    HttpTimeouts defaultTimeouts;
    Event<const HttpExchangeRecord&> Exchanged;

    struct Impl;

private:
    std::unique_ptr<Impl> _impl;
};

// Percent-encodes a text for a query or a path segment (letters, digits, "-._~" stay).
std::string UrlEncode(std::string_view text);

} // namespace Vantorel::Engine::Net
