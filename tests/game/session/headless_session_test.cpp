// The headless session: a recorded autopilot run played again ends bit for bit where the
// run ended, the options it refuses, the autopilots it asks for, the Grand Tour's vehicle
// levels.
#include <core/json.hpp>
#include <io/preferences.hpp>
#include <io/resources.hpp>
#include <session/autopilot.hpp>
#include <session/headless_session.hpp>
#include <foundation/service_container.hpp>
#include <track/object_pools.hpp>
#include <vehicles/level_session.hpp>

#include "test_world.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <vector>
#include <unistd.h>

using namespace Vantorel;
using Vantorel::Engine::Json;

namespace {

// Sessions with worlds of their own, as the simulator plays them, on a fresh preferences file.
class HeadlessSessionTest : public Testing::FreshPreferencesTest {};

// Three short shipped chunks the forest autopilot wins in about 15 s of game time.
HeadlessSessionOptions ShortForestLevel() {
    HeadlessSessionOptions o;
    o.type = LevelType::Forest;
    o.hash = "1.4c,1.5c,1.5cf";
    o.vehicleLevel = 1;
    return o;
}

TEST_F(HeadlessSessionTest, ARecordedRunPlayedAgainEndsInTheSamePoseAtTheSameTimeWithTheSameResult) {
    const auto file = prefsDir / "run.json";
    Json recorded;
    int recordedFrames = 0;
    // The pose every half second of game time, on the way: the whole drive, not only its end.
    std::vector<Json> recordedPath, replayedPath;
    {
        HeadlessSessionOptions o = ShortForestLevel();
        o.recordTo = file;
        o.traceSeconds = 0.5;
        o.trace = [&](const Json& line) { recordedPath.push_back(line); };
        HeadlessSession session;
        ASSERT_TRUE(session.Open(o)) << session.error();
        EXPECT_TRUE(session.Run(60));
        recorded = session.Finish();
        recordedFrames = session.frames();
        EXPECT_EQ(session.recording().frames.size(), std::size_t(recordedFrames));
    }
    ASSERT_EQ(recorded.value("result", ""), "won") << recorded.dump();
    ASSERT_EQ(recorded.value("recorded", ""), file.string()) << recorded.dump();
    ASSERT_TRUE(recorded.contains("pose"));

    std::string error;
    auto recording = DriveRecording::Load(file, &error);
    ASSERT_TRUE(recording) << error;
    EXPECT_EQ(recording->frames.size(), std::size_t(recordedFrames));
    EXPECT_EQ(recording->vehicleLevel, 1);

    HeadlessSessionOptions o;
    o.driver = SessionDriver::Replay;
    o.replay = &*recording;
    o.type = LevelType::Water; // a replay plays its own level, whatever else is asked
    o.hash = "3.1";
    o.traceSeconds = 0.5;
    o.trace = [&](const Json& line) { replayedPath.push_back(line); };
    HeadlessSession replay;
    ASSERT_TRUE(replay.Open(o)) << replay.error();
    EXPECT_EQ(replay.type(), LevelType::Forest);
    EXPECT_EQ(replay.hash(), "1.4c,1.5c,1.5cf");
    EXPECT_TRUE(replay.Run(60));
    Json replayed = replay.Finish();
    recorded.erase("recorded");
    // Pose (position and rotation, as the floats they are), time, result, coins, fuel, jumps.
    EXPECT_EQ(replayed, recorded) << "recorded " << recorded.dump() << "\nreplayed " << replayed.dump();
    EXPECT_GT(recordedPath.size(), 20u);
    ASSERT_EQ(replayedPath.size(), recordedPath.size());
    for (std::size_t i = 0; i < recordedPath.size(); ++i)
        ASSERT_EQ(replayedPath[i], recordedPath[i]) << "pose line " << i << " of the replay differs";
    // The recording is over: there is no frame left to play.
    while (replay.Step()) {}
    EXPECT_FALSE(replay.Step());
    EXPECT_EQ(replay.frames(), recordedFrames);
}

TEST_F(HeadlessSessionTest, OpenRefusesWhatItCannotPlayAndSaysWhy) {
    struct Case {
        const char* name;
        HeadlessSessionOptions options;
        const char* says;
    };
    HeadlessSessionOptions noLevel;
    HeadlessSessionOptions pastTheTour;
    pastTheTour.grandTourLevel = 999;
    HeadlessSessionOptions replayOfNothing;
    replayOfNothing.driver = SessionDriver::Replay;
    const Case cases[] = {
        {"no hash and no Grand Tour level", noLevel, "give a level hash"},
        {"a Grand Tour level past the last", pastTheTour, "no level 999"},
        {"a replay without a recording", replayOfNothing, "needs a recording"},
    };
    for (const Case& c : cases) {
        HeadlessSession session;
        EXPECT_FALSE(session.Open(c.options)) << c.name;
        EXPECT_EQ(session.openError(), HeadlessSession::OpenError::BadInput) << c.name;
        EXPECT_NE(session.error().find(c.says), std::string::npos) << c.name << ": " << session.error();
        EXPECT_FALSE(session.Step()) << c.name;
        EXPECT_EQ(session.vehicle(), nullptr) << c.name;
    }
}

// Counts the decisions of the registered forest autopilot it wraps.
class CountingPilot : public IAutopilot {
public:
    CountingPilot(std::unique_ptr<IAutopilot> pilot, int& decisions) : _pilot(std::move(pilot)), _decisions(decisions) {}
    DriveState Decide() override {
        ++_decisions;
        return _pilot->Decide();
    }

private:
    std::unique_ptr<IAutopilot> _pilot;
    int& _decisions;
};

TEST_F(HeadlessSessionTest, TheAutopilotOfTheLevelsTypeDrivesOnceAFrameFromTheFrameAfterTheSpawn) {
    ASSERT_TRUE(Autopilots::Has(LevelType::Forest));
    int decisions = 0, made = 0;
    HeadlessSessionOptions o = ShortForestLevel();
    o.tuning["cruiseSpeed"] = 9.0f;
    o.autopilot = [&](const AutopilotContext& c) -> std::unique_ptr<IAutopilot> {
        ++made;
        EXPECT_EQ(c.Tuned("cruiseSpeed"), 9.0f);
        EXPECT_FALSE(c.Tuned("no such setting").has_value());
        return std::make_unique<CountingPilot>(Autopilots::Make(LevelType::Forest, c), decisions);
    };
    HeadlessSession session;
    ASSERT_TRUE(session.Open(o)) << session.error();
    ASSERT_TRUE(session.Step()); // lays the level and spawns the car
    ASSERT_NE(session.vehicle(), nullptr);
    EXPECT_EQ(decisions, 0);
    for (int i = 0; i < 10; ++i) ASSERT_TRUE(session.Step());
    EXPECT_EQ(made, 1);
    EXPECT_EQ(decisions, 10);
    EXPECT_NE(session.autopilot(), nullptr);
    EXPECT_FALSE(session.ended());
    const Json summary = session.Finish();
    EXPECT_EQ(summary.value("timedOut", false), true) << summary.dump();
    EXPECT_EQ(summary.value("frames", 0), 11);
}

// Instances of each pooled template, given out or waiting.
std::map<const Engine::ObjectTemplate*, std::size_t> PoolSizes(const PrefabPool& pool) {
    std::map<const Engine::ObjectTemplate*, std::size_t> sizes;
    for (const auto& [t, p] : pool.pools) sizes[t] = p->count();
    for (const auto& [o, record] : pool.used) sizes[record.second->prefab.get()] += record.first ? 1 : 0;
    return sizes;
}

TEST_F(HeadlessSessionTest, APlayedLevelTakesItsPickUpsAndTheirEffectsFromInstancesMadeWhenItWasLaid) {
    HeadlessSession session;
    ASSERT_TRUE(session.Open(ShortForestLevel())) << session.error();
    ASSERT_TRUE(session.Step()); // lays the level
    auto* pool = DependencyManager::Get<PrefabPool>();
    ASSERT_NE(pool, nullptr);
    const auto laid = PoolSizes(*pool);
    EXPECT_GE(laid.size(), 3u) << "the coin, the fuel and a pick-up effect";
    while (session.Step() && !session.ended() && session.seconds() < 60) {}
    ASSERT_TRUE(session.won());
    EXPECT_GT(session.Finish().value("coins", 0), 0);
    EXPECT_EQ(PoolSizes(*pool), laid);
}

TEST(GrandTourVehicleLevel, OneForTheFirstTenThenOneMoreEverySecondLevel) {
    const std::pair<int, int> cases[] = {{1, 1}, {10, 1}, {11, 2}, {12, 2}, {13, 3}, {14, 3}, {15, 4}, {19, 6}, {20, 6}};
    for (auto [number, level] : cases) EXPECT_EQ(GrandTourVehicleLevel(number), level) << "Grand Tour level " << number;
}

} // namespace
