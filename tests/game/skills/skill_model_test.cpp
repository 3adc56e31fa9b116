// The skill model on the fixed step: phases, charges, reverts; reading skill files
// (every shipped file, and the faults a broken file must name); the roster kept in step
// with the server's driver list.
#include "test_world.hpp"

#include <foundation/config_loader.hpp>
#include <foundation/config_manager.hpp>
#include <front_end/driver_records.hpp>
#include <skills/activators.hpp>
#include <skills/skill_model.hpp>
#include <skills/vehicle_bound_actions.hpp>

#include <core/json.hpp>

#include <fstream>
#include <set>

using namespace Vantorel;
using namespace Vantorel::Engine;
using namespace Vantorel::Skills;

namespace {

// An action that counts what is done to it.
struct Counting : Actions::IAction {
    // The tests read these counters through the rig to learn how often the skill acted and undid
    // itself. Both overrides ignore their arguments, so no scene object is needed.
    int performs = 0, reverts = 0;
    void Perform(SceneObject*, Skill*) override { ++performs; }
    void Revert(SceneObject*) override { ++reverts; }
};

// Builds a skill from a few numbers and keeps a shared pointer to the action placed in its config,
// which is how a test sees the calls the skill makes. The skill is declared last and so is
// destroyed before the config it was built from.
struct SkillRig {
    SkillConfig config;
    std::shared_ptr<Counting> action = std::make_shared<Counting>();
    std::unique_ptr<Skill> skill;
    SkillRig(const std::string& type, int charges, float duration, float cooldown) {
        config.skillType = type;
        config.chargesAmount = charges;
        config.duration = duration;
        config.skillCooldown = cooldown;
        config.actions = {action};
        skill = std::make_unique<Skill>(config);
        // Subscribing here means a test can press Activate or run frames straight after
        // construction.
        skill->Subscribe();
    }
    // Seconds of frames at 50 Hz (the fixed step's rate), as the controller advances it.
    void Run(float seconds) {
        // Rounding keeps a product that lands a hair under a whole number from losing a frame:
        // 1.02 s must give 51 frames, not 50.
        for (int i = 0; i < int(std::round(seconds * 50)); ++i) skill->Update(0.02f);
    }
};

TEST(SkillModel, ThreeChargesActOnceRestartTheDurationThenRestAndRecharge) {
    SkillRig r("Active", 3, 5, 10);
    // All three charges go within one duration, so the action performs on the first press while
    // the other two just use up charges and start the 5 s again.
    for (int i = 0; i < 3; ++i) r.skill->Activate();
    EXPECT_EQ(r.action->performs, 1) << "later presses only restart the duration";
    EXPECT_EQ(r.skill->charge.currentValue, 0);
    // 245 frames stop just short of the 5 s duration; the next ten carry the total to 5.1 s and
    // over its end.
    r.Run(4.9f);
    EXPECT_EQ(r.action->reverts, 0);
    r.Run(0.2f);
    EXPECT_EQ(r.action->reverts, 1) << "reverted 5 s after the last press";
    EXPECT_TRUE(r.skill->cooldown.isExecuting());
    r.skill->Activate(); // no charge: nothing
    EXPECT_EQ(r.action->performs, 1);
    // About 0.1 s of the rest had already passed, so this reaches roughly 9.9 s of the 10. The
    // next 0.3 s crosses the end, and the charges come back together rather than one at a time.
    r.Run(9.8f);
    EXPECT_EQ(r.skill->charge.currentValue, 0);
    r.Run(0.3f);
    EXPECT_EQ(r.skill->charge.currentValue, 3) << "the rest of 10 s recharges to full";
    EXPECT_FALSE(r.skill->cooldown.isExecuting());
}

TEST(SkillModel, ChargesLeftSkipTheRestUntilTheLastIsUsed) {
    SkillRig r("Active", 2, 1, 3);
    r.skill->Activate();
    // The 1 s duration ends and is reverted, but with one of two charges left the skill is ready
    // again at once.
    r.Run(1.1f);
    EXPECT_EQ(r.action->reverts, 1);
    EXPECT_FALSE(r.skill->cooldown.isExecuting()) << "one charge left: no rest";
    r.skill->Activate();
    EXPECT_EQ(r.action->performs, 2);
    r.Run(1.1f);
    EXPECT_TRUE(r.skill->cooldown.isExecuting());
    // The second use emptied the charges and started the 3 s rest about 0.1 s ago, so three more
    // seconds finish it and restore both charges.
    r.Run(3.0f);
    EXPECT_EQ(r.skill->charge.currentValue, 2);
}

TEST(SkillModel, APassiveSkillWithoutADurationActsOnceAndIsNeverRevertedByTime) {
    SkillRig r("Passive", 1, 0.1f, 5); // 0.1: the class default, i.e. no duration in the file
    // A duration equal to the class default is read as none given, and the skill stores 0 for it.
    // A file that really asks for 0.1 s on a passive skill can't be told apart from one that
    // leaves the key out.
    EXPECT_EQ(r.skill->duration.defaultValue, 0.0f);
    r.skill->Activate();
    // 1500 frames pass without a revert or a rest. As no rest runs, nothing gives the charge back,
    // and the second press below finds none.
    r.Run(30);
    EXPECT_EQ(r.action->performs, 1);
    EXPECT_EQ(r.action->reverts, 0);
    EXPECT_FALSE(r.skill->cooldown.isExecuting());
    r.skill->Activate();
    EXPECT_EQ(r.action->performs, 1) << "one charge a level";
}

TEST(SkillModel, ADurationWithoutEndBelowZeroRevertsEveryFrameUntilMadeFinite) {
    SkillRig r("Active", 1, 1, 2);
    r.skill->Activate();
    r.Run(1.02f);
    // The count so far is taken as a baseline, so the checks below measure just the reverts made
    // after the duration is changed.
    const int reverts = r.action->reverts;
    r.skill->duration.defaultValue = -1;
    r.Run(0.1f); // five frames
    EXPECT_EQ(r.action->reverts, reverts + 5);
    // The rest counts down from its default value, so a current value that isn't below it shows
    // that five frames made no progress.
    EXPECT_FALSE(r.skill->cooldown.currentValue < r.skill->cooldown.defaultValue) << "the rest cannot advance";
    // With a finite duration again the per-frame reverts stop, and the count stays where the five
    // frames left it.
    r.skill->duration.defaultValue = 1;
    r.Run(0.1f);
    EXPECT_EQ(r.action->reverts, reverts + 5);
}

TEST(SkillModel, ForceCooldownEndsTheDurationAtOnce) {
    SkillRig r("Active", 1, 10, 2);
    r.skill->Activate();
    // No frame is run in this test: the revert and the start of the rest must both happen inside
    // this call, with 10 s of duration still to go.
    r.skill->ForceCooldown();
    EXPECT_EQ(r.action->reverts, 1);
    EXPECT_TRUE(r.skill->cooldown.isExecuting());
}

TEST(SkillModel, AnUnknownSkillTypeCannotBeBuilt) {
    SkillConfig c;
    c.skillType = "active"; // matched exactly
    // The braces matter. Written with parentheses, the statement would declare a new variable
    // named c instead of building a skill from this config.
    EXPECT_THROW(Skill{c}, std::invalid_argument);
}

// ---- skill files ------------------------------------------------------------------------------

Json ValidFile() {
    // The accepted baseline for the tests below. Each call parses a new object, so a test can add
    // or damage keys without affecting another.
    return Json::parse(R"({"skillType": "Active", "chargesAmount": 2, "duration": 3, "skillCooldown": 5,
        "skillName": "skill_x", "skillDescription": "d", "iconName": "i", "skillVFXConfig": [], "soundEffectName": "",
        "actions": [{"Type": "MaxSpeedIncrease", "speedMultiplier": 1.5}]})");
}

TEST(SkillFiles, EntriesAreReadByTheirTypeNameWithTheirOwnKeys) {
    // Tests that read skill files register the converters themselves so that they also work when
    // run alone. Several do so in one run, so a repeated call has to be harmless.
    RegisterSkillConverters();
    Json j = ValidFile();
    j["actions"].push_back({{"Type", "Jump"}, {"jumpForce", {{"x", 1}, {"y", 2}}}});
    // Three things are tried at once: an action nested in an activator, an inner key in the wrong
    // case, and a key nobody knows, which must be ignored rather than refused.
    j["activator"] = Json::parse(R"({"Type": "FuelThresholdActivator", "MaxSpeedIncrease": {"speedmultiplier": 2},
        "fuelThreshold": 20, "unknownKey": 1})");
    auto c = ReadSkillConfig(j, "X.json");
    // The size is asserted, not just expected, because the lines below index both entries.
    ASSERT_EQ(c->actions.size(), 2u);
    auto* speed = dynamic_cast<Actions::MaxSpeedIncrease*>(c->actions[0].get());
    ASSERT_NE(speed, nullptr);
    EXPECT_FLOAT_EQ(speed->speedMultiplier, 1.5f);
    auto* jump = dynamic_cast<Actions::Jump*>(c->actions[1].get());
    ASSERT_NE(jump, nullptr);
    EXPECT_EQ(jump->jumpForce, glm::vec2(1, 2));
    auto* act = dynamic_cast<Actions::FuelThresholdActivator*>(c->activator.get());
    ASSERT_NE(act, nullptr);
    EXPECT_FLOAT_EQ(act->MaxSpeedIncrease.speedMultiplier, 2.0f) << "a key differing only in case still fills the field";
    // The activator hands out the address of its own member, so the action lives exactly as long
    // as the activator.
    EXPECT_EQ(act->action(), &act->MaxSpeedIncrease);
}

TEST(SkillFiles, BrokenFilesAreRefusedNamingTheFileAndTheKey) {
    RegisterSkillConverters();
    struct Case {
        const char* what;
        std::function<void(Json&)> spoil;
        // Texts that must appear in the error message. The file name is checked for every case in
        // the loop, whether it is listed here or not.
        std::vector<std::string> named;
    };
    // Each entry makes one change to the valid file, so a refusal can be traced to it.
    // LandingActivator is a known name but belongs to the activators, so it must still be refused
    // in the action list. The last case checks that the message names the inner key, not just the
    // activator around it.
    const std::vector<Case> cases{
        {"an unknown Type", [](Json& j) { j["actions"][0]["Type"] = "Teleport"; }, {"Bad.json", "Teleport", "actions"}},
        {"an activator as an action", [](Json& j) { j["actions"][0] = {{"Type", "LandingActivator"}}; }, {"LandingActivator"}},
        {"an entry without a Type", [](Json& j) { j["actions"][0].erase("Type"); }, {"Type"}},
        {"a missing key of an action", [](Json& j) { j["actions"][0].erase("speedMultiplier"); }, {"speedMultiplier"}},
        {"a number as text", [](Json& j) { j["actions"][0]["speedMultiplier"] = "fast"; }, {"speedMultiplier"}},
        {"charges as text", [](Json& j) { j["chargesAmount"] = "two"; }, {"chargesAmount"}},
        {"no skillType", [](Json& j) { j.erase("skillType"); }, {"skillType"}},
        {"a skillType of neither name", [](Json& j) { j["skillType"] = "Sometimes"; }, {"skillType", "Sometimes"}},
        {"nothing to do", [](Json& j) { j.erase("actions"); }, {"actions"}},
        {"no charge", [](Json& j) { j["chargesAmount"] = 0; }, {"chargesAmount"}},
        {"a missing key of an activator's action",
         [](Json& j) { j["activator"] = Json::parse(R"({"Type": "LandingActivator", "maxSpeedIncrease": {}, "airborneDuration": 1})"); },
         {"speedMultiplier"}},
    };
    for (const auto& c : cases) {
        Json j = ValidFile();
        c.spoil(j);
        try {
            // Returning normally counts as a failure but lets the remaining cases run. An
            // exception of another type isn't caught here and would end the test at that case.
            ReadSkillConfig(j, "Bad.json");
            ADD_FAILURE() << c.what << ": accepted";
        } catch (const SkillFileError& e) {
            const std::string msg = e.what();
            EXPECT_NE(msg.find("Bad.json"), std::string::npos) << c.what << ": " << msg;
            for (const auto& n : c.named) EXPECT_NE(msg.find(n), std::string::npos) << c.what << ": " << msg;
        }
    }
}

// ---- the shipped content ----------------------------------------------------------------------

class ShippedSkills : public Testing::GameTest {};

TEST_F(ShippedSkills, EveryDriverHasALoadableSkillAndEveryActionAndActivatorIsUsed) {
    RegisterSkillConverters();
    ConfigManager manager;
    LoadConfigs(manager, ConfigFileTable());
    std::set<std::string> actions, activators;
    std::map<LevelType, int> perType;
    for (auto* d : manager.GetAllConfigs<DriverConfig>()) {
        ++perType[d->type];
        auto* skill = manager.GetConfig<SkillConfig>(d->skill);
        // Asserted because the pointer is dereferenced on the next line; the message gives the
        // driver and the skill name it failed to find.
        ASSERT_NE(skill, nullptr) << d->configName() << " names the skill '" << d->skill << "'";
        EXPECT_NO_THROW(Skill{*skill}) << d->skill;
        for (auto& a : skill->actions) actions.insert(Actions::ActionTypes().NameOf(*a));
        if (skill->activator) {
            activators.insert(Actions::ActivatorTypes().NameOf(*skill->activator));
            // An action that appears only inside an activator also counts as used. Activators may
            // have none, hence the null check.
            if (auto* a = skill->activator->action()) actions.insert(Actions::ActionTypes().NameOf(*a));
        }
    }
    // Indexing the map creates a zero for a type with no drivers, so a missing type fails the
    // count instead of going unnoticed.
    for (LevelType t : {LevelType::Forest, LevelType::Water, LevelType::Urban, LevelType::Air})
        EXPECT_GE(perType[t], 4) << ToString(t);
    // This runs the other way, from the registered names to those collected above, so a newly
    // registered action or activator fails here until some driver's skill uses it.
    for (const auto& name : Actions::ActionTypes().Names()) EXPECT_TRUE(actions.count(name)) << "no driver uses " << name;
    for (const auto& name : Actions::ActivatorTypes().Names()) EXPECT_TRUE(activators.count(name)) << "no driver uses " << name;
}

TEST_F(ShippedSkills, TheServersDriverNamesAndStartersMatchTheRoster) {
    ConfigManager manager;
    LoadConfigs(manager, ConfigFileTable());
    // The server folder is looked up beside the assets folder, so the test needs both in the same
    // parent directory.
    std::ifstream in(Testing::GameAssets() / ".." / "server" / "config" / "default.json");
    ASSERT_TRUE(in) << "the server's default configuration";
    Json server = Json::parse(in);
    std::map<std::string, std::string> serverDrivers;
    for (auto& d : server["drivers"]) serverDrivers[d["codeName"]] = d["type"];
    std::set<std::string> gameNames;
    for (auto* d : manager.GetAllConfigs<DriverConfig>()) {
        gameNames.insert(d->codeName);
        ASSERT_TRUE(serverDrivers.count(d->codeName)) << d->configName() << " is unknown to the server";
        std::string type(ToString(d->type));
        // The server's type names are compared in lower case. The cast is needed because passing a
        // negative char to tolower is undefined.
        for (char& ch : type) ch = char(std::tolower(static_cast<unsigned char>(ch)));
        EXPECT_EQ(serverDrivers[d->codeName], type) << d->codeName;
    }
    // The loop above finds drivers missing from the server; this one finds server entries missing
    // from the game.
    for (auto& [name, type] : serverDrivers) EXPECT_TRUE(gameNames.count(name)) << name << " has no driver in the game";
    for (auto& [type, name] : server["starterDrivers"].items()) {
        EXPECT_TRUE(gameNames.count(name.get<std::string>())) << "starter " << name;
        // The starter is the type's first driver: the one a new player drives.
        const DriverConfig* first = nullptr;
        for (auto* d : manager.GetAllConfigs<DriverConfig>()) {
            std::string t(ToString(d->type));
            for (char& ch : t) ch = char(std::tolower(static_cast<unsigned char>(ch)));
            // Keeps the lowest driver number of the type whatever order the configs come in: with
            // numbers 3, 1, 2 it ends on 1. It stays null if no driver has the type, which the
            // assertion below catches.
            if (t == type && (!first || d->driverNumber < first->driverNumber)) first = d;
        }
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(first->codeName, name.get<std::string>());
    }
}

} // namespace
