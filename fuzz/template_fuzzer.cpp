// Object templates and scenes: read through the reflection with every component of the
// game registered, built into a world and awakened, then torn down. An input holding a
// list "objects" is a scene; anything else a template.
#include "fuzz_support.hpp"

#include <core/reflection.hpp>
#include <scene/template.hpp>
#include <scene/world.hpp>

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
        j = Engine::ParseJson(Fuzz::Text(data, size), "fuzz");
    } catch (const Engine::JsonBindError&) {
        return 0;
    }
    Engine::World world;
    world.MakeCurrent();
    // World::LoadScene and the template loader log any error a file raises and go on.
    try {
        if (j.is_object() && j.contains("objects")) world.LoadSceneFromJson("Fuzz", j);
        else Engine::Instantiate(j, {}, "fuzz");
    } catch (const std::exception&) {
    }
    return 0;
}
