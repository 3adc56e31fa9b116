#pragma once
// Mesh: vertex data and one index list per sub-mesh (a MeshRenderer gives each sub-mesh
// its own material slot). Procedural shapes for the game's flat-shaded look, and glTF 2.0
// files. A mesh that cannot be loaded is replaced by a placeholder cube that the renderer
// draws magenta.
#include <glm/glm.hpp>

#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace Vantorel::Engine {

struct Bounds {
    glm::vec3 min{0.0f};
    glm::vec3 max{0.0f};
    glm::vec3 center() const { return (min + max) * 0.5f; }
    glm::vec3 extents() const { return (max - min) * 0.5f; }
    void Encapsulate(const glm::vec3& p) { min = glm::min(min, p); max = glm::max(max, p); }
};

class Mesh {
public:
    std::string name;
    std::vector<glm::vec3> positions;
    std::vector<glm::vec3> normals;  // empty: computed flat by RecalculateNormals
    std::vector<glm::vec2> uvs;      // empty: zeros
    std::vector<glm::vec4> colors;   // empty: white
    std::vector<std::vector<uint32_t>> submeshes;
    bool isPlaceholder = false;      // stands in for a mesh that failed to load

    uint64_t id() const { return _id; }
    uint32_t version() const { return _version; }
    // Call after changing the data so the renderer uploads it again.
    void MarkChanged() { ++_version; RecalculateBounds(); }

    const Bounds& bounds() const { return _bounds; }
    void RecalculateBounds();
    // Smooth normals averaged over shared vertices.
    void RecalculateNormals();
    std::size_t vertexCount() const { return positions.size(); }
    std::size_t triangleCount() const;
    // Appends another mesh's vertices and triangles (as one sub-mesh each), transformed.
    void Append(const Mesh& other, const glm::mat4& transform, bool mergeSubmeshes = true);

    // Procedural shapes, centred on the origin, one sub-mesh each.
    static std::shared_ptr<Mesh> Box(const glm::vec3& size = glm::vec3(1.0f));
    // Along Y; `segments` around (at least 3).
    static std::shared_ptr<Mesh> Cylinder(float radius = 0.5f, float height = 1.0f, int segments = 24);
    static std::shared_ptr<Mesh> Sphere(float radius = 0.5f, int segments = 24, int rings = 16);
    // A flat quad in the XY plane facing +Z (particles, panels).
    static std::shared_ptr<Mesh> Quad(const glm::vec2& size = glm::vec2(1.0f));
    // A closed 2D profile (x, y in order, counter-clockwise seen from +Z) extruded along Z
    // from z = 0 to z = depth: the side walls (flat-shaded) and both caps (sub-mesh 1).
    // Track pieces: the profile is the cross-section of the ground seen from the side.
    static std::shared_ptr<Mesh> ExtrudeProfile(const std::vector<glm::vec2>& profile, float depth);
    // The stand-in for a missing or broken mesh.
    static std::shared_ptr<Mesh> Placeholder();

private:
    static uint64_t NextId() {
        static std::atomic<uint64_t> next{1};
        return next++;
    }
    uint64_t _id = NextId();
    uint32_t _version = 0;
    Bounds _bounds;
};

// A mesh from a glTF 2.0 file (.gltf with its buffers, or .glb): every primitive of
// every mesh of the default scene becomes one sub-mesh, with node transforms applied.
// On a missing or broken file: a logged error naming the file and Mesh::Placeholder().
std::shared_ptr<Mesh> LoadGltfMesh(const std::string& file);
// Same, from the file's bytes (`binary` for .glb); `name` is used in messages and
// `baseDir` resolves buffers held in files of their own. `error` receives the reason of a
// refusal. Offsets, counts and the node graph are checked against the bytes actually
// held: a file is refused rather than read out of bounds or walked for ever.
std::shared_ptr<Mesh> DecodeGltfMesh(std::span<const uint8_t> bytes, bool binary, const std::string& name,
                                     const std::string& baseDir = {}, std::string* error = nullptr);
// Same, by resource path ("Models/Car" finds Models/Car.glb or .gltf); cached.
std::shared_ptr<Mesh> LoadMesh(const std::string& path);

} // namespace Vantorel::Engine
