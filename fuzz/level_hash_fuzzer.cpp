// Level hashes and simple hashes: split, slot parsing, the simple-token pattern and the
// draw of a unique hash among the game's real chunk catalogue, printed as a JSON line.
#include "fuzz_support.hpp"

#include <core/json.hpp>
#include <foundation/level_type.hpp>
#include <io/resources.hpp>
#include <level_assembly/level_hash.hpp>

#include <memory>
#include <random>
#include <string>

using namespace Vantorel;

namespace {
std::shared_ptr<GeneralChunkStorage> storage;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Fuzz::UseGameAssets();
    Fuzz::QuietLog();
    storage = Engine::Resources::Load<GeneralChunkStorage>("GeneralChunkStorage");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Fuzz::QuietLog();
    const std::string_view text = Fuzz::Text(data, size);
    std::string why;
    if (auto slots = SplitHash(text, &why)) {
        if (slots->size() > MAX_HASH_SLOTS) Fuzz::Finding();
        for (std::string_view slot : *slots) {
            (void)ParseHashSlot(slot);
            (void)IsValidSimpleToken(slot);
        }
    } else if (why.empty()) {
        Fuzz::Finding(); // a refusal always says why
    }
    if (storage) {
        LevelHashGenerator gen;
        gen.simpleHash = std::string(text);
        gen.levelType = static_cast<LevelType>(size % 4);
        std::mt19937 rng(7);
        gen.random = &rng;
        gen.GenerateUniqueHash(*storage);
        // What the tools print: any text, valid UTF-8 or not, must come out as JSON.
        const std::string line = Engine::JsonLine({{"simpleHash", gen.simpleHash}, {"uniqueHash", gen.uniqueHash()}});
        if (!Engine::Json::accept(line)) Fuzz::Finding();
    }
    return 0;
}
