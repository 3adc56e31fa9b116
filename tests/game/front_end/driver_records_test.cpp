// Which driver was played last, per level type and overall, across restarts.
#include "test_world.hpp"

#include <foundation/config_manager.hpp>
#include <foundation/dependency_factories.hpp>
#include <foundation/player_preferences.hpp>
#include <front_end/driver_records.hpp>

using namespace Vantorel;
using Prefs = PlayerPreferencesExtended;

namespace {

class DriverRecordsTest : public Testing::GameTest {
protected:
    void SetUp() override {
        GameTest::SetUp();
        auto configs = std::make_unique<ConfigManager>();
        // Two forest drivers and one water driver, in this load order; no urban or air ones.
        for (auto [type, name] : {std::pair{LevelType::Forest, "ForestA"}, std::pair{LevelType::Forest, "ForestB"},
                                  std::pair{LevelType::Water, "WaterA"}}) {
            auto d = std::make_shared<DriverConfig>();
            d->type = type;
            d->SetConfigName(name);
            d->codeName = std::string("code_") + name;
            configs->AddConfig(d);
        }
        manager = configs.get();
        DependencyManager::Replace<ConfigManager>(std::make_unique<ImmediateFactory>(std::move(configs)));
    }
    const DriverConfig& Driver(const std::string& name) { return *manager->GetConfig<DriverConfig>(name); }
    // A new run: the preferences read back from disk, a new storage built from them.
    std::unique_ptr<DriversStorage> Restart() {
        Engine::PreferenceStore::ResetDefault(prefsDir / "prefs.json");
        return std::make_unique<DriversStorage>();
    }
    ConfigManager* manager = nullptr;
};

TEST_F(DriverRecordsTest, TheLastDriverOfEachTypeSurvivesARestart) {
    {
        DriversStorage storage;
        EXPECT_EQ(storage.GetDriver(LevelType::Forest), nullptr);
        EXPECT_EQ(storage.GetLastPlayedDriver(), nullptr);
        storage.AddDriver(Driver("ForestA"));
        storage.AddDriver(Driver("WaterA"));
        storage.AddDriver(Driver("ForestB"));
        EXPECT_EQ(storage.lastDriver(), &Driver("ForestB"));
    }
    // The keys are the ones other parts of the game and old preference files read.
    EXPECT_EQ(Prefs::GetString("Forest_LastPlayed"), "ForestB");
    EXPECT_EQ(Prefs::GetString("Water_LastPlayed"), "WaterA");
    EXPECT_EQ(Prefs::GetString("LastType"), "Forest");

    auto storage = Restart();
    ASSERT_NE(storage->GetDriver(LevelType::Forest), nullptr);
    EXPECT_EQ(storage->GetDriver(LevelType::Forest)->configName(), "ForestB");
    ASSERT_NE(storage->GetDriver(LevelType::Water), nullptr);
    EXPECT_EQ(storage->GetDriver(LevelType::Water)->configName(), "WaterA");
    EXPECT_EQ(storage->GetDriver(LevelType::Urban), nullptr);
    EXPECT_EQ(storage->lastDriver(), nullptr); // chosen in this run only
    // The last played type's own last driver (the second forest driver, not the first).
    EXPECT_EQ(storage->GetLastPlayedDriver(), &Driver("ForestB"));
}

TEST_F(DriverRecordsTest, TheLastTypeWithoutItsDriverFallsBackToTheTypesFirst) {
    Prefs::SetString("LastType", "Forest");
    Prefs::SetString("Forest_LastPlayed", "RetiredDriver");
    Prefs::SetString("Water_LastPlayed", "WaterA");
    Prefs::Store();
    auto storage = Restart();
    EXPECT_EQ(storage->GetLastPlayedDriver(), &Driver("ForestA"));
    storage->AddDriver(Driver("WaterA"));
    EXPECT_EQ(storage->GetLastPlayedDriver(), &Driver("WaterA"));
}

TEST_F(DriverRecordsTest, StoredNamesThatMatchNothingGiveNoDriver) {
    struct Case {
        const char* key;
        const char* value;
    };
    // A driver file that was removed, a type with no drivers, a type name that does not exist.
    for (Case c : {Case{"Forest_LastPlayed", "RetiredDriver"}, Case{"Urban_LastPlayed", "ForestA"}}) {
        SCOPED_TRACE(c.key);
        Prefs::SetString(c.key, c.value);
        Prefs::Store();
    }
    Prefs::SetString("LastType", "Air"); // no air driver exists
    Prefs::Store();
    auto storage = Restart();
    EXPECT_EQ(storage->GetDriver(LevelType::Forest), nullptr);
    EXPECT_EQ(storage->GetDriver(LevelType::Urban), nullptr);
    EXPECT_EQ(storage->GetLastPlayedDriver(), nullptr);

    Prefs::SetString("LastType", "Submarine");
    EXPECT_EQ(storage->GetLastPlayedDriver(), nullptr);
    Prefs::SetString("LastType", "Water");
    ASSERT_NE(storage->GetLastPlayedDriver(), nullptr);
    EXPECT_EQ(storage->GetLastPlayedDriver()->configName(), "WaterA");
}

} // namespace
