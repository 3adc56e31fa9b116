// Coins, Grand Tour progress, stages, offline reports, upgrades, codes and the account
// services, against a real vantorel-server on loopback.
#include "progression_fixture.hpp"

#include <foundation/events/driver_events.hpp>

namespace Vantorel::Testing {
namespace {

using B::InventoryItem;

// Rewards as the game's Levels file pays them (the server reads the same file).
int LevelReward(LevelType t, int level) {
    auto* configs = DependencyManager::Get<ConfigManager>()->GetConfig<LevelConfigs>();
    for (auto& l : configs->levels)
        if (ParseLevelType(l.levelType) == t) return level < static_cast<int>(l.value.size()) ? l.value[level - 1] : 0;
    return 0;
}

TEST_F(ProgressionTest, WonLevelPaysCoinsAndRewardAndAdvancesLostLevelPaysCoinsOnly) {
    StartLoggedIn();
    EXPECT_EQ(coins().currentCoinsAmount(), 0);
    EXPECT_EQ(progress().GetCurrentLevel(LevelType::Water), 1);
    std::vector<B::CompleteTrackLevelResponse> answers;
    DependencyManager::Get<ProgressUpdateService>()->CompletedTrack.Subscribe([&](const B::CompleteTrackLevelResponse& r) { answers.push_back(r); });

    // A skill's multiplier doubles every coin of that level only.
    DependencyManager::Get<GameStateMachine>()->MachineStarted.Invoke(LevelType::Water);
    storage().SetMultiplier(2);
    storage().AddCoins(6);
    EXPECT_EQ(storage().CoinAmount(), 12);
    storage().ReportResult(true);
    EXPECT_FALSE(storage().CompleteTrackDataSucceeded());
    ASSERT_TRUE(PumpUntil([&] { return storage().CompleteTrackDataSucceeded(); })) << Exchanges();
    const int reward1 = LevelReward(LevelType::Water, 1);
    ASSERT_GT(reward1, 0);
    EXPECT_EQ(coins().currentCoinsAmount(), 12 + reward1);
    EXPECT_EQ(storage().CoinAmount(), 0);
    EXPECT_EQ(storage().multiplier(), 1);
    EXPECT_EQ(progress().GetLastCompletedLevel(LevelType::Water), 1);
    EXPECT_EQ(progress().GetCurrentLevel(LevelType::Water), 2);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_FALSE(answers[0].failed);

    // Lost: the coins only, no progress; the server's "failed" answer leaves progress alone.
    ASSERT_TRUE(PlayLevel(LevelType::Water, 5, false));
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_TRUE(answers[1].failed);
    EXPECT_EQ(coins().currentCoinsAmount(), 12 + reward1 + 5);
    EXPECT_EQ(progress().GetLastCompletedLevel(LevelType::Water), 1);

    EXPECT_EQ(ServerBalance(), coins().currentCoinsAmount());
    EXPECT_EQ(ProgressPart(ServerStats()), DeviceProgress());
    // The stored copies follow the answers at once.
    EXPECT_EQ(PlayerPreferencesExtended::GetInt(CoinService::COINS_KEY), coins().currentCoinsAmount());
    EXPECT_EQ(stats().GetStat("water"), 1);
}

TEST_F(ProgressionTest, RealStateMachineWinReportsTheLevel) {
    StartLoggedIn();
    auto* machine = DependencyManager::Get<GameStateMachine>();
    machine->Run(LevelType::Air);
    storage().AddCoins(3);
    machine->SetTrigger(TriggerType::Tap);
    ASSERT_TRUE(PumpUntil([&] { return dynamic_cast<PlayGameState*>(machine->currentState()) != nullptr; }));
    machine->SetTrigger(TriggerType::Won);
    ASSERT_TRUE(PumpUntil([&] { return dynamic_cast<WinGameState*>(machine->currentState()) && storage().CompleteTrackDataSucceeded(); }))
        << Exchanges();
    EXPECT_EQ(Count("completeTrackLevel"), 1);
    EXPECT_EQ(coins().currentCoinsAmount(), 3 + LevelReward(LevelType::Air, 1));
    EXPECT_EQ(progress().GetLastCompletedLevel(LevelType::Air), 1);
}

TEST_F(ProgressionTest, StageCompletesOnceWhenAllTypesReachItsLastLevelAndTheNextOpens) {
    StartLoggedIn();
    const LevelData* first = tour().CurrentStage();
    ASSERT_TRUE(first);
    const int last = first->level;
    std::vector<std::pair<int, int>> rewards;
    tour().stageRewardGained.Subscribe([&](int stage, int reward) { rewards.emplace_back(stage, reward); });
    std::vector<bool> cycledSent;

    for (int level = 1; level <= last; ++level) ASSERT_TRUE(PlayLevel(LevelType::Forest, 2, true)) << level;
    // Forest waits at the stage's last level, played again and reported as cycled.
    EXPECT_EQ(tour().GetCurrentLevel(LevelType::Forest), last);
    EXPECT_TRUE(tour().RepeatingStageLevel(LevelType::Forest));
    EXPECT_FALSE(tour().RepeatingStageLevel(LevelType::Water));
    const int before = coins().currentCoinsAmount();
    auto& updates = *DependencyManager::Get<ProgressUpdateService>();
    auto cycled = updates.CompletedTrack.Subscribe([&](const B::CompleteTrackLevelResponse& r) { EXPECT_EQ(r.level, last); });
    ASSERT_TRUE(PlayLevel(LevelType::Forest, 4, true)) << Exchanges();
    updates.CompletedTrack.Unsubscribe(cycled);
    EXPECT_GE(coins().currentCoinsAmount(), before + 4);
    EXPECT_EQ(progress().GetLastCompletedLevel(LevelType::Forest), last);
    EXPECT_EQ(Count("completeStage"), 0);

    for (LevelType t : {LevelType::Water, LevelType::Urban, LevelType::Air})
        for (int level = 1; level <= last; ++level) ASSERT_TRUE(PlayLevel(t, 1, true)) << ToString(t) << level;
    ASSERT_TRUE(PumpUntil([&] { return rewards.size() == 1 && tour().CompleteStageSucceeded(); })) << Exchanges();
    EXPECT_EQ(Count("completeStage"), 1);
    EXPECT_EQ(rewards[0], std::make_pair(1, first->reward));
    EXPECT_EQ(progress().GetCurrentStage(), 2);
    EXPECT_EQ(tour().GetCurrentLevel(LevelType::Forest), last + 1);
    EXPECT_FALSE(tour().RepeatingStageLevel(LevelType::Forest));
    EXPECT_EQ(ServerBalance(), coins().currentCoinsAmount());
    EXPECT_EQ(ProgressPart(ServerStats()), DeviceProgress());

    // A second completion while one runs is refused.
    Engine::LogCapture logs;
    tour().CompleteStage();
    tour().CompleteStage();
    EXPECT_TRUE(logs.Contains(Engine::LogLevel::Error, GrandTourController::STAGE_BUSY_ERROR));
}

TEST_F(ProgressionTest, OfflineReportsAreAnsweredOnTheDeviceAndReplayedToTheSameBalanceAndProgress) {
    ServerProcess server;
    ASSERT_TRUE(server.Start(dataDir.parent_path() / "offline.sqlite"));
    UsePattern(server.pattern());
    StartLoggedIn();
    int stageEvents = 0;
    tour().stageRewardGained.Subscribe([&](int, int) { ++stageEvents; }); // the Grand Tour screen listens
    const int last = tour().CurrentStage()->level;
    // Online: every type one short of the stage's end, Forest at it.
    for (LevelType t : kAllLevelTypes)
        for (int level = 1; level < last; ++level) ASSERT_TRUE(PlayLevel(t, 3, true));
    ASSERT_TRUE(PlayLevel(LevelType::Forest, 3, true));

    server.Stop();
    Engine::Net::Reachability::Invalidate();
    // Offline: a loss, then the three wins that complete the stage; all answered at once.
    const int balance = coins().currentCoinsAmount();
    ASSERT_TRUE(PlayLevel(LevelType::Water, 7, false));
    EXPECT_EQ(coins().currentCoinsAmount(), balance + 7);
    EXPECT_EQ(progress().GetLastCompletedLevel(LevelType::Water), last - 1);
    int expected = balance + 7;
    for (LevelType t : {LevelType::Water, LevelType::Urban, LevelType::Air}) {
        const int reward = tour().GetRewardForLevel(t);
        ASSERT_TRUE(PlayLevel(t, 10, true));
        expected += 10 + reward;
    }
    expected += DependencyManager::Get<ConfigManager>()->GetConfig<Stages>()->stages[0].reward;
    EXPECT_EQ(coins().currentCoinsAmount(), expected) << "the stage reward lands on top of the last level's balance";
    EXPECT_EQ(progress().GetCurrentStage(), 2);
    EXPECT_EQ(stageEvents, 1);
    EXPECT_EQ(cache().cachedRequests().size(), 5u);
    const auto deviceProgress = DeviceProgress();
    const int deviceBalance = coins().currentCoinsAmount();

    // Back online: the next login replays the five reports in order.
    ASSERT_TRUE(server.Restart());
    Engine::Net::Reachability::Invalidate();
    int uploaded = 0;
    cache().UploadedCacheRequest.Subscribe([&](const B::BackendResponse&) { ++uploaded; });
    login().Login(false);
    ASSERT_TRUE(PumpUntil([&] { return uploaded == 5 && cache().cachedRequests().empty() && !coins().isBusy(); })) << Exchanges();
    // The stats are asked behind the replay, so their answer cannot set the progress back.
    ASSERT_TRUE(PumpUntil([&] { return Count("/stats/my") >= 2; }));
    ASSERT_TRUE(PumpUntil([&] { return !stats().playerStats().empty() && stats().GetStat("air") == last; })) << Exchanges();
    EXPECT_EQ(ServerBalance(), deviceBalance);
    EXPECT_EQ(ProgressPart(ServerStats()), deviceProgress);
    EXPECT_EQ(DeviceProgress(), deviceProgress);
    EXPECT_EQ(coins().currentCoinsAmount(), deviceBalance);
}

TEST_F(ProgressionTest, UpgradePricesFromDriversAndPurchasesAndShortCoinsChangeNothing) {
    StartLoggedIn();
    // A new account has one starter driver per type: level 1.
    EXPECT_EQ(checker().GetZimbosAmount(LevelType::Forest), 1);
    EXPECT_EQ(upgrades().GetVehicleLevel(LevelType::Forest), 1);
    const auto costs = upgrades().upgradesCosts()->costs;
    auto* file = DependencyManager::Get<ConfigManager>()->GetConfig<GeneralConfigs::UpgradesConfig>();
    ASSERT_TRUE(file);
    ASSERT_EQ(static_cast<int>(costs.size()), file->maxLevel) << "the server's costs come from the game's UpgradesConfig";
    EXPECT_EQ(upgrades().maxLevel(), file->maxLevel - 1);
    EXPECT_EQ(upgrades().GetCurrentCost(LevelType::Forest), costs[1]);
    EXPECT_FALSE(upgrades().CanUpgrade(LevelType::Forest));

    int failed = 0, upgraded = 0;
    upgrades().UpgradeFailed().Subscribe([&] { ++failed; });
    upgrades().Upgraded().Subscribe([&](LevelType) { ++upgraded; });
    upgrades().UpgradeVehicle(LevelType::Forest);
    ASSERT_TRUE(PumpUntil([&] { return failed == 1; })) << Exchanges();
    EXPECT_EQ(upgraded, 0);
    EXPECT_EQ(coins().currentCoinsAmount(), 0);
    EXPECT_EQ(upgrades().GetVehicleLevel(LevelType::Forest), 1);
    EXPECT_FALSE(inventory().FindByName("upgrade-forest"));

    while (coins().currentCoinsAmount() < costs[1]) ASSERT_TRUE(PlayLevel(LevelType::Forest, 20, true));
    ASSERT_TRUE(upgrades().CanUpgrade(LevelType::Forest));
    const int balance = coins().currentCoinsAmount();
    upgrades().UpgradeVehicle(LevelType::Forest);
    ASSERT_TRUE(PumpUntil([&] { return upgraded == 1; })) << Exchanges();
    EXPECT_EQ(coins().currentCoinsAmount(), balance - costs[1]);
    EXPECT_EQ(upgrades().GetVehicleLevel(LevelType::Forest), 2);
    ASSERT_TRUE(inventory().FindByName("upgrade-forest"));
    EXPECT_EQ(inventory().FindByName("upgrade-forest")->count, 1);
    EXPECT_NE(PlayerPreferencesExtended::GetString("Inventory").find("upgrade-forest"), std::string::npos);
    EXPECT_EQ(ServerBalance(), coins().currentCoinsAmount());

    // The server agrees after a fresh start: the bought upgrade is an inventory item.
    RestartGame();
    ASSERT_TRUE(LoginNow());
    ASSERT_TRUE(PumpUntil([&] { return inventory().finished() && upgrades().upgradesCosts().has_value(); }));
    EXPECT_EQ(upgrades().GetVehicleLevel(LevelType::Forest), 2);
    EXPECT_EQ(upgrades().GetVehicleLevel(LevelType::Water), 1);
}

TEST_F(ProgressionTest, CodeClaimPaths) {
    StartLoggedIn();
    auto claim = [&](const std::string& code) {
        struct Result {
            std::optional<InventoryItem> redeemed;
            std::optional<B::QRCodeResponse> claimed;
            std::optional<int> failure;
        };
        auto r = std::make_shared<Result>();
        B::CodesRequestService codes(&sender());
        codes.ClaimCode(
            code, [r](const InventoryItem& i) { r->redeemed = i; }, [r](const B::QRCodeResponse& q) { r->claimed = q; },
            [r](const B::BackendResponse& e) { r->failure = e.code; });
        PumpUntil([&] { return r->redeemed || r->claimed || r->failure; });
        return *r;
    };
    const auto db = SuiteDir() / "shared.sqlite";

    // Badly formed: 409 at once, nothing sent.
    const std::size_t sent = log.size();
    auto bad = claim("AB CD");
    ASSERT_TRUE(bad.failure);
    EXPECT_EQ(*bad.failure, 409);
    EXPECT_EQ(log.size(), sent);
    // Unknown code: the server's 409.
    auto unknown = claim("NOSUCHCODE12");
    ASSERT_TRUE(unknown.failure);
    EXPECT_EQ(*unknown.failure, 409);

    // A new driver: redeemed with its item, and the checker counts it.
    const std::string code = MintCode(db, "zimbo_forest_02");
    ASSERT_FALSE(code.empty());
    auto gained = claim(code);
    ASSERT_TRUE(gained.redeemed) << Exchanges();
    EXPECT_EQ(gained.redeemed->name, "zimbo_forest_02");
    EXPECT_EQ(checker().GetUniqueZimbosAmount(LevelType::Forest), 2);
    // The driver whose item that is (the shipped drivers, or the fixture's when none ship).
    std::string driverName;
    for (auto* d : DependencyManager::Get<ConfigManager>()->GetAllConfigs<DriverConfig>())
        if (d->codeName == "zimbo_forest_02") driverName = d->configName();
    ASSERT_FALSE(driverName.empty());
    EXPECT_TRUE(checker().IsZimboUnlocked(driverName));
    EXPECT_EQ(upgrades().GetVehicleLevel(LevelType::Forest), 2);

    // Another copy of a driver already owned: redeemed too (its count grew).
    auto copy = claim(MintCode(db, "zimbo_forest_02"));
    ASSERT_TRUE(copy.redeemed);
    EXPECT_EQ(copy.redeemed->count, 2);
    EXPECT_EQ(checker().GetUniqueZimbosAmount(LevelType::Forest), 2);
    EXPECT_EQ(checker().GetZimbosAmount(LevelType::Forest), 3);

    // The same code again: no driver shows up, so the claim answer is handed back.
    auto again = claim(code);
    ASSERT_TRUE(again.claimed) << (again.failure ? *again.failure : 0);
    EXPECT_EQ(again.claimed->status, "redeemed");
}

TEST_F(ProgressionTest, UnseenDriversAreCountedPerType) {
    StartLoggedIn();
    auto& seen = *DependencyManager::Get<B::DuplicatesPrefsHandler>();
    auto& bus = *DependencyManager::Get<GlobalEventSystem>();
    std::vector<LevelType> seenEvents;
    int allSeen = 0;
    bus.AddEventHandler<EventSystem::DublicateZimboSeen>([&](const EventSystem::DublicateZimboSeen& e) { seenEvents.push_back(e.levelType); });
    bus.AddEventHandler<EventSystem::AllZimbosSeenEvent>([&](const EventSystem::AllZimbosSeenEvent&) { ++allSeen; });
    // Four starter drivers, none seen yet.
    EXPECT_TRUE(seen.HasUnseenZimbos());
    for (LevelType t : {LevelType::Forest, LevelType::Water, LevelType::Urban}) {
        seen.SeeZimbo(t);
        EXPECT_FALSE(seen.HasUnseenZimbo(t));
    }
    EXPECT_EQ(allSeen, 0);
    EXPECT_TRUE(seen.HasUnseenZimbo(LevelType::Air));
    seen.SeeZimbo(LevelType::Air);
    EXPECT_EQ(seenEvents, (std::vector<LevelType>{LevelType::Forest, LevelType::Water, LevelType::Urban, LevelType::Air}));
    EXPECT_EQ(allSeen, 1);
    EXPECT_EQ(PlayerPreferencesExtended::GetInt("Dublicate_Forest"), 1);
    EXPECT_FALSE(seen.HasUnseenZimbos());
}

// The offline start: every service from its stored copy, the vehicle level from stored
// drivers, upgrades and costs.
TEST_F(ProgressionTest, OfflineStartUsesStoredCopies) {
    SilentListener nothing; // an address nobody answers: connection refused below
    UsePattern("http://127.0.0.1:1/{0}");
    std::vector<InventoryItem> items{{"a", 2, "zimbo_forest_01", "forest"}, {"b", 1, "zimbo_forest_02", "forest"},
                                     {"c", 1, "upgrade-forest", "upgrade"}, {"d", 1, "zimbo_nobody_99", "air"}};
    PlayerPreferencesExtended::SetString("Inventory", Engine::ToJson(items).dump());
    PlayerPreferencesExtended::SetString("Stats", R"([{"stat":{"code":"water"},"value":3},{"stat":{"code":"stage"},"value":0}])");
    PlayerPreferencesExtended::SetString("UpgradesCosts", R"({"costs":[100,200,300],"other":1})");
    PlayerPreferencesExtended::SetInt("Coins", 250);
    StartGame();
    int inventoryEvents = 0, statsEvents = 0;
    inventory().InvetoryUpdated.Subscribe([&] { ++inventoryEvents; });
    stats().StatsUpdated.Subscribe([&] { ++statsEvents; });
    login().Login(false);
    ASSERT_TRUE(PumpUntil([&] { return inventory().finished() && stats().finished() && colors().finished(); }));
    EXPECT_EQ(inventoryEvents, 1);
    EXPECT_EQ(statsEvents, 1);
    EXPECT_EQ(coins().currentCoinsAmount(), 250);
    EXPECT_EQ(progress().GetLastCompletedLevel(LevelType::Water), 3);
    EXPECT_EQ(checker().GetUniqueZimbosAmount(LevelType::Forest), 2);
    EXPECT_EQ(checker().GetZimbosAmount(LevelType::Forest), 3);
    EXPECT_EQ(checker().GetZimbosAmount(LevelType::Air), 0) << "an item that names no driver is not counted";
    auto* vehicles = DependencyManager::Get<IVehicleChecker>();
    EXPECT_FALSE(vehicles->IsVehicleBlocked(LevelType::Forest));
    EXPECT_TRUE(vehicles->IsVehicleBlocked(LevelType::Air));
    // Two drivers (three copies) and an upgrade: capped at the three costs.
    EXPECT_EQ(upgrades().GetVehicleLevel(LevelType::Forest), 3);
    EXPECT_FALSE(upgrades().CanUpgrade(LevelType::Forest));
    EXPECT_EQ(upgrades().GetCurrentCost(LevelType::Forest), 0);
    EXPECT_EQ(upgrades().maxLevel(), 2);
    EXPECT_TRUE(colors().GetColorsByType(LevelType::Forest).empty());
}

// After an offline start the first login of the run may be a silent one (a purchase that
// needed it): it brings the server's progress and the colour shop, which the stored copy
// and an empty shop would otherwise stand in for until the next start.
TEST_F(ProgressionTest, ASilentLoginAfterAnOfflineStartFetchesTheStatsAndTheShop) {
    StartLoggedIn();
    ASSERT_TRUE(PlayLevel(LevelType::Water, 3, true));
    ASSERT_FALSE(colors().GetColorsByType(LevelType::Water).empty());
    PlayerPreferencesExtended::SetString("Stats", "[]");
    UsePattern("http://127.0.0.1:1/{0}");
    RestartGame();
    login().Login(false);
    ASSERT_TRUE(PumpUntil([&] { return stats().finished() && colors().finished(); }));
    EXPECT_EQ(progress().GetLastCompletedLevel(LevelType::Water), 0);
    EXPECT_TRUE(colors().GetColorsByType(LevelType::Water).empty());

    UsePattern(SharedServer()->pattern());
    const int before = Count("/stats");
    ASSERT_TRUE(LoginNow(true)) << Exchanges();
    ASSERT_TRUE(PumpUntil([&] { return !colors().GetColorsByType(LevelType::Water).empty() && stats().GetStat("water") == 1; }))
        << Exchanges();
    EXPECT_EQ(progress().GetLastCompletedLevel(LevelType::Water), 1);
    // Once the server answered, a later silent login does not ask again.
    const int after = Count("/stats");
    EXPECT_GT(after, before);
    ASSERT_TRUE(LoginNow(true)) << Exchanges();
    client().Poll(true);
    EXPECT_EQ(Count("/stats"), after);
}

// Stored copies holding numbers no record can take ("1e999" does not even parse as a
// double) are dropped with a warning like any torn copy: the game starts without them.
TEST_F(ProgressionTest, StoredCopiesWithNumbersOutOfRangeAreDroppedWithAWarning) {
    SilentListener nothing;
    UsePattern("http://127.0.0.1:1/{0}");
    PlayerPreferencesExtended::SetString("Inventory", R"([{"_id":"a","count":1e999,"codename":"zimbo_forest_01","subtype":"forest"}])");
    PlayerPreferencesExtended::SetString("Stats", R"([{"stat":{"code":"water"},"value":4294967297}])");
    PlayerPreferencesExtended::SetString("UpgradesCosts", R"({"costs":[100,1e10]})");
    Engine::LogCapture capture;
    StartGame();
    login().Login(false);
    ASSERT_TRUE(PumpUntil([&] { return inventory().finished() && stats().finished() && colors().finished(); }));
    EXPECT_EQ(checker().GetZimbosAmount(LevelType::Forest), 0);
    EXPECT_EQ(progress().GetLastCompletedLevel(LevelType::Water), 0);
    EXPECT_TRUE(capture.Contains(Engine::LogLevel::Warning, "The stored copy under Inventory could not be read")) ;
    EXPECT_TRUE(capture.Contains(Engine::LogLevel::Warning, "The stored copy under Stats could not be read"));
    EXPECT_TRUE(capture.Contains(Engine::LogLevel::Warning, "The stored upgrade costs could not be read"));
}

// A fetch that fails after a successful login used to leave the start-up screen waiting.
TEST_F(ProgressionTest, FetchFailureAfterLoginFallsBackAndFinishes) {
    PlayerPreferencesExtended::SetString("Inventory", R"([{"_id":"x","count":1,"codename":"zimbo_water_01","subtype":"water"}])");
    PlayerPreferencesExtended::SetString("Stats", R"([{"stat":{"code":"forest"},"value":2}])");
    StartGame();
    // Right after the login succeeds, before its listeners fetch, the backend goes away.
    DependencyManager::Get<B::UserDataStorage>()->UserIDChanged.Subscribe([&](const std::string&) {
        setenv("VANTOREL_BACKEND", "http://127.0.0.1:1/{0}", 1);
    });
    ASSERT_TRUE(LoginNow()) << Exchanges();
    ASSERT_TRUE(PumpUntil([&] { return inventory().finished() && stats().finished() && colors().finished(); })) << Exchanges();
    EXPECT_EQ(checker().GetZimbosAmount(LevelType::Water), 1);
    EXPECT_EQ(progress().GetLastCompletedLevel(LevelType::Forest), 2);
    EXPECT_TRUE(colors().GetColorsByType(LevelType::Water).empty());
}

TEST_F(ProgressionTest, StatsUpdatedLocallyAreStored) {
    StartLoggedIn();
    stats().UpdateStatLocally("water", 4);
    EXPECT_EQ(stats().GetStat("water"), 4);
    auto stored = B::ReadStoredList<B::StatConfig>("Stats");
    bool found = false;
    for (auto& s : stored) found |= s.stat.code == "water" && s.value == 4;
    EXPECT_TRUE(found);
    EXPECT_FALSE(colors().GetColorsByType(LevelType::Water).empty()) << "the shop is known after login";
}

} // namespace
} // namespace Vantorel::Testing
