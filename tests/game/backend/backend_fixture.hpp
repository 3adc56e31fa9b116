/*
 * Runs the game server and the identity provider as child processes and drives the backend
 * services against them over HTTP. Each child prints a JSON line with its port, which ChildProcess
 * reads and the wrappers turn into an address. The provider has to be ready before the server,
 * because the server's configuration names the provider's public key file. BackendTest points the
 * client at the shared server through environment variables; a test then calls Start to build the
 * container and steps frames with PumpUntil until an Outcome or an event is filled in. Keys,
 * configuration and the shared database live in one temporary directory per test program.
 */
#pragma once
// Real processes on loopback for the backend tests: vantorel-server on a free port with a
// temporary SQLite file, and the local identity provider. Plus the one fault we cannot make
// a real server produce: a listener that accepts connections and never answers.
#include "test_world.hpp"

#include <backend/auth_controller.hpp>
#include <backend/backend_controller.hpp>
#include <backend/endpoints.hpp>
#include <backend/login_controller.hpp>
#include <backend/merge_service.hpp>
#include <backend/request_cache_service.hpp>
#include <backend/request_handler.hpp>
#include <backend/session_service.hpp>
#include <foundation/authored_storages.hpp>
#include <foundation/player_preferences.hpp>
#include <net/http_client.hpp>
#include <net/reachability.hpp>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <regex>

namespace Vantorel::Testing {

namespace B = Vantorel::Backend;
using Engine::Json;

// A child process whose first stdout line we read (it names the port).
class ChildProcess {
public:
    ChildProcess() = default;
    // The object owns a process id and a pipe end; a copy would stop the same child and close the
    // same descriptor a second time.
    ChildProcess(const ChildProcess&) = delete;
    ~ChildProcess() { Stop(); }

    // Starts `argv`; returns the first line it prints (empty on failure within `seconds`).
    std::string Start(std::vector<std::string> argv, double seconds = 30) {
        int out[2];
        if (pipe(out) != 0) return {};
        _pid = fork();
        if (_pid == 0) {
            dup2(out[1], 1);
            close(out[0]);
            close(out[1]);
            int devnull = open("/dev/null", O_WRONLY);
            // The child's error output is dropped unless VANTOREL_TEST_CHILD_LOGS is set, which
            // helps when a server does not come up.
            if (!getenv("VANTOREL_TEST_CHILD_LOGS")) dup2(devnull, 2);
            // execv wants a null-terminated array of mutable pointers. They point into argv's own
            // strings, which live until the call.
            std::vector<char*> args;
            for (auto& a : argv) args.push_back(a.data());
            args.push_back(nullptr);
            execv(args[0], args.data());
            // Reached only when execv failed. _exit skips the exit handlers inherited from the
            // test program, and the closed pipe lets the parent stop waiting at once.
            _exit(127);
        }
        // The parent must give up its write end, or read would never report the end of the stream
        // after the child dies.
        close(out[1]);
        _out = out[0];
        std::string line;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (std::chrono::steady_clock::now() < deadline) {
            // Waiting in slices of 100 ms lets the loop check the deadline again while the child
            // is silent. Reading single bytes stops exactly at the newline; a line cut off by the
            // end of the stream counts as failure.
            pollfd p{_out, POLLIN, 0};
            if (poll(&p, 1, 100) <= 0) continue;
            char c;
            if (read(_out, &c, 1) != 1) break;
            if (c == '\n') return line;
            line.push_back(c);
        }
        return {};
    }
    void Stop() {
        if (_pid > 0) {
            kill(_pid, SIGTERM);
            int status = 0;
            // Waiting for the exit reaps the child and makes sure it has let go of its port and
            // files before a restart. The resets below turn a second Stop into a no-op.
            waitpid(_pid, &status, 0);
        }
        _pid = -1;
        if (_out >= 0) close(_out);
        _out = -1;
    }
    bool running() const { return _pid > 0; }

private:
    pid_t _pid = -1;
    int _out = -1;
};

inline std::filesystem::path SuiteDir() {
    static const std::filesystem::path dir = [] {
        auto d = std::filesystem::temp_directory_path() / ("vantorel_backend_" + std::to_string(getpid()));
        std::filesystem::create_directories(d);
        // Each test program (ctest runs one per test) leaves nothing behind in /tmp.
        std::atexit([] {
            // The handler builds the path again because std::atexit takes a plain function
            // pointer, so the lambda cannot capture. The error code overload keeps a failed
            // removal from throwing during exit.
            std::error_code ec;
            std::filesystem::remove_all(std::filesystem::temp_directory_path() / ("vantorel_backend_" + std::to_string(getpid())), ec);
        });
        return d;
    }();
    return dir;
}

inline const char* kMasterToken = "test-master-token-4711";

// The identity provider and the server configuration that trusts its key, made once.
struct IdentityProvider {
    ChildProcess process;
    std::string address; // "http://127.0.0.1:PORT"
    std::filesystem::path publicKey, privateKey;

    static IdentityProvider& Get() {
        static IdentityProvider idp;
        return idp;
    }
    bool Ensure() {
        // The address is set only after full success, so later calls return here while a failed
        // attempt can be repeated.
        if (!address.empty()) return true;
        privateKey = SuiteDir() / "idp-private.pem";
        publicKey = SuiteDir() / "idp-public.pem";
        ChildProcess keygen;
        keygen.Start({VANTOREL_TOOLS_BIN, "idp", "keygen", "--private", privateKey.string(), "--public", publicKey.string()});
        keygen.Stop();
        // The line keygen prints is ignored; the public key file decides whether it worked.
        if (!std::filesystem::exists(publicKey)) return false;
        std::string line = process.Start({VANTOREL_TOOLS_BIN, "idp", "serve", "--port", "0", "--key", privateKey.string(), "--public",
                                          publicKey.string()});
        if (line.empty()) return false;
        address = "http://127.0.0.1:" + std::to_string(Json::parse(line).at("port").get<int>());
        return true;
    }
};

inline std::filesystem::path ServerConfigFile() {
    // Built once and then reused, so IdentityProvider::Ensure must have succeeded before the first
    // call: until then the public key path is empty and would stay so in the file.
    static const std::filesystem::path file = [] {
        std::ifstream in(VANTOREL_SERVER_CONFIG);
        Json cfg = Json::parse(in);
        cfg["masterToken"] = kMasterToken;
        cfg["accessLog"] = false;
        cfg["threads"] = 2;
        cfg["platformLogin"]["keys"] = Json::array({{{"kid", "local-1"}, {"publicKeyFile", IdentityProvider::Get().publicKey.string()}}});
        auto f = SuiteDir() / "server.json";
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before a server is given its path.
        std::ofstream(f) << cfg.dump(2);
        return f;
    }();
    return file;
}

class ServerProcess {
public:
    // Starts on `port` (0: a free one) with the SQLite file `db`; false when it did not come up.
    bool Start(const std::filesystem::path& db, int port = 0) {
        _db = db;
        std::string line = _process.Start({VANTOREL_SERVER_BIN, "--port", std::to_string(port), "--db", "sqlite:" + db.string(),
                                           "--config", ServerConfigFile().string(), "--first-run"}); // creates a missing file
        if (line.empty()) return false;
        _port = Json::parse(line).at("port").get<int>();
        return true;
    }
    void Stop() { _process.Stop(); }
    // Meant for use after Stop. The same database keeps the accounts and balances, and the same
    // port keeps a pattern already given to the client valid.
    bool Restart() { return Start(_db, _port); }
    std::string pattern() const { return "http://127.0.0.1:" + std::to_string(_port) + "/{0}"; }
    int port() const { return _port; }

private:
    ChildProcess _process;
    std::filesystem::path _db;
    int _port = 0;
};

// Accepts connections (the kernel completes the handshake) and never answers.
class SilentListener {
public:
    SilentListener() {
        _fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // The port is left at zero, so the kernel picks a free one; getsockname reads it back and
        // ntohs puts it in host byte order.
        bind(_fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        listen(_fd, 16);
        socklen_t len = sizeof a;
        getsockname(_fd, reinterpret_cast<sockaddr*>(&a), &len);
        _port = ntohs(a.sin_port);
    }
    ~SilentListener() { close(_fd); }
    std::string address() const { return "http://127.0.0.1:" + std::to_string(_port); }
    std::string pattern() const { return "http://127.0.0.1:" + std::to_string(_port) + "/{0}"; }

private:
    int _fd = -1;
    int _port = 0;
};

// Only the backend's rows of the registration list (and the build settings they read).
class BackendDependencies : public IDependencyContainer {
public:
    void SetupDependencies(DependencyManager& manager) override {
        using DM = DependencyManager;
        SceneObject* parent = manager.parentObject();
        DM::Add<BuildSettings>(std::make_unique<ResourceFactory<BuildSettings>>("BuildSettings"));
        DM::Add<B::RequestHandler>(std::make_unique<ScenicComponentImmediateFactory<B::RequestHandler>>(parent));
        DM::Add<B::SessionService>(std::make_unique<ImmediateFactory>(std::make_unique<B::SessionService>()));
        DM::Add<B::MergeService>(std::make_unique<ImmediateFactory>(std::make_unique<B::MergeService>()));
        DM::Add<B::AuthController>(std::make_unique<LazyLoadFactory<B::AuthController>>());
        DM::Add<B::UserDataStorage>(std::make_unique<LazyLoadFactory<B::UserDataStorage>>());
        // Registered under the interface, as the request sender is, so code that needs the
        // concrete class has to cast, as BackendTest::login does.
        DM::Add<B::ILoginController>(std::make_unique<ImmediateFactory>(std::make_unique<B::LoginController>()));
        DM::Add<B::IRequestSender>(std::make_unique<LazyLoadFactory<B::BackendController>>());
        DM::Add<B::RequestCacheService>(std::make_unique<ImmediateFactory>(std::make_unique<B::RequestCacheService>()));
    }
};

// The shared server of the program (one SQLite file); tests that stop a server start their own.
inline ServerProcess* SharedServer() {
    static std::unique_ptr<ServerProcess> server = [] {
        auto s = std::make_unique<ServerProcess>();
        // The order matters: Ensure creates the key that the server's configuration refers to. A
        // failure is remembered as null, so each later test fails in SetUp without another
        // attempt.
        if (!IdentityProvider::Get().Ensure() || !s->Start(SuiteDir() / "shared.sqlite")) s.reset();
        return s;
    }();
    return server.get();
}

class BackendTest : public GameTest {
protected:
    void SetUp() override {
        GameTest::SetUp();
        ASSERT_TRUE(SharedServer()) << "vantorel-server or the identity provider did not start";
        dataDir = prefsDir / "data";
        setenv("VANTOREL_DATA_DIR", dataDir.c_str(), 1);
        setenv("VANTOREL_MASTER_TOKEN", kMasterToken, 1);
        unsetenv("VANTOREL_IDP");
        // The test's name serves as the account, so tests that share one server database do not
        // share a player's progress.
        setenv("VANTOREL_PLATFORM_ACCOUNT", ::testing::UnitTest::GetInstance()->current_test_info()->name(), 1);
        UsePattern(SharedServer()->pattern());
        B::RequestHandler::defaultTimeouts = {2.0, 10.0};
        pump = client().AttachTo(*loop);
        // The client outlives the fixture and the callback holds this, so the token is kept for
        // TearDown to unsubscribe.
        exchanges = client().Exchanged.Subscribe([this](const Engine::Net::HttpExchangeRecord& r) { log.push_back(r); });
    }
    void TearDown() override {
        client().Exchanged.Unsubscribe(exchanges);
        // The pump is attached to the base fixture's loop, so it goes before the base class tears
        // down.
        pump.reset();
        GameTest::TearDown();
        // Let the cancelled transfers go before the next test.
        client().Poll(true);
        DependencyManager::factories.reset();
        unsetenv("VANTOREL_BACKEND");
        unsetenv("VANTOREL_IDP");
    }
    static Engine::Net::HttpClient& client() { return Engine::Net::HttpClient::Shared(); }
    void UsePattern(const std::string& pattern) {
        setenv("VANTOREL_BACKEND", pattern.c_str(), 1);
        // Reachability learned for an earlier address must not decide about the new one. Tests
        // that bring their own server call this before Start.
        Engine::Net::Reachability::Watch("");
        Engine::Net::Reachability::Invalidate();
    }
    void UseIdentityProvider() { setenv("VANTOREL_IDP", IdentityProvider::Get().address.c_str(), 1); }

    // Runs the container's backend rows (the session request leaves at once).
    void Start() {
        DependencyManager::factories = std::make_unique<BackendDependencies>();
        DependencyManager::Initialize();
    }
    // Ends this run of the game (the preferences and the data folder stay).
    void Restart() {
        DependencyManager::Release();
        // Lets the cancelled transfers of the old run finish before the new services send theirs.
        client().Poll(true);
        Start();
    }

    // Steps frames (the network answers in real time) until `done`, at most `seconds` of wall time.
    bool PumpUntil(const std::function<bool()>& done, double seconds = 15) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        // The condition is checked before the deadline, so one that already holds returns true
        // without a frame. The limit uses the steady clock because the game clock moves only by
        // Step.
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            clock->Step();
            client().WaitAndPoll(0.005);
        }
        return true;
    }

    B::SessionService& session() { return *DependencyManager::Get<B::SessionService>(); }
    B::LoginController& login() { return *dynamic_cast<B::LoginController*>(DependencyManager::Get<B::ILoginController>()); }
    B::IRequestSender& sender() { return *DependencyManager::Get<B::IRequestSender>(); }
    B::RequestCacheService& cache() { return *DependencyManager::Get<B::RequestCacheService>(); }
    B::RequestHandler& handler() { return *DependencyManager::Get<B::RequestHandler>(); }
    std::string user() { return DependencyManager::Get<B::UserDataStorage>()->userID(); }

    bool WaitForSession() { return PumpUntil([&] { return !session().session.empty(); }); }
    // A non-silent login, to its end.
    bool LoginNow(bool silent = false) {
        bool ended = false;
        // Both events are subscribed before Login, so an answer that comes at once is not missed.
        // The callbacks refer to a local variable, so they are removed before returning, after a
        // timeout too.
        auto a = login().LoggedIn.Subscribe([&](bool) { ended = true; });
        auto b = login().LoginFailed.Subscribe([&](const B::ErrorResponse&) { ended = true; });
        login().Login(silent);
        bool ok = PumpUntil([&] { return ended; });
        login().LoggedIn.Unsubscribe(a);
        login().LoginFailed.Unsubscribe(b);
        return ok && login().isLoggedIn();
    }
    // The exchanges so far, for failure messages.
    std::string Exchanges() const {
        std::string out;
        for (auto& r : log) out += "\n  " + r.method + " " + r.url + " -> " + std::to_string(r.status);
        return out;
    }
    int Count(const std::string& fragment) const {
        int n = 0;
        // Each comparison adds 0 or 1, so two matching addresses among three exchanges give 2.
        for (auto& r : log) n += r.url.find(fragment) != std::string::npos;
        return n;
    }

    std::filesystem::path dataDir;
    std::unique_ptr<Engine::ScopedSubscription<>> pump;
    Engine::SubscriptionToken exchanges = 0;
    // Collects the exchanges of the whole test, across Restart, so a count after a restart
    // includes the earlier run.
    std::vector<Engine::Net::HttpExchangeRecord> log;
};

// A result recorder for one request.
template <class Response>
struct Outcome {
    std::optional<Response> answer;
    std::optional<B::ErrorResponse> error;
    // True after a refusal as well; a test that needs the answer checks it separately.
    bool done() const { return answer || error; }
    std::shared_ptr<B::BackendRequest<Response>> Make(const B::RequestUriData& uri, std::optional<std::string> body = std::nullopt) {
        // The callbacks write into this object, so it must stay in place until the request has
        // ended.
        return B::MakeRequest<Response>(uri, std::move(body), [this](const Response& r) { answer = r; },
                                        [this](const B::ErrorResponse& e) { error = e; });
    }
};

} // namespace Vantorel::Testing
