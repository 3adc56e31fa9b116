// The developer panel: providers come and go with their components, every field of every
// tunable component formats and parses back (and keeps its value on bad text), the
// progress inputs write through to the progression services, and a section saved as a
// config file reads back as the same values.
#include "test_world.hpp"

#include <backend/account/account_services.hpp>
#include <dev_tools/dev_tool.hpp>
#include <dev_tools/field_text.hpp>
#include <foundation/config_loader.hpp>
#include <input_camera/modifiable_behaviour.hpp>
#include <progression/progress_controller.hpp>
#include <track/collidables.hpp>
#include <track/fuel.hpp>
#include <vehicles/aircraft/air_obstacles.hpp>
#include <vehicles/aircraft/aircraft.hpp>
#include <vehicles/aircraft/aircraft_config.hpp>
#include <vehicles/boat/boat.hpp>
#include <vehicles/boat/water_obstacles.hpp>
#include <vehicles/forest_car/suv.hpp>
#include <vehicles/urban_car/urban_car.hpp>
#include <vehicles/vehicle_core.hpp>

#include <core/json.hpp>
#include <physics/rigidbody.hpp>
#include <scene/scene_object.hpp>

#include <fstream>
#include <set>

using namespace Vantorel;
using namespace Vantorel::Engine;
using namespace Vantorel::DevelopmentTool;

namespace {

// Edits live components through the developer panel and checks both the objects and the files
// saved from them. Active components put themselves into the shared FieldsProvidersStorage, and
// DevTool sorts their fields into named sections when it rebuilds. Submit parses a text, writes it
// through the field to the object and marks the field as refused if that fails. Sections only
// reflect the providers present at the last rebuild, so the tests create their components before
// the tool or rebuild it afterwards.
class DevToolTest : public Testing::GameTest {
protected:
    void SetUp() override {
        GameTest::SetUp();
        DependencyManager::Initialize();
        storage = DependencyManager::Get<FieldsProvidersStorage>();
        // A fatal failure in SetUp makes the test framework skip the test body, so the tests can
        // use storage without checking it.
        ASSERT_NE(storage, nullptr);
    }
    DevTool& MakeTool() {
        auto& tool = world->CreateObject("Dev Tool Panel").AddComponent<DevTool>();
        // Rebuilt by hand, so the sections are there without a frame having to run.
        tool.RebuildIfNeeded();
        return tool;
    }
    // One of each tunable component, at vehicle level `level`.
    void MakeEverything(int level = 1) {
        SceneObject& suv = world->CreateObject("SUV");
        suv.AddComponent<Rigidbody>();
        suvMovement = &suv.AddComponent<Vehicle::Forest::SUVMovement>();
        suvRotation = &suv.AddComponent<Vehicle::Forest::SUVRotation>();
        // The level selects the entry of each level-dependent config value that the component
        // works with, and with it the entry that a later save changes.
        suvMovement->SetLevel(level);
        suvRotation->SetLevel(level);
        SceneObject& urban = world->CreateObject("Urban");
        urban.AddComponent<Rigidbody>();
        urbanMovement = &urban.AddComponent<UrbanCar::UrbanCarMovement>();
        urbanMovement->SetLevel(level);
        SceneObject& boat = world->CreateObject("Boat");
        boat.AddComponent<Rigidbody>();
        boat.AddComponent<Boat::BoatMovement>().SetLevel(level);
        boat.AddComponent<Boat::BoatRotation>().SetLevel(level);
        SceneObject& air = world->CreateObject("Aircraft");
        air.AddComponent<Rigidbody>();
        air.AddComponent<Aircraft::AircraftMovement>().SetLevel(level);
        trash = &world->CreateObject("Trash").AddComponent<Obstacle::Water::TrashPile>();
        current = &world->CreateObject("Current").AddComponent<Obstacle::Air::AirCurrent>();
        flow = &world->CreateObject("Flow").AddComponent<Obstacle::Air::CounterAirFlow>();
        token = &world->CreateObject("Token").AddComponent<FuelReplenishToken>();
        fuel = DependencyManager::Get<FuelProcessor>();
        ASSERT_NE(fuel, nullptr);
        // Starting a forest game gives the processor its tank and the forest fuel values, which
        // the Fuel fields show and a save writes under the forest type.
        fuel->OnGameStarted(LevelType::Forest);
        ASSERT_TRUE(fuel->fuelTank);
    }
    // Gives the labels in panel order with duplicates kept, and an empty list if no section has
    // the name, which is how the tests see that a section is gone.
    static std::vector<std::string> Labels(const DevTool& tool, const std::string& section) {
        std::vector<std::string> out;
        for (const auto& s : tool.sections())
            if (s.name == section)
                for (const auto& f : s.fields) out.push_back(f.label);
        return out;
    }
    FieldsProvidersStorage* storage = nullptr;
    // These stay null until MakeEverything runs. They point into objects owned by the world and
    // are valid only as long as those objects live.
    Vehicle::Forest::SUVMovement* suvMovement = nullptr;
    Vehicle::Forest::SUVRotation* suvRotation = nullptr;
    UrbanCar::UrbanCarMovement* urbanMovement = nullptr;
    Obstacle::Water::TrashPile* trash = nullptr;
    Obstacle::Air::AirCurrent* current = nullptr;
    Obstacle::Air::CounterAirFlow* flow = nullptr;
    FuelReplenishToken* token = nullptr;
    FuelProcessor* fuel = nullptr;
};

TEST_F(DevToolTest, ProvidersComeAndGoWithTheirComponentsAndTheSectionsFollow) {
    DevTool& tool = MakeTool();
    // Other providers are registered already, so the checks below compare against this count and
    // not against fixed numbers.
    const size_t before = storage->providers().size(); // the fuel processor's, at least
    SceneObject& a = world->CreateObject("Trash A");
    a.AddComponent<Obstacle::Water::TrashPile>().speedMultiplier = 0.5f;
    SceneObject& b = world->CreateObject("Trash B");
    b.AddComponent<Obstacle::Water::TrashPile>().speedMultiplier = 0.25f;
    EXPECT_EQ(storage->providers().size(), before + 2);
    // The storage changes as soon as a component is added, while the tool merely knows that its
    // sections are out of date until the next RebuildIfNeeded.
    EXPECT_TRUE(tool.needsRebuild());
    tool.RebuildIfNeeded();
    // Two providers with the same section name share one section.
    EXPECT_EQ(Labels(tool, "Chunk:"), (std::vector<std::string>{"Speed multiplier", "Speed multiplier"}));

    a.SetActive(false);
    EXPECT_EQ(storage->providers().size(), before + 1);
    tool.RebuildIfNeeded();
    ASSERT_EQ(Labels(tool, "Chunk:").size(), 1u);
    // Trash A held 0.5 and Trash B 0.25, so this text shows that the field left over belongs to
    // the object that is still active.
    EXPECT_EQ(tool.FindField("Chunk:", "Speed multiplier")->text, "0.25");
    a.SetActive(true);
    EXPECT_EQ(storage->providers().size(), before + 2);
    // A destroyed component takes its fields with it: nothing is left pointing at it.
    world->DestroyImmediate(b);
    world->DestroyImmediate(a);
    EXPECT_EQ(storage->providers().size(), before);
    tool.RebuildIfNeeded();
    EXPECT_TRUE(Labels(tool, "Chunk:").empty());
    // Adding twice keeps one entry.
    IFieldsProvider* p = storage->providers().front();
    storage->Add(p);
    EXPECT_EQ(storage->providers().size(), before);
}

TEST_F(DevToolTest, EveryComponentOffersTheCatalogueInItsSections) {
    MakeEverything();
    DevTool& tool = MakeTool();
    using V = std::vector<std::string>;
    // The comparison covers order as well as names, so moving a field within its provider changes
    // the result.
    EXPECT_EQ(Labels(tool, "SUV"), (V{"Acceleration", "Deceleration", "MaxTorque", "MinTorque", "Slowdown", "BreakPercentage",
                                      "Airborne lock", "MaxSpeed", "CenterOfMassY", "RotationForce"}));
    EXPECT_EQ(Labels(tool, "Springs"), (V{"Suspension", "SpringBounciness", "Damping", "TargetPosition"}));
    EXPECT_EQ(Labels(tool, "Urban Car"), (V{"Acceleration", "MaxTorque", "Brak Torque", "CurrentTorque"}));
    EXPECT_EQ(Labels(tool, "Boat"), (V{"Acceleration", "Deceleration", "MaxSpeed", "MinSpeed", "SlowDownRate", "Boat weight",
                                       "RearUpMaxRotAngle", "NoseUpMaxRotAngle", "NoseUpRotStrength", "NoseUpRotDamp",
                                       "RearUpRotStrength", "RearUpRotDamp"}));
    EXPECT_EQ(Labels(tool, "Aircraft"), (V{"CurrentSpeed", "Acceleration", "Deceleration"}));
    EXPECT_EQ(Labels(tool, "Fuel"), (V{"Fuel tank capacity", "Fuel usage", "Token replenish amount", "Current fuel"}));
    // Three different components share this section: the trash pile, the air current and the
    // counter air flow give one field each.
    EXPECT_EQ(Labels(tool, "Chunk:"), (V{"Speed multiplier", "Air force", "Speed modifier"}));
    // Without this, an empty list would let the loop below pass having checked nothing.
    ASSERT_FALSE(urbanMovement->config.zoneTypeModifiersConfigs.empty());
    for (const auto& m : urbanMovement->config.zoneTypeModifiersConfigs)
        EXPECT_EQ(Labels(tool, std::string(ToString(m.zoneType)) + " Zone"), (V{"Acceleration", "FlatTorque"}));
    // A current and a completed level for each of the four level types, plus the stage: 4 * 2 + 1
    // = 9.
    EXPECT_EQ(Labels(tool, DevTool::PROGRESS_SECTION).size(), 9u);
}

TEST_F(DevToolTest, EveryFieldReadsBackWhatItShowsAndBadTextLeavesTheValue) {
    MakeEverything();
    DevTool& tool = MakeTool();
    // What a field shows after a good write, where it is not the text itself.
    struct Special { const char* section; const char* label; const char* good; const char* shown; const char* badShown; };
    // A null badShown means that bad text is refused as usual. The airborne lock is the exception:
    // "abc" is not "0", so it is accepted and shown as 1.
    const Special specials[] = {
        {"SUV", "Airborne lock", "0", "0", "1"}, // any text but "0" switches it on
        {"Chunk:", "Air force", "(1.5, -2)", "(1.5, -2)", nullptr},
        {"Fuel", "Fuel tank capacity", "150", "150", nullptr}, // above the fuel in the tank
        {"Fuel", "Current fuel", "12.5", "12.5", nullptr},
    };
    int checked = 0;
    // The loop runs over a copy and looks the field up again after each Submit, so it does not
    // depend on the tool leaving its own list untouched.
    for (const auto& section : std::vector<DevSection>(tool.sections())) {
        // Progress fields take whole numbers only and would refuse the 12.5 used here; they have a
        // test of their own.
        if (section.name == DevTool::PROGRESS_SECTION) continue;
        for (const auto& f : section.fields) {
            SCOPED_TRACE(section.name + " / " + f.label);
            const Special* special = nullptr;
            for (const auto& s : specials)
                if (section.name == s.section && f.label == s.label) special = &s;
            // Format then parse gives the value.
            const std::string shown = f.get();
            // Submitting the shown text must change nothing, or merely leaving a field in the
            // panel would alter the value.
            ASSERT_TRUE(tool.Submit(section.name, f.label, shown));
            EXPECT_EQ(tool.FindField(section.name, f.label)->get(), shown);
            // A new value is written and shown as typed.
            const std::string good = special ? special->good : "12.5";
            ASSERT_TRUE(tool.Submit(section.name, f.label, good));
            EXPECT_EQ(tool.FindField(section.name, f.label)->get(), special ? special->shown : good);
            EXPECT_FALSE(tool.FindField(section.name, f.label)->refused);
            // Text that is not a number is refused, marked, and nothing changes.
            const std::string before = tool.FindField(section.name, f.label)->get();
            // The text has to be a number as a whole: "7 m" must not pass as 7, nor "12,5" as 12,
            // and 1e999 is too large for a float.
            for (const char* bad : {"abc", "12,5", "", "1e999", "7 m"}) {
                if (f.label == "Air force" && std::string(bad) == "12,5") continue; // a vector, for it
                const bool ok = tool.Submit(section.name, f.label, bad);
                DevField* after = tool.FindField(section.name, f.label);
                if (special && special->badShown) {
                    EXPECT_TRUE(ok);
                    EXPECT_EQ(after->get(), special->badShown);
                    // Bad text has just switched the lock to 1. Putting back the 0 makes the next
                    // bad text prove again that it switches the lock on.
                    ASSERT_TRUE(tool.Submit(section.name, f.label, before));
                    continue;
                }
                EXPECT_FALSE(ok) << bad;
                EXPECT_TRUE(after->refused);
                // A refused field goes on showing what was typed, while the value behind it is the
                // old one.
                EXPECT_EQ(after->text, bad);
                EXPECT_EQ(after->get(), before) << bad;
            }
            ++checked;
        }
    }
    // Guards against a loop that finds few fields. The seven fixed sections hold 10 + 4 + 4 + 12 +
    // 3 + 4 + 3 = 40, and the zone sections add two per zone.
    EXPECT_GE(checked, 40);
    // The values went into the live objects.
    EXPECT_FLOAT_EQ(suvMovement->config.maxSpeed, 12.5f);
    EXPECT_FLOAT_EQ(suvMovement->maxSpeed(), 12.5f);
    EXPECT_FLOAT_EQ(trash->speedMultiplier, 12.5f);
    EXPECT_EQ(current->airForce, glm::vec2(1.5f, -2.0f));
    EXPECT_FLOAT_EQ(flow->speedModifier, 12.5f);
    EXPECT_FLOAT_EQ(token->fuelAmount(), 12.5f);
    EXPECT_FLOAT_EQ(fuel->spendSpeed(), 12.5f);
}

TEST_F(DevToolTest, ForestAccelerationChangesTheRecordNotTheWorkingCopy) {
    MakeEverything();
    DevTool& tool = MakeTool();
    const float working = suvMovement->acceleration;
    ASSERT_TRUE(tool.Submit("SUV", "Acceleration", "999"));
    EXPECT_FLOAT_EQ(suvMovement->config.acceleration, 999.0f);
    EXPECT_FLOAT_EQ(suvMovement->acceleration, working);
    // The edit went to the config record only; ResetMaxSpeed is what copies the record's
    // acceleration into the working value.
    suvMovement->ResetMaxSpeed();
    EXPECT_FLOAT_EQ(suvMovement->acceleration, 999.0f);
}

TEST_F(DevToolTest, ANegativeFuelUseIsRefusedAndTheUseStays) {
    MakeEverything();
    DevTool& tool = MakeTool();
    const float use = fuel->spendSpeed();
    // "-1" is a readable number, so the refusal here comes from the rule for fuel use and not from
    // the parser.
    EXPECT_FALSE(tool.Submit("Fuel", "Fuel usage", "-1"));
    EXPECT_FLOAT_EQ(fuel->spendSpeed(), use);
    EXPECT_TRUE(tool.FindField("Fuel", "Fuel usage")->refused);
}

// ---- progress --------------------------------------------------------------------------

TEST_F(DevToolTest, ProgressFieldsWriteThroughToTheProgressAndShowItWhenReopened) {
    DevTool& tool = MakeTool();
    auto* progress = DependencyManager::Get<IProgressController>();
    auto* stats = DependencyManager::Get<Backend::StatsService>();
    ASSERT_TRUE(progress && stats);
    struct Case { const char* label; const char* text; std::function<int()> read; int expected; const char* stat; int statValue; };
    // The stat holds what is completed, so a current level is stored one lower: 7 becomes 6 and
    // stage 3 becomes 2, while a completed level of 4 is stored as 4.
    const Case cases[] = {
        {"Water current level", "7", [&] { return progress->GetCurrentLevel(LevelType::Water); }, 7, "water", 6},
        {"Air completed level", "4", [&] { return progress->GetLastCompletedLevel(LevelType::Air); }, 4, "air", 4},
        {"Forest current level", "+3", [&] { return progress->GetCurrentLevel(LevelType::Forest); }, 3, "forest", 2},
        {"Current stage", "3", [&] { return progress->GetCurrentStage(); }, 3, ProgressController::STAGE_STAT, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ASSERT_TRUE(tool.Submit(DevTool::PROGRESS_SECTION, c.label, c.text));
        EXPECT_EQ(c.read(), c.expected);
        EXPECT_EQ(stats->GetStat(c.stat), c.statValue);
    }
    // Field texts are not updated when another field changes the same stat, so they have to be
    // read again.
    tool.RefreshTexts(); // the panel opened again
    EXPECT_EQ(tool.FindField(DevTool::PROGRESS_SECTION, "Water current level")->text, "7");
    // This field was never edited; its 6 follows from the current level of 7, since both come from
    // one stat.
    EXPECT_EQ(tool.FindField(DevTool::PROGRESS_SECTION, "Water completed level")->text, "6");
    EXPECT_EQ(tool.FindField(DevTool::PROGRESS_SECTION, "Current stage")->text, "3");
    // A stage field ignores its level type.
    DevProgressInputField stage(LevelType::Urban, DevProgressInputField::EditedValue::CurrentStage);
    EXPECT_TRUE(stage.OnEndEdit("2"));
    EXPECT_EQ(progress->GetCurrentStage(), 2);
    EXPECT_EQ(stage.Show(), "2");

    // Not a whole number, or no such level: refused, marked, nothing written.
    for (const char* bad : {"7.5", "seven", "", "7x", "0", "-3", "99999999999"}) {
        SCOPED_TRACE(bad);
        // "0" and "-3" are whole numbers but not levels, and 99999999999 does not fit an int. All
        // of them must leave the 7 from the first case, and its stat of 6, as they were.
        EXPECT_FALSE(tool.Submit(DevTool::PROGRESS_SECTION, "Water current level", bad));
        EXPECT_TRUE(tool.FindField(DevTool::PROGRESS_SECTION, "Water current level")->refused);
        EXPECT_EQ(progress->GetCurrentLevel(LevelType::Water), 7);
        EXPECT_EQ(stats->GetStat("water"), 6);
    }
    // Refused although its value is whole, because only the form without a decimal point counts;
    // the stage stays at the 2 entered just before.
    EXPECT_FALSE(tool.Submit(DevTool::PROGRESS_SECTION, "Current stage", "2.0"));
    EXPECT_EQ(progress->GetCurrentStage(), 2);
}

// ---- save as config ------------------------------------------------------------------------

TEST_F(DevToolTest, ASavedSectionReadsBackAsTheSameValuesAndKeepsTheRestOfTheFile) {
    // Level 3 leaves levels on both sides of the edited one, so the checks below can see whether
    // an edit spills over.
    MakeEverything(3);
    DevTool& tool = MakeTool();
    ASSERT_TRUE(tool.Submit("SUV", "MaxSpeed", "31.5"));
    ASSERT_TRUE(tool.Submit("SUV", "Deceleration", "1234"));
    ASSERT_TRUE(tool.Submit("SUV", "RotationForce", "0.09"));
    ASSERT_TRUE(tool.Submit("SUV", "BreakPercentage", "1.75")); // a one-value list in the file
    ASSERT_TRUE(tool.Submit("Springs", "Damping", "5100"));
    const auto folder = prefsDir / "dev_configs";
    std::string error;
    auto files = tool.SaveSectionAsConfig("SUV", folder, &error);
    ASSERT_EQ(files.size(), 1u) << error;
    // Both sections end up in the same file. The second save must keep what the first one wrote,
    // as the speed and the damper are both read from it below.
    files = tool.SaveSectionAsConfig("Springs", folder, &error);
    ASSERT_EQ(files.size(), 1u) << error;
    EXPECT_EQ(files[0], folder / "ForestCarConfig.json");

    auto readBack = [](const std::filesystem::path& file) {
        std::ifstream in(file);
        Json j = Json::parse(in);
        return FromJson<Vehicle::Forest::ForestCarJson>(j);
    };
    // The config the game ships with, as the baseline for every value that was not edited.
    const auto original = FromJson<Vehicle::Forest::ForestCarJson>(Json::parse(*Resources::LoadText("Configs/ForestCarConfig")));
    const auto saved = readBack(files[0]);
    const auto at3 = saved.GetConfig(3);
    const auto* color = Vehicle::ColorController::GetCurrentColorConfig(LevelType::Forest);
    const float bonus = color ? color->maxSpeedBonus : 1.0f;
    // The panel shows the speed with the colour's bonus included, while the file holds it without.
    // With a bonus of 1.05, the 31.5 typed above would be saved as 30.
    EXPECT_FLOAT_EQ(at3.maxSpeed * bonus, 31.5f);
    EXPECT_FLOAT_EQ(at3.deceleration, 1234.0f);
    EXPECT_FLOAT_EQ(at3.rotationForce, 0.09f);
    EXPECT_FLOAT_EQ(at3.breakPercentage, 1.75f);
    EXPECT_FLOAT_EQ(at3.wheelColliderConfig.springConfig.damper, 5100.0f);
    // Every value the panel did not change is as it was, at every level.
    for (int level : {1, 2, 4, 10}) {
        SCOPED_TRACE(level);
        const auto a = original.GetConfig(level), b = saved.GetConfig(level);
        // Speed and deceleration were edited at level 3 and may differ there alone, so even the
        // higher levels must match the original.
        EXPECT_FLOAT_EQ(a.maxSpeed, b.maxSpeed);
        EXPECT_FLOAT_EQ(a.deceleration, b.deceleration);
        // One-value lists become lists up to the level; the levels above follow the new value.
        if (level < 3) {
            EXPECT_FLOAT_EQ(a.breakPercentage, b.breakPercentage);
            EXPECT_FLOAT_EQ(a.wheelColliderConfig.springConfig.damper, b.wheelColliderConfig.springConfig.damper);
        } else {
            // The single value turns into old, old, 1.75 for levels 1 to 3. A level beyond the end
            // takes the last entry, so levels 4 and 10 read 1.75 as well.
            EXPECT_FLOAT_EQ(b.breakPercentage, 1.75f);
        }
    }
    // Fields that were not edited must also survive at the edited level itself.
    EXPECT_FLOAT_EQ(original.GetConfig(3).acceleration, at3.acceleration);
    EXPECT_FLOAT_EQ(original.GetConfig(3).wheelColliderConfig.radius, at3.wheelColliderConfig.radius);
    // The numbers are written as they were typed, for a readable change.
    std::ifstream in(files[0]);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("0.09"), std::string::npos);
    // The float nearest to 0.09 prints as 0.0900000036 when widened to a double, and this catches
    // such digits in the file.
    EXPECT_EQ(text.find("0.0900000"), std::string::npos);

    // The fuel section into its own file, read back the same.
    ASSERT_TRUE(tool.Submit("Fuel", "Fuel tank capacity", "140"));
    files = tool.SaveSectionAsConfig("Fuel", folder, &error);
    ASSERT_EQ(files.size(), 1u) << error;
    std::ifstream fin(files[0]);
    const auto fuelSaved = FromJson<FuelProcessorConfig>(Json::parse(fin));
    const auto* forest = fuelSaved.GetFuelParamsByType(LevelType::Forest);
    ASSERT_NE(forest, nullptr);
    // Read at level 1 because the level 3 above was given to the vehicles only, not to the fuel
    // processor.
    EXPECT_FLOAT_EQ(forest->upperLimit.GetValue(1), 140.0f);
    // Not edited here, so the file must agree with the value the running processor uses.
    EXPECT_FLOAT_EQ(forest->spendSpeed.GetValue(1), fuel->spendSpeed());

    // A section of template values has nothing to save: said so, no file.
    EXPECT_TRUE(tool.SaveSectionAsConfig("Chunk:", prefsDir / "none", &error).empty());
    EXPECT_FALSE(error.empty());
    // The refusal comes before anything is written, so not even the folder is made.
    EXPECT_FALSE(std::filesystem::exists(prefsDir / "none"));
}

// ---- text ------------------------------------------------------------------------------------

TEST(DevFieldText, NumbersReadBackAsThemselves) {
    // Compared exactly, not nearly: the text must carry enough digits to give back the same float,
    // yet stay as short as "0.45" in the next check.
    for (float v : {0.0f, 1400.0f, -700.0f, 0.45f, 0.06f, 1e-7f, 35000.5f}) EXPECT_EQ(ParseNumber(FormatNumber(v)), v);
    EXPECT_EQ(FormatNumber(0.45f), "0.45");
    EXPECT_EQ(ParseNumber(" 2.5 "), 2.5f);
    // "nan" and "inf" are refused although common number parsers accept them, which keeps such
    // values out of the tunable fields.
    for (const char* bad : {"", "abc", "1,5", "nan", "inf", "2.5.1", "--1"}) EXPECT_FALSE(ParseNumber(bad)) << bad;
    EXPECT_EQ(ParseWholeNumber("7"), 7);
    // 2147483648 is one more than a 32-bit int can hold, and "7e1" is refused even though it
    // equals 70.
    for (const char* bad : {"7.0", "7e1", "x7", " ", "2147483648"}) EXPECT_FALSE(ParseWholeNumber(bad)) << bad;
    EXPECT_EQ(ParseVector2(FormatVector2({0.5f, 6000})), glm::vec2(0.5f, 6000));
    EXPECT_FALSE(ParseVector2("(1)"));
}

} // namespace
