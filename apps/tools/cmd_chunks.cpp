// vantorel-tools chunks: bakes the chunk templates and the catalogue from content/chunks.
#include "tool_command.hpp"
#include "tools_chunks/chunk_baker.hpp"

#include <iostream>

namespace {
using namespace Vantorel::Tools;

// The two folders are kept as strings for the option bindings, apart from the bake options that
// the baker receives.
struct {
    Chunks::BakeOptions bake;
    std::string sources = "content/chunks", resources = "assets/Resources";
} o;

ToolCommandRegistration reg{
    "chunks", "Bakes chunk templates and GeneralChunkStorage from the chunk sources",
    [](CLI::App& sub) {
        sub.add_option("--sources", o.sources, "folder of chunk sources (<type>/<name>.json)")->capture_default_str();
        sub.add_option("--out", o.resources, "the resources folder the templates go to")->capture_default_str();
        sub.add_flag("--check", o.bake.check, "write nothing; exit 1 when a baked file is missing or stale");
        sub.add_option("--seed", o.bake.globalSeed, "global decoration seed")->capture_default_str();
    },
    []() -> int {
        // Copied at run time, once parsing has set the final values; without this --sources and
        // --out would have no effect. The check and seed options are bound to bake directly.
        o.bake.sources = o.sources;
        o.bake.resources = o.resources;
        // The baker's result becomes the exit code.
        return Chunks::BakeChunksCommand(o.bake, std::cout, std::cerr);
    }};
} // namespace
