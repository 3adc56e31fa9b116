#include "track_fixture.hpp"

#include <foundation/events/app_events.hpp>
#include <foundation/global_event_system.hpp>
#include <level_flow/scene_loading.hpp>

#include <chrono>
#include <fstream>

using namespace Vantorel;
using namespace Vantorel::Engine;

namespace {
class LoadingTest : public Testing::TrackTest {
protected:
    void SetUp() override {
        TrackTest::SetUp();
        loader = DependencyManager::Get<LevelLoader>();
        sceneLoader = DependencyManager::Get<SceneLoader>();
        ASSERT_NE(loader, nullptr);
        ASSERT_NE(sceneLoader, nullptr);
    }
    // The scene file is read on another thread: frames until the load is over (bounded, never sleeping).
    void StepWhileLoading() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (sceneLoader->loading() && std::chrono::steady_clock::now() < deadline) clock->Step();
    }
    LevelLoader* loader = nullptr;
    SceneLoader* sceneLoader = nullptr;
};

struct Ready : Object, IWaitForData {
    bool done = true;
    bool finished() const override { return done; }
};
std::vector<IWaitForData*> g_loaders;
} // namespace

TEST_F(LoadingTest, DelayedLoadKeepsTheLoadingScreenUpAtLeastASecond) {
    int shown = 0, hidden = 0, frames = 0, loadedAt = -1;
    sceneLoader->LoadingScreenShown.Subscribe([&] { ++shown; });
    sceneLoader->LoadingScreenHidden.Subscribe([&] { ++hidden; });
    world->sceneLoaded.Subscribe([&](Scene&) { loadedAt = frames + 1; });
    sceneLoader->LoadSceneDelayed("WaterLevel"); // a small scene, read in the background
    EXPECT_TRUE(sceneLoader->loadingScreenVisible());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (sceneLoader->loadingScreenVisible() && std::chrono::steady_clock::now() < deadline) {
        clock->Step();
        ++frames;
    }
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(hidden, 1);
    ASSERT_GT(loadedAt, 0);
    EXPECT_EQ(world->activeScene().name(), "WaterLevel");
    // Up at least a second of real time (60 frames) and until the scene is in, then gone
    // on the next frame that sees both.
    EXPECT_GE(frames, 60);
    EXPECT_LE(frames, std::max(61, loadedAt + 1));
}

TEST_F(LoadingTest, LoadLevelLoadsTheSceneOfItsTypeWithThatHash) {
    loader->LoadLevel(LevelType::Water, std::string("1.1"));
    StepWhileLoading();
    EXPECT_EQ(world->activeScene().name(), "WaterLevel");
    EXPECT_EQ(loader->levelType, LevelType::Water);
    EXPECT_EQ(loader->levelHash, std::optional<std::string>("1.1"));
    // A reload of the active scene lays the same pair again.
    loader->LoadLevel(loader->levelType, loader->levelHash);
    StepWhileLoading();
    EXPECT_EQ(loader->levelHash, std::optional<std::string>("1.1"));
}

TEST_F(LoadingTest, IntroLoadsTheMainSceneOnceWhenEveryLoaderIsDone) {
    Ready a, b;
    b.done = false;
    g_loaders = {&a, &b};
    auto saved = IntroController::collectLoaders;
    IntroController::collectLoaders = [] { return g_loaders; };
    int loaded = 0, changed = 0;
    auto* bus = DependencyManager::Get<GlobalEventSystem>();
    bus->AddEventHandler<EventSystem::AppLoadedEvent>([&](auto&) { ++loaded; });
    sceneLoader->SceneChanged.Subscribe([&] { ++changed; });
    auto& intro = world->CreateObject("Intro").AddComponent<IntroController>();
    intro.scene._sceneName = "WaterLevel";
    clock->Step(5);
    EXPECT_EQ(loaded, 0); // one loader still working: no time-out
    b.done = true;
    clock->Step(5);
    EXPECT_EQ(loaded, 1);
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(world->activeScene().name(), "WaterLevel");
    IntroController::collectLoaders = saved;
}
