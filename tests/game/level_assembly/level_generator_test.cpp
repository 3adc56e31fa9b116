/*
 * Lays levels from hash strings and checks what comes out: the chunks and their joints, the coins,
 * and which chunks are active as a vehicle moves. The generator puts the hash's slots between a
 * start and a finish chunk, and the chunk checker on the same object follows the vehicle along
 * them and switches chunks on and off. Where a level builder is used, it passes the hash on and,
 * if chunks were laid, sets the state machine waiting for a tap. Settings have to be in place
 * before an inactive level object is activated, and effects on the vehicle's side show only after
 * the clock has stepped.
 */
#include "track_fixture.hpp"

#include <core/log.hpp>
#include <level_flow/game_state_machine.hpp>
#include <level_flow/scene_loading.hpp>
#include <track/level_coin_storage.hpp>
#include <track/object_pools.hpp>

using namespace Vantorel;
using namespace Vantorel::Engine;

namespace {
// Names and Active list the chunks in the order they were laid, so an index means the same chunk
// in both and in the checker's currentChunk.
class GeneratorTest : public Testing::TrackTest {
protected:
    std::vector<std::string> Names(const LevelGenerator& g) {
        std::vector<std::string> out;
        for (Chunk* c : g.chunks()) out.push_back(c->sceneObject().name());
        return out;
    }
    std::vector<bool> Active(const LevelGenerator& g) {
        std::vector<bool> out;
        for (Chunk* c : g.chunks()) out.push_back(c->sceneObject().activeSelf());
        return out;
    }
    // Coins placed on a chunk right now.
    int PlacedCoins(Chunk& c) {
        int n = 0;
        // A placed coin is a child of its spawn point, so a point with no child is empty, whether
        // its coin was taken or went back to the pool. Null entries are skipped.
        for (auto& s : c.coinSpawnPoints)
            if (s && s->sceneObject().childCount() > 0) ++n;
        return n;
    }
};
} // namespace

TEST_F(GeneratorTest, LaysChunksEndToStartAndCountsCoins) {
    auto& gen = MakeLevel();
    int coins = -1;
    // Subscribed before the level is generated because the event is raised during that call. A
    // count left at -1 would mean it never came.
    gen.CoinsSpawned.Subscribe([&](int n) { coins = n; });
    // A slot names a template by two numbers, so 1.3 becomes D1_3, and a trailing c asks for
    // coins. Start and Finish are added without being in the hash.
    gen.GenerateLevel("1.1c,2.2,1.3c", LevelType::Forest);
    EXPECT_EQ(Names(gen), (std::vector<std::string>{"Start", "D1_1", "D2_2", "D1_3", "Finish"}));
    EXPECT_EQ(coins, 3 + 2); // D2_2 has coin slots but its slot did not ask for them
    auto chunks = gen.chunks();
    for (std::size_t i = 1; i < chunks.size(); ++i) {
        const glm::vec3 prevEnd = chunks[i - 1]->endPoint()->transform().position();
        const glm::vec3 start = chunks[i]->startPoint()->transform().position();
        EXPECT_NEAR(glm::length(prevEnd - start), 0.0f, 1e-4f) << i;
    }
    EXPECT_NEAR(chunks[0]->startPoint()->transform().position().x, 0.0f, 1e-4f);
    // The ID is the chunk's index in the level, with Start as 0, followed by its slot: index 2
    // with slot 2.2 gives 2.2.2. A c in the slot stays in the ID, as in 3.1.3c below.
    EXPECT_EQ(chunks[2]->chunkID, "2.2.2");
    EXPECT_EQ(chunks[3]->GetChunkIdLabel(), "Chunk:3.1.3c");
    EXPECT_EQ(chunks[2]->coinPrefab, nullptr);
    auto* checker = gen.GetComponent<ChunkChecker>();
    // Three slots with Start and Finish make five chunks, and the checker has the list as soon as
    // generation returns.
    ASSERT_EQ(checker->chunks.size(), 5u);
    EXPECT_EQ(checker->currentChunk, 0);
}

// Laying stops at the first slot that can't be resolved, and the finish still follows: in
// 1.1,9.1,1.2 the good 1.2 at the end is not laid. The error names the slot as written, with its
// c.
TEST_F(GeneratorTest, BadSlotsLayWhatPrecedesAndTheFinish) {
    struct Case {
        const char* hash;
        std::vector<std::string> laid;
        const char* slot;
    } cases[] = {
        {"", {"Start", "Finish"}, ""},
        {"1.1,9.1,1.2", {"Start", "D1_1", "Finish"}, "9.1"},
        {"1.1,1.4", {"Start", "D1_1", "Finish"}, "1.4"},
        {"1.0c", {"Start", "Finish"}, "1.0c"},
        {"1.2,x.1", {"Start", "D1_2", "Finish"}, "x.1"},
        {"1.2,2", {"Start", "D1_2", "Finish"}, "2"},
    };
    // One generator serves all the cases, so each call has to clear away the chunks of the one
    // before, or the lists of names would grow.
    auto& gen = MakeLevel();
    for (const auto& c : cases) {
        LogCapture capture;
        gen.GenerateLevel(c.hash, LevelType::Forest);
        EXPECT_EQ(Names(gen), c.laid) << c.hash;
        EXPECT_TRUE(capture.Contains(LogLevel::Error, std::string("Can't generate non-existent chunk: ") + c.slot)) << c.hash;
    }
}

TEST_F(GeneratorTest, VisibilityWindowFollowsTheVehicle) {
    auto& gen = MakeLevel();
    gen.GenerateLevel("1.2,1.2,1.2,1.2,1.2,1.2,1.2,1.2", LevelType::Forest); // 10 chunks, 10 m each
    auto* checker = gen.GetComponent<ChunkChecker>();
    // The window reaches one chunk back and two ahead. At chunk 0 that is 0 to 2; at chunk 3 it is
    // 2 to 5.
    EXPECT_EQ(Active(gen), (std::vector<bool>{true, true, true, false, false, false, false, false, false, false}));
    auto& vehicle = world->CreateObject("vehicle");
    checker->SetVehicle(&vehicle);
    vehicle.transform().SetPosition({35, 0, 0}); // on the 4th chunk (30..40 m)
    // The checker moves one chunk a frame, so it needs three steps to reach chunk 3. The other two
    // show that it stays there.
    clock->Step(5);
    EXPECT_EQ(checker->currentChunk, 3);
    EXPECT_EQ(Active(gen), (std::vector<bool>{false, false, true, true, true, true, false, false, false, false}));
}

TEST_F(GeneratorTest, CheckerStepsOneChunkPerFrame) {
    auto& gen = MakeLevel();
    gen.GenerateLevel("1.2,1.2,1.2,1.2", LevelType::Forest);
    auto* checker = gen.GetComponent<ChunkChecker>();
    std::vector<int> seen;
    // The handler reads currentChunk during the event, so the list also shows that the index is
    // already updated when the event is raised.
    checker->ChunkChanged.Subscribe([&](Chunk*) { seen.push_back(checker->currentChunk); });
    auto& vehicle = world->CreateObject("vehicle");
    checker->SetVehicle(&vehicle);
    vehicle.transform().SetPosition({25, 0, 0}); // jumped two chunks ahead at once
    clock->Step();
    EXPECT_EQ(checker->currentChunk, 1);
    clock->Step();
    EXPECT_EQ(checker->currentChunk, 2);
    clock->Step(3);
    // Three more frames on the same chunk add nothing: the event comes with a change, not with
    // every frame.
    EXPECT_EQ(seen, (std::vector<int>{1, 2}));
    // Four slots make six chunks and 60 m, so x = 100 lies past the end. The index must stop at 5,
    // the last one.
    vehicle.transform().SetPosition({100, 0, 0});
    clock->Step(10);
    EXPECT_EQ(checker->currentChunk, 5); // the finish, and no further
    EXPECT_TRUE(checker->reachedLastChunk);
}

TEST_F(GeneratorTest, TakenCoinsNeverComeBackOthersDo) {
    auto& gen = MakeLevel();
    gen.GenerateLevel("1.1c,1.2,1.2,1.2,1.2", LevelType::Forest);
    auto* checker = gen.GetComponent<ChunkChecker>();
    Chunk& coinChunk = *gen.chunks()[1];
    ASSERT_EQ(PlacedCoins(coinChunk), 3);
    // Take the middle coin as a sensor would.
    SceneObject& coin = coinChunk.coinSpawnPoints[1]->sceneObject().child(0);
    // The two calls together do what a pickup does: the coin is counted, its point is marked as
    // picked and the point is left empty.
    coin.GetComponent<Coin>()->Process();
    coin.GetComponent<DestroyableCollidable>()->SelfDestroy();
    EXPECT_EQ(DependencyManager::Get<LevelCoinStorage>()->CoinAmount(), 1);
    EXPECT_TRUE(coinChunk.coinSpawnPoints[1]->picked());
    EXPECT_EQ(PlacedCoins(coinChunk), 2);
    // Drive away (the chunk leaves the window) and come back.
    auto& vehicle = world->CreateObject("vehicle");
    checker->SetVehicle(&vehicle);
    // x = 55 is on chunk 5, whose window starts at chunk 4, so chunk 1 is switched off. Ten steps
    // cover the five single moves it takes to get there.
    vehicle.transform().SetPosition({55, 0, 0});
    clock->Step(10);
    EXPECT_FALSE(coinChunk.sceneObject().activeSelf());
    auto* pool = DependencyManager::Get<PrefabPool>();
    // The taken coin and the two that were still placed make three. The pool reuses the objects,
    // so what keeps a taken coin away is the mark on its point.
    EXPECT_EQ(pool->GetCount(Resources::Load<ObjectTemplate>("T/Coin")), 3u); // all back in the pool
    // x = 12 is on chunk 1 again. The checker walks back one chunk a frame too, and the chunk gets
    // its two untaken coins while the picked point stays empty.
    vehicle.transform().SetPosition({12, 0, 0});
    clock->Step(10);
    EXPECT_TRUE(coinChunk.sceneObject().activeSelf());
    EXPECT_EQ(PlacedCoins(coinChunk), 2);
    EXPECT_EQ(coinChunk.coinSpawnPoints[1]->sceneObject().childCount(), 0u);
}

TEST_F(GeneratorTest, BuilderUsesTheLoadersLevelOrItsDefault) {
    auto& obj = world->CreateObject("Level");
    // Kept inactive until the default hash and type are set, because the builder reads them once
    // the object is activated.
    obj.SetActive(false);
    obj.AddComponent<ChunkChecker>();
    obj.AddComponent<ControlledOcclusion>();
    auto& gen = obj.AddComponent<LevelGenerator>();
    auto& builder = obj.AddComponent<LevelBuilder>();
    builder.defaultHash = "1.2,1.2";
    builder.defaultType = LevelType::Forest;
    obj.SetActive(true);
    clock->Step();
    // Two slots with Start and Finish.
    EXPECT_EQ(gen.chunks().size(), 4u);
    auto* machine = DependencyManager::Get<GameStateMachine>();
    EXPECT_NE(dynamic_cast<WaitForTapState*>(machine->currentState()), nullptr);
    world->Destroy(obj); // leaving the level: the machine goes idle at normal speed
    // The removal has to go through in a step before the machine and the time scale are read.
    clock->Step();
    EXPECT_NE(dynamic_cast<IdleGameState*>(machine->currentState()), nullptr);
    EXPECT_EQ(Time::timeScale(), 1.0f);
}

// The wall keeps 80 m behind the furthest x the vehicle has reached and moves only forward. At x =
// 2 that would be -78, behind its place at -20, so it stays; at 100 it moves to 20; back at 50 it
// would be -30, so it stays at 20. Its y is left alone.
TEST_F(GeneratorTest, InvisibleWallTrailsTheFurthestPoint) {
    auto& wallObj = world->CreateObject("wall");
    wallObj.transform().SetPosition({-20, 3, 1});
    auto& wall = wallObj.AddComponent<InvisibleWall>();
    auto& vehicle = world->CreateObject("vehicle");
    vehicle.transform().SetPosition({2, 0, 0});
    wall.SetVehicle(&vehicle);
    clock->Step();
    EXPECT_FLOAT_EQ(wallObj.transform().position().x, -20);
    vehicle.transform().SetPosition({100, 0, 0});
    clock->Step();
    EXPECT_FLOAT_EQ(wallObj.transform().position().x, 20);
    EXPECT_FLOAT_EQ(wallObj.transform().position().y, 3);
    vehicle.transform().SetPosition({50, 0, 0}); // driving back never moves it back
    clock->Step();
    EXPECT_FLOAT_EQ(wallObj.transform().position().x, 20);
}

TEST_F(GeneratorTest, AHashThatLaysNoChunksDoesNotStartTheLevel) {
    std::string tooMany = "1.2";
    // One slot and a thousand more make 1001, just over the limit of 1000.
    for (int i = 0; i < 1000; ++i) tooMany += ",1.2";
    struct Case {
        std::string hash;
        const char* error;
    } cases[] = {{"x.1,9.99,1.", "lays no chunks; the level does not start"},
                 {"", "lays no chunks; the level does not start"},
                 {tooMany, "a level has at most 1000"}};
    for (const auto& c : cases) {
        LogCapture capture;
        auto& obj = world->CreateObject("Level");
        obj.SetActive(false);
        obj.AddComponent<ChunkChecker>();
        obj.AddComponent<ControlledOcclusion>();
        auto& gen = obj.AddComponent<LevelGenerator>();
        auto& builder = obj.AddComponent<LevelBuilder>();
        builder.defaultHash = c.hash;
        builder.defaultType = LevelType::Forest;
        // A level set on the loader takes the place of the builder's default, so the case's hash
        // is given to both and is used either way.
        if (auto* loader = DependencyManager::Get<LevelLoader>()) loader->SetLevel(LevelType::Forest, c.hash);
        obj.SetActive(true);
        clock->Step();
        // At most Start and Finish may be there; a slot's chunk would make it three.
        EXPECT_LE(gen.chunks().size(), 2u) << c.hash.substr(0, 20);
        auto* machine = DependencyManager::Get<GameStateMachine>();
        EXPECT_EQ(dynamic_cast<WaitForTapState*>(machine->currentState()), nullptr) << "started: " << c.hash.substr(0, 20);
        EXPECT_TRUE(capture.Contains(LogLevel::Error, c.error)) << c.hash.substr(0, 20);
        // The level has to be gone before the next case builds its own, so that the machine's
        // state there comes from that case alone.
        world->Destroy(obj);
        clock->Step();
    }
}
