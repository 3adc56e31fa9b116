#pragma once
// A fresh world, clock, preferences file and container for each test.
#include <foundation/service_container.hpp>
#include <io/preferences.hpp>
#include <io/resources.hpp>
#include <scene/world.hpp>
#include <time/frame_loop.hpp>
#include <time/time.hpp>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <unistd.h>

namespace Vantorel::Testing {

// The game's own assets, as the test run was started with (tests may point elsewhere for a while).
inline const std::filesystem::path& GameAssets() {
    static const std::filesystem::path root = [] {
        const char* env = std::getenv("VANTOREL_ASSETS");
        return env ? std::filesystem::path(env) : std::filesystem::path("assets");
    }();
    return root;
}
inline const bool kGameAssetsCaptured = !GameAssets().empty();

// A preferences file of its own for each test, in a folder removed afterwards (tests that
// play sessions with worlds of their own need only this).
class FreshPreferencesTest : public ::testing::Test {
protected:
    void SetUp() override {
        prefsDir = std::filesystem::temp_directory_path() /
                   ("vantorel_game_" + std::to_string(::getpid()) + "_" +
                    ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(prefsDir);
        std::filesystem::create_directories(prefsDir);
        Engine::PreferenceStore::ResetDefault(prefsDir / "prefs.json");
    }
    void TearDown() override {
        Engine::PreferenceStore::ResetDefault();
        Engine::Resources::ClearCache();
        std::filesystem::remove_all(prefsDir);
    }
    std::filesystem::path prefsDir;
};

class GameTest : public FreshPreferencesTest {
protected:
    void SetUp() override {
        world = std::make_unique<Engine::World>();
        world->MakeCurrent();
        loop = std::make_unique<Engine::FrameLoop>(*world);
        clock = std::make_unique<Engine::HeadlessClock>(*loop, 1.0f / 60.0f);
        FreshPreferencesTest::SetUp();
    }
    void TearDown() override {
        DependencyManager::Release();
        clock.reset();
        loop.reset();
        world.reset();
        FreshPreferencesTest::TearDown();
    }
    void UseAssets(const std::filesystem::path& root) {
        setenv("VANTOREL_ASSETS", root.c_str(), 1);
        Engine::Resources::ClearCache();
    }
    std::unique_ptr<Engine::World> world;
    std::unique_ptr<Engine::FrameLoop> loop;
    std::unique_ptr<Engine::HeadlessClock> clock;
};

} // namespace Vantorel::Testing
