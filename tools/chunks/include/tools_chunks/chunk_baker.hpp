#pragma once
// Bakes chunk sources into the chunk templates the level generator lays, and the catalogue
// (GeneralChunkStorage) that lists them. Output is a pure function of the sources and the
// global seed, so baking twice writes identical files.
#include "tools_chunks/chunk_source.hpp"

#include <core/json.hpp>

#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

namespace Vantorel::Tools::Chunks {

constexpr std::uint32_t kGlobalSeed = 20240611u;

struct BakeStats {
    std::string resourcePath; // "Chunks/Forest/D1_3"
    float length = 0;
    int coins = 0, fuel = 0, deadly = 0, movers = 0, logs = 0, planks = 0, decorations = 0;
    int ramps = 0, platforms = 0, trash = 0; // water chunks
    float maxClimb = 0;       // degrees: steepest rise of the surface along +x
    float maxDrop = 0;        // degrees: steepest fall (drops after jump lips are steep on purpose)
    std::uint32_t seed = 0;   // the decoration seed used
};

struct BakedChunk {
    Engine::Json tmpl;
    BakeStats stats;
};

BakedChunk BakeChunk(const ChunkSource& source, std::uint32_t globalSeed = kGlobalSeed);
// "Chunks/<Type>/<Name>"
std::string ChunkResourcePath(const ChunkSource& source);
// The catalogue of every type that has sources: groups by difficulty (ascending), chunks in
// name order, the Start and Finish chunks, the coin and fuel templates.
Engine::Json BuildCatalogue(const std::vector<ChunkSource>& sources);

struct BakeOptions {
    std::filesystem::path sources = "content/chunks";
    std::filesystem::path resources = "assets/Resources";
    bool check = false;            // compare only; a stale or missing file is an error
    std::uint32_t globalSeed = kGlobalSeed;
};
// The command: bakes every source, writes changed files, prints one JSON line per chunk and
// a summary; 0 when done (or, with check, when everything is up to date), 1 otherwise.
int BakeChunksCommand(const BakeOptions& options, std::ostream& out, std::ostream& err);

// The text a template or catalogue is written as (two-space indents, a final newline).
std::string TemplateText(const Engine::Json& j);

} // namespace Vantorel::Tools::Chunks
