// vantorel-sim scan --server PATTERN --image F: the code-scanning scene without a window.
// Logs in as this device, shows the scanner a picture (or a folder of pictures, one after
// another), claims the code it reads, and prints the result popup it would show:
//   {"event":"result","popup":"newZimboPopup","driver":"zimbo_forest_02","count":1,...}
// Exit code 0 when a result was shown, 1 when no code was read in time or the login failed.
#include "sim_command.hpp"

#include <backend/account/account_services.hpp>
#include <backend/login_controller.hpp>
#include <code_scan/qr_code_reader.hpp>
#include <code_scan/qr_scanner.hpp>
#include <core/json.hpp>
#include <core/log.hpp>
#include <foundation/service_container.hpp>
#include <net/http_client.hpp>
#include <net/reachability.hpp>
#include <scene/scene_object.hpp>
#include <scene/world.hpp>
#include <time/frame_loop.hpp>
#include <time/time.hpp>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <iostream>

namespace {

using namespace Vantorel;
using namespace Vantorel::Engine;

// The server and image are required options, so Run sees them set; the timeout is in seconds of
// real time.
struct {
    std::string server;
    std::string image;
    double timeout = 20;
} opts;

// Fields the outcome has no value for are left out instead of written as null. The comma operators
// keep all three item fields under the one if, and a failure code of 0 counts as no failure.
Json OutcomeJson(const QRScanOutcome& o, int frames) {
    Json j = {{"event", "result"}, {"popup", PopupName(o.popup)}, {"code", o.code}, {"frames", frames}};
    if (o.item) j["driver"] = o.item->name, j["count"] = o.item->count, j["type"] = o.item->subtype;
    if (o.response) j["status"] = o.response->status;
    if (o.failureCode) j["failure"] = o.failureCode;
    return j;
}

int Run() {
    // Searching backwards from position 0 can only match at the very start, so this is a prefix
    // test that https passes as well.
    if (opts.server.find("{0}") == std::string::npos || opts.server.rfind("http", 0) != 0) {
        std::cerr << "scan: --server must be an http(s) address pattern with {0}, e.g. http://127.0.0.1:8737/{0}\n";
        return 2;
    }
    if (!std::filesystem::exists(opts.image)) {
        std::cerr << "scan: no picture or folder at " << opts.image << "\n";
        return 2;
    }
    // Set before the services are created below; the last argument replaces a value already in the
    // environment.
    setenv("VANTOREL_BACKEND", opts.server.c_str(), 1);
    const std::string picture = opts.image;
    // The factory holds its own copy of the path, so it stays usable after Run returns. It must be
    // in place before the reader is added to the scene.
    QrCodeReader::FeedFactory() = [picture] { return Camera::MakePictureFeed(picture); };

    World world;
    world.MakeCurrent();
    FrameLoop loop(world);
    HeadlessClock clock(loop, 1.0f / 60.0f);
    auto& client = Net::HttpClient::Shared();
    auto pump = client.AttachTo(loop);
    DependencyManager::Initialize();
    auto* login = DependencyManager::Get<Backend::ILoginController>();
    if (!login) {
        std::cerr << "scan: the backend services are not registered\n";
        return 1;
    }
    bool loggedIn = false, failed = false;
    // Both handlers are subscribed before Login is called, so an immediate answer isn't missed.
    login->LoggedIn.Subscribe([&](bool) { loggedIn = true; });
    login->LoginFailed.Subscribe([&](const Backend::ErrorResponse&) { failed = true; });
    login->Login(false);

    const auto start = std::chrono::steady_clock::now();
    // One limit covers login, inventory and scanning together: with 20 s, a login that takes 15
    // leaves 5 for the rest. It uses the steady clock because game time here runs apart from real
    // time.
    auto timedOut = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() > opts.timeout; };
    // Game time runs as fast as the frames go; the network is waited on between frames.
    auto step = [&] {
        // Waits briefly only while a request is under way; otherwise the frames run on without a
        // pause.
        client.WaitAndPoll(client.inFlight() ? 0.002 : 0.0);
        clock.Step();
    };
    while (!loggedIn && !failed && !timedOut()) step();
    // A missing inventory service skips this wait. Running out of time here still leads on to the
    // scan part, which then makes no step and reports that no code was read.
    auto* inventory = DependencyManager::Get<Backend::InventoryService>();
    while (loggedIn && inventory && !inventory->finished() && !timedOut()) step();
    // A login that succeeded wins over a failure flag; without one, the flag tells a refusal from
    // a timeout.
    if (!loggedIn) {
        std::cout << Json{{"event", "result"}, {"popup", nullptr}, {"error", failed ? "login failed" : "login timed out"}}.dump()
                  << std::endl;
        DependencyManager::Release();
        return 1;
    }

    auto& scene = world.CreateObject("CodeScan");
    // Kept inactive while the components are added, so that the reader and the scanner are both
    // there when the scene is switched on.
    scene.SetActive(false);
    auto& reader = scene.AddComponent<QrCodeReader>();
    auto& scanner = scene.AddComponent<QRScanner>();
    scene.SetActive(true);
    while (!scanner.lastOutcome() && !timedOut()) step();
    int status = 1;
    if (scanner.lastOutcome()) {
        std::cout << OutcomeJson(*scanner.lastOutcome(), reader.framesDecoded()).dump() << std::endl;
        status = 0;
    } else {
        std::cout << Json{{"event", "result"}, {"popup", nullptr}, {"read", false}, {"frames", reader.framesDecoded()},
                          {"error", "no code was read"}}
                         .dump()
                  << std::endl;
    }
    // The reader and scanner references are dead after this, so the outcome and frame count have
    // to be printed first.
    world.DestroyImmediate(scene);
    DependencyManager::Release();
    return status;
}

Sim::SimCommandRegistration reg{
    "scan", "Shows the code scanner a picture, claims the code it reads and prints the result popup",
    [](CLI::App& sub) {
        sub.add_option("--server", opts.server, "base-address pattern with {0} for the micro-service, e.g. http://127.0.0.1:8737/{0}")
            ->required();
        sub.add_option("--image", opts.image, "a picture file, or a folder of pictures shown in name order")->required();
        sub.add_option("--timeout", opts.timeout, "give up after this many seconds")->capture_default_str();
    },
    [] { return Run(); }};

} // namespace
