#pragma once
// The level hash: a short text naming the chunks to lay end to end and the chunks that
// carry coins or fuel. Unique hash: "2.5fc,1.3,3.1c" (difficulty "." chunk number plus
// "c"/"f"). Simple hash: "2,1c,3cf", an authoring pattern from which unique hashes are drawn.
#include "foundation/level_type.hpp"

#include <core/object.hpp>
#include <core/reflection.hpp>
#include <io/resources.hpp>
#include <scene/template.hpp>

#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace Vantorel {

enum class PickUpType : int { None = 0, Coin = 1, Fuel = 2 };
constexpr PickUpType operator|(PickUpType a, PickUpType b) { return PickUpType(int(a) | int(b)); }
constexpr PickUpType operator&(PickUpType a, PickUpType b) { return PickUpType(int(a) & int(b)); }
constexpr PickUpType operator~(PickUpType a) { return PickUpType(~int(a) & 3); }

struct ChunksOfDifficulty {
    int chunksDifficulty = 0;
    std::vector<Engine::AssetRef<Engine::ObjectTemplate>> chunks;
    static void Describe(Engine::Fields<ChunksOfDifficulty>& f) {
        f.Field("chunksDifficulty", &ChunksOfDifficulty::chunksDifficulty);
        f.Field("chunks", &ChunksOfDifficulty::chunks);
    }
};

class ChunksList {
public:
    static constexpr const char* COIN = "c";
    static constexpr const char* FUEL = "f";

    std::vector<ChunksOfDifficulty> _chunksOfDifficulty;
    Engine::AssetRef<Engine::ObjectTemplate> _startChunk, _finishChunk, _coinPrefab, _fuelPrefab;
    const std::vector<ChunksOfDifficulty>& chunksOfDifficulty() const { return _chunksOfDifficulty; }

    // The chunks of the first group of that difficulty, or nothing.
    const std::vector<Engine::AssetRef<Engine::ObjectTemplate>>* GetChunksWithDifficulty(int difficulty) const;
    // 0-based positions in the group of the chunks having every requested kind of slot.
    std::vector<int> GetChunksWithPickUp(PickUpType requested, int difficulty) const;
    static PickUpType ParseToPickUp(std::string text);
    // The text as a decimal integer (an optional sign, then digits); nothing when it is
    // not one or does not fit an int.
    static std::optional<int> ParseToDifficulty(std::string_view text);

    static void Describe(Engine::Fields<ChunksList>& f) {
        f.Field("_chunksOfDifficulty", &ChunksList::_chunksOfDifficulty);
        f.Field("_startChunk", &ChunksList::_startChunk);
        f.Field("_finishChunk", &ChunksList::_finishChunk);
        f.Field("_coinPrefab", &ChunksList::_coinPrefab);
        f.Field("_fuelPrefab", &ChunksList::_fuelPrefab);
    }
};

// The kinds of slots a chunk template has, as baked into its Chunk component.
PickUpType TemplatePickUpType(const Engine::ObjectTemplate& chunkTemplate);

// The catalogue: one ChunksList per level type.
class GeneralChunkStorage : public Engine::Object {
public:
    struct Entry {
        LevelType levelType = LevelType::Forest;
        ChunksList value;
        static void Describe(Engine::Fields<Entry>& f) {
            f.Field("levelType", &Entry::levelType);
            f.Field("value", &Entry::value);
        }
    };
    std::vector<Entry> objects;
    const ChunksList* GetValue(LevelType t) const {
        for (const auto& e : objects)
            if (e.levelType == t) return &e.value;
        return nullptr;
    }
    static void Describe(Engine::Fields<GeneralChunkStorage>& f) { f.Field("objects", &GeneralChunkStorage::objects); }
};

// A parsed slot of a unique hash.
struct HashSlot {
    int difficulty = 0;
    int chunkNumber = 0; // from 1
    bool coins = false, fuel = false;
    std::string text;
};
// Parses one slot; nothing when it does not name a chunk by its form (the catalogue
// decides whether the chunk exists).
std::optional<HashSlot> ParseHashSlot(std::string_view slot);

// The most slots (or simple-hash tokens) a hash may have: the longest real level has a
// few dozen, and each slot becomes a chunk in the scene, so a runaway hash is refused
// before anything is laid.
constexpr std::size_t MAX_HASH_SLOTS = 1000;
// The hash's slots, split at ","; an empty hash is one empty slot, a trailing "," ends in
// one. Nothing (and why, in `error`) when there are more than MAX_HASH_SLOTS.
std::optional<std::vector<std::string_view>> SplitHash(std::string_view hash, std::string* error = nullptr);

// Draws unique hashes from simple ones (the level-authoring tool's logic).
class LevelHashGenerator {
public:
    static constexpr const char* CHUNK_SEPARATOR = ",";
    std::string simpleHash;
    LevelType levelType = LevelType::Forest;
    const std::string& uniqueHash() const { return _uniqueHash; }

    // Draws `uniqueHash` from `simpleHash` among the catalogue's chunks; the empty text
    // (and a logged error) when a token is invalid or has no candidate.
    void GenerateUniqueHash(const GeneralChunkStorage& storage);
    // The random source; by default the shared generator, seeded from the device.
    std::mt19937* random = nullptr;

private:
    std::string _uniqueHash;
};

// Hash validation pattern of simple-hash tokens: "^[0-9]*f?c?(cf)?$", any case.
bool IsValidSimpleToken(std::string_view token);

} // namespace Vantorel
