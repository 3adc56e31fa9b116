// A driver's skill on the urban car, the boat and the aircraft in a Grand Tour level driven
// by the type's autopilot, against the same run with a driver who brings no skill: the
// skill must change the coins, the fuel or the time by a clear margin, and the level stays won.
#include <core/json.hpp>
#include <io/preferences.hpp>
#include <io/resources.hpp>
#include <foundation/layers.hpp>
#include <scene/world.hpp>
#include <session/headless_session.hpp>
#include <skills/skills_controller.hpp>

#include "test_world.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <unistd.h>

using namespace Vantorel;
using Vantorel::Engine::Json;

namespace {

class SkillLevelRunTest : public Testing::FreshPreferencesTest {
protected:
    Json Drive(LevelType type, int level, const std::string& driver) {
        HeadlessSession session;
        HeadlessSessionOptions o;
        o.type = type;
        o.grandTourLevel = level;
        o.driverName = driver;
        if (!session.Open(o)) {
            ADD_FAILURE() << session.error();
            return Json::object();
        }
        session.Run(120);
        return session.Finish();
    }
};

TEST_F(SkillLevelRunTest, ASkillChangesTheCoinsOrTheFuelOfTheSameRun) {
    struct Case {
        LevelType type;
        int level;
        const char* driver;
        const char* measure; // "coins", "fuelLeft" or "time"
        double atLeast;      // more than the run without a skill by this much
        const char* why;
        bool less = false;   // the measure goes down by at least that much instead
    };
    const std::vector<Case> cases{
        {LevelType::Urban, 3, "Penny", "coins", 8, "a coin every half second for six seconds"},
        {LevelType::Water, 3, "Shelly", "fuelLeft", 10, "every coin taken tops the boat's tank up"},
        {LevelType::Water, 8, "Sailor", "coins", 5, "the dives pass under the trash and the mines"},
        {LevelType::Air, 3, "Zephyr", "fuelLeft", 10, "the tank does not run down while frozen"},
        {LevelType::Air, 3, "Gale", "fuelLeft", 30, "the tank is half as large again"},
        {LevelType::Air, 5, "Pilot", "coins", 5, "shielded, it takes the coins laid among the spikes"},
        {LevelType::Air, 5, "Nimbus", "coins", 10, "immune, it skims the floor and every touch pays"},
        {LevelType::Urban, 5, "Volt", "time", 0.8, "the charge station lifts the top speed", true},
    };
    std::map<std::pair<LevelType, int>, Json> plain;
    for (const auto& c : cases) {
        auto& without = plain[{c.type, c.level}];
        if (without.is_null()) {
            without = Drive(c.type, c.level, "none");
            ASSERT_EQ(without.value("result", ""), "won") << ToString(c.type) << " " << c.level << " without a skill";
            ASSERT_TRUE(without["skill"]["uses"].empty());
        }
        const Json with = Drive(c.type, c.level, c.driver);
        SCOPED_TRACE(std::string(c.driver) + ": " + c.why);
        EXPECT_EQ(with.value("result", ""), "won");
        if (c.less) EXPECT_LE(with.value(c.measure, 0.0), without.value(c.measure, 0.0) - c.atLeast) << with.dump();
        else EXPECT_GE(with.value(c.measure, 0.0), without.value(c.measure, 0.0) + c.atLeast) << with.dump();
    }
}

// The boat's own template: a dive hides the hull and the driver, swaps the pick-up sensors
// (the death sensor goes with the surface ones), puts the hull on the diving layer, and
// all of it comes back when the boat surfaces; the run goes on to the finish.
TEST_F(SkillLevelRunTest, ADiveOnTheBoatSwapsItsPartsAndGivesThemBack) {
    HeadlessSession session;
    HeadlessSessionOptions o;
    o.type = LevelType::Water;
    o.grandTourLevel = 8;
    o.driverName = "Sailor";
    ASSERT_TRUE(session.Open(o)) << session.error();
    Skills::SkillsController* controller = nullptr;
    auto part = [&](const char* name) { return session.vehicle()->Find(name); };
    auto on = [&](const char* name) { return part(name) && part(name)->activeSelf(); };
    bool dived = false, surfaced = false;
    while (session.Step() && !session.ended() && session.seconds() < 60) {
        if (!controller) controller = session.world().FindObjectOfType<Skills::SkillsController>();
        if (!controller || !controller->skill || !session.vehicle()) continue;
        const bool acting = controller->skill->duration.isExecuting();
        if (acting && !dived) {
            dived = true;
            EXPECT_EQ(session.vehicle()->layer(), Layers::DivedBoat);
            EXPECT_FALSE(on("Visuals"));
            EXPECT_FALSE(on("Sensors")) << "the surface sensors, the death sensor with them";
            EXPECT_TRUE(on("DivedSensors"));
            EXPECT_FALSE(on("DriverTrigger"));
        }
        if (dived && !acting && !surfaced) {
            surfaced = true;
            EXPECT_EQ(session.vehicle()->layer(), Layers::Vehicle);
            EXPECT_TRUE(on("Visuals"));
            EXPECT_TRUE(on("Sensors"));
            EXPECT_FALSE(on("DivedSensors"));
            EXPECT_TRUE(on("DriverTrigger"));
        }
    }
    EXPECT_TRUE(dived);
    EXPECT_TRUE(surfaced);
    EXPECT_TRUE(session.won());
}

} // namespace
