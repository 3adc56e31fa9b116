// Configuration files: every reader of the configuration table gets each input, as the
// start-up loader would hand it a file of that name.
#include "json_harness.hpp"

#include <foundation/config_loader.hpp>

using namespace Vantorel;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Fuzz::UseGameFiles();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::optional<Engine::Json> j = Fuzz::JsonInput(data, size, "Configs/fuzz");
    if (!j) return 0;
    for (const ConfigFileEntry& entry : ConfigFileTable()) {
        // The loader skips a file that throws any error (and logs it): so does the harness.
        try {
            Engine::BindContext ctx;
            auto record = entry.read(*j, ctx);
            if (record) record->SetConfigName(entry.name);
        } catch (const std::exception&) {
        }
    }
    return 0;
}
