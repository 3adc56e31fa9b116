// vantorel-server-bench: loopback load on the real server and on nginx, then the crash check.
//
//   vantorel-server-bench [--seconds S] [--connections N] [--no-pg] [--no-nginx] [--no-scale] [--crash-only]
//
// Each row: requests per second and p50/p99 latency with N keep-alive connections, and the
// ratio to nginx serving a static JSON body of the same size in the same run. The crash
// check kills the server with SIGKILL during a write load, restarts it on the same storage
// and checks that every answer the load received as success is in the database.
#include "server/config.hpp"
#include "server/database.hpp"

#include <CLI/CLI.hpp>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <mutex>
#include <thread>

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using Json = nlohmann::json;
using Clock = std::chrono::steady_clock;

namespace {

// Starts the server and nginx as child processes, drives them with keep-alive HTTP connections and
// reports throughput, latency and whether acknowledged writes survive a kill. Spawn launches the
// children, Exchange makes the single blocking calls for setup and checks, and Run drives many
// Conn objects that take their requests from a Load. The storage and scale-out rows first create
// one player per connection, then run loads that pick the player by connection index. main puts
// its working files under one temporary directory, stops the helpers and removes that directory at
// the end. The exit status depends on the crash checks and on exceptions that reach main.
const std::string kMaster = "bench-master-token-0123456789";

// ---- child processes ---------------------------------------------------------------------

struct Child {
    // -1 means no process, both before a start and after Wait.
    pid_t pid = -1;
    int out = -1;
    // Reads one byte at a time so that nothing after the newline is taken from the pipe. End of
    // stream, a read error and a blank line all give an empty string, which the callers treat as
    // the end of output.
    std::string ReadLine() {
        std::string line;
        char c;
        while (read(out, &c, 1) == 1 && c != '\n') line += c;
        return line;
    }
    void Signal(int sig) {
        // The guard matters: kill with pid -1 would signal every process this user may signal.
        if (pid > 0) kill(pid, sig);
    }
    // Reaps the child, closes the pipe and resets both fields, so a second call does nothing and
    // returns 0. It blocks until the child exits, so a signal normally comes first.
    int Wait() {
        int st = 0;
        if (pid > 0) waitpid(pid, &st, 0);
        if (out >= 0) close(out);
        pid = -1;
        out = -1;
        return st;
    }
};

// Runs args[0] with its stdout connected to Child::out. A failed exec is not reported here: the
// child exits with 127, the pipe closes and the first ReadLine returns an empty string.
Child Spawn(const std::vector<std::string>& args, const std::vector<std::string>& env = {}) {
    int fds[2];
    if (pipe(fds) != 0) throw std::runtime_error("pipe");
    pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], 1);
        // Logs go to /dev/null unless VANTOREL_BENCH_LOG names a file (appended to).
        const char* log = std::getenv("VANTOREL_BENCH_LOG");
        int err = log && *log ? open(log, O_WRONLY | O_CREAT | O_APPEND, 0644) : open("/dev/null", O_WRONLY);
        dup2(err, 2);
        close(fds[0]);
        // putenv keeps the pointer instead of copying the text. That works because env stays alive
        // in the child until execv replaces the process.
        for (auto& e : env) putenv(const_cast<char*>(e.c_str()));
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        // execv does not search PATH, so args[0] has to be a path to the program.
        execv(argv[0], argv.data());
        // _exit skips the exit handlers and the stdio buffers inherited from the parent, which
        // would otherwise run or be written twice.
        _exit(127);
    }
    // With the parent's write end still open, ReadLine would never see the end of the stream after
    // the child exits.
    close(fds[1]);
    return Child{pid, fds[0]};
}

struct ServerProcess {
    Child child;
    unsigned short port = 0;
    void Start(const std::string& db, const std::string& config) {
        // A fresh file on the first start; a restart finds it (the flag only creates a missing file).
        child = Spawn({VANTOREL_SERVER_BINARY, "--port", "0", "--db", db, "--config", config, "--first-run"},
                      {"VANTOREL_MASTER_TOKEN=" + kMaster});
        // Blocks until the server prints its first line, a JSON object with the port it chose for
        // "--port 0". This also makes Start wait until the server is up.
        auto line = child.ReadLine();
        if (line.empty()) throw std::runtime_error("the server did not start on " + db);
        port = Json::parse(line)["port"];
    }
    // Stops the server; returns its "stopped" line (write transactions and the writes they held).
    Json Stop() {
        child.Signal(SIGTERM);
        Json stopped;
        // Reads until the server closes its stdout, which also keeps it from blocking on a full
        // pipe while it shuts down. Lines that are not JSON are skipped without an exception, and
        // the last "stopped" line is kept.
        for (std::string line; !(line = child.ReadLine()).empty();) {
            Json j = Json::parse(line, nullptr, false);
            if (j.is_object() && j.value("event", "") == "stopped") stopped = j;
        }
        child.Wait();
        return stopped;
    }
};

// ---- one synchronous exchange -------------------------------------------------------------

Json Exchange(unsigned short port, const std::string& method, const std::string& target, const std::string& bearer,
              const std::string& body = "", int* status = nullptr) {
    // Each call opens its own connection and blocks until the answer is read. Connection and
    // transport errors are thrown; an HTTP error status is not, so a caller that cares passes a
    // status pointer.
    asio::io_context ioc;
    beast::tcp_stream s(ioc);
    s.expires_after(std::chrono::seconds(10));
    s.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
    http::request<http::string_body> req(http::string_to_verb(method), target, 11);
    req.set(http::field::host, "127.0.0.1");
    req.set(http::field::content_type, "application/json");
    if (!bearer.empty()) req.set(http::field::authorization, "Bearer " + bearer);
    req.body() = body;
    // Sets Content-Length from the body, so it has to follow the assignment of the body.
    req.prepare_payload();
    http::write(s, req);
    beast::flat_buffer b;
    http::response<http::string_body> res;
    http::read(s, b, res);
    if (status) *status = res.result_int();
    try {
        return Json::parse(res.body());
    } catch (...) {
        // An answer that is not JSON becomes a null value, so the caller can still look at the
        // status.
        return Json();
    }
}

struct Player {
    std::string session, user;
};

// The master token opens an anonymous session, and that session then authorises the device login
// that yields the user. An answer without the expected field throws when null is converted to a
// string, so setup stops there instead of loading the server with broken players.
Player NewPlayer(unsigned short port, const std::string& device) {
    Player p;
    p.session = Exchange(port, "POST", "/user/session/anonymous/", kMaster)["session"];
    p.user = Exchange(port, "POST", "/user/device/auth", p.session, Json{{"platform", "android"}, {"device_id", device}}.dump())["user"];
    return p;
}

// ---- the load generator ------------------------------------------------------------------

struct Load {
    // Builds the next request of connection i; called on that connection's strand only.
    std::function<http::request<http::string_body>(std::size_t i)> next;
    // Sees each answer (status, body); on that connection's strand.
    std::function<void(std::size_t i, int status, const std::string& body)> seen;
};

// ok counts the answers with a status below 400, and rps is based on them alone. Latencies are in
// milliseconds; failed counts error statuses and broken transfers.
struct Result {
    double rps = 0, p50 = 0, p99 = 0;
    std::uint64_t ok = 0, failed = 0;
};

// One connection with one request in flight at a time: the next is sent after the previous answer
// has been read, so a slower server also receives fewer requests. The handlers hold a shared_ptr
// to the object, which keeps it alive while an operation is pending.
class Conn : public std::enable_shared_from_this<Conn> {
public:
    // Two threads run the io_context, and the strand keeps the handlers of one connection from
    // running at the same time. The members therefore need no lock.
    Conn(asio::io_context& ioc, std::size_t i, const Load& load, Clock::time_point end)
        : _s(asio::make_strand(ioc)), _i(i), _load(load), _end(end) {}
    void Start(unsigned short port) {
        _s.async_connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port), [self = shared_from_this()](beast::error_code ec) {
            if (ec) return;
            self->Send();
        });
    }
    // In microseconds, successful answers only. Run reads it after joining its threads.
    std::vector<double> latencies;
    std::uint64_t failed = 0;

private:
    void Send() {
        // The deadline is checked only before a send, so a request already in flight is finished
        // and counted. Returning without a new operation is what lets io_context::run end.
        if (Clock::now() >= _end) return;
        // Kept in a member because async_write refers to the request until its handler runs.
        _req = _load.next(_i);
        _req.keep_alive(true);
        _req.prepare_payload();
        _t0 = Clock::now();
        // Set once per round, so the 30 seconds cover the write and the read together.
        _s.expires_after(std::chrono::seconds(30));
        http::async_write(_s, _req, [self = shared_from_this()](beast::error_code ec, std::size_t) {
            // A transport error ends this connection's loop, since there is no reconnect. An error
            // status further down is counted too, but the loop goes on.
            if (ec) { ++self->failed; return; }
            // Starts from an empty response, so no header or body of the previous answer remains.
            // The buffer _b is kept, as it may hold bytes already read from the stream.
            self->_res = {};
            http::async_read(self->_s, self->_b, self->_res, [self](beast::error_code ec2, std::size_t) {
                if (ec2) { ++self->failed; return; }
                double us = std::chrono::duration<double, std::micro>(Clock::now() - self->_t0).count();
                int st = self->_res.result_int();
                if (st < 400) self->latencies.push_back(us);
                else ++self->failed;
                // Called before the next Send, so state updated by the callback is visible when
                // next builds the following request.
                if (self->_load.seen) self->_load.seen(self->_i, st, self->_res.body());
                self->Send();
            });
        });
    }
    beast::tcp_stream _s;
    std::size_t _i;
    // A reference, so the Load has to live until Run returns.
    const Load& _load;
    Clock::time_point _end;
    Clock::time_point _t0;
    beast::flat_buffer _b;
    http::request<http::string_body> _req;
    http::response<http::string_body> _res;
};

// Runs the load to its end and merges the figures of the connections. It blocks until each
// connection has stopped, by the deadline or by an error.
Result Run(unsigned short port, std::size_t connections, double seconds, const Load& load) {
    asio::io_context ioc;
    auto start = Clock::now();
    auto end = start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    std::vector<std::shared_ptr<Conn>> conns;
    for (std::size_t i = 0; i < connections; ++i) {
        conns.push_back(std::make_shared<Conn>(ioc, i, load, end));
        // The connects are queued before the threads start; without pending work io_context::run
        // would return at once.
        conns.back()->Start(port);
    }
    std::vector<std::thread> threads;
    for (int t = 0; t < 2; ++t) threads.emplace_back([&] { ioc.run(); });
    for (auto& t : threads) t.join();
    // The measured time rather than the requested one: it includes the connects and the requests
    // that finished after the deadline.
    double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    std::vector<double> all;
    Result r;
    for (auto& c : conns) {
        all.insert(all.end(), c->latencies.begin(), c->latencies.end());
        r.failed += c->failed;
    }
    std::sort(all.begin(), all.end());
    r.ok = all.size();
    r.rps = all.size() / elapsed;
    if (!all.empty()) {
        // With 200 answers the sorted indexes are 100 for p50 and 198 for p99; a single answer
        // serves as both. The division turns microseconds into milliseconds.
        r.p50 = all[all.size() / 2] / 1000.0;
        r.p99 = all[std::min(all.size() - 1, all.size() * 99 / 100)] / 1000.0;
    }
    return r;
}

// Leaves Content-Length and keep-alive unset; Conn::Send fills them in before each write.
http::request<http::string_body> Request(http::verb v, const std::string& target, const std::string& bearer, std::string body = "") {
    http::request<http::string_body> req(v, target, 11);
    req.set(http::field::host, "127.0.0.1");
    req.set(http::field::content_type, "application/json");
    req.set("Platform", "Android");
    if (!bearer.empty()) req.set(http::field::authorization, "Bearer " + bearer);
    req.body() = std::move(body);
    return req;
}

// ---- nginx -------------------------------------------------------------------------------

struct Nginx {
    Child child;
    unsigned short port = 0;
    std::filesystem::path dir;
    // Returns false when the binary is absent or when no answer with status 200 arrives within 200
    // tries, 20 ms apart.
    bool Start(const std::filesystem::path& root, std::size_t bodySize) {
        if (!std::filesystem::exists("/usr/sbin/nginx")) return false;
        dir = root / "nginx";
        std::filesystem::create_directories(dir / "www");
        std::filesystem::create_directories(dir / "tmp");
        // The text around the digits takes 12 bytes, so a bodySize of 16 gives four digits. Sizes
        // up to 12 fall back to one digit, which makes 13 bytes.
        std::string body = "{\"balance\":" + std::string(bodySize > 12 ? bodySize - 12 : 1, '7') + "}";
        // The temporary stream is destroyed at the end of the statement, so the file is complete
        // before nginx starts. The configuration below relies on the same.
        std::ofstream(dir / "www" / "balance.json") << body;
        asio::io_context ioc;
        // Binding port 0 lets the kernel pick a free port. The acceptor is closed again because
        // nginx has to bind that port itself.
        tcp::acceptor probe(ioc, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
        port = probe.local_endpoint().port();
        probe.close();
        std::string d = dir.string();
        // "daemon off" keeps the spawned process as the nginx master, so Stop can signal it and
        // wait for it. The very high keepalive_requests matters because a Conn does not reconnect
        // after the server closes it. The paths written here point into the benchmark's directory,
        // which is removed at the end.
        std::ofstream(dir / "nginx.conf")
            << "daemon off;\nmaster_process on;\nworker_processes 4;\nuser root;\npid " << d << "/nginx.pid;\nerror_log " << d
            << "/error.log;\nevents { worker_connections 4096; }\nhttp {\n  access_log off;\n  keepalive_requests 100000000;\n"
            << "  client_body_temp_path " << d << "/tmp;\n  proxy_temp_path " << d << "/tmp;\n  fastcgi_temp_path " << d
            << "/tmp;\n  uwsgi_temp_path " << d << "/tmp;\n  scgi_temp_path " << d << "/tmp;\n"
            << "  server {\n    listen 127.0.0.1:" << port << ";\n    root " << d << "/www;\n    default_type application/json;\n  }\n}\n";
        child = Spawn({"/usr/sbin/nginx", "-p", d, "-c", d + "/nginx.conf"});
        for (int i = 0; i < 200; ++i) { // wait until it answers
            // Until nginx listens, the connect is refused and Exchange throws, which counts as one
            // more failed try.
            try {
                int st = 0;
                Exchange(port, "GET", "/balance.json", "", "", &st);
                if (st == 200) return true;
            } catch (...) {
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }
    void Stop() {
        // SIGQUIT asks nginx for a graceful shutdown.
        child.Signal(SIGQUIT);
        child.Wait();
    }
};

// ---- the benchmark rows --------------------------------------------------------------------

struct Row {
    std::string name;
    Result r;
    std::string note;
};

// A floorRps of 0 means there is no nginx row to compare with; the last column then shows 0.0%.
void Print(const std::vector<Row>& rows, double floorRps) {
    std::printf("\n%-44s %12s %10s %10s %12s\n", "load (keep-alive connections)", "req/s", "p50 ms", "p99 ms", "vs nginx");
    for (const auto& row : rows) {
        std::printf("%-44s %12.0f %10.3f %10.3f %11.1f%%  (%llu ok, %llu failed)%s%s\n", row.name.c_str(), row.r.rps, row.r.p50,
                    row.r.p99, floorRps > 0 ? 100.0 * row.r.rps / floorRps : 0.0, static_cast<unsigned long long>(row.r.ok),
                    static_cast<unsigned long long>(row.r.failed), row.note.empty() ? "" : "  ", row.note.c_str());
    }
    std::fflush(stdout);
}

// The storage's own figure: how many writes one commit (one fsync on SQLite) carried.
std::string PerCommit(const Json& stopped) {
    const long long tx = stopped.value("writeTransactions", 0LL), w = stopped.value("writes", 0LL);
    // Without transactions there is no ratio, so the text stays empty. Otherwise 12000 writes in
    // 400 transactions give "30.0 writes per commit".
    if (tx <= 0) return {};
    char buf[96];
    std::snprintf(buf, sizeof buf, "%.1f writes per commit", static_cast<double>(w) / static_cast<double>(tx));
    return buf;
}

// Each connection plays its track forward, then repeats the stage's last level.
struct LevelPlay {
    std::vector<Player>* players;
    std::vector<int> lastLevel;
    Load load;
    // The callbacks capture this, so the object must stay where it was built: a copy or a move
    // would leave them pointing at the old one. The player list has to outlive it as well. Each
    // connection touches its own element of lastLevel, so the threads need no lock.
    explicit LevelPlay(std::vector<Player>& p) : players(&p), lastLevel(p.size(), 0) {
        static constexpr int stageEnd = 5;
        load.next = [this](std::size_t i) {
            // From 0 the levels go 1, 2, 3, 4, 5. After that min(6, 5) stays at 5, which equals
            // lastLevel, and "cycled" becomes true.
            int level = std::min(lastLevel[i] + 1, stageEnd);
            Json arg = {{"argument", {{"track", "forest"}, {"level", level}, {"coins", 3}, {"reward", 0}, {"completed", true},
                                      {"cycled", level == lastLevel[i]}}}};
            return Request(http::verb::post, "/script/execute/completeTrackLevel", (*players)[i].session, arg.dump());
        };
        load.seen = [this](std::size_t i, int status, const std::string& body) {
            // Progress moves only on a 200 answer, so a failed level is sent again. The max keeps
            // an answer without a level, read as 0, from setting the player back.
            if (status == 200) lastLevel[i] = std::max(lastLevel[i], Json::parse(body).value("level", 0));
        };
    }
};

// `writesOnly`: the write row alone (for a comparison run with another configuration).
std::vector<Row> BenchStorage(const std::string& label, const std::string& db, const std::string& config, std::size_t n, double seconds,
                              bool writesOnly = false) {
    // The server runs across all rows of this storage, so later rows work on the data of earlier
    // ones.
    ServerProcess server;
    server.Start(db, config);
    std::vector<Player> players;
    // Connection i later acts as players[i], so there must be at least as many players as
    // connections. The label keeps device names apart between storages.
    for (std::size_t i = 0; i < n; ++i) players.push_back(NewPlayer(server.port, label + "-bench-" + std::to_string(i)));
    std::vector<Row> rows;
    Load read;
    read.next = [&](std::size_t i) { return Request(http::verb::post, "/script/execute/getBalance", players[i].session); };
    if (!writesOnly) rows.push_back({label + " getBalance (read)", Run(server.port, n, seconds, read)});
    // Also used by the mixed row below, where the writers continue from the levels reached here.
    LevelPlay play(players);
    rows.push_back({label + " completeTrackLevel (write)", Run(server.port, n, seconds, play.load)});
    if (!writesOnly) {
        // Reads on half the connections while the other half writes: reads must not queue
        // behind writes. Connections n/2.. read as players n/2..; writers keep playing.
        const std::size_t half = std::max<std::size_t>(1, n / 2);
        // With 64 connections half is 32, so the readers use players 32 to 63 while the writers
        // use 0 to 31, and no player is on both sides.
        Load sideRead;
        sideRead.next = [&](std::size_t i) { return Request(http::verb::post, "/script/execute/getBalance", players[half + i].session); };
        Result beside;
        // The writers' own figures are dropped; their writes still enter the commit totals that
        // Stop returns.
        std::thread writer([&] { Run(server.port, half, seconds, play.load); });
        beside = Run(server.port, n - half, seconds, sideRead);
        writer.join();
        rows.push_back({label + " getBalance beside writes", beside});
    }
    // The server reports its commit totals when it stops, so the notes can be added only now. They
    // cover its whole lifetime, including the creation of the players.
    const Json stopped = server.Stop();
    for (auto& row : rows)
        if (row.name.find("(write)") != std::string::npos) row.note = PerCommit(stopped) + " over the run";
    return rows;
}

// A copy of the configuration with one storage setting changed.
std::string WithStorage(const std::string& config, const std::string& key, int value, const std::filesystem::path& dir) {
    // The name of the copy contains the key and the value, so several variants can sit side by
    // side in dir. Invalid JSON in the source file throws.
    std::ifstream in(config);
    Json j = Json::parse(in);
    j["storage"][key] = value;
    auto out = (dir / ("config-" + key + "-" + std::to_string(value) + ".json")).string();
    std::ofstream(out) << j.dump(2);
    return out;
}

// ---- scale-out ----------------------------------------------------------------------------

// N server processes behind HAProxy on PostgreSQL through PgBouncer (scripts/scale-out.sh):
// reads and writes per second through the proxy. Empty when the set cannot start.
std::vector<Row> BenchScaleOut(int processes, const std::string& config, const std::filesystem::path& root, std::size_t n, double seconds) {
    const std::string dir = (root / ("scale-" + std::to_string(processes))).string();
    const std::string script = VANTOREL_SCALE_OUT_SCRIPT;
    FILE* p = popen(("VANTOREL_MASTER_TOKEN='" + kMaster + "' VANTOREL_SERVER='" VANTOREL_SERVER_BINARY "' VANTOREL_SCALE_CONFIG='" + config + "' '" + script + "' start '" + dir +
                     "' " + std::to_string(processes) + " 2>/dev/null")
                        .c_str(),
                    "r");
    std::string out;
    char buf[512];
    while (p && fgets(buf, sizeof buf, p)) out += buf;
    // pclose waits for the script and returns its exit status, so the output has to be read to the
    // end first. A failed popen counts as -1.
    const int st = p ? pclose(p) : -1;
    std::vector<Row> rows;
    // Takes the last address printed, in case the script prints others before it. The 17 below is
    // the length of this prefix, and stoi stops at the first character after the port digits.
    auto at = out.rfind("http://127.0.0.1:");
    if (st == 0 && at != std::string::npos) {
        // Exceptions are caught here so that the stop command below still runs and the rows
        // already measured are kept.
        try {
            const auto port = static_cast<unsigned short>(std::stoi(out.substr(at + 17)));
            std::vector<Player> players;
            for (std::size_t i = 0; i < n; ++i) players.push_back(NewPlayer(port, "scale-" + std::to_string(processes) + "-" + std::to_string(i)));
            Load read;
            read.next = [&](std::size_t i) { return Request(http::verb::post, "/script/execute/getBalance", players[i].session); };
            const std::string label = std::to_string(processes) + (processes == 1 ? " process" : " processes") + " (HAProxy, PgBouncer)";
            rows.push_back({label + " read", Run(port, n, seconds, read)});
            LevelPlay play(players);
            rows.push_back({label + " write", Run(port, n, seconds, play.load)});
        } catch (const std::exception& e) {
            std::cerr << "scale-out with " << processes << ": " << e.what() << "\n";
        }
    } else {
        // The stop command runs after a failed start too, so processes that did come up are not
        // left behind.
        std::cerr << "scale-out set with " << processes << " processes did not start (haproxy, pgbouncer, PostgreSQL?): rows skipped\n";
    }
    (void)std::system(("'" + script + "' stop '" + dir + "' > /dev/null 2>&1").c_str());
    return rows;
}

// ---- crash check --------------------------------------------------------------------------

// Returns true when nothing acknowledged was lost.
bool CrashCheck(const std::string& label, const std::string& db, const std::string& config) {
    // The check has three stages: write until the kill while recording each acknowledged balance,
    // restart on the same storage, then compare the records with the server's answers and with the
    // ledger table.
    const std::size_t n = 16;
    ServerProcess server;
    server.Start(db, config);
    std::vector<Player> players;
    for (std::size_t i = 0; i < n; ++i) players.push_back(NewPlayer(server.port, label + "-crash-" + std::to_string(i)));
    // The last acknowledged balance of each connection, -1 while there is none. As in LevelPlay,
    // each connection writes its own elements of these vectors, so no lock is needed.
    std::vector<long long> acked(n, -1);
    std::vector<long long> ackCount(n, 0);
    std::vector<std::vector<long long>> ackedBalances(n);
    Load write;
    write.next = [&](std::size_t i) {
        // Losses of level 1: every report credits its coins and writes the ledger.
        Json arg = {{"argument", {{"track", "water"}, {"level", 1}, {"coins", 1}, {"reward", 0}, {"completed", false}, {"cycled", false}}}};
        return Request(http::verb::post, "/script/execute/completeTrackLevel", players[i].session, arg.dump());
    };
    write.seen = [&](std::size_t i, int status, const std::string& body) {
        if (status != 200) return;
        long long b = Json::parse(body).value("balance", -1);
        // Each report credits one coin, so successive acknowledged balances of a player differ and
        // each one identifies a single write.
        acked[i] = b;
        ++ackCount[i];
        ackedBalances[i].push_back(b);
    };
    // The kill comes halfway through the 3 second load, while requests are in flight. The
    // connections then fail and stop, so Run returns before its deadline.
    std::thread killer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        server.child.Signal(SIGKILL);
    });
    Run(server.port, n, 3.0, write);
    // The join has to come before Wait, because the thread reads the pid that Wait resets.
    killer.join();
    // Makes sure the killed process is gone before a new one opens the same storage.
    server.child.Wait();

    // Restart on the same storage and compare.
    ServerProcess again;
    again.Start(db, config);
    bool ok = true;
    long long totalAcked = 0, extra = 0;
    // Opens the database directly, so the ledger is checked without going through the restarted
    // server.
    auto storage = Vantorel::Server::Database::Open(db, 1);
    for (std::size_t i = 0; i < n; ++i) {
        totalAcked += ackCount[i];
        int st = 0;
        // Uses the session from before the kill, so the sessions have to survive the restart as
        // well. An answer without a balance counts as -1.
        auto j = Exchange(again.port, "POST", "/script/execute/getBalance", players[i].session, "", &st);
        long long stored = j.value("balance", -1);
        // One request per connection may have been committed without its answer arriving.
        if (stored < acked[i] || stored > acked[i] + 1) ok = false;
        // When the check passes, each player adds 0 or 1, so the sum is at most 16.
        extra += stored - acked[i];
        auto c = storage->Acquire();
        // The final balance alone would not reveal a missing entry in the middle. With a last
        // acknowledged balance of 41, a stored 41 or 42 passes the range test, yet each
        // acknowledged value must also have its ledger row.
        for (long long b : ackedBalances[i])
            if (c->Query("SELECT 1 FROM ledger WHERE user_id = ? AND balance = ?", {players[i].user, b}).empty()) ok = false;
    }
    again.Stop();
    // "lost" is a flag of 0 or 1, not a number of lost writes.
    std::cout << Json{{"check", "kill -9 during writes"}, {"storage", label}, {"acknowledged", totalAcked},
                      {"committedWithoutAnswer", extra}, {"lost", ok ? 0 : 1}, {"result", ok ? "nothing lost" : "LOST DATA"}}
                     .dump()
              << std::endl;
    return ok;
}

std::string Trim(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
    return s;
}

} // namespace

int main(int argc, char** argv) {
    CLI::App app{"vantorel-server-bench: loopback load on the backend beside nginx, and the kill -9 crash check"};
    double seconds = 3;
    std::size_t connections = 64;
    bool noPg = false, noNginx = false, crashOnly = false, noScale = false;
    std::string config = Vantorel::Server::DefaultConfigPath().string();
    app.add_option("--seconds", seconds, "seconds per row")->capture_default_str();
    app.add_option("--connections", connections, "keep-alive connections")->capture_default_str();
    app.add_option("--config", config, "the server's configuration file");
    app.add_flag("--no-pg", noPg, "skip PostgreSQL");
    app.add_flag("--no-nginx", noNginx, "skip the nginx floor");
    app.add_flag("--crash-only", crashOnly, "only the crash check");
    app.add_flag("--no-scale", noScale, "skip the scale-out rows (1, 2, 4 processes behind HAProxy)");
    CLI11_PARSE(app, argc, argv);

    // The process id in the name keeps the files of simultaneous runs apart.
    auto root = std::filesystem::temp_directory_path() / ("vantorel-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(root);
    // The load comes from one address: lift the limits on anonymous sessions for it.
    {
        std::ifstream in(config);
        // If the file does not parse as an object, no copy is made and config keeps pointing at
        // the original file.
        Json j = Json::parse(in, nullptr, false);
        if (j.is_object()) {
            j["anonymous"]["sessionsPerAddress"] = 1000000;
            // Paths in the file are relative to it.
            const auto dir = std::filesystem::absolute(config).parent_path();
            // The copy is written to another directory, where a relative manifest path would no
            // longer resolve, so it is made absolute first. An empty entry stays empty.
            if (j.contains("versioning") && j["versioning"].value("manifest", "") != "")
                j["versioning"]["manifest"] = (dir / j["versioning"]["manifest"].get<std::string>()).string();
            config = (root / "bench-config.json").string();
            std::ofstream(config) << j.dump(2);
        }
    }
    // The access log is on as in production; its lines go to /dev/null here.
    std::string pgUrl, pgDir = (root / "pg").string();
    if (!noPg) {
        FILE* p = popen((std::string(VANTOREL_PG_CLUSTER_SCRIPT) + " start " + pgDir).c_str(), "r");
        char buf[512] = {0};
        // The first line of the script's output is taken as the database URL. An empty result is
        // what switches off the PostgreSQL rows and the PostgreSQL crash check.
        if (p && fgets(buf, sizeof buf, p)) pgUrl = Trim(buf);
        if (p) pclose(p);
        if (pgUrl.empty()) std::cerr << "PostgreSQL cluster could not start: PostgreSQL rows skipped\n";
    }
    int exitCode = 0;
    try {
        if (!crashOnly) {
            std::vector<Row> rows;
            // Stays 0 when nginx is skipped or does not start, which Print takes as no reference.
            double floor = 0;
            Nginx nginx;
            // The same body size as the getBalance answer ({"balance":NNNN}).
            if (!noNginx && nginx.Start(root, 16)) {
                Load get;
                get.next = [](std::size_t) { return Request(http::verb::get, "/balance.json", ""); };
                Row r{"nginx static JSON (HTTP floor)", Run(nginx.port, connections, seconds, get)};
                floor = r.r.rps;
                rows.push_back(r);
                // Stopped before the storage rows, so nginx does not run beside the servers being
                // measured.
                nginx.Stop();
            } else if (!noNginx) {
                std::cerr << "nginx did not start: no floor row\n";
            }
            // Writes committed one by one (one fsync each), for comparison with the grouped writer.
            for (auto& row : BenchStorage("sqlite, one commit each:", "sqlite:" + (root / "single.db").string(),
                                          WithStorage(config, "writeBatch", 1, root), connections, seconds, true))
                rows.push_back(row);
            // Each SQLite run has a database file of its own, so the row with single commits
            // leaves no data behind for this one.
            for (auto& row : BenchStorage("sqlite", "sqlite:" + (root / "bench.db").string(), config, connections, seconds)) rows.push_back(row);
            if (!pgUrl.empty())
                for (auto& row : BenchStorage("postgresql", pgUrl, config, connections, seconds)) rows.push_back(row);
            if (!noScale)
                for (int processes : {1, 2, 4})
                    for (auto& row : BenchScaleOut(processes, config, root, connections, seconds)) rows.push_back(row);
            Print(rows, floor);
        }
        // A failed check sets the exit status but does not keep the next one from running. The
        // PostgreSQL check shares its database with the rows above and stays apart through its
        // "-crash-" device names.
        if (!CrashCheck("sqlite", "sqlite:" + (root / "crash.db").string(), config)) exitCode = 1;
        if (!pgUrl.empty() && !CrashCheck("postgresql", pgUrl, config)) exitCode = 1;
    } catch (const std::exception& e) {
        std::cerr << "bench: " << e.what() << "\n";
        exitCode = 1;
    }
    // Placed after the try block so that the cluster is stopped after an exception too, and before
    // remove_all because its directory lies under root.
    if (!pgUrl.empty()) (void)std::system((std::string(VANTOREL_PG_CLUSTER_SCRIPT) + " stop " + pgDir).c_str());
    std::error_code ec;
    // The error_code overload does not throw, so a directory that cannot be removed leaves the
    // exit status as it is.
    std::filesystem::remove_all(root, ec);
    return exitCode;
}
