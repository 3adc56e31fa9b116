/*
 * Runs the HTTP server inside the test program on a loopback port, over SQLite or a throwaway
 * PostgreSQL cluster, and drives it with real requests. A harness opens and migrates a database,
 * builds a backend on it and puts an HTTP server in front; its helpers go through Post and Get to
 * one blocking exchange that returns status, headers and parsed body. The cluster, the RSA key
 * pair and the counter behind temporary names are shared by the whole program, so tests stay apart
 * through databases and paths of their own. Start must succeed before a request helper is used,
 * since it sets the port they connect to.
 */
#include "support.hpp"

#include "server/jwt.hpp"

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <glob.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <mutex>

namespace Vantorel::Server::Test {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

// Blocks until the response is read. Transport failures are thrown, while an HTTP error status
// comes back as an ordinary Answer.
Answer Call(unsigned short port, const std::string& method, const std::string& target, const std::string& body,
            const std::map<std::string, std::string>& headers) {
    asio::io_context ioc;
    beast::tcp_stream stream(ioc);
    stream.expires_after(std::chrono::seconds(20));
    stream.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
    http::request<http::string_body> req(http::string_to_verb(method), target, 11);
    req.set(http::field::host, "127.0.0.1:" + std::to_string(port));
    req.set("Platform", "Android");
    req.set(http::field::content_type, "application/json");
    // Set after the defaults and replacing by name, so a caller can override even Host or
    // Content-Type.
    for (auto& [k, v] : headers) req.set(k, v);
    if (!body.empty()) req.body() = body;
    // Derives Content-Length from the body, so it has to follow the body assignment.
    req.prepare_payload();
    http::write(stream, req);
    beast::flat_buffer buf;
    http::response_parser<http::string_body> parser;
    parser.body_limit(64 * 1024 * 1024);
    // A HEAD response may announce a Content-Length but carries no body; without skip the parser
    // would wait for those bytes.
    if (method == "HEAD") parser.skip(true);
    http::read(stream, buf, parser);
    auto& res = parser.get();
    Answer a;
    a.status = res.result_int();
    a.raw = res.body();
    for (auto& f : res) {
        std::string name(f.name_string());
        for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        a.headers[name] = std::string(f.value());
    }
    // An empty or non-JSON body (a package file, say) leaves body null; raw keeps the bytes either
    // way.
    try {
        a.body = a.raw.empty() ? Engine::Json() : Engine::Json::parse(a.raw);
    } catch (...) {
        a.body = Engine::Json();
    }
    beast::error_code ec;
    stream.socket().shutdown(tcp::socket::shutdown_both, ec);
    return a;
}

// Returns a path that does not exist yet inside a per-process folder that does. One counter serves
// all stems: "packages" and then "server" give packages0 and server1.
std::string TempPath(const std::string& stem) {
    static std::atomic<int> n{0};
    auto dir = std::filesystem::temp_directory_path() / ("vantorel-test-" + std::to_string(getpid()));
    // A static initialiser runs once, so the exit handler is registered on the first call only.
    // The handler rebuilds the path because atexit takes a plain function pointer, which a
    // capturing lambda cannot become.
    static const bool cleaned = [] {
        // The program's files go when it exits (ctest runs one program per test).
        return std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(std::filesystem::temp_directory_path() / ("vantorel-test-" + std::to_string(getpid())), ec);
        }) == 0;
    }();
    (void)cleaned;
    std::filesystem::create_directories(dir);
    return (dir / (stem + std::to_string(n++))).string();
}

// ---- PostgreSQL -------------------------------------------------------------------------

namespace {
// glob sorts its matches as text, so the last one is taken: with 14 and 16 installed, the bin
// folder of 16. Empty when nothing matches.
std::string FindPgBin() {
    glob_t g{};
    std::string found;
    if (glob("/usr/lib/postgresql/*/bin/initdb", 0, nullptr, &g) == 0 && g.gl_pathc > 0)
        found = std::filesystem::path(g.gl_pathv[g.gl_pathc - 1]).parent_path().string();
    globfree(&g);
    return found;
}
// Binding to port 0 makes the system pick a free port; the acceptor closes on return, leaving that
// port for the cluster to bind.
int FreePort() {
    asio::io_context ioc;
    tcp::acceptor a(ioc, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    return a.local_endpoint().port();
}
std::string AsDbOwner(const std::string& cmd) {
    // The server refuses to run as root: as root, run the cluster as the postgres user.
    if (geteuid() == 0) return "runuser -u postgres -- " + cmd;
    return cmd;
}
} // namespace

// Builds the cluster on the first call and hands out the same one afterwards; the static keeps
// ownership. A failure is remembered too, so later callers get the same reason at once instead of
// repeating a slow attempt. whyNot is written only when the result is null.
PgCluster* PgCluster::Get(std::string* whyNot) {
    static std::mutex m;
    static std::unique_ptr<PgCluster> cluster;
    static std::string failure;
    std::lock_guard lock(m);
    if (cluster) return cluster.get();
    if (!failure.empty()) {
        *whyNot = failure;
        return nullptr;
    }
    auto c = std::make_unique<PgCluster>();
    c->_bin = FindPgBin();
    if (c->_bin.empty()) {
        failure = "PostgreSQL server binaries not installed (apt-get install postgresql): the PostgreSQL half is skipped";
        *whyNot = failure;
        return nullptr;
    }
    if (geteuid() == 0 && !getpwnam("postgres")) {
        failure = "running as root without a postgres user: cannot start a PostgreSQL cluster";
        *whyNot = failure;
        return nullptr;
    }
    char tmpl[] = "/tmp/vantorel-pg-XXXXXX";
    if (!mkdtemp(tmpl)) {
        failure = "cannot make a folder for the cluster";
        *whyNot = failure;
        return nullptr;
    }
    c->_dir = tmpl;
    // initdb and the server will run as postgres, which must be able to write in this folder;
    // mkdtemp left it private to root.
    if (geteuid() == 0) {
        auto* pw = getpwnam("postgres");
        if (chown(tmpl, pw->pw_uid, pw->pw_gid) != 0) {
            failure = "cannot hand the cluster folder to postgres";
            *whyNot = failure;
            return nullptr;
        }
    }
    c->_port = FreePort();
    const std::string data = (c->_dir / "data").string(), log = (c->_dir / "log").string();
    // Trust authentication lets the URLs of NewDatabase go without a password, and game, as the
    // bootstrap superuser, may create databases.
    std::string init = AsDbOwner(c->_bin + "/initdb -D " + data + " -A trust -U game --no-sync -E UTF8") + " > " + log + " 2>&1";
    if (std::system(init.c_str()) != 0) {
        failure = "initdb failed (see " + log + ")";
        *whyNot = failure;
        return nullptr;
    }
    // The socket goes into the cluster's own folder, so no system socket folder is needed. Without
    // fsync only a crash of the machine can lose data, which a throwaway cluster can afford.
    std::string opts = "-c listen_addresses=127.0.0.1 -c port=" + std::to_string(c->_port) + " -c unix_socket_directories=" +
                       c->_dir.string() + " -c fsync=off -c max_connections=200";
    // -w makes pg_ctl wait, up to 60 seconds, until the server is ready. The command is kept for
    // Restart, which thereby reuses the port and data folder and leaves earlier URLs valid.
    std::string start = AsDbOwner(c->_bin + "/pg_ctl -D " + data + " -l " + log + ".server -w -t 60 -o \"" + opts + "\" start") +
                        " >> " + log + " 2>&1";
    c->_startCommand = start;
    if (std::system(start.c_str()) != 0) {
        failure = "pg_ctl start failed (see " + log + ")";
        *whyNot = failure;
        return nullptr;
    }
    c->_running = true;
    // Should this program die without its destructors (a crash, a time-out kill), a watcher
    // stops the cluster and removes its folder once the program is gone.
    std::string cleanup = AsDbOwner(c->_bin + "/pg_ctl -D " + data + " -m immediate stop") + "; rm -rf " + c->_dir.string();
    // kill -0 only tests that the process exists. The trailing & lets system return at once, and
    // nohup with the redirections lets the watcher outlive this program.
    std::string watcher = "nohup sh -c 'while kill -0 " + std::to_string(getpid()) + " 2>/dev/null; do sleep 1; done; " +
                          cleanup + "' > /dev/null 2>&1 < /dev/null &";
    (void)std::system(watcher.c_str());
    cluster = std::move(c);
    return cluster.get();
}

// Connects to the maintenance database postgres to issue the CREATE. Process id 4321 gives
// t_4321_0, then t_4321_1.
std::string PgCluster::NewDatabase() {
    std::string base = "postgresql://game@127.0.0.1:" + std::to_string(_port);
    std::string name = "t_" + std::to_string(getpid()) + "_" + std::to_string(_next++);
    auto admin = Database::Open(base + "/postgres", 1);
    admin->Acquire()->Exec("CREATE DATABASE " + name);
    return base + "/" + name;
}

// An immediate stop skips the clean shutdown, so the next start goes through crash recovery. If
// the stop fails, no start is tried.
bool PgCluster::Restart() {
    std::string stop = AsDbOwner(_bin + "/pg_ctl -D " + (_dir / "data").string() + " -m immediate -w stop") + " > /dev/null 2>&1";
    if (std::system(stop.c_str()) != 0) return false;
    return std::system(_startCommand.c_str()) == 0;
}

// The first line of postmaster.pid holds the postmaster's process id, and /proc lists its direct
// children. Wake the cluster before Restart or exit: a stopped postmaster cannot act on pg_ctl's
// stop signal.
bool PgCluster::Freeze(bool frozen) {
    std::ifstream pidFile(_dir / "data" / "postmaster.pid");
    long master = 0;
    if (!(pidFile >> master) || master <= 0) return false;
    std::vector<long> pids{master};
    std::ifstream children("/proc/" + std::to_string(master) + "/task/" + std::to_string(master) + "/children");
    for (long p; children >> p;) pids.push_back(p);
    bool ok = true;
    // Children first when stopping (none can tell the postmaster), the postmaster first when waking.
    if (frozen) std::reverse(pids.begin(), pids.end());
    // kill stands before "&& ok" so that one failure does not keep the remaining processes from
    // being signalled.
    for (long p : pids) ok = kill(static_cast<pid_t>(p), frozen ? SIGSTOP : SIGCONT) == 0 && ok;
    return ok;
}

PgCluster::~PgCluster() {
    if (_running) {
        std::string stop = AsDbOwner(_bin + "/pg_ctl -D " + (_dir / "data").string() + " -m immediate -w stop") + " > /dev/null 2>&1";
        (void)std::system(stop.c_str());
    }
    std::error_code ec;
    if (!_dir.empty()) std::filesystem::remove_all(_dir, ec);
}

// ---- the server -------------------------------------------------------------------------

namespace {
// Generated once, because RSA generation is slow and because both halves must match: TestConfig
// installs the public one, TestPrivateKey returns the private one for signing.
std::pair<std::string, std::string>& Keys() {
    static auto pair = GenerateRsaKeyPair(2048);
    return pair;
}
} // namespace

std::string TestPrivateKey() { return Keys().first; }

ServerConfig TestConfig() {
    auto cfg = LoadConfig(DefaultConfigPath());
    cfg.accessLog = false;
    cfg.threads = 4;
    cfg.dbPoolSize = 4;
    cfg.codes.claimsPerUser = 6;
    cfg.codes.claimsPerAddress = 1000;
    cfg.platformLogin.keys = {{"test-1", Keys().second, ""}};
    cfg.versioning.manifest.clear();
    return cfg;
}

// Any kind other than "sqlite" means PostgreSQL. The schema is migrated before the backend sees
// the database. The clock and request handler capture this, so the harness must stay where it is
// while the server runs.
bool Harness::Start(const std::string& kind, std::string* whyNot, ServerConfig cfg, std::set<std::string> services) {
    _cfg = std::move(cfg);
    std::string url;
    if (kind == "sqlite") {
        _sqlitePath = TempPath("server") + ".db";
        url = "sqlite:" + _sqlitePath;
    } else {
        auto* pg = PgCluster::Get(whyNot);
        if (!pg) return false;
        url = pg->NewDatabase();
    }
    _url = url;
    _db = Database::Open(wrapUrl ? wrapUrl(url) : url, StorageOptions(_cfg, true));
    Migrate(*_db);
    _backend = std::make_unique<Backend>(_cfg, *_db, [this] { return now.load(); }, std::move(services));
    HttpSettings hs;
    hs.threads = _cfg.threads;
    hs.accessLog = false;
    hs.maxBodyBytes = static_cast<std::size_t>(_cfg.maxBodyBytes);
    hs.requestTimeout = std::chrono::seconds(5);
    hs.idleTimeout = std::chrono::seconds(5);
    hs.shutdownGrace = std::chrono::seconds(5);
    // Clamped before the cast: -1 would otherwise turn into a huge size_t, whereas here it becomes
    // 0.
    hs.maxConnections = static_cast<std::size_t>(std::max(0, _cfg.maxConnections));
    _http = std::make_unique<HttpServer>(hs, HttpServer::AsyncHandler([this](HttpRequest&& r, HttpServer::Respond respond) {
                                             _backend->Dispatch(std::move(r), std::move(respond));
                                         }));
    _port = _http->Start();
    return true;
}

Harness::~Harness() {
    // Null when Start gave up before creating the server, as when PostgreSQL is unavailable.
    if (_http) _http->Stop();
    _backend.reset(); // its workers may still hold answers for connections of the HTTP server
    _http.reset();
    // Released after the backend, which was built on a reference to it.
    _db.reset();
    if (!_sqlitePath.empty()) {
        std::error_code ec;
        for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(_sqlitePath + suffix, ec);
    }
}

// A non-empty session replaces any Authorization header in h; an empty one adds nothing.
static std::map<std::string, std::string> WithBearer(const std::string& s, std::map<std::string, std::string> h) {
    if (!s.empty()) h["Authorization"] = "Bearer " + s;
    return h;
}

Answer Harness::Post(const std::string& target, const std::string& session, const Engine::Json& body,
                     const std::map<std::string, std::string>& headers) {
    return Call(_port, "POST", target, body.is_null() ? "" : body.dump(), WithBearer(session, headers));
}
Answer Harness::Get(const std::string& target, const std::string& session, const std::map<std::string, std::string>& headers) {
    return Call(_port, "GET", target, "", WithBearer(session, headers));
}

std::string Harness::NewSession() {
    auto a = Post("/user/session/anonymous/", _cfg.masterToken);
    EXPECT_EQ(a.status, 200) << a.raw;
    return a.body.value("session", "");
}

// Returns the same session string that NewSession gave; the login attaches a user to it on the
// server.
std::string Harness::LoginDevice(const std::string& deviceId, std::string* user) {
    std::string s = NewSession();
    auto a = Post("/user/device/auth", s, {{"platform", "android"}, {"device_id", deviceId}});
    EXPECT_EQ(a.status, 200) << a.raw;
    if (user) *user = a.body.value("user", "");
    return s;
}

// Wraps the argument as {"argument": ...}; a null argument sends no body at all. A wrong status is
// reported, yet the body is still returned.
Engine::Json Harness::Script(const std::string& op, const std::string& session, const Engine::Json& argument, int expectStatus,
                             const std::map<std::string, std::string>& headers) {
    auto a = Post("/script/execute/" + op, session, argument.is_null() ? Engine::Json() : Engine::Json{{"argument", argument}}, headers);
    EXPECT_EQ(a.status, expectStatus) << op << ": " << a.raw;
    return a.body;
}

int Harness::Balance(const std::string& session) { return Script("getBalance", session, nullptr).value("balance", -1); }

// Both ends are included: from 3 upTo 5 sends three requests in rising order, and from above upTo
// sends none.
void Harness::WinLevels(const std::string& session, const std::string& track, int from, int upTo) {
    for (int l = from; l <= upTo; ++l)
        Script("completeTrackLevel", session,
               {{"track", track}, {"level", l}, {"coins", 0}, {"reward", 0}, {"completed", true}, {"cycled", false}});
}

} // namespace Vantorel::Server::Test
