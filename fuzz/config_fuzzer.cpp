// Configuration files: every reader of the configuration table gets each input, as the
// start-up loader would hand it a file of that name.
#include "fuzz_support.hpp"

#include <core/reflection.hpp>
#include <foundation/config_loader.hpp>

using namespace Vantorel;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Fuzz::UseGameAssets();
    Fuzz::QuietLog();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Fuzz::QuietLog();
    Engine::Json j;
    try {
        j = Engine::ParseJson(Fuzz::Text(data, size), "Configs/fuzz");
    } catch (const Engine::JsonBindError&) {
        return 0;
    }
    for (const ConfigFileEntry& entry : ConfigFileTable()) {
        // The loader skips a file that throws any error (and logs it): so does the harness.
        try {
            Engine::BindContext ctx;
            auto record = entry.read(j, ctx);
            if (record) record->SetConfigName(entry.name);
        } catch (const std::exception&) {
        }
    }
    return 0;
}
