/*
 * Starts the game's full set of services against a test server and gives tests short access to
 * them. StartLoggedIn is the usual first call: it starts the services, logs in and waits for the
 * start-up loaders, after which PlayLevel reports a level without running a scene. The accessors
 * look services up at every call, so they stay usable after RestartGame, while pointers kept by a
 * test do not. The Server helpers ask the server itself, so its numbers can be compared with the
 * device's.
 */
#pragma once
// The whole registration list of the game against a real vantorel-server on loopback.
#include "backend_fixture.hpp"

#include <backend/account/account_services.hpp>
#include <backend/account/codes_request_service.hpp>
#include <backend/account/duplicates_prefs_handler.hpp>
#include <foundation/config_manager.hpp>
#include <composition/default_dependencies.hpp>
#include <foundation/general_configs.hpp>
#include <foundation/global_event_system.hpp>
#include <front_end/driver_records.hpp>
#include <level_flow/game_state_machine.hpp>
#include <progression/grand_tour_controller.hpp>
#include <progression/progress_controller.hpp>
#include <progression/progress_update_service.hpp>
#include <progression/server_upgrade_controller.hpp>
#include <progression/zimbo_checkers.hpp>
#include <track/coin_service.hpp>
#include <track/level_coin_storage.hpp>

namespace Vantorel::Testing {

// The drivers the server gives and mints (its default catalogue), as the game knows them.
inline void AddDriverConfigs() {
    auto* configs = DependencyManager::Get<ConfigManager>();
    // Does nothing when driver configs are already loaded, so the shipped ones take precedence and
    // a second start adds no duplicates.
    if (!configs || !configs->GetAllConfigs<DriverConfig>().empty()) return;
    for (LevelType t : kAllLevelTypes)
        for (int i = 1; i <= 3; ++i) {
            auto d = std::make_shared<DriverConfig>();
            d->type = t;
            // For Forest and 1 this gives the code name zimbo_forest_01, which inventory items
            // carry, and below it the config name ForestDriver1, which IsZimboUnlocked takes.
            d->codeName = "zimbo_" + ToLowerString(t) + "_0" + std::to_string(i);
            d->SetConfigName(std::string(ToString(t)) + "Driver" + std::to_string(i));
            configs->AddConfig(d);
        }
}

class ProgressionTest : public BackendTest {
protected:
    void StartGame() {
        // The order is fixed: Initialize builds from these factories, and the driver configs need
        // the ConfigManager it creates.
        DependencyManager::factories = std::make_unique<DefaultDependencies>();
        DependencyManager::Initialize();
        AddDriverConfigs();
    }
    // Does not log in and leaves stored preferences alone, so the new start sees what the last run
    // saved. Subscriptions and service pointers from before have to be made again.
    void RestartGame() {
        DependencyManager::Release();
        client().Poll(true);
        StartGame();
    }
    // Started, logged in, and every start-up loader done.
    void StartLoggedIn() {
        StartGame();
        ASSERT_TRUE(LoginNow()) << Exchanges();
        ASSERT_TRUE(PumpUntil([&] { return inventory().finished() && stats().finished() && colors().finished() && cache().finished; }))
            << Exchanges();
        // A second wait, because the finished loaders do not cover the coin service still being
        // busy or the upgrade costs still being on their way.
        ASSERT_TRUE(PumpUntil([&] { return !coins().isBusy() && upgrades().upgradesCosts().has_value(); })) << Exchanges();
    }

    Backend::InventoryService& inventory() { return *DependencyManager::Get<Backend::InventoryService>(); }
    Backend::StatsService& stats() { return *DependencyManager::Get<Backend::StatsService>(); }
    Backend::ColorsService& colors() { return *DependencyManager::Get<Backend::ColorsService>(); }
    CoinService& coins() { return *DependencyManager::Get<CoinService>(); }
    LevelCoinStorage& storage() { return *DependencyManager::Get<LevelCoinStorage>(); }
    IProgressController& progress() { return *DependencyManager::Get<IProgressController>(); }
    GrandTourController& tour() { return *DependencyManager::Get<GrandTourController>(); }
    // Cast down from the interface to reach the server controller's own members, such as
    // upgradesCosts.
    ServerUpgradeController& upgrades() { return *dynamic_cast<ServerUpgradeController*>(DependencyManager::Get<IUpgradeController>()); }
    IZimbosChecker& checker() { return *DependencyManager::Get<IZimbosChecker>(); }

    // One level: started, `coins` collected, won or lost, its report answered.
    bool PlayLevel(LevelType type, int coinsCollected, bool won) {
        // Announces the start of a level without running the state machine, so there is no scene
        // or countdown. The coins must be added before the result is reported, because the report
        // carries them.
        DependencyManager::Get<GameStateMachine>()->MachineStarted.Invoke(type);
        storage().AddCoins(coinsCollected);
        storage().ReportResult(won);
        // A stage the level completed reports one frame later.
        return PumpUntil([&] { return storage().CompleteTrackDataSucceeded() && !tour().completingStage() && tour().CompleteStageSucceeded(); });
    }

    // What the server holds, asked afresh.
    std::optional<int> ServerBalance() {
        Outcome<B::BalanceResponse> o;
        sender().SendRequest(o.Make(B::URI::ScriptURI::BalanceURI()));
        // An answer that does not come or cannot be used gives an empty value, not 0, so a failed
        // request is not taken for an empty purse.
        if (!PumpUntil([&] { return o.done(); }) || !o.answer) return std::nullopt;
        return o.answer->balance;
    }
    std::map<std::string, int> ServerStats() {
        Outcome<B::StatsResponse> o;
        sender().SendRequest(o.Make(B::URI::StatsURI::Stats()));
        std::map<std::string, int> out;
        // A failed request gives an empty map, so callers check for a key before reading it.
        if (!PumpUntil([&] { return o.done(); }) || !o.answer) return out;
        for (auto& s : o.answer->stats) out[s.stat.code] = s.value;
        return out;
    }
    std::map<std::string, int> DeviceProgress() {
        // The device keeps the stage being played and the server the number completed, hence the
        // minus one: current stage 2 is sent back as 1.
        std::map<std::string, int> out{{"stage", progress().GetCurrentStage() - 1}};
        for (LevelType t : kAllLevelTypes) out[ToLowerString(t)] = progress().GetLastCompletedLevel(t);
        return out;
    }
    // Reduces the server's stats to the five keys DeviceProgress has, so the two maps compare
    // directly. A stat the server does not list counts as 0. The map is taken by value because the
    // index operator cannot be used on a const one.
    static std::map<std::string, int> ProgressPart(std::map<std::string, int> stats) {
        std::map<std::string, int> out;
        for (const char* k : {"stage", "forest", "water", "urban", "air"}) out[k] = stats.count(k) ? stats[k] : 0;
        return out;
    }
    // Mints one code of `driver` into the server's database.
    static std::string MintCode(const std::filesystem::path& db, const std::string& driver) {
        // The tool's error output is thrown away, leaving the codes on the output that is read
        // here.
        const std::string cmd = std::string(VANTOREL_TOOLS_BIN) + " codes mint --driver " + driver + " --count 1 --db 'sqlite:" +
                                db.string() + "' --config '" + ServerConfigFile().string() + "' 2>/dev/null";
        FILE* p = popen(cmd.c_str(), "r");
        if (!p) return {};
        std::string out;
        char buf[256];
        while (fgets(buf, sizeof buf, p)) out += buf;
        pclose(p);
        // One code is asked for, so the first line holds it as JSON. Failing to start the tool, no
        // output or no code field all give an empty string, which callers can test for.
        const std::string first = out.substr(0, out.find('\n'));
        if (first.empty()) return {};
        return Json::parse(first).value("code", "");
    }
};

} // namespace Vantorel::Testing
