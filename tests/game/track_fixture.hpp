/*
 * Builds small chunk templates as JSON, stores them as resources under T/ paths and binds a chunk
 * catalogue that refers to those paths. SetUp must run first: it fills the resources, then reads
 * the catalogue and hands it to the dependency container. A test then calls MakeLevel for an
 * object that can generate from these chunks, and may change the catalogue through catalogueRef.
 */
#pragma once
// A tiny catalogue built in memory: chunks 10 m long with a few slots, a coin and a fuel
// token template, registered in a fresh container.
#include "test_world.hpp"

#include <core/reflection.hpp>
#include <io/resources.hpp>
#include <level_assembly/level_generator.hpp>
#include <level_assembly/level_hash.hpp>
#include <scene/template.hpp>

namespace Vantorel::Testing {

inline Engine::Json ChunkJson(const std::string& name, float length, float rise, int coins, int fuels) {
    using Engine::Json;
    // Made as arrays from the start, so a chunk without pick-ups gets empty lists and not null.
    Json slots = Json::array(), coinPaths = Json::array(), fuelPaths = Json::array();
    for (int i = 0; i < coins; ++i) {
        const std::string n = "Coin " + std::to_string(i);
        // Coins stand 1 m apart from x 1: four of them are at 1, 2, 3 and 4. The innermost braces
        // form one object and the pair around it the array of components.
        slots.push_back({{"name", n}, {"position", {1.0 + i, 1.0, 0.0}}, {"components", {{{"type", "CoinPickUp"}}}}});
        // The path is relative to the chunk's root, so it has to match the Slots child and the
        // slot's name.
        coinPaths.push_back("Slots/" + n);
    }
    for (int i = 0; i < fuels; ++i) {
        const std::string n = "Fuel " + std::to_string(i);
        // A fuel slot sits 2 m before the end, at x 8 on a 10 m chunk.
        slots.push_back({{"name", n}, {"position", {length - 2.0, 1.5, 0.0}}, {"components", {{{"type", "FuelPickUp"}}}}});
        fuelPaths.push_back("Slots/" + n);
    }
    // A bit for each kind: 0 none, 1 coins, 2 fuel, 3 both.
    const int kinds = (coins > 0 ? 1 : 0) | (fuels > 0 ? 2 : 0);
    return {{"name", name},
            {"position", {5.0, -3.0, 0.0}}, // any origin: the generator places it by its start point
            {"components",
             {{{"type", "Chunk"},
               {"fields",
                {{"coinSpawnPoints", coinPaths}, {"fuelSpawnPoints", fuelPaths}, {"pickUpType", kinds},
                 {"_startPoint", "Start"}, {"_endPoint", "End"}}}},
              {{"type", "DynamicOcclusionObject"}}}},
            {"children",
             {{{"name", "Start"}, {"position", {0.0, 0.0, 0.0}}},
              {{"name", "End"}, {"position", {length, rise, 0.0}}},
              {{"name", "Slots"}, {"children", slots}}}}};
}

class TrackTest : public GameTest {
protected:
    void SetUp() override {
        GameTest::SetUp();
        DependencyManager::Initialize();
        // Start and finish are flat and have no slots, so all pick-ups come from the difficulty
        // chunks.
        Put("T/Start", ChunkJson("Start", 10, 0, 0, 0));
        Put("T/Finish", ChunkJson("Finish", 10, 0, 0, 0));
        // Difficulty 1: three plain chunks of 10 m; difficulty 2: none, coins, fuel, both.
        Put("T/D1_1", ChunkJson("D1_1", 10, 1, 3, 0));
        Put("T/D1_2", ChunkJson("D1_2", 10, 0, 0, 0));
        // Falls by the 1 m that D1_1 rises, so one of each D1 chunk ends at the starting height.
        Put("T/D1_3", ChunkJson("D1_3", 10, -1, 2, 0));
        Put("T/D2_1", ChunkJson("D2_1", 10, 0, 0, 0));
        Put("T/D2_2", ChunkJson("D2_2", 10, 0, 4, 0));
        Put("T/D2_3", ChunkJson("D2_3", 10, 0, 0, 1));
        Put("T/D2_4", ChunkJson("D2_4", 10, 0, 1, 1));
        Put("T/Coin", Engine::ParseJson(
            R"({"name":"Coin","components":[{"type":"Coin"},{"type":"DestroyableCollidable"}]})"));
        Put("T/Fuel", Engine::ParseJson(
            R"({"name":"Fuel","components":[{"type":"FuelReplenishToken","fields":{"_fuelAmount":25}},{"type":"DestroyableCollidable"}]})"));
        auto storage = std::make_unique<GeneralChunkStorage>();
        Engine::Json catalogue = {
            {"objects",
             {{{"levelType", "Forest"},
               {"value",
                {{"_chunksOfDifficulty",
                  {{{"chunksDifficulty", 1}, {"chunks", {"T/D1_1", "T/D1_2", "T/D1_3"}}},
                   {{"chunksDifficulty", 2}, {"chunks", {"T/D2_1", "T/D2_2", "T/D2_3", "T/D2_4"}}}}},
                 {"_startChunk", "T/Start"}, {"_finishChunk", "T/Finish"}, {"_coinPrefab", "T/Coin"}, {"_fuelPrefab", "T/Fuel"}}}}}}};
        Engine::BindContext ctx;
        Engine::ReadJson(catalogue, *storage, ctx);
        // Taken before the move below, which leaves storage null. It owns nothing.
        catalogueRef = storage.get();
        DependencyManager::Replace<GeneralChunkStorage>(std::make_unique<ImmediateFactory>(std::move(storage)));
    }
    void Put(const std::string& path, Engine::Json j) {
        Engine::Resources::Put<Engine::ObjectTemplate>(path, std::make_shared<Engine::ObjectTemplate>(path, std::move(j)));
    }
    // A level object with generator, checker and occlusion, as the level scene has.
    LevelGenerator& MakeLevel() {
        auto& obj = world->CreateObject("Level");
        obj.AddComponent<ChunkChecker>();
        obj.AddComponent<ControlledOcclusion>();
        // Added last, when the checker and the occlusion are already on the object.
        return obj.AddComponent<LevelGenerator>();
    }
    GeneralChunkStorage* catalogueRef = nullptr;
};

} // namespace Vantorel::Testing
