/*
 * Checks the life of the DependencyManager container: setup on first request, lookup by type,
 * replacement, release and behavior while the world is cleared. Each ContainerTest swaps the
 * static factories list for a small test list, and the first Get builds the container and runs
 * that list. Counters record how often the list and one constructor ran, which tells reuse from a
 * rebuild. The last test puts in the game's own registration list and builds it from the shipped
 * assets.
 */
#include "test_world.hpp"

#include <core/log.hpp>
#include <fstream>
#include <foundation/authored_storages.hpp>
#include <foundation/config_manager.hpp>
#include <composition/default_dependencies.hpp>
#include <foundation/global_event_system.hpp>
#include <level_flow/game_state_machine.hpp>

using namespace Vantorel;
using namespace Vantorel::Engine;

namespace {
// Both counters are global because the objects that raise them are made inside the container;
// SetUp resets them for each test.
int g_constructed = 0;
int g_setups = 0;
struct Counted : Object {
    Counted() { ++g_constructed; }
};
struct IGreeter {
    virtual ~IGreeter() = default;
    virtual int Greet() const = 0;
};
struct Greeter : Object, IGreeter {
    int Greet() const override { return 42; }
};
struct OtherGreeter : Object, IGreeter {
    int Greet() const override { return 7; }
};
// Unrelated to Greeter, which is registered under this type below. That compiles, and the mismatch
// shows up only when the service is requested.
struct NotAGreeter : Object {};
struct SceneService : Component {};

// Asks for an earlier registration while being made, as immediate services do.
struct NeedsCounted : Object {
    // The initializer runs during construction, so Counted has to be registered before an object
    // of this type is made.
    Counted* seen = DependencyManager::Get<Counted>();
};

struct TestDependencies : IDependencyContainer {
    void SetupDependencies(DependencyManager& m) override {
        ++g_setups;
        // The lazy factories only note the type here; the object is made on request.
        DependencyManager::Add<Counted>(std::make_unique<LazyLoadFactory<Counted>>());
        DependencyManager::Add<IGreeter>(std::make_unique<LazyLoadFactory<Greeter>>());
        // The argument is built on the spot, in the middle of the list, so this line must stay
        // below the registration of Counted. Higher up, seen would be null.
        DependencyManager::Add<NeedsCounted>(std::make_unique<ImmediateFactory>(std::make_unique<NeedsCounted>()));
        DependencyManager::Add<SceneService>(std::make_unique<ScenicComponentImmediateFactory<SceneService>>(m.parentObject()));
        DependencyManager::Add<NotAGreeter>(std::make_unique<LazyLoadFactory<Greeter>>()); // a registration fault
    }
};

class ContainerTest : public Testing::GameTest {
protected:
    void SetUp() override {
        GameTest::SetUp();
        g_constructed = 0;
        g_setups = 0;
        // The list is static and shared by all tests, so the previous one is kept and handed back
        // in TearDown. The swap has to come before the first request, which runs whatever list is
        // installed.
        saved = std::move(DependencyManager::factories);
        DependencyManager::factories = std::make_unique<TestDependencies>();
    }
    void TearDown() override {
        // The base fixture goes first, so the test's list stays installed until it is done.
        GameTest::TearDown();
        DependencyManager::factories = std::move(saved);
    }
    std::unique_ptr<IDependencyContainer> saved;
};
} // namespace

// Shows that OnDestroy ran at all. Without it, a null g_gotOnDestroy could just mean that nobody
// asked.
bool g_askedOnDestroy = false;
IGreeter* g_gotOnDestroy = nullptr;
struct RecordsOnDestroy : Component {
    void OnDestroy() override {
        g_askedOnDestroy = true;
        // Asks for a service from inside destruction, when the container may already be gone.
        g_gotOnDestroy = DependencyManager::Get<IGreeter>();
    }
};

TEST_F(ContainerTest, AWorldBeingClearedDoesNotSetTheContainerUpAgainForObjectsOnTheirWayOut) {
    // Older than the container and kept across scenes like it: cleared after it.
    SceneObject& early = world->CreateObject("Early");
    world->DontDestroyOnLoad(early);
    early.AddComponent<RecordsOnDestroy>();
    // The first request creates the container, after Early, so Early is still waiting to be
    // destroyed when the container goes.
    ASSERT_NE(DependencyManager::Get<IGreeter>(), nullptr);
    ASSERT_EQ(g_setups, 1);
    g_askedOnDestroy = false;
    world->Clear();
    EXPECT_TRUE(g_askedOnDestroy);
    // A request during clearing gets null instead of a new container, so code in OnDestroy must
    // check the result.
    EXPECT_EQ(g_gotOnDestroy, nullptr);
    EXPECT_EQ(g_setups, 1) << "the whole list ran again while the world was cleared";
    // Once cleared, the world may be used again and the container comes back on demand.
    EXPECT_NE(DependencyManager::Get<IGreeter>(), nullptr);
    EXPECT_EQ(g_setups, 2);
}

TEST_F(ContainerTest, FirstRequestCreatesContainerAndRunsListOnce) {
    IGreeter* g = DependencyManager::Get<IGreeter>();
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->Greet(), 42);
    EXPECT_EQ(g_setups, 1);
    // The same pointer and an unchanged setup count show that later requests reuse the container.
    EXPECT_EQ(DependencyManager::Get<IGreeter>(), g);
    EXPECT_EQ(g_setups, 1);
    // Made during the list, it already saw what was registered above it.
    EXPECT_NE(DependencyManager::Get<NeedsCounted>()->seen, nullptr);
    // Scene services live under the container and survive scene loads.
    auto* svc = DependencyManager::Get<SceneService>();
    ASSERT_NE(svc, nullptr);
    // The component gets an object of its own, named after its type.
    EXPECT_EQ(svc->sceneObject().name(), "SceneService");
    world->LoadSceneFromJson("Level", ParseJson(R"({"objects":[]})"));
    clock->Step();
    EXPECT_EQ(DependencyManager::Get<SceneService>(), svc);
    EXPECT_EQ(DependencyManager::Get<IGreeter>(), g);
}

TEST_F(ContainerTest, LazyFactoryConstructsOnce) {
    // NeedsCounted already asked for Counted while the list ran, so these are the second and third
    // requests, and still one object is made.
    DependencyManager::Get<Counted>();
    DependencyManager::Get<Counted>();
    EXPECT_EQ(g_constructed, 1);
}

TEST_F(ContainerTest, FirstRegistrationStaysAndReplaceSwaps) {
    // The answer 42 shows that the test list was in place before this Add took effect. A second
    // Add for a taken type is dropped without replacing the first.
    DependencyManager::Add<IGreeter>(std::make_unique<LazyLoadFactory<OtherGreeter>>());
    EXPECT_EQ(DependencyManager::Get<IGreeter>()->Greet(), 42);
    DependencyManager::Replace<IGreeter>(std::make_unique<LazyLoadFactory<OtherGreeter>>());
    EXPECT_EQ(DependencyManager::Get<IGreeter>()->Greet(), 7);
    // Removal leaves the type unregistered, and the next request does not run the list again to
    // fill the gap.
    DependencyManager::Remove<IGreeter>();
    EXPECT_EQ(DependencyManager::Get<IGreeter>(), nullptr);
}

TEST_F(ContainerTest, UnregisteredIsNothingAndWrongTypeIsACastError) {
    LogCapture capture;
    // OtherGreeter was never registered as a type of its own. The result is a silent null with no
    // log record, so callers have to test the pointer.
    EXPECT_EQ(DependencyManager::Get<OtherGreeter>(), nullptr);
    EXPECT_TRUE(capture.records().empty());
    EXPECT_THROW(DependencyManager::Get<NotAGreeter>(), std::bad_cast);
}

TEST_F(ContainerTest, SecondContainerInALaterSceneRemovesItself) {
    IGreeter* g = DependencyManager::Get<IGreeter>();
    auto& copy = world->CreateObject("Copy").AddComponent<DependencyManager>();
    // Ref turns false once its target is destroyed, so it can be tested afterwards, which the
    // plain reference copy cannot.
    Ref<DependencyManager> copyRef(&copy);
    clock->Step(2);
    EXPECT_FALSE(copyRef);
    EXPECT_EQ(DependencyManager::Get<IGreeter>(), g);
}

TEST_F(ContainerTest, ManyContainersFoundFirstKeepsOnlyOne) {
    // Both components exist before any request, so Initialize has to choose among containers it
    // finds rather than create one.
    world->CreateObject("A").AddComponent<DependencyManager>();
    world->CreateObject("B").AddComponent<DependencyManager>();
    LogCapture capture;
    DependencyManager::Initialize();
    EXPECT_TRUE(capture.Contains(LogLevel::Warning, "Multiple instances of DependencyManager found"));
    EXPECT_EQ(world->FindObjectsOfType<DependencyManager>().size(), 1u);
}

TEST_F(ContainerTest, ReleaseGivesNewInstances) {
    Object* before = DependencyManager::Get<NeedsCounted>();
    // Held as a Ref because the component is destroyed by Release, and a raw pointer could not
    // show that.
    Ref<SceneService> svc(DependencyManager::Get<SceneService>());
    DependencyManager::Release();
    EXPECT_FALSE(svc); // scene services went with the container's object
    Object* after = DependencyManager::Get<NeedsCounted>();
    // The addresses are not compared, since a new object may land where the old one was. The setup
    // count of 2 is the proof that the list ran again.
    EXPECT_NE(after, nullptr);
    EXPECT_EQ(g_setups, 2);
    (void)before;
}

TEST_F(ContainerTest, ResourceFactoryRetriesUntilTheAssetExists) {
    const auto dir = prefsDir / "assets";
    std::filesystem::create_directories(dir / "Resources");
    UseAssets(dir);
    DependencyManager::Add<BuildSettings>(std::make_unique<ResourceFactory<BuildSettings>>("BuildSettings"));
    {
        LogCapture quiet;
        // The asset file does not exist yet, so the request gives null. The factory does not keep
        // that failure, and the next request tries again.
        EXPECT_EQ(DependencyManager::Get<BuildSettings>(), nullptr);
    }
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // next request reads it.
    std::ofstream(dir / "Resources" / "BuildSettings.json") << R"({"_backendEndpoint":"http://x/{0}","_masterToken":"t"})";
    auto* settings = DependencyManager::Get<BuildSettings>();
    ASSERT_NE(settings, nullptr);
    EXPECT_EQ(settings->_backendEndpoint, "http://x/{0}");
    UseAssets(Testing::GameAssets());
}

TEST_F(ContainerTest, GameRegistrationListBuildsFromTheShippedAssets) {
    // Replaces the test list before anything has been requested, so Initialize runs the game's
    // list. TearDown discards it with the rest.
    DependencyManager::factories = std::make_unique<DefaultDependencies>();
    LogCapture capture;
    DependencyManager::Initialize();
    EXPECT_NE(DependencyManager::Get<GameStateMachine>(), nullptr);
    EXPECT_NE(DependencyManager::Get<GlobalEventSystem>(), nullptr);
    auto* configs = DependencyManager::Get<ConfigManager>();
    ASSERT_NE(configs, nullptr);
    EXPECT_FALSE(configs->configs.empty());
    auto* settings = DependencyManager::Get<BuildSettings>();
    ASSERT_NE(settings, nullptr);
    // The endpoint must contain the {0} placeholder.
    EXPECT_NE(settings->_backendEndpoint.find("{0}"), std::string::npos);
    ASSERT_NE(DependencyManager::Get<SpriteByTypeStorage>(), nullptr);
    // Each level type in the list needs a sprite, so a new type without one fails here.
    for (LevelType t : kAllLevelTypes) EXPECT_NE(DependencyManager::Get<SpriteByTypeStorage>()->GetValue(t), nullptr);
    // On failure this prints the first captured record of whatever level. The check for empty
    // comes first because front() on an empty container is undefined.
    EXPECT_EQ(capture.Count(LogLevel::Error), 0u) << (capture.records().empty() ? "" : capture.records().front().text);
}
