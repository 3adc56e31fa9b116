// glTF meshes, text (.gltf) or binary (.glb, told by its "glTF" magic): a mesh whose
// every index names a vertex, or the placeholder.
#include "fuzz_support.hpp"

#include <render/mesh.hpp>

#include <cstring>

using namespace Vantorel;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Fuzz::QuietLog();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Fuzz::QuietLog();
    const bool binary = size >= 4 && std::memcmp(data, "glTF", 4) == 0;
    // Buffers in files of their own are looked for in a folder that does not exist.
    auto mesh = Engine::DecodeGltfMesh({data, size}, binary, binary ? "fuzz.glb" : "fuzz.gltf", "/nonexistent/vantorel-fuzz");
    if (!mesh) Fuzz::Finding();
    for (const auto& sub : mesh->submeshes)
        for (std::uint32_t i : sub)
            if (i >= mesh->positions.size()) Fuzz::Finding();
    return 0;
}
