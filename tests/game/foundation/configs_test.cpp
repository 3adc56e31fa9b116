/*
 * Checks how JSON text and files turn into typed config records, from per-level values, colors and
 * small text parsers up to whole config folders and build settings. The value tests parse text
 * held in the test itself, while the ConfigTest cases run LoadConfigs into a ConfigManager and
 * read the records back by type and name. Files written by a test lie below prefsDir, and
 * UseAssets has to point there before loading starts. The asset root and the environment variables
 * outlive a single test, so the tests that change them put them back or clear them.
 */
#include "test_world.hpp"

#include <core/log.hpp>
#include <foundation/config_loader.hpp>
#include <foundation/general_configs.hpp>
#include <foundation/authored_storages.hpp>
#include <level_flow/game_state_machine_config.hpp>

#include <fstream>

using namespace Vantorel;
using namespace Vantorel::Engine;
using namespace Vantorel::GeneralConfigs;

namespace {
struct NamedRecord : INamedConfig {
    int a = 0;
    static void Describe(Fields<NamedRecord>& f) { f.Field("a", &NamedRecord::a); }
};
struct ColorRecord : INamedConfig {
    // Starts at 9 in each channel, which no case expects, so a converter that left the field
    // untouched could not pass for one that wrote zeros.
    Color tint{9, 9, 9, 9};
    static void Describe(Fields<ColorRecord>& f) { f.Field("tint", &ColorRecord::tint); }
};

class ConfigTest : public Testing::GameTest {
protected:
    // rel may contain a folder, as in "Many/x.json", hence the parent folders are made first. The
    // unnamed stream closes at the end of its statement, so the text is on disk before the loader
    // opens the file.
    void Write(const std::string& rel, const std::string& text) {
        auto p = prefsDir / "assets" / "Resources" / "Configs" / rel;
        std::filesystem::create_directories(p.parent_path());
        std::ofstream(p) << text;
    }
    void TearDown() override {
        // The root may still point below prefsDir here, so it goes back to the game's assets
        // before the base fixture finishes.
        UseAssets(Testing::GameAssets());
        GameTest::TearDown();
    }
};
} // namespace

TEST(UpgradableValue, LastValueHoldsForHigherLevels) {
    // Levels count from 1, so with [10, 20, 30] level 1 gives 10 and level 3 gives 30. Level 7
    // lies past the end and keeps the last entry, 30. A bare number acts as a list of one and
    // holds for each level.
    struct Case {
        const char* json;
        int level;
        float expected;
    } cases[] = {
        {"[10, 20, 30]", 1, 10}, {"[10, 20, 30]", 3, 30}, {"[10, 20, 30]", 7, 30}, {"5", 4, 5}, {"5.5", 1, 5.5f},
    };
    for (const auto& c : cases) {
        UpgradableValue<float> v;
        BindContext ctx;
        ReadJson(ParseJson(c.json), v, ctx);
        EXPECT_FLOAT_EQ(v.GetValue(c.level), c.expected) << c.json << " level " << c.level;
    }
    // Text and null both leave the list empty instead of throwing.
    UpgradableValue<int> empty;
    BindContext ctx;
    ReadJson(ParseJson("\"text\""), empty, ctx);
    EXPECT_TRUE(empty.valuesList.empty());
    ReadJson(ParseJson("null"), empty, ctx);
    EXPECT_TRUE(empty.valuesList.empty());
}

TEST(GeneralConfigs, WheelRecordReadsExplicitKeysAndFlattensPerLevel) {
    auto wheel = FromJsonText<WheelColliderJson>(R"({
        "mass": 20, "radius": [0.35, 0.4], "Suspension": [0.2, 0.25, 0.3],
        "springConfig": {"SpringBounciness": [35000, 40000], "Damping": 4500, "targetPosition": 0.5},
        "forwardFriction": {"extremumSlip": 0.4, "extremumValue": 1, "asymptoteSlip": 0.8, "asymptoteValue": 0.5, "stiffness": [1, 1.5]}
    })");
    // Lists of different lengths are flattened independently: at level 3 the radius has only two
    // entries and stays at 0.4, the suspension reaches its third entry, 0.3, and the single
    // damping value 4500 applies as it is.
    WheelColliderConfig l1 = wheel.GetConfig(1), l3 = wheel.GetConfig(3);
    EXPECT_FLOAT_EQ(l1.radius, 0.35f);
    EXPECT_FLOAT_EQ(l3.radius, 0.4f);
    EXPECT_FLOAT_EQ(l3.suspensionDistance, 0.3f);
    EXPECT_FLOAT_EQ(l1.springConfig.spring, 35000);
    EXPECT_FLOAT_EQ(l3.springConfig.damper, 4500);
    EXPECT_FLOAT_EQ(l3.forwardFriction.stiffnes, 1.5f);
}

TEST(ColorConverter, HtmlAndCommaFormsAndTheError) {
    // Three comma-separated parts or six hex digits leave alpha at 1. With eight digits the last
    // pair is alpha, so 80 is 128 of 255, about 0.502. Null and a plain number give all zeros, not
    // the field's default.
    struct Case {
        const char* json;
        Color expected;
    } cases[] = {
        {R"({"tint":"0.5,0.25,1"})", {0.5f, 0.25f, 1, 1}},
        {R"({"tint":"#00FF00"})", {0, 1, 0, 1}},
        {R"({"tint":"#FF000080"})", {1, 0, 0, 128 / 255.0f}},
        {R"({"tint":"red"})", {1, 0, 0, 1}},
        {R"({"tint":null})", {0, 0, 0, 0}},
        {R"({"tint":12})", {0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        auto r = FromJsonText<ColorRecord>(c.json);
        EXPECT_NEAR(r.tint.r, c.expected.r, 1e-3) << c.json;
        EXPECT_NEAR(r.tint.g, c.expected.g, 1e-3) << c.json;
        EXPECT_NEAR(r.tint.b, c.expected.b, 1e-3) << c.json;
        EXPECT_NEAR(r.tint.a, c.expected.a, 1e-3) << c.json;
    }
    // The capture has to exist before the parse to see its message. An unknown color name is
    // logged as an error and yields zeros; it does not throw, so the rest of a config could still
    // be read.
    LogCapture capture;
    auto bad = FromJsonText<ColorRecord>(R"({"tint":"sunset"})");
    EXPECT_EQ(bad.tint, Color(0, 0, 0, 0));
    EXPECT_TRUE(capture.Contains(LogLevel::Error, "Color: sunset can't be parsed: "));
}

TEST(TextValues, DigitsVectorsAndNan) {
    // Digits are gathered from the whole text and joined, so "a1b2" gives 12, and leading zeros
    // vanish, so "0007cf" gives 7. Text without a digit has no value to return and throws.
    EXPECT_EQ(Utils::StringParse::GetDigitsFromString("0007cf"), 7);
    EXPECT_EQ(Utils::StringParse::GetDigitsFromString("12f"), 12);
    EXPECT_EQ(Utils::StringParse::GetDigitsFromString("a1b2"), 12);
    EXPECT_THROW(Utils::StringParse::GetDigitsFromString("fc"), std::invalid_argument);
    EXPECT_EQ(Utils::Vector2Converter::StringToVector2("(1.5, -2)"), glm::vec2(1.5f, -2.0f));
    EXPECT_THROW(Utils::Vector2Converter::StringToVector2("(1.5)"), std::invalid_argument);
    EXPECT_TRUE(Utils::DefaultTypesHelper::IsNan(Utils::DefaultTypesHelper::nanVector()));
    EXPECT_FALSE(Utils::DefaultTypesHelper::IsNan(glm::vec3(0)));
    // Level type keys are lower case and the lookup respects case.
    EXPECT_EQ(ParsedTypesStorage::Types().at("urban"), LevelType::Urban);
    EXPECT_EQ(ParsedTypesStorage::Types().count("Urban"), 0u);
}

TEST_F(ConfigTest, FoldersSingleFilesAndBrokenFiles) {
    Write("One.json", R"({"a": 1})");
    Write("Two.json", R"({"a": 2})");
    // Cut off in the middle of an object, so this one fails as JSON.
    Write("Broken.json", "{\"a\": 1,\n \"b\": ");
    // Valid JSON whose value does not fit the int field, so this one fails later, while binding.
    Write("Wrong.json", R"({"a": "text"})");
    Write("Many/x.json", R"({"a": 10})");
    Write("Many/y.json", R"({"a": 20})");
    Write("Many/z.json", R"({"a": 30})");
    UseAssets(prefsDir / "assets");
    // The failing entries stand before and between the good ones, which shows that a bad file is
    // skipped without stopping the load. The flag true makes an entry stand for a folder, with one
    // record per file in it.
    std::vector<ConfigFileEntry> table{
        ConfigFileEntry::Of<NamedRecord>("Broken"), ConfigFileEntry::Of<NamedRecord>("One"),
        ConfigFileEntry::Of<NamedRecord>("Wrong"),  ConfigFileEntry::Of<NamedRecord>("Two"),
        ConfigFileEntry::Of<NamedRecord>("Many", true),
    };
    ConfigManager manager;
    LogCapture capture;
    LoadConfigs(manager, table);
    EXPECT_TRUE(capture.Contains(LogLevel::Error, "Configs/Broken"));
    EXPECT_TRUE(capture.Contains(LogLevel::Error, "Configs/Wrong"));
    // The two good single files and the three folder items, in load order.
    auto all = manager.GetAllConfigs<NamedRecord>();
    ASSERT_EQ(all.size(), 5u);
    // A request without a name returns the first record loaded. Broken came earlier in the table
    // but added nothing, so that is One.
    EXPECT_EQ(manager.GetConfig<NamedRecord>()->a, 1); // the one read first
    // Records are named after their file without the extension, and case counts: "y" is found, "Y"
    // is not.
    EXPECT_EQ(manager.GetConfig<NamedRecord>("y")->a, 20);
    EXPECT_EQ(manager.GetConfig<NamedRecord>("z")->configName(), "z");
    EXPECT_EQ(manager.GetConfig<NamedRecord>("Y"), nullptr);
    EXPECT_EQ(manager.GetConfig<ColorRecord>(), nullptr);
}

TEST_F(ConfigTest, ShippedFilesAllParse) {
    ConfigManager manager;
    LogCapture capture;
    LoadConfigs(manager, ConfigFileTable());
    EXPECT_EQ(capture.Count(LogLevel::Error), 0u);
    // ASSERT ends the test on null, which keeps the next line from dereferencing it.
    ASSERT_NE(manager.GetConfig<GameStateMachineConfig>(), nullptr);
    EXPECT_GT(manager.GetConfig<GameStateMachineConfig>()->secondsToStart, 0);
    ASSERT_NE(manager.GetConfig<UpgradesConfig>(), nullptr);
    EXPECT_GT(manager.GetConfig<MinigamesGeneralConfig>()->maxNoFuelTime, 0);
}

TEST(BuildSettings, EnvironmentOverridesTheFile) {
    BuildSettings s;
    s._backendEndpoint = "http://file/{0}";
    s._masterToken = "file-token";
    // Cleared first, so that variables set in the shell running the tests cannot decide the
    // result.
    unsetenv("VANTOREL_BACKEND");
    unsetenv("VANTOREL_MASTER_TOKEN");
    EXPECT_EQ(s.backendEndpoint(), "http://file/{0}");
    setenv("VANTOREL_BACKEND", "http://127.0.0.1:9/{0}", 1);
    setenv("VANTOREL_MASTER_TOKEN", "env-token", 1);
    // The same object now answers differently, so the environment is looked up at the call and
    // wins over the stored field.
    EXPECT_EQ(s.backendEndpoint(), "http://127.0.0.1:9/{0}");
    EXPECT_EQ(s.masterToken(), "env-token");
    unsetenv("VANTOREL_BACKEND");
    unsetenv("VANTOREL_MASTER_TOKEN");
}
