// Chunk sources (content/chunks/<type>/<name>.json): parsed and checked, and the drivable
// curve sampled from what was accepted.
#include "fuzz_support.hpp"

#include <tools_chunks/chunk_source.hpp>

using namespace Vantorel;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Fuzz::QuietLog();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Fuzz::QuietLog();
    static const char* types[] = {"Forest", "Water", "Urban", "Air"};
    try {
        auto source = Tools::Chunks::ParseChunkSource(Fuzz::Text(data, size), "fuzz.json", types[size % 4], "F1_1");
        (void)Tools::Chunks::SampleCurve(source);
    } catch (const Tools::Chunks::ChunkSourceError&) {
    }
    return 0;
}
