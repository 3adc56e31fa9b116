// The HTTP layer alone: keep-alive, limits, time-outs and the graceful stop.
#include "server/http_server.hpp"

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <gtest/gtest.h>

#include <future>
#include <thread>

using namespace Vantorel::Server;
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {

// The limits are tight so that the tests can reach them quickly: a 4096-byte body passes the
// 1024-byte limit, and a time-out is met after about a second. The grace of 10 s leaves a stop
// plenty of room for the request it has to wait for.
HttpSettings Small() {
    HttpSettings s;
    s.threads = 2;
    s.accessLog = false;
    s.maxBodyBytes = 1024;
    s.requestTimeout = std::chrono::seconds(1);
    s.idleTimeout = std::chrono::seconds(1);
    s.shutdownGrace = std::chrono::seconds(10);
    return s;
}

// Reports what the server parsed, so a test can check path, query and body length in one
// comparison. The JSON is put together without escaping, so the targets used here must hold no
// quotes or backslashes.
HttpReply Echo(const HttpRequest& r) {
    HttpReply out;
    out.body = "{\"path\":\"" + r.path + "\",\"query\":\"" + r.query + "\",\"bytes\":" + std::to_string(r.body.size()) + "}";
    return out;
}

// One blocking connection, opened by the constructor and closed with the object. The io_context
// has to be declared before the stream that is built on it. The buffer belongs to the connection,
// not to a call: a read may take in more bytes than one response needs, and the next read must
// find them.
struct Client {
    asio::io_context ioc;
    beast::tcp_stream stream{ioc};
    beast::flat_buffer buffer;
    explicit Client(unsigned short port) {
        stream.expires_after(std::chrono::seconds(10));
        stream.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
    }
    // An empty body makes a GET, anything else a POST. The version 11 stands for HTTP/1.1, where a
    // connection stays open unless one side says otherwise. A failed write or read throws, which
    // ends the test with a failure.
    http::response<http::string_body> Send(const std::string& target, std::string body = "") {
        http::request<http::string_body> req(body.empty() ? http::verb::get : http::verb::post, target, 11);
        req.set(http::field::host, "127.0.0.1");
        req.body() = std::move(body);
        // Derives Content-Length from the body, so it has to run after the body is set.
        req.prepare_payload();
        http::write(stream, req);
        http::response<http::string_body> res;
        http::read(stream, buffer, res);
        return res;
    }
};

} // namespace

TEST(HttpServer, KeepAliveServesSeveralRequestsOnOneConnection) {
    HttpServer server(Small(), Echo);
    auto port = server.Start();
    Client c(port);
    // The same client sends each request, so a server that closed after the first answer would
    // make the second Send throw. The two-byte body "{}" turns them into POSTs and accounts for
    // the "bytes" value of 2.
    for (int i = 0; i < 3; ++i) {
        auto res = c.Send("/a/b?x=" + std::to_string(i), "{}");
        EXPECT_EQ(res.result_int(), 200);
        EXPECT_TRUE(res.keep_alive());
        EXPECT_EQ(res.body(), "{\"path\":\"/a/b\",\"query\":\"x=" + std::to_string(i) + "\",\"bytes\":2}");
    }
    EXPECT_EQ(server.requestsServed(), 3u);
}

TEST(HttpServer, OversizedBodyIsRefusedAndTheConnectionClosed) {
    HttpServer server(Small(), Echo);
    Client c(server.Start());
    auto res = c.Send("/big", std::string(4096, 'x'));
    EXPECT_EQ(res.result_int(), 413);
    // The refused body may be partly unread; on a reused connection its remaining bytes would be
    // taken for the next request.
    EXPECT_FALSE(res.keep_alive());
}

TEST(HttpServer, MalformedRequestGets400) {
    HttpServer server(Small(), Echo);
    Client c(server.Start());
    // Written straight to the socket, because Send can produce only well-formed requests. The
    // blank line at the end completes the header, so the answer does not depend on a time-out.
    std::string junk = "NOT HTTP AT ALL\r\n\r\n";
    asio::write(c.stream.socket(), asio::buffer(junk));
    http::response<http::string_body> res;
    http::read(c.stream, c.buffer, res);
    EXPECT_EQ(res.result_int(), 400);
}

// "chunked, identity" was taken with the body skipped; only plain chunked frames a body.
TEST(HttpServer, TransferEncodingsOtherThanChunkedAreRefused) {
    HttpServer server(Small(), Echo);
    const unsigned short port = server.Start();
    struct Case {
        const char* encoding;
        int status;
    } cases[] = {{"chunked", 200}, {"chunked, identity", 400}, {"identity", 400}, {"gzip, chunked", 400}};
    for (const auto& c : cases) {
        Client client(port);
        // The bytes are the same in each case but for the encoding name: one chunk of 5 bytes,
        // then the zero chunk that ends the body.
        std::string raw = std::string("POST /te HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: ") + c.encoding +
                          "\r\n\r\n5\r\nhello\r\n0\r\n\r\n";
        asio::write(client.stream.socket(), asio::buffer(raw));
        http::response<http::string_body> res;
        beast::error_code ec;
        // The overload with an error code keeps a failed read from throwing, so the remaining
        // cases still run and the message names the encoding.
        http::read(client.stream, client.buffer, res, ec);
        EXPECT_EQ(res.result_int(), c.status) << c.encoding << " " << ec.message();
        // A default-constructed response already has status 200, so the status alone would not
        // prove that an answer arrived. The echoed length does, and shows that the chunk framing
        // was removed.
        if (c.status == 200) EXPECT_NE(res.body().find("\"bytes\":5"), std::string::npos) << res.body();
    }
}

// At the cap, a new connection takes the place of the one idle the longest, so idle or
// half-open connections cannot lock every other client out.
TEST(HttpServer, AtTheConnectionCapTheLongestIdleConnectionMakesRoom) {
    HttpSettings s = Small();
    s.maxConnections = 4;
    s.requestTimeout = std::chrono::seconds(30); // the idle ones would otherwise time out by themselves
    HttpServer server(s, Echo);
    const unsigned short port = server.Start();
    EXPECT_EQ(server.connectionCap(), 4u);
    // Holding the clients here keeps their ends open, so a close seen further down comes from the
    // server. They connect in order, which makes the front one the longest idle when the fifth
    // needs a place.
    std::vector<std::unique_ptr<Client>> idle;
    for (int i = 0; i < 10; ++i) idle.push_back(std::make_unique<Client>(port));
    Client c(port);
    EXPECT_EQ(c.Send("/after-the-idle-ones").result_int(), 200);
    EXPECT_LE(server.openConnections(), 4u);
    // The first idle connection was closed to make room.
    char byte;
    beast::error_code ec;
    // Blocks until the server closes its end. An orderly close gives eof; a byte of data would
    // leave the error unset.
    idle.front()->stream.socket().read_some(asio::buffer(&byte, 1), ec);
    EXPECT_EQ(ec, asio::error::eof);
}

TEST(HttpServer, SlowClientIsCutOffByTheTimeout) {
    HttpServer server(Small(), Echo);
    Client c(server.Start());
    std::string partial = "GET /slow HTTP/1.1\r\nHost: x\r\n"; // never finished
    asio::write(c.stream.socket(), asio::buffer(partial));
    char byte;
    beast::error_code ec;
    c.stream.socket().read_some(asio::buffer(&byte, 1), ec); // the server's 1 s time-out closes it
    // With eof as the first result, the connection ended without a single byte of an answer.
    EXPECT_EQ(ec, asio::error::eof);
}

TEST(HttpServer, HandlerFailureIsA500NotACrash) {
    HttpServer server(Small(), [](const HttpRequest&) -> HttpReply { throw std::runtime_error("boom"); });
    Client c(server.Start());
    auto res = c.Send("/x");
    EXPECT_EQ(res.result_int(), 500);
    // Goes over the same connection as the first request, so the exception must cost neither the
    // server nor the connection.
    EXPECT_EQ(c.Send("/y").result_int(), 500); // still serving
}

TEST(HttpServer, StopFinishesTheRequestInFlightThenRefusesNewOnes) {
    // The handler sets `entered` once it is running and then waits for `release`, which fixes the
    // order of events without sleeps. These locals are declared before the server because its
    // handler refers to them and must not outlive them.
    std::promise<void> entered, release;
    auto releaseFuture = release.get_future().share();
    bool first = true;
    std::mutex m;
    HttpServer server(Small(), [&](const HttpRequest& r) {
        bool wait = false;
        {
            std::lock_guard lock(m);
            // The first call gets true and later ones false, so `entered` is set once; a second
            // set_value would throw. The lock ends with this block, before the wait, so another
            // request would not be held up by it.
            wait = std::exchange(first, false);
        }
        if (wait) {
            entered.set_value();
            releaseFuture.wait();
        }
        return Echo(r);
    });
    auto port = server.Start();
    Client idle(port); // an idle keep-alive connection must not hold the stop
    auto inFlight = std::async(std::launch::async, [&] {
        Client c(port);
        return c.Send("/slow-write", "{\"coins\":1}");
    });
    // Without this wait, Stop could begin before the request reached the handler, and there would
    // be nothing in flight to finish.
    entered.get_future().wait();
    auto stopping = std::async(std::launch::async, [&] { server.Stop(); });
    while (!server.stopping()) std::this_thread::yield();
    // The stop waits for the answer being computed...
    EXPECT_EQ(stopping.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
    // Has to come before both get() calls: the answer, and with it the stop, depends on the
    // handler going on.
    release.set_value();
    auto res = inFlight.get();
    EXPECT_EQ(res.result_int(), 200);
    EXPECT_FALSE(res.keep_alive()); // ...which tells the client that the connection ends
    stopping.get();
    // The `idle` client is still open on its own side, so zero means that the server closed that
    // connection too.
    EXPECT_EQ(server.openConnections(), 0u);
    asio::io_context ioc;
    tcp::socket s(ioc);
    beast::error_code ec;
    s.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port), ec);
    EXPECT_TRUE(ec) << "the port still accepts connections after Stop()";
}

TEST(HttpServer, ExpectContinueIsAnsweredBeforeTheBody) {
    HttpServer server(Small(), Echo);
    Client c(server.Start());
    std::string head = "POST /e HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\nExpect: 100-continue\r\n\r\n";
    asio::write(c.stream.socket(), asio::buffer(head));
    // Reads the interim response up to the end of its header, as a 100 has no body. It shares the
    // client's buffer with the read of the final response, so bytes that arrive early are kept.
    http::response_parser<http::empty_body> p;
    http::read_header(c.stream, c.buffer, p);
    EXPECT_EQ(p.get().result(), http::status::continue_);
    // The body goes out only after the 100 has been read, so a server that waited for the body
    // first would fail the test.
    asio::write(c.stream.socket(), asio::buffer(std::string("hello")));
    http::response<http::string_body> res;
    http::read(c.stream, c.buffer, res);
    EXPECT_EQ(res.result_int(), 200);
    EXPECT_EQ(res.body(), "{\"path\":\"/e\",\"query\":\"\",\"bytes\":5}");
}
