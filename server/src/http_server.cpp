/*
 * Serves HTTP/1.1 on one Boost.Asio io_context run by a pool of threads. The accept loop registers
 * each new socket as a connection in a shared set, and that connection then cycles through reading
 * a request, handing it to the handler and writing the answer. Every connection runs on its own
 * strand, so its plain fields need no lock; the set is guarded by a mutex, and the counters and
 * flags seen across threads are atomic. At the connection cap, or when descriptors run out, the
 * connection idle the longest is closed to make room. Stopping closes the acceptor first, then
 * lets busy connections finish within a grace period before the threads are joined.
 */
#include "server/http_server.hpp"

#include "protocol/errors.hpp"

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <spdlog/spdlog.h>
#include <nlohmann/json.hpp>

#include <sys/resource.h>

#include <algorithm>
#include <limits>
#include <condition_variable>
#include <future>
#include <mutex>
#include <set>
#include <thread>

namespace Vantorel::Server {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

// Compares exactly, so the caller must pass a lower-case name; OnRead() stores the names that way.
// The first match wins, and the pointer is valid only while the headers stay unchanged.
const std::string* HttpRequest::Header(std::string_view lowerName) const {
    for (const auto& [k, v] : headers)
        if (k == lowerName) return &v;
    return nullptr;
}

namespace {
std::string Lower(std::string_view s) {
    std::string o(s);
    // The cast to unsigned char matters: std::tolower is undefined for negative values, which
    // bytes above 127 can be.
    for (auto& c : o) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return o;
}
// The text goes in unescaped, so it must hold no quotes, backslashes or control characters.
// ErrorBody(7, "x") gives {"code":7,"error":"x"}.
std::string ErrorBody(int code, const char* text) {
    return "{\"code\":" + std::to_string(code) + ",\"error\":\"" + text + "\"}";
}
} // namespace

class HttpConnection;

// State shared by the accept loop, the connections and Stop(). Connections keep a plain reference
// to it, so it must outlive them. The acceptor and the timer are declared after ioc so that they
// are destroyed before it.
struct HttpServer::Impl {
    HttpSettings settings;
    AsyncHandler handler;
    asio::io_context ioc;
    std::optional<tcp::acceptor> acceptor;
    std::optional<asio::steady_timer> backoff;
    // Zero while accepting works; touched only on the acceptor's strand, hence not atomic.
    std::chrono::milliseconds backoffDelay{0};
    std::atomic<std::uint64_t> acceptFailures{0};
    std::atomic<std::size_t> evicting{0}; // chosen to make room, not closed yet
    std::size_t cap = 0;
    // The caller holds the mutex. Connections being evicted no longer count: 10 live with 2
    // evicting gives 8. As evicting changes without the mutex, std::min keeps the unsigned
    // subtraction from wrapping below zero.
    std::size_t OpenLocked() const { return live.size() - std::min(live.size(), evicting.load()); }
    std::vector<std::thread> threads;
    std::atomic<bool> stopping{false};
    // Makes Stop() run its steps once, while stopping tells the accept loop and the connections to
    // wind down.
    std::atomic<bool> stopped{false};
    std::atomic<std::uint64_t> served{0};
    unsigned short boundPort = 0;

    std::mutex mutex;
    std::condition_variable drained;
    std::set<std::shared_ptr<HttpConnection>> live;

    // The io_context takes its concurrency hint from the member settings, not from s, which is
    // already moved from; this relies on settings being declared before ioc.
    explicit Impl(HttpSettings s, AsyncHandler h) : settings(std::move(s)), handler(std::move(h)), ioc(settings.threads) {}
    void Accept();
    void OnAcceptError(const beast::error_code& ec);
    // At the cap: closes the connection idle the longest; false when none is idle.
    bool CloseOldestIdle();
    void Remove(const std::shared_ptr<HttpConnection>& c);
};

namespace {
// Reads the soft limit. The fixed fallback gives Start() a finite number to work with when the
// limit is unknown or infinite.
std::size_t DescriptorLimit() {
    rlimit rl{};
    if (getrlimit(RLIMIT_NOFILE, &rl) != 0 || rl.rlim_cur == RLIM_INFINITY) return 65536;
    return static_cast<std::size_t>(rl.rlim_cur);
}
} // namespace

// One accepted socket and the requests that arrive on it, one after another. The live set and the
// shared_ptr captured by each pending operation keep it alive. Only _idleSince and _evicted may be
// touched from outside its strand.
class HttpConnection : public std::enable_shared_from_this<HttpConnection> {
public:
    HttpConnection(tcp::socket&& socket, HttpServer::Impl& server) : _stream(std::move(socket)), _server(server) {
        // With an error_code a peer that has already gone leaves the address empty instead of
        // throwing into the accept handler.
        beast::error_code ec;
        auto ep = _stream.socket().remote_endpoint(ec);
        if (!ec) _remote = ep.address().to_string();
        auto local = _stream.socket().local_endpoint(ec);
        if (!ec) {
            std::string a = local.address().to_string();
            if (local.address().is_v6()) a = "[" + a + "]";
            _local = a + ":" + std::to_string(local.port());
        }
    }

    // Not part of the constructor, because shared_from_this() works only once a shared_ptr owns
    // the object. The dispatch moves from the acceptor's strand to the connection's own.
    void Start() { asio::dispatch(_stream.get_executor(), [self = shared_from_this()] { self->Read(); }); }

    // Since when it waits for a request (steady clock ticks); 0 while it works on one.
    std::int64_t idleSince() const { return _idleSince.load(std::memory_order_relaxed); }
    bool evicted() const { return _evicted.load(); }

    // From Stop(): an idle connection closes now, a busy one after its answer.
    void CloseIfIdle() {
        // Posted because _busy belongs to the strand. It also lets Stop() call this while holding
        // the mutex that Remove() needs.
        asio::post(_stream.get_executor(), [self = shared_from_this()] {
            if (!self->_busy) {
                beast::error_code ec;
                self->_stream.socket().shutdown(tcp::socket::shutdown_both, ec);
                // Closing aborts the pending read; its handler then reaches Close() through
                // OnRead(), which takes the connection out of the live set and settles the
                // evicting count.
                self->_stream.socket().close(ec);
            } else if (self->_evicted.exchange(false)) {
                --self->_server.evicting; // it started on a request meanwhile: it stays
            }
        });
    }
    // Chosen to make room at the cap: true when it was not chosen already.
    bool Evict() {
        // Whoever flips the flag also adjusts the counter, here and where it is cleared, so one
        // connection is not counted twice.
        if (_evicted.exchange(true)) return false;
        ++_server.evicting;
        CloseIfIdle();
        return true;
    }

private:
    void Read() {
        // Catches a connection that finished its answer after Stop() began: it closes instead of
        // waiting for another request.
        if (_server.stopping) return Close();
        // A Beast parser handles a single message, so each request needs a new one. The buffer is
        // kept, since it may already hold the start of the next request.
        _parser.emplace();
        _parser->body_limit(_server.settings.maxBodyBytes);
        _parser->header_limit(static_cast<std::uint32_t>(_server.settings.maxHeaderBytes));
        // A new connection must deliver its first request within requestTimeout; later ones may
        // wait for idleTimeout. The deadline is not renewed between header and body, so it covers
        // both.
        _stream.expires_after(_requests == 0 ? _server.settings.requestTimeout : _server.settings.idleTimeout);
        _busy = false;
        // At least 1, because 0 means "working on a request".
        _idleSince = std::max<std::int64_t>(1, std::chrono::steady_clock::now().time_since_epoch().count());
        http::async_read_header(_stream, _buffer, *_parser,
                                [self = shared_from_this()](beast::error_code ec, std::size_t) { self->OnHeader(ec); });
    }

    // Clients such as libcurl ask before sending a larger body: answer "100 Continue" so
    // that they do not wait for their own time-out.
    void OnHeader(beast::error_code ec) {
        if (ec) return OnRead(ec);
        // From here CloseOldestIdle() passes this connection over, even though its body is still
        // to come.
        _idleSince = 0;
        auto readBody = [self = shared_from_this()] {
            http::async_read(self->_stream, self->_buffer, *self->_parser,
                             [self](beast::error_code e, std::size_t) { self->OnRead(e); });
        };
        auto expect = _parser->get()[http::field::expect];
        // A request without a body is already done after its header and needs no interim answer.
        if (Lower(std::string(expect)) == "100-continue" && !_parser->is_done()) {
            // Beast keeps only a reference to the message, so the handler captures the shared_ptr
            // to hold it until the write ends. The response in Send() is held the same way.
            auto cont = std::make_shared<http::response<http::empty_body>>(http::status::continue_, 11);
            http::async_write(_stream, *cont, [self = shared_from_this(), cont, readBody](beast::error_code e, std::size_t) {
                if (e) return self->Close();
                readBody();
            });
            return;
        }
        readBody();
    }

    void OnRead(beast::error_code ec) {
        // With these errors the peer has left, time ran out or the socket was closed here, so no
        // answer is attempted.
        if (ec == http::error::end_of_stream || ec == beast::error::timeout || ec == asio::error::operation_aborted ||
            ec == asio::error::connection_reset || ec == asio::error::bad_descriptor)
            return Close();
        // Set before error answers too, so that CloseIfIdle() does not cut them off.
        _busy = true;
        // Needed again for a failed header read, which gets here without passing the reset in
        // OnHeader().
        _idleSince = 0;
        // Taken after the body has arrived: the logged time covers the handler and the way back to
        // the strand, not the upload.
        auto started = std::chrono::steady_clock::now();
        if (ec) {
            // Too large, malformed: answer and close, the stream cannot be trusted any more.
            int status = (ec == http::error::body_limit || ec == http::error::header_limit) ? 413 : 400;
            HttpReply r;
            r.status = status;
            r.body = status == 413 ? ErrorBody(Protocol::ErrorCode::TooLarge, "request too large")
                                  : ErrorBody(Protocol::ErrorCode::Malformed, "malformed HTTP request");
            _keepAlive = false;
            return Send(std::move(r), "-", "-", started);
        }
        auto& req = _parser->get();
        HttpRequest in;
        in.method = std::string(req.method_string());
        in.target = std::string(req.target());
        // "/a?b=1" splits into path "/a" and query "b=1". Without a question mark q is npos and
        // the path takes the whole target. Percent escapes stay as they are.
        auto q = in.target.find('?');
        in.path = in.target.substr(0, q);
        if (q != std::string::npos) in.query = in.target.substr(q + 1);
        for (const auto& f : req) in.headers.emplace_back(Lower(std::string(f.name_string())), std::string(f.value()));
        // Only "chunked" alone is a body framing we read; "chunked, identity" and the like
        // would have the body skipped or misread.
        if (auto te = req[http::field::transfer_encoding]; !te.empty() && Lower(std::string(te)) != "chunked") {
            HttpReply r;
            r.status = 400;
            r.body = ErrorBody(Protocol::ErrorCode::Malformed, "unsupported Transfer-Encoding");
            _keepAlive = false;
            return Send(std::move(r), in.method, in.path, started);
        }
        in.body = std::move(req.body());
        in.remoteAddress = _remote;
        in.localAddress = _local;
        _keepAlive = req.keep_alive();
        // Copied because the request is moved into the handler, while the log still needs both
        // values.
        std::string method = in.method, path = in.path;
        auto self = shared_from_this();
        // May be called from any thread, during the handler or later, as the work is posted to the
        // strand. It must be called once for each request: a second call would start another
        // write, and without a call the connection stays busy and reads nothing more.
        auto respond = [self, method, path, started](HttpReply out) {
            asio::post(self->_stream.get_executor(), [self, out = std::move(out), method, path, started]() mutable {
                ++self->_requests;
                self->Send(std::move(out), method, path, started);
            });
        };
        try {
            _server.handler(std::move(in), std::move(respond));
        } catch (const std::exception& e) {
            spdlog::error("handler failed on {} {}: {}", method, path, e.what());
            HttpReply out;
            out.status = 500;
            out.body = ErrorBody(Protocol::ErrorCode::Internal, "internal error");
            // Still on the strand here, so the answer is sent directly. A handler must not throw
            // after it has responded, or two answers would go out.
            ++_requests;
            Send(std::move(out), method, path, started);
        }
    }

    void Send(HttpReply r, const std::string& method, const std::string& path, std::chrono::steady_clock::time_point started) {
        auto res = std::make_shared<http::response<http::string_body>>();
        res->version(11);
        res->result(static_cast<http::status>(r.status));
        res->set(http::field::server, "vantorel-server");
        if (!r.contentType.empty()) res->set(http::field::content_type, r.contentType);
        // set() replaces a field of the same name, so a Content-Type entry here overrides
        // r.contentType, and the last of several equal names wins.
        for (auto& [k, v] : r.headers) res->set(k, v);
        // Once the server is stopping, the answer itself announces that the connection will close.
        bool keep = _keepAlive && !_server.stopping;
        res->keep_alive(keep);
        bool head = method == "HEAD";
        std::size_t bytes = r.body.size();
        if (head) {
            // HEAD announces the length the body would have but sends none: a 120-byte body gives
            // Content-Length 120 and no payload.
            res->content_length(bytes);
        } else {
            res->body() = std::move(r.body);
            res->prepare_payload();
        }
        if (_server.settings.accessLog) {
            auto us = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started).count();
            // One JSON line a request; never headers or bodies (they carry tokens and codes).
            nlohmann::json line = {{"remote", _remote}, {"method", method},
                                   {"path", r.logPath.empty() ? path : r.logPath}, {"status", r.status},
                                   {"bytes", bytes}, {"us", us}};
            if (!r.logUser.empty()) line["user"] = r.logUser;
            // The path comes from the client and may not be valid UTF-8; without the replace
            // handler dump() would throw.
            spdlog::info("access {}", line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
        }
        _server.served++;
        // The handler may have outlasted the deadline set in Read(), and then the write would time
        // out at once.
        _stream.expires_after(_server.settings.requestTimeout);
        http::async_write(_stream, *res, [self = shared_from_this(), res, keep](beast::error_code ec, std::size_t) {
            if (ec || !keep) return self->Close();
            self->Read();
        });
    }

    void Close() {
        beast::error_code ec;
        _stream.socket().shutdown(tcp::socket::shutdown_send, ec);
        _stream.socket().close(ec);
        _busy = false;
        // A connection chosen for eviction may close by any route; the count is given back here
        // unless CloseIfIdle() has already done so.
        if (_evicted.exchange(false)) --_server.evicting;
        if (!_removed) {
            _removed = true;
            _server.Remove(shared_from_this());
        }
    }

    beast::tcp_stream _stream;
    HttpServer::Impl& _server;
    beast::flat_buffer _buffer;
    std::optional<http::request_parser<http::string_body>> _parser;
    std::string _remote;
    std::string _local;
    std::atomic<std::int64_t> _idleSince{0};
    std::atomic<bool> _evicted{false};
    bool _keepAlive = false;
    // True from a complete request or a failed read until the next Read() or Close(); still false
    // while header and body arrive.
    bool _busy = false;
    bool _removed = false;
    // Counts answers to requests given to the handler; zero selects the first-request deadline in
    // Read().
    std::uint64_t _requests = 0;
};

// One accept is pending at a time, and each completion starts the next. The strand passed here
// becomes the executor of the new socket.
void HttpServer::Impl::Accept() {
    acceptor->async_accept(asio::make_strand(ioc), [this](beast::error_code ec, tcp::socket socket) {
        if (stopping) return;
        if (ec) return OnAcceptError(ec);
        backoffDelay = std::chrono::milliseconds(0);
        std::size_t open;
        {
            std::lock_guard lock(mutex);
            open = OpenLocked();
        }
        // Eviction finishes later, so live may exceed the cap for a while. With a cap of 100 and
        // 100 open, one is chosen and the newcomer enters: 101 live, 1 evicting, 100 counted.
        if (open >= cap && !CloseOldestIdle()) {
            // Every connection is working on a request: the newcomer waits for none of them.
            beast::error_code ignored;
            socket.close(ignored);
        } else {
            auto c = std::make_shared<HttpConnection>(std::move(socket), *this);
            {
                std::lock_guard lock(mutex);
                live.insert(c);
            }
            // Started only after the insert: a connection that closed at once would otherwise call
            // Remove() too early and then stay in the set.
            c->Start();
        }
        Accept();
    });
}

// Out of descriptors (or memory), accept() fails at once and would be called again at
// once: a spinning thread and no log. Make room by closing an idle connection, say so,
// and wait a little longer each time before the next accept.
void HttpServer::Impl::OnAcceptError(const beast::error_code& ec) {
    const bool resources = ec == asio::error::no_descriptors || ec.value() == ENFILE || ec == asio::error::no_buffer_space ||
                           ec == asio::error::no_memory;
    if (!resources) return Accept(); // the peer went away before we took it (ECONNABORTED, ...)
    const auto failures = ++acceptFailures;
    std::size_t open;
    {
        std::lock_guard lock(mutex);
        open = OpenLocked();
    }
    CloseOldestIdle();
    // Doubles from 10 ms up to one second: 10, 20, 40, 80, 160, 320, 640, 1000. A successful
    // accept resets it to zero.
    backoffDelay = std::min(std::chrono::milliseconds(1000), std::max(std::chrono::milliseconds(10), backoffDelay * 2));
    if (failures == 1 || failures % 100 == 0 || backoffDelay >= std::chrono::milliseconds(1000))
        spdlog::warn("accept failed ({}): {} open connections; accepting again in {} ms ({} failures so far)", ec.message(),
                     open, backoffDelay.count(), failures);
    backoff->expires_after(backoffDelay);
    backoff->async_wait([this](beast::error_code e) {
        if (!e && !stopping) Accept();
    });
}

// Scans for the smallest non-zero idle time: of 500, 300 and 0 it takes 300. The choice can be
// outdated by the time the strand acts on it; CloseIfIdle() then keeps the connection, although
// true was returned.
bool HttpServer::Impl::CloseOldestIdle() {
    std::shared_ptr<HttpConnection> oldest;
    std::int64_t since = std::numeric_limits<std::int64_t>::max();
    {
        std::lock_guard lock(mutex);
        for (const auto& c : live) {
            auto t = c->idleSince();
            if (t != 0 && t < since && !c->evicted()) {
                since = t;
                oldest = c;
            }
        }
    }
    return oldest && oldest->Evict();
}

void HttpServer::Impl::Remove(const std::shared_ptr<HttpConnection>& c) {
    std::lock_guard lock(mutex);
    live.erase(c);
    drained.notify_all();
}

HttpServer::HttpServer(HttpSettings settings, AsyncHandler handler)
    : _impl(std::make_unique<Impl>(std::move(settings), std::move(handler))) {}

// Wraps a synchronous handler, which occupies one of the server's threads until it returns.
HttpServer::HttpServer(HttpSettings settings, Handler handler)
    : HttpServer(std::move(settings), AsyncHandler([h = std::move(handler)](HttpRequest&& r, Respond respond) { respond(h(r)); })) {}

HttpServer::~HttpServer() { Stop(); }

// Throws on a bad address or a port that cannot be bound, before any thread exists. With port 0
// the system picks one, and the return value tells which.
unsigned short HttpServer::Start() {
    auto& s = *_impl;
    tcp::endpoint ep(asio::ip::make_address(s.settings.address), s.settings.port);
    s.acceptor.emplace(asio::make_strand(s.ioc));
    s.acceptor->open(ep.protocol());
    // Must come before bind(); it lets a restarted server take the port while old connections are
    // still in TIME_WAIT.
    s.acceptor->set_option(asio::socket_base::reuse_address(true));
    s.acceptor->bind(ep);
    s.acceptor->listen(asio::socket_base::max_listen_connections);
    s.boundPort = s.acceptor->local_endpoint().port();
    // Below the descriptor limit, with room for the storage, files and the log.
    const std::size_t limit = DescriptorLimit(),
                      reserve = std::min<std::size_t>(limit / 2, std::min<std::size_t>(limit / 4, 64) + s.settings.reservedDescriptors);
    // With a limit of 1024 and 100 reserved descriptors: min(256, 64) + 100 = 164, below half the
    // limit, so the cap is 860. The reserve takes at most half, and the cap is at least 1.
    s.cap = std::max<std::size_t>(1, limit - reserve);
    if (s.settings.maxConnections > 0) s.cap = std::min(s.cap, s.settings.maxConnections);
    // Shares the acceptor's strand, so timer and accept handlers do not overlap.
    s.backoff.emplace(s.acceptor->get_executor());
    // Queued before the threads start, because run() returns at once when there is no work.
    s.Accept();
    for (int i = 0; i < std::max(1, s.settings.threads); ++i) s.threads.emplace_back([&s] { s.ioc.run(); });
    return s.boundPort;
}

// Joins the server's threads, so it must not be called from one of them, for example inside a
// handler. A second caller returns at once, even if the first is still waiting.
void HttpServer::Stop() {
    auto& s = *_impl;
    if (s.stopped.exchange(true)) return;
    s.stopping = true;
    if (s.acceptor) {
        std::promise<void> closed;
        // On the acceptor's strand no accept handler can be halfway through. Later ones see
        // stopping, so after the wait no connection joins the live set.
        asio::post(s.acceptor->get_executor(), [&] {
            beast::error_code ec;
            s.acceptor->close(ec);
            s.backoff->cancel();
            closed.set_value();
        });
        // Without threads, as when Start() threw, nothing would run the posted work and the wait
        // would not end.
        if (!s.threads.empty()) closed.get_future().wait();
    }
    {
        std::unique_lock lock(s.mutex);
        for (auto& c : s.live) c->CloseIfIdle();
        // Waiting releases the mutex, so Remove() can empty the set and wake this thread early.
        s.drained.wait_for(lock, s.settings.shutdownGrace, [&] { return s.live.empty(); });
        if (!s.live.empty()) spdlog::warn("shutdown: {} connections still open after the grace period", s.live.size());
    }
    s.ioc.stop();
    for (auto& t : s.threads)
        if (t.joinable()) t.join();
    std::lock_guard lock(s.mutex);
    s.live.clear();
}

unsigned short HttpServer::port() const { return _impl->boundPort; }
bool HttpServer::stopping() const { return _impl->stopping; }
std::size_t HttpServer::openConnections() const {
    std::lock_guard lock(_impl->mutex);
    return _impl->OpenLocked();
}
std::uint64_t HttpServer::requestsServed() const { return _impl->served; }
std::size_t HttpServer::connectionCap() const { return _impl->cap; }
std::uint64_t HttpServer::acceptFailures() const { return _impl->acceptFailures; }

} // namespace Vantorel::Server
