/*
 * Resolves a level hash into a row of chunk templates placed end to end. The storage file supplies
 * the catalogue for the level type; each hash slot selects a template by difficulty and number,
 * and the chunk is shifted so that its Start meets the End of the one before. A running join point
 * carries the position from chunk to chunk, so the order of laying decides the layout. An
 * unreadable storage file or an unknown level type throws, while a missing template or a bad slot
 * is recorded in the level's error list and leaves a partial level.
 */
#include "tools_chunks/level_layout.hpp"

#include "tools_chunks/chunk_source.hpp"

#include <core/reflection.hpp>
#include <level_assembly/level_hash.hpp>

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace Vantorel::Tools::Chunks {

using Engine::Json;

namespace {

Json ReadJsonFile(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    if (!in) throw std::runtime_error(p.string() + ": cannot be read");
    std::stringstream b;
    b << in.rdbuf();
    return Engine::ParseJson(b.str(), p.string());
}

// Accepts levelType as a name or as an index into the table, so 1 and "water" both match "Water".
// The result points into storage, which must outlive it; null means no matching entry.
const Json* CatalogueOf(const Json& storage, const std::string& type) {
    if (!storage.contains("objects") || !storage["objects"].is_array()) return nullptr;
    static const char* names[] = {"Forest", "Water", "Urban", "Air"};
    for (const Json& o : storage["objects"]) {
        const Json& t = o.value("levelType", Json());
        std::string name = t.is_string() ? t.get<std::string>() : t.is_number_integer() && t.get<std::int64_t>() >= 0 && t.get<std::int64_t>() < 4
                                                                       ? names[t.get<int>()]
                                                                       : "";
        if (Engine::EqualsIgnoreCase(name, type) && o.contains("value")) return &o["value"];
    }
    return nullptr;
}

} // namespace

// Looks at direct children only and takes the first with the name. The position stays relative to
// the template root, and z is dropped.
std::optional<glm::vec2> ChildPosition(const Json& tmpl, const std::string& name) {
    if (!tmpl.contains("children")) return std::nullopt;
    for (const Json& c : tmpl["children"])
        if (c.value("name", "") == name) {
            const Json& p = c.value("position", Json::array({0, 0, 0}));
            return glm::vec2(p[0].get<float>(), p[1].get<float>());
        }
    return std::nullopt;
}

LaidLevel LayLevel(const std::filesystem::path& resources, const std::string& type, const std::string& uniqueHash) {
    const Json storage = ReadJsonFile(resources / "GeneralChunkStorage.json");
    const Json* list = CatalogueOf(storage, type);
    if (!list) throw std::runtime_error("GeneralChunkStorage has no chunks for the level type '" + type + "'");
    LaidLevel level;
    glm::vec2 p(0.0f);
    // Places one template at the join point p. On failure it records an error and returns with p
    // unchanged, so the next chunk connects to the last one that was laid.
    auto lay = [&](const std::string& slot, const std::string& path, bool coins, bool fuel) {
        const auto file = resources / (path + ".json");
        Json tmpl;
        try {
            tmpl = ReadJsonFile(file);
        } catch (const std::exception& e) {
            level.errors.push_back(std::string("missing chunk template: ") + e.what());
            return;
        }
        auto start = ChildPosition(tmpl, "Start"), end = ChildPosition(tmpl, "End");
        if (!start || !end) {
            level.errors.push_back(file.string() + ": the chunk has no Start or End");
            return;
        }
        LaidChunk c;
        c.slot = slot;
        c.resourcePath = path;
        // With p (30, 2), Start (5, 1) and End (45, 4), the offset is (25, 1) and the chunk ends
        // at (70, 5), where the next one begins.
        c.offset = p - *start;
        c.start = p;
        c.end = c.offset + *end;
        c.coins = coins;
        c.fuel = fuel;
        // Counts spawn points only where the slot asks for coins; the end pieces never add to the
        // total.
        if (coins && slot != "Start" && slot != "Finish") {
            for (const Json& comp : tmpl.value("components", Json::array()))
                if (comp.value("type", "") == "Chunk") level.coinSlots += static_cast<int>(comp["fields"].value("coinSpawnPoints", Json::array()).size());
        }
        // The template is moved only after its last read above; start and end are separate copies.
        c.tmpl = std::move(tmpl);
        p = c.end;
        level.chunks.push_back(std::move(c));
    };
    lay("Start", list->value("_startChunk", ""), false, false);
    std::string why;
    const auto slots = SplitHash(uniqueHash, &why);
    // A hash that cannot be split is not fatal: the loop below gets an empty list, and the start
    // and finish are still laid.
    if (!slots) level.errors.push_back("The level hash cannot be laid: " + why);
    for (const std::string_view sv : slots.value_or(std::vector<std::string_view>{})) {
        const std::string s(sv);
        auto parsed = ParseHashSlot(s);
        const Json* group = nullptr;
        if (parsed && list->contains("_chunksOfDifficulty") && (*list)["_chunksOfDifficulty"].is_array())
            for (const Json& g : (*list)["_chunksOfDifficulty"])
                if (g.value("chunksDifficulty", -1) == parsed->difficulty) {
                    group = &g;
                    break;
                }
        const Json* chunks = group && group->contains("chunks") && (*group)["chunks"].is_array() ? &(*group)["chunks"] : nullptr;
        // Chunk numbers count from 1: in a group of three, number 3 reads index 2, while 0 and 4
        // are refused. The null test must come before the size is read.
        if (!parsed || !chunks || parsed->chunkNumber < 1 || parsed->chunkNumber > static_cast<int>(chunks->size())) {
            level.errors.push_back("Can't generate non-existent chunk: " + s);
            // Stops at the first bad slot, since what follows would be joined at the wrong place.
            // The finish is still laid after the chunks placed so far.
            break;
        }
        lay(s, (*chunks)[parsed->chunkNumber - 1].get<std::string>(), parsed->coins, parsed->fuel);
    }
    lay("Finish", list->value("_finishChunk", ""), false, false);
    return level;
}

} // namespace Vantorel::Tools::Chunks
