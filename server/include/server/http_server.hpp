#pragma once
// HTTP/1.1 with keep-alive on Boost.Beast: a fixed pool of threads runs the accept loop,
// the connections and the handler; requests are bounded in size and time. Stop() stops
// accepting, closes idle connections and lets requests in flight finish.
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace Vantorel::Server {

struct HttpRequest {
    std::string method; // "GET", "POST", ...
    std::string localAddress; // the address and port the client connected to ("127.0.0.1:8080")
    std::string target; // path and query as sent
    std::string path;   // without the query, percent-decoding not applied
    std::string query;  // after "?", or empty
    std::vector<std::pair<std::string, std::string>> headers; // names in lower case
    std::string body;
    std::string remoteAddress;
    const std::string* Header(std::string_view lowerName) const;
};

struct HttpReply {
    int status = 200;
    std::string body;
    std::string contentType = "application/json";
    std::vector<std::pair<std::string, std::string>> headers;
    std::string logPath; // the path as the access log shows it (secrets masked); empty: the path
    std::string logUser;
};

struct HttpSettings {
    std::string address = "127.0.0.1";
    unsigned short port = 0; // 0: any free port
    int threads = 4;
    std::size_t maxBodyBytes = 64 * 1024;
    std::size_t maxHeaderBytes = 8 * 1024;
    std::chrono::seconds requestTimeout{15};
    std::chrono::seconds idleTimeout{30};
    std::chrono::seconds shutdownGrace{10};
    bool accessLog = true;
    // Open connections at most; 0: the descriptor limit less a reserve for storage and
    // files. At the cap the connection idle the longest is closed for a new one.
    std::size_t maxConnections = 0;
    // Descriptors the rest of the process needs (the storage's connections), kept free
    // beside the fixed reserve when the cap is taken from the descriptor limit.
    std::size_t reservedDescriptors = 0;
};

class HttpServer {
public:
    using Handler = std::function<HttpReply(const HttpRequest&)>;
    // An answer given later, from any thread, exactly once.
    using Respond = std::function<void(HttpReply)>;
    using AsyncHandler = std::function<void(HttpRequest&&, Respond)>;
    // `handler` runs on the I/O threads: only for work that never blocks.
    HttpServer(HttpSettings settings, Handler handler);
    HttpServer(HttpSettings settings, AsyncHandler handler);
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // Binds and starts the threads; returns the port bound. Throws when it cannot bind.
    unsigned short Start();
    // Graceful stop; returns once every thread has ended. Safe to call twice.
    void Stop();
    unsigned short port() const;
    bool stopping() const; // Stop() has begun
    std::size_t openConnections() const; // not counting those being closed to make room
    std::uint64_t requestsServed() const;
    std::size_t connectionCap() const;
    std::uint64_t acceptFailures() const; // accept() errors seen (out of descriptors, ...)

    struct Impl; // shared with the connections in the source file

private:
    std::unique_ptr<Impl> _impl;
};

} // namespace Vantorel::Server
