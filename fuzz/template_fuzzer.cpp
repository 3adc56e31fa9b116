// Object templates and scenes: read through the reflection with every component of the
// game registered, built into a world and awakened, then torn down. An input holding a
// list "objects" is a scene; anything else a template.
#include "json_harness.hpp"

#include <scene/template.hpp>
#include <scene/world.hpp>

using namespace Vantorel;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Fuzz::UseGameFiles();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::optional<Engine::Json> j = Fuzz::JsonInput(data, size, "fuzz");
    if (!j) return 0;
    Engine::World world;
    world.MakeCurrent();
    // World::LoadScene and the template loader log any error a file raises and go on.
    try {
        if (j->is_object() && j->contains("objects")) world.LoadSceneFromJson("Fuzz", *j);
        else Engine::Instantiate(*j, {}, "fuzz");
    } catch (const std::exception&) {
    }
    return 0;
}
