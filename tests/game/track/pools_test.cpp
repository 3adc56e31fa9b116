/*
 * Checks how the prefab pool hands out, takes back and counts instances of a small two-object
 * template. Components built from the template report spawns and despawns through two global
 * counters, which the fixture clears before each test. Instances go from the pool to a position or
 * a parent slot and back to a waiting queue, unless their scene is unloaded first.
 */
#include "track_fixture.hpp"

#include <core/log.hpp>
#include <track/object_pools.hpp>

using namespace Vantorel;
using namespace Vantorel::Engine;

namespace {
// Global because the pool creates the components itself and a test has no instance to ask.
int g_spawned = 0, g_despawned = 0;
struct Counter : Component, IPoolable {
    void OnSpawned() override { ++g_spawned; }
    void OnDespawned() override { ++g_despawned; }
};
// Registered so that the template's JSON can name the type.
VANTOREL_COMPONENT(Counter);

class PoolTest : public Testing::TrackTest {
protected:
    void SetUp() override {
        TrackTest::SetUp();
        g_spawned = g_despawned = 0;
        // The root and its child each carry a counter, so one spawn or despawn of the whole thing
        // counts 2.
        prefab = std::make_shared<ObjectTemplate>(
            "T/Thing", ParseJson(R"({"name":"Thing","components":[{"type":"Counter"}],"children":[{"name":"Part","components":[{"type":"Counter"}]}]})"));
        pool = DependencyManager::Get<PrefabPool>();
    }
    std::shared_ptr<ObjectTemplate> prefab;
    PrefabPool* pool = nullptr;
};
} // namespace

TEST_F(PoolTest, ReusesInstancesInTheOrderTheyCameBack) {
    SceneObject* a = pool->Spawn(prefab, glm::vec3(1, 2, 3), glm::quat(1, 0, 0, 0));
    SceneObject* b = pool->Spawn(prefab, glm::vec3(0), glm::quat(1, 0, 0, 0));
    ASSERT_NE(a, b);
    EXPECT_EQ(a->transform().position(), glm::vec3(1, 2, 3));
    EXPECT_TRUE(a->activeInHierarchy());
    EXPECT_EQ(a->scene(), &world->activeScene());
    // Given back in the reverse of the order they were taken, so the spawns below show that the
    // longest waiting instance goes first: b, then a.
    pool->Despawn(b);
    pool->Despawn(a);
    EXPECT_FALSE(a->activeSelf());
    EXPECT_EQ(pool->GetCount(prefab), 2u);
    EXPECT_EQ(pool->Spawn(prefab, glm::vec3(0), glm::quat(1, 0, 0, 0)), b);
    EXPECT_EQ(pool->Spawn(prefab, glm::vec3(0), glm::quat(1, 0, 0, 0)), a);
}

TEST_F(PoolTest, SpawnOnASlotSitsAtItsOriginWithUnitScale) {
    auto& slot = world->CreateObject("slot");
    slot.transform().SetPosition({10, 5, 0});
    SceneObject* a = pool->Spawn(prefab, slot);
    // Scale and position are spoiled on purpose, so the next spawn passes only if the pool resets
    // them.
    a->transform().SetLocalScale({3, 3, 3});
    a->transform().SetLocalPosition({1, 1, 1});
    pool->Despawn(a);
    SceneObject* again = pool->Spawn(prefab, slot);
    // A new instance would have a clean transform anyway, so the checks below mean something only
    // for the reused one.
    ASSERT_EQ(again, a);
    EXPECT_EQ(again->parent(), &slot);
    EXPECT_EQ(again->transform().localPosition(), glm::vec3(0));
    EXPECT_EQ(again->transform().localScale(), glm::vec3(1));
    EXPECT_EQ(again->transform().position(), glm::vec3(10, 5, 0));
}

TEST_F(PoolTest, PoolablesHearEachSpawnAndDespawnOnce) {
    SceneObject* a = pool->Spawn(prefab, glm::vec3(0), glm::quat(1, 0, 0, 0));
    EXPECT_EQ(g_spawned, 2); // the root and its child
    pool->Despawn(a);
    EXPECT_EQ(g_despawned, 2);
    LogCapture capture;
    // The second return logs a warning and doesn't call the despawn hooks again. By the logged
    // text the object is destroyed, so it isn't used after this.
    pool->Despawn(a); // given back twice: not from the pool any more
    EXPECT_TRUE(capture.Contains(LogLevel::Warning, "Thing is not spawned from the pool, object will be destroyed"));
    EXPECT_EQ(g_despawned, 2);
    pool->Despawn(nullptr);
    EXPECT_TRUE(capture.Contains(LogLevel::Warning, "Trying to despawn null object!"));
}

TEST_F(PoolTest, CountsAndPreload) {
    EXPECT_EQ(pool->GetCount(prefab), 0u);
    pool->Preload(prefab, 5, false);
    EXPECT_EQ(pool->GetCount(prefab), 5u);
    // Preloading fills up to a number instead of adding to it: with 5 waiting, asking for 3
    // creates none.
    pool->Preload(prefab, 3, false);
    EXPECT_EQ(pool->GetCount(prefab), 5u);
}

TEST_F(PoolTest, AnInstanceLostWithItsSceneNeverComesBack) {
    SceneObject* a = pool->Spawn(prefab, glm::vec3(0), glm::quat(1, 0, 0, 0));
    // The reference turns false when the object is destroyed; the plain pointer can't tell.
    Ref<SceneObject> ref(a);
    world->LoadSceneFromJson("Next", ParseJson(R"({"objects":[]})"));
    clock->Step();
    EXPECT_FALSE(ref); // went with the scene that was active when it was taken
    SceneObject* b = pool->Spawn(prefab, glm::vec3(0), glm::quat(1, 0, 0, 0));
    // The two pointers aren't compared, because a new object may be given the old one's address.
    // The empty count below shows that the lost instance isn't waiting in the pool.
    EXPECT_NE(b, nullptr);
    EXPECT_EQ(pool->GetCount(prefab), 0u);
}
