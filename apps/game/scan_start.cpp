// vantorel --scan-image F: the code-scanning scene in the window, with the still-picture
// camera feed showing F (a picture, or a folder of pictures in name order). The game logs
// in as this device, waits for its account and content packages, opens the scene and
// claims the code it reads; the result popup shows over it (a new driver's popup with the
// figure and the vehicle stage it brings turning in their frames).
#include "game_shell.hpp"

#include <backend/account/account_services.hpp>
#include <backend/login_controller.hpp>
#include <code_scan/qr_code_reader.hpp>
#include <code_scan/qr_scanner.hpp>
#include <content/asset_bundles_manager.hpp>
#include <core/log.hpp>
#include <foundation/authored_storages.hpp>
#include <foundation/config_manager.hpp>
#include <foundation/service_container.hpp>
#include <front_end/driver_records.hpp>
#include <net/http_client.hpp>
#include <progression/upgrade_interface.hpp>
#include <progression/zimbo_checkers.hpp>
#include <scene/template.hpp>
#include <scene/world.hpp>
#include <time/frame_loop.hpp>

#include <filesystem>
#include <iostream>

namespace Vantorel::Game {

using namespace Vantorel::Engine;

namespace {

struct ScanRun {
    std::unique_ptr<ScopedSubscription<>> http;
    bool loggedIn = false, loginFailed = false, opened = false, shown = false;
    std::optional<QRScanOutcome> outcome;
    ~ScanRun() { DependencyManager::Release(); }
};

SceneObject* Find(World& world, const std::string& name) { return world.FindObject(name); }

} // namespace

void UseCameraPicture(const std::string& fileOrFolder) {
    QrCodeReader::FeedFactory() = [fileOrFolder] { return Camera::MakePictureFeed(fileOrFolder); };
}

bool StartCodeScan(World& world, const GameArgs& args) {
    if (!std::filesystem::exists(args.scanImage)) {
        Log::Errorf("vantorel: --scan-image: no picture or folder at {}", args.scanImage);
        return false;
    }
    if (!args.loop || !args.stepFrame) {
        Log::Error("vantorel: the shell gave the scanner no frame loop");
        return false;
    }
    const std::string picture = args.scanImage;
    QrCodeReader::FeedFactory() = [picture] { return Camera::MakePictureFeed(picture); };
    auto run = std::make_shared<ScanRun>();
    DependencyManager::Initialize();
    run->http = Net::HttpClient::Shared().AttachTo(*args.loop);
    auto* login = DependencyManager::Get<Backend::ILoginController>();
    if (!login) {
        Log::Error("vantorel: the backend services are not registered");
        return false;
    }
    ScanRun* r = run.get();
    login->LoggedIn.Subscribe([r](bool) { r->loggedIn = true; });
    login->LoginFailed.Subscribe([r](const Backend::ErrorResponse&) { r->loginFailed = true; });
    login->Login(false);
    Log::Info("vantorel: logging in for the code scanner");

    FrameLoop* loop = args.loop;
    World* w = &world;
    *args.stepFrame = [r, loop, w](float dt) {
        loop->Tick(dt);
        if (!r->opened) {
            auto* inventory = DependencyManager::Get<Backend::InventoryService>();
            auto* packages = DependencyManager::Get<AssetBundlesManager>();
            const bool ready = r->loginFailed || (r->loggedIn && (!inventory || inventory->finished()) && (!packages || packages->finished()));
            if (!ready) return true;
            r->opened = true;
            if (r->loginFailed) Log::Warning("vantorel: the login failed; the scanner shows the no-network popup");
            w->LoadScene("CodeScan", LoadSceneMode::Additive);
            if (SceneObject* scan = Find(*w, "CodeScan")) {
                if (auto* scanner = scan->GetComponent<QRScanner>())
                    scanner->ScanFinished.Subscribe([r](const QRScanOutcome& o) { r->outcome = o; });
                scan->SetActive(true);
            }
        } else if (r->outcome && !r->shown) {
            r->shown = true;
            std::cout << "{\"event\":\"scan\",\"popup\":\"" << PopupName(r->outcome->popup) << "\""
                      << (r->outcome->item ? ",\"driver\":\"" + r->outcome->item->name + "\"" : std::string()) << "}" << std::endl;
        }
        return true;
    };
    if (args.session) *args.session = run;
    return true;
}

} // namespace Vantorel::Game
