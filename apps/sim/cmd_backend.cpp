// vantorel-sim backend --server PATTERN: the start-up session and login flow against a
// server. Prints one JSON line per exchange (address, status, time) and, last, the session
// and the user it ended with.
#include "sim_command.hpp"

#include <backend/login_controller.hpp>
#include <backend/request_handler.hpp>
#include <backend/session_service.hpp>
#include <core/json.hpp>
#include <core/log.hpp>
#include <foundation/service_container.hpp>
#include <net/http_client.hpp>
#include <scene/world.hpp>
#include <time/frame_loop.hpp>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <iostream>

namespace {

using namespace Vantorel;
using namespace Vantorel::Engine;

// Filled by CLI11 through the references bound in reg below, then read by Run and its helpers.
struct {
    std::string server;
    double timeout = 30;
    bool silent = false;
} opts;

// The default branch takes in whatever outcome is not listed, so each exchange line carries a
// readable word.
const char* OutcomeName(Net::HttpOutcome o) {
    switch (o) {
    case Net::HttpOutcome::Completed: return "answered";
    case Net::HttpOutcome::ConnectFailed: return "no connection";
    case Net::HttpOutcome::TimedOut: return "timed out";
    case Net::HttpOutcome::Cancelled: return "cancelled";
    default: return "failed";
    }
}

// Sessions are bearer credentials: show enough to tell two apart, never the whole token.
std::string Masked(const std::string& token) {
    // An empty token stays empty, so the result line tells "no session" apart from a masked one.
    if (token.empty()) return "";
    // Shows a quarter of the token but at most 6 characters: 40 characters give 6, 8 give 2, and 3
    // give none, leaving "..(3 chars)".
    return token.substr(0, std::min<std::size_t>(6, token.size() / 4)) + "..(" + std::to_string(token.size()) + " chars)";
}

int Run() {
    // The {0} is where the micro-service's name goes. rfind from position 0 tests the prefix only,
    // so both http and https pass.
    if (opts.server.find("{0}") == std::string::npos || opts.server.rfind("http", 0) != 0) {
        std::cerr << "backend: --server must be an http(s) address pattern with {0}, e.g. http://127.0.0.1:8737/{0}\n";
        return 2;
    }
    // Written as a negated "above 0" so that NaN is turned down along with zero and negative
    // values.
    if (!(opts.timeout > 0)) {
        std::cerr << "backend: --timeout must be above 0\n";
        return 2;
    }
    // The last argument overwrites a value already in the environment, so the option wins over the
    // shell.
    setenv("VANTOREL_BACKEND", opts.server.c_str(), 1);

    World world;
    world.MakeCurrent();
    FrameLoop loop(world);
    auto& client = Net::HttpClient::Shared();
    auto pump = client.AttachTo(loop);
    client.Exchanged.Subscribe([](const Net::HttpExchangeRecord& r) {
        // Seconds are rounded to milliseconds: 0.12345 becomes 123 after rounding and is printed
        // as 0.123.
        Json line = {{"event", "exchange"}, {"method", r.method}, {"address", r.url}, {"outcome", OutcomeName(r.outcome)},
                     {"status", r.status}, {"seconds", std::round(r.seconds * 1000) / 1000}};
        std::cout << JsonLine(line) << std::endl;
    });

    DependencyManager::Initialize();
    auto* login = DependencyManager::Get<Backend::ILoginController>();
    auto* session = DependencyManager::Get<Backend::SessionService>();
    auto* user = DependencyManager::Get<Backend::UserDataStorage>();
    if (!login || !session || !user) {
        std::cerr << "backend: the backend services are not registered\n";
        return 1;
    }
    bool ended = false;
    std::optional<Backend::ErrorResponse> failure;
    // Both handlers are in place before Login is called, so an answer given during that call still
    // counts. Either one ends the loop; only the second fills failure, which later decides the
    // "login" word and the exit status.
    login->LoggedIn.Subscribe([&](bool) { ended = true; });
    login->LoginFailed.Subscribe([&](const Backend::ErrorResponse& e) {
        failure = e;
        ended = true;
    });
    login->Login(opts.silent);

    // Real time drives the frames; between frames we wait on the sockets, not on a timer.
    auto start = std::chrono::steady_clock::now();
    auto last = start;
    while (!ended) {
        // The time-out is tested before each wait, so a run can pass it by about one wait and one
        // frame.
        auto now = std::chrono::steady_clock::now();
        if (std::chrono::duration<double>(now - start).count() > opts.timeout) break;
        client.WaitAndPoll(1.0 / 60.0);
        // The clock is read again after the wait, so the frame's delta includes the time spent on
        // the sockets; a wait of 10 ms gives a tick of at least 0.01 s.
        now = std::chrono::steady_clock::now();
        loop.Tick(static_cast<float>(std::chrono::duration<double>(now - last).count()));
        last = now;
    }
    // Null when another ILoginController is registered; the result then says "device" for a login
    // that worked.
    auto* platform = dynamic_cast<Backend::LoginController*>(login);
    // The "login" word is chosen in order: no event at all is a time-out, then a failure, then the
    // kind of login.
    Json result = {{"event", "result"},
                   {"loggedIn", login->isLoggedIn()},
                   {"login", !ended ? "timed out" : failure ? "failed" : (platform && platform->IsPlatformAuthEnabled ? "platform" : "device")},
                   {"session", Masked(session->session)},
                   {"user", user->userID()},
                   {"seconds", std::round(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() * 1000) / 1000}};
    if (failure) result["error"] = {{"status", failure->code}, {"code", failure->errorCode}, {"text", failure->error}, {"client", failure->clientError()}};
    std::cout << JsonLine(result) << std::endl;
    // Comes after the result is built, because session, user and login are read for it.
    DependencyManager::Release();
    // 0 needs an ended login without a failure; a time-out or a failure gives 1, while bad options
    // gave 2 above.
    return login && ended && !failure ? 0 : 1;
}

// Constructed during static initialisation, after opts, which stands earlier in the same file. The
// first lambda binds the options, the second runs once they are parsed.
Sim::SimCommandRegistration reg{
    "backend", "Runs the start-up session and login flow against a server and prints each exchange",
    [](CLI::App& sub) {
        sub.add_option("--server", opts.server, "base-address pattern with {0} for the micro-service, e.g. http://127.0.0.1:8737/{0}")
            ->required();
        sub.add_option("--timeout", opts.timeout, "give up after this many seconds")->capture_default_str();
        sub.add_flag("--silent", opts.silent, "a silent login (as a request that needs a user starts)");
    },
    [] { return Run(); }};

} // namespace
