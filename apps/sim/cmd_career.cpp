// vantorel-sim career --server PATTERN --levels N [--offline-from I --online-from J]: a new
// player's first levels in order (Forest, Water, Urban, Air, then again), each run through
// the level's state machine and reported by the game's own services. Until the forest car
// and its autopilot exist, a level's result is given directly: its coins are collected at
// once and it is won (or lost, with --lose). Levels I to J - 1 are played with the backend
// cut off: their reports are answered on the device and replayed at the next login, and the
// device's balance and progress are then compared with the server's.
#include "sim_command.hpp"

#include <backend/account/account_services.hpp>
#include <backend/endpoints.hpp>
#include <backend/login_controller.hpp>
#include <backend/request_cache_service.hpp>
#include <backend/session_service.hpp>
#include <core/json.hpp>
#include <core/log.hpp>
#include <foundation/service_container.hpp>
#include <io/preferences.hpp>
#include <level_flow/game_state_machine.hpp>
#include <net/http_client.hpp>
#include <net/reachability.hpp>
#include <progression/grand_tour_config.hpp>
#include <progression/grand_tour_controller.hpp>
#include <progression/progress_controller.hpp>
#include <progression/progress_update_service.hpp>
#include <progression/server_upgrade_controller.hpp>
#include <scene/world.hpp>
#include <time/frame_loop.hpp>
#include <track/coin_service.hpp>
#include <track/level_coin_storage.hpp>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <set>
#include <unistd.h>

namespace {

using namespace Vantorel;
using namespace Vantorel::Engine;
namespace B = Vantorel::Backend;

// Shared by the option binding, Run and Career; Pump takes its default time-out from here at each
// call.
struct {
    std::string server;
    int levels = 12;
    // Level numbers from 1, with 0 for "not given". The cut-off range leaves out its end: 5 and 9
    // play levels 5 to 8 offline.
    int offlineFrom = 0, onlineFrom = 0;
    int coins = 12;
    std::vector<int> lose;
    bool buyUpgrades = false;
    std::string dataDir;
    double timeout = 30;
} opts;

// Keeps the {0}, so addresses are built as for the real server and only the connection fails.
constexpr const char* kDeadPattern = "http://127.0.0.1:1/{0}"; // nothing listens on port 1

// std::endl flushes, so a reader on a pipe sees each event when it happens.
void Print(const Json& j) { std::cout << JsonLine(j) << std::endl; }

// Drives the game on behalf of Run. It only borrows the loop and the client, so both must outlive
// it, and it keeps no game state of its own: every figure is asked from the services when needed.
struct Career {
    FrameLoop& loop;
    Net::HttpClient& client;

    // Frames at 60 per second of game time; between frames we wait on the sockets.
    bool Pump(const std::function<bool()>& done, double seconds = opts.timeout) {
        // The deadline is in real time and starts anew with each call, so the time-out limits one
        // step and not the whole career.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        // The condition is tested before the deadline, so one that already holds costs no frame,
        // and one met in the last frame still counts as success.
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            client.WaitAndPoll(0.002);
            // The step is fixed whatever the real time passed, so game time can run ahead of the
            // clock: a 2 ms wait is still followed by 16.7 ms of play.
            loop.Tick(1.0f / 60.0f);
        }
        return true;
    }

    // These accessors dereference the looked-up service at once, so they need an initialised
    // container. Run tests the progress and tour services before it first uses them.
    IProgressController& progress() { return *DependencyManager::Get<IProgressController>(); }
    GrandTourController& tour() { return *DependencyManager::Get<GrandTourController>(); }
    CoinService& coins() { return *DependencyManager::Get<CoinService>(); }
    LevelCoinStorage& storage() { return *DependencyManager::Get<LevelCoinStorage>(); }
    B::RequestCacheService& cache() { return *DependencyManager::Get<B::RequestCacheService>(); }
    IUpgradeController& upgrades() { return *DependencyManager::Get<IUpgradeController>(); }

    // The last completed level per type, keyed by lower-case name, in the layout Server() also
    // builds. The stage is the current one less 1, so that it counts completed stages: current
    // stage 1 is reported as 0.
    Json Progress() {
        Json p = Json::object();
        for (LevelType t : kAllLevelTypes) p[ToLowerString(t)] = progress().GetLastCompletedLevel(t);
        p["stage"] = progress().GetCurrentStage() - 1;
        return p;
    }
    Json VehicleLevels() {
        Json v = Json::object();
        for (LevelType t : kAllLevelTypes) v[ToLowerString(t)] = upgrades().GetVehicleLevel(t);
        return v;
    }
    // Must keep the same keys and value types as Server(), because the two objects are compared
    // whole with ==.
    Json Device() { return {{"balance", coins().currentCoinsAmount()}, {"progress", Progress()}}; }

    // The server's own view, asked afresh.
    Json Server() {
        // Sends both requests at once and pumps frames until each has been answered. The callbacks
        // write to locals of this call, and the error callbacks set the flags too, so a refused
        // request ends the wait instead of using up the time-out.
        auto* sender = DependencyManager::Get<B::IRequestSender>();
        std::optional<int> balance;
        std::optional<std::vector<B::StatConfig>> stats;
        bool b = false, s = false;
        sender->SendRequest(B::MakeRequest<B::BalanceResponse>(
            B::URI::ScriptURI::BalanceURI(), std::nullopt, [&](const B::BalanceResponse& r) { balance = r.balance, b = true; },
            [&](const B::ErrorResponse&) { b = true; }));
        sender->SendRequest(B::MakeRequest<B::StatsResponse>(
            B::URI::StatsURI::Stats(), std::nullopt, [&](const B::StatsResponse& r) { stats = r.stats, s = true; },
            [&](const B::ErrorResponse&) { s = true; }));
        Pump([&] { return b && s; });
        Json p = Json::object();
        // A stat the server does not list counts as 0. Codes other than these five are dropped
        // below, since an extra key would make the comparison with the device fail.
        for (const char* k : {"forest", "water", "urban", "air", "stage"}) p[k] = 0;
        if (stats)
            for (auto& st : *stats)
                if (p.contains(st.stat.code)) p[st.stat.code] = st.value;
        // Without an answer the balance is null, which equals no number, so a failed balance
        // request can't pass for agreement.
        return {{"balance", balance ? Json(*balance) : Json(nullptr)}, {"progress", p}};
    }

    // Switches the backend by address, for both directions. The variable is changed first because
    // the base format given to Watch is asked for afterwards; Invalidate then follows, so that
    // reachability is not judged by the former address.
    void Cut(bool offline) {
        setenv("VANTOREL_BACKEND", offline ? kDeadPattern : opts.server.c_str(), 1);
        Net::Reachability::Watch(B::URIFormatter::BaseFormat());
        Net::Reachability::Invalidate();
    }

    // Back online: the next login replays what was stored; then device and server compared.
    bool Reconnect() {
        // Taken before the login: this is the state reached offline, which the server has to
        // arrive at through the replay. The number of stored requests is read now too, as the
        // replay empties the cache.
        const Json before = Device();
        const std::size_t stored = cache().cachedRequests().size();
        Cut(false);
        Print({{"event", "online"}, {"stored", stored}, {"device", before}});
        int replayed = 0;
        // Subscribed before the login that starts the replay, so the first replayed request is
        // counted as well.
        auto token = cache().UploadedCacheRequest.Subscribe([&](const B::BackendResponse& r) {
            ++replayed;
            Json line = {{"event", "replayed"}, {"n", replayed}};
            // The event hands over the base type, so the casts find out which report was replayed.
            // A response of another kind still gets its line, with the number alone.
            if (auto* t = dynamic_cast<const B::CompleteTrackLevelResponse*>(&r))
                line.update({{"track", t->track}, {"level", t->level}, {"failed", t->failed}, {"balance", t->balance}});
            else if (auto* s = dynamic_cast<const B::CompleteStageResponse*>(&r))
                line.update({{"stage", s->stage}, {"balance", s->balance}});
            Print(line);
        });
        DependencyManager::Get<B::ILoginController>()->Login(false);
        // An empty cache is not enough: the upload must have ended and the coin service must be
        // idle before the server is asked.
        const bool ok = Pump([&] { return cache().cachedRequests().empty() && !cache().uploadingCache && !coins().isBusy(); });
        // The handler refers to the local counter, so it has to go before this function returns.
        cache().UploadedCacheRequest.Unsubscribe(token);
        const Json server = Server();
        // Compared with the snapshot from before the login, not with the device as it is now, so a
        // replay that changed the device's balance can't hide a difference.
        const bool agree = server == before;
        Print({{"event", "compared"}, {"device", before}, {"server", server}, {"agree", agree}, {"replayed", replayed}});
        return ok && agree;
    }

    // One level through the state machine; false if it did not end within the time-out.
    bool PlayLevel(int n, LevelType type, bool won, bool online) {
        auto* machine = DependencyManager::Get<GameStateMachine>();
        // Read before the level runs, since winning can move the current level on. GetHash takes
        // an index from 0, so level 1 asks for index 0.
        const int level = tour().GetCurrentLevel(type);
        auto hash = DependencyManager::Get<GrandTourConfig>()->GetHash(type, level - 1);
        std::optional<B::CompleteTrackLevelResponse> answer;
        bool deviceAnswer = false;
        auto* updates = DependencyManager::Get<ProgressUpdateService>();
        // The cache size tells who answered. With 2 requests stored before and 3 when the answer
        // comes, the report was put in the cache and the answer was made on the device.
        const std::size_t storedBefore = cache().cachedRequests().size();
        auto token = updates->CompletedTrack.Subscribe([&](const B::CompleteTrackLevelResponse& r) {
            answer = r;
            deviceAnswer = cache().cachedRequests().size() > storedBefore;
        });
        machine->Run(type);
        // Lost levels get their coins too; the amount is the same for each level, 12 by default.
        storage().AddCoins(opts.coins); // the level's coins, collected
        machine->SetTrigger(TriggerType::Tap);
        // The result may only be given once the machine is in play, so the tap is followed by a
        // wait for that state.
        bool ended = Pump([&] { return dynamic_cast<PlayGameState*>(machine->currentState()) != nullptr; });
        machine->SetTrigger(won ? TriggerType::Won : TriggerType::Lost);
        // The && skips this second wait if play was never reached. A level counts as ended when
        // the win or lost state is up, its track report has succeeded, and no stage report is
        // under way or failed; the next level then starts from settled figures.
        ended = ended && Pump([&] {
                    IGameState* s = machine->currentState();
                    return (dynamic_cast<WinGameState*>(s) || dynamic_cast<LostGameState*>(s)) && storage().CompleteTrackDataSucceeded() &&
                           !tour().completingStage() && tour().CompleteStageSucceeded();
                });
        // The handler writes to locals of this call; left subscribed, the next level's answer
        // would reach variables that are gone.
        updates->CompletedTrack.Unsubscribe(token);
        Json line = {{"event", "level"},
                     {"n", n},
                     {"type", ToLowerString(type)},
                     {"level", level},
                     {"hash", hash ? Json(*hash) : Json(nullptr)},
                     {"result", won ? "won" : "lost"},
                     {"online", online}};
        if (answer)
            line["answer"] = {{"balance", answer->balance}, {"level", answer->level}, {"failed", answer->failed}, {"device", deviceAnswer}};
        else
            line["answer"] = nullptr;
        // Read after the waits, so the balance and the stage include what the reports brought.
        line.update({{"balance", coins().currentCoinsAmount()},
                     {"progress", Progress()},
                     {"stage", progress().GetCurrentStage()},
                     {"vehicleLevel", VehicleLevels()}});
        Print(line);
        return ended;
    }

    // Buys at most one upgrade. A refusal or a time-out shows only as "bought": false in the
    // printed line and does not stop the career.
    void MaybeUpgrade(LevelType type) {
        if (!upgrades().CanUpgrade(type)) return;
        // Read before buying, because the next upgrade may have another price.
        const int cost = upgrades().GetCurrentCost(type);
        bool done = false, ok = false;
        // Success sets both flags and failure only done, so ok stays false if neither event comes
        // in time.
        auto a = upgrades().Upgraded().Subscribe([&](LevelType) { done = ok = true; });
        auto b = upgrades().UpgradeFailed().Subscribe([&] { done = true; });
        upgrades().UpgradeVehicle(type);
        // Waits for either event; the handlers refer to locals and are removed right after.
        Pump([&] { return done; });
        upgrades().Upgraded().Unsubscribe(a);
        upgrades().UpgradeFailed().Unsubscribe(b);
        Print({{"event", "upgrade"}, {"type", ToLowerString(type)}, {"cost", cost}, {"bought", ok},
               {"vehicleLevel", upgrades().GetVehicleLevel(type)}, {"balance", coins().currentCoinsAmount()}});
    }
};

int Run() {
    if (opts.server.find("{0}") == std::string::npos || opts.server.rfind("http", 0) != 0) {
        std::cerr << "career: --server must be an http(s) address pattern with {0}, e.g. http://127.0.0.1:8737/{0}\n";
        return 2;
    }
    if (opts.levels < 1) {
        std::cerr << "career: --levels must be at least 1\n";
        return 2;
    }
    // Both or neither must be above 0, and the range must hold a level: 5 with 0 and 5 with 5 are
    // refused, 5 with 6 plays one level offline.
    if ((opts.offlineFrom > 0) != (opts.onlineFrom > 0) || (opts.offlineFrom > 0 && opts.onlineFrom <= opts.offlineFrom)) {
        std::cerr << "career: --offline-from I and --online-from J go together, with I < J\n";
        return 2;
    }
    // A new player: its own device id and preferences.
    std::filesystem::path dir = opts.dataDir.empty()
                                    ? std::filesystem::temp_directory_path() / ("vantorel_career_" + std::to_string(getpid()))
                                    : std::filesystem::path(opts.dataDir);
    // The folder, the preferences and the address are set before the world and the services are
    // made, so start-up already meets the new player's device. The process id in the default name
    // keeps runs at the same time apart.
    std::filesystem::create_directories(dir);
    setenv("VANTOREL_DATA_DIR", dir.c_str(), 1);
    PreferenceStore::ResetDefault(dir / "prefs.json");
    setenv("VANTOREL_BACKEND", opts.server.c_str(), 1);

    World world;
    world.MakeCurrent();
    FrameLoop loop(world);
    auto& client = Net::HttpClient::Shared();
    auto pump = client.AttachTo(loop);
    DependencyManager::Initialize();
    Career c{loop, client};
    if (!DependencyManager::Get<IProgressController>() || !DependencyManager::Get<GrandTourController>()) {
        std::cerr << "career: the progress services are not registered\n";
        return 1;
    }
    // This handler captures nothing, so it can stay subscribed for the whole run.
    c.tour().stageRewardGained.Subscribe([](int stage, int reward) { Print({{"event", "stage"}, {"stage", stage}, {"reward", reward}}); });

    auto* login = DependencyManager::Get<B::ILoginController>();
    login->Login(false);
    auto* inv = DependencyManager::Get<B::InventoryService>();
    auto* stats = DependencyManager::Get<B::StatsService>();
    auto* shop = DependencyManager::Get<B::ColorsService>();
    // Having finished does not mean having succeeded, so isLoggedIn() is asked as well once the
    // account services, the cache and the coins have settled. A time-out leads to the same error.
    if (!c.Pump([&] { return inv->finished() && stats->finished() && shop->finished() && c.cache().finished && !c.coins().isBusy(); }) ||
        !login->isLoggedIn()) {
        std::cerr << "career: the login against " << opts.server << " did not succeed\n";
        DependencyManager::Release();
        return 1;
    }
    Print({{"event", "start"}, {"user", DependencyManager::Get<B::UserDataStorage>()->userID()}, {"device", c.Device()},
           {"vehicleLevel", c.VehicleLevels()}});

    // A set, so a level named twice is lost once, and numbers beyond the last level have no
    // effect.
    const std::set<int> lose(opts.lose.begin(), opts.lose.end());
    bool ok = true, offline = false, agreed = true;
    // Stops at the first level that gets stuck, as later ones would start from an unfinished
    // state.
    for (int n = 1; n <= opts.levels && ok; ++n) {
        if (opts.offlineFrom > 0 && n == opts.offlineFrom) {
            c.Cut(true);
            offline = true;
            Print({{"event", "offline"}, {"from", n}});
        }
        if (opts.onlineFrom > 0 && n == opts.onlineFrom && offline) {
            // Reconnect stands on the left of && so that it runs even after an earlier
            // disagreement.
            agreed = c.Reconnect() && agreed;
            offline = false;
        }
        // Turns the running number into a type: levels 1 and 5 give index 0, level 6 gives 1,
        // level 8 gives 3.
        const LevelType type = kAllLevelTypes[static_cast<std::size_t>((n - 1) % 4)];
        ok = c.PlayLevel(n, type, !lose.count(n), !offline);
        if (ok && opts.buyUpgrades && !offline) c.MaybeUpgrade(type);
    }
    // Reached offline when J lies beyond the last level (12 levels with I = 10, J = 20) or a level
    // got stuck. The stored reports must still be replayed before the final comparison.
    if (offline) {
        agreed = c.Reconnect() && agreed;
        offline = false;
    }
    // Compared once more at the very end, which also covers the levels and upgrades after the
    // reconnection.
    const Json device = c.Device();
    const Json server = c.Server();
    const bool agree = device == server;
    Print({{"result", ok ? "done" : "stuck"}, {"levels", opts.levels}, {"device", device}, {"server", server}, {"agree", agree && agreed}});
    DependencyManager::Release();
    // Only the folder made for this run is deleted, after the services are released; one given
    // with --data-dir stays.
    if (opts.dataDir.empty()) std::filesystem::remove_all(dir);
    // Needs all three: every level ended, the final figures match, and the reconnection, if there
    // was one, agreed.
    return ok && agree && agreed ? 0 : 1;
}

// The coins are range-checked while parsing, whereas --levels and the offline pair are checked in
// Run, where the two numbers can be seen together.
Sim::SimCommandRegistration reg{
    "career", "Plays a new player's first levels against a server; the last line says whether device and server agree",
    [](CLI::App& sub) {
        sub.add_option("--server", opts.server, "base-address pattern with {0}, e.g. http://127.0.0.1:8737/{0}")->required();
        sub.add_option("--levels", opts.levels, "how many levels to play")->capture_default_str();
        sub.add_option("--offline-from", opts.offlineFrom, "cut the backend off from this level on (1-based)");
        sub.add_option("--online-from", opts.onlineFrom, "and bring it back at this level");
        sub.add_option("--coins", opts.coins, "coins collected in each level")->capture_default_str()->check(CLI::Range(0, 500));
        sub.add_option("--lose", opts.lose, "levels (1-based) that are lost instead of won");
        sub.add_flag("--buy-upgrades", opts.buyUpgrades, "buy the next upgrade of a type whenever it can be paid (online)");
        sub.add_option("--data-dir", opts.dataDir, "the player's device folder (default: a new temporary one)");
        sub.add_option("--timeout", opts.timeout, "seconds a step may take")->capture_default_str();
    },
    [] { return Run(); }};

} // namespace
