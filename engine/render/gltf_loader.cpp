/*
 * Loads glTF files into one Mesh with the node transforms and base colours baked into its
 * vertices. LoadMesh finds the file and caches the result, LoadGltfMesh reads its bytes, and
 * DecodeGltfMesh parses them and walks the nodes through AddNode and AddPrimitive. Vertex and
 * index data pass through LocateAccessor, which checks ranges before a byte is read. Helpers
 * report failure by returning false or nullopt with a reason; DecodeGltfMesh logs that reason and
 * hands back the placeholder mesh. Cache access is guarded by a mutex.
 */
#include "core/log.hpp"
#include "io/resources.hpp"
#include "render/mesh.hpp"

#include <tiny_gltf.h>

#include <glm/gtc/quaternion.hpp>
#include <glm/gtc/type_ptr.hpp>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <optional>
#include <map>
#include <mutex>

namespace Vantorel::Engine {
namespace {

// Where an accessor's elements lie in its buffer: `start` is the first element's byte and
// `count` elements `stride` bytes apart, each `element` bytes long, all inside the
// buffer view and the view inside the buffer. Every sum and product is checked, so no
// offset or count written in a file can wrap around and point outside the bytes read.
struct AccessorSpan {
    // Borrowed from the model's buffer, so a span must not outlive the model.
    const std::vector<unsigned char>* bytes = nullptr;
    size_t start = 0;
    size_t stride = 0;
    size_t count = 0;
};

// Follows accessor, buffer view and buffer, checking each index before it is used. On failure the
// reason goes into why.
std::optional<AccessorSpan> LocateAccessor(const tinygltf::Model& model, int accessorIndex, size_t element, std::string& why) {
    if (accessorIndex < 0 || accessorIndex >= int(model.accessors.size())) { why = "an accessor index is out of range"; return std::nullopt; }
    const auto& acc = model.accessors[size_t(accessorIndex)];
    if (acc.bufferView < 0 || acc.bufferView >= int(model.bufferViews.size())) { why = "an accessor names a missing buffer view"; return std::nullopt; }
    const auto& view = model.bufferViews[size_t(acc.bufferView)];
    if (view.buffer < 0 || view.buffer >= int(model.buffers.size())) { why = "a buffer view names a missing buffer"; return std::nullopt; }
    const auto& buf = model.buffers[size_t(view.buffer)].data;
    size_t viewEnd = 0;
    if (__builtin_add_overflow(view.byteOffset, view.byteLength, &viewEnd) || viewEnd > buf.size()) {
        why = "a buffer view reaches past its buffer";
        return std::nullopt;
    }
    AccessorSpan s;
    s.bytes = &buf;
    // A stride of zero means the elements are tightly packed, so the step is the element's own
    // size.
    s.stride = view.byteStride ? view.byteStride : element;
    s.count = acc.count;
    // Returns before count - 1 can wrap around. The start stays 0, which is harmless because a
    // loop over zero elements reads nothing.
    if (s.count == 0) return s;
    // Bytes the elements need inside the view: offset + stride * (count - 1) + element.
    size_t need = 0;
    // The offset is compared first, so the subtraction at the end cannot wrap. The last element
    // needs its own bytes but not a full stride: 3 elements of 12 bytes, 16 apart, need 16 * 2 +
    // 12 = 44. In a view of 48 bytes an offset of 4 fits, and an offset of 8 is refused.
    if (acc.byteOffset > view.byteLength || __builtin_mul_overflow(s.stride, s.count - 1, &need) ||
        __builtin_add_overflow(need, element, &need) || need > view.byteLength - acc.byteOffset) {
        why = fmt::format("accessor {} claims {} elements, more than its buffer view of {} bytes holds", accessorIndex, acc.count, view.byteLength);
        return std::nullopt;
    }
    // Cannot overflow: the offset is at most byteLength, and byteOffset + byteLength was checked
    // above.
    s.start = view.byteOffset + acc.byteOffset;
    return s;
}

// Reads an accessor's elements as up to 4 floats each (normalised integers become 0..1).
bool ReadAccessor(const tinygltf::Model& model, int accessorIndex, std::vector<glm::vec4>& out, int& components, std::string& why) {
    if (accessorIndex < 0 || accessorIndex >= int(model.accessors.size())) { why = "an accessor index is out of range"; return false; }
    const auto& acc = model.accessors[size_t(accessorIndex)];
    components = tinygltf::GetNumComponentsInType(uint32_t(acc.type));
    int compSize = tinygltf::GetComponentSizeInBytes(uint32_t(acc.componentType));
    // The output holds four floats per element, so MAT3 and MAT4, with 9 and 16 components, are
    // refused here. An unknown component type has no positive size and is refused too.
    if (components <= 0 || components > 4 || compSize <= 0) { why = "an accessor has an unsupported type"; return false; }
    const auto span = LocateAccessor(model, accessorIndex, size_t(components * compSize), why);
    if (!span) return false;
    // Components the file does not give keep these defaults: a VEC2 of (0.25, 0.5) becomes (0.25,
    // 0.5, 0, 1).
    out.assign(span->count, glm::vec4(0, 0, 0, 1));
    for (size_t i = 0; i < span->count; ++i) {
        const uint8_t* p = span->bytes->data() + span->start + span->stride * i;
        for (int c = 0; c < components; ++c) {
            float v = 0;
            const uint8_t* q = p + c * compSize;
            // Wider values are copied with memcpy, because the file's offsets and strides need not
            // align them for a direct read.
            switch (acc.componentType) {
            case TINYGLTF_COMPONENT_TYPE_FLOAT: { float f; std::memcpy(&f, q, 4); v = f; break; }
            case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE: v = acc.normalized ? *q / 255.0f : *q; break;
            // Signed values map to -1..1. The clamp is for -128, which would give about -1.008.
            case TINYGLTF_COMPONENT_TYPE_BYTE: v = acc.normalized ? std::max(int8_t(*q) / 127.0f, -1.0f) : int8_t(*q); break;
            case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: { uint16_t s; std::memcpy(&s, q, 2); v = acc.normalized ? s / 65535.0f : s; break; }
            case TINYGLTF_COMPONENT_TYPE_SHORT: { int16_t s; std::memcpy(&s, q, 2); v = acc.normalized ? std::max(s / 32767.0f, -1.0f) : s; break; }
            // A float holds integers exactly up to 2^24, so larger values may be rounded.
            // ReadIndices keeps its values as integers for that reason to matter nowhere in the
            // index lists.
            case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT: { uint32_t s; std::memcpy(&s, q, 4); v = float(s); break; }
            default: why = "an accessor has an unsupported component type"; return false;
            }
            out[i][c] = v;
        }
    }
    return true;
}

// Widens 8, 16 and 32 bit indices to uint32_t. Whether they point at existing vertices is not
// checked here; AddPrimitive does that once it knows the vertex count.
bool ReadIndices(const tinygltf::Model& model, int accessorIndex, std::vector<uint32_t>& out, std::string& why) {
    if (accessorIndex < 0 || accessorIndex >= int(model.accessors.size())) { why = "an accessor index is out of range"; return false; }
    const auto& acc = model.accessors[size_t(accessorIndex)];
    const int type = acc.componentType;
    if (type != TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE && type != TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT &&
        type != TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT) {
        why = "indices are not unsigned integers";
        return false;
    }
    const size_t compSize = size_t(tinygltf::GetComponentSizeInBytes(uint32_t(type)));
    const auto span = LocateAccessor(model, accessorIndex, compSize, why);
    if (!span) return false;
    out.resize(span->count);
    for (size_t i = 0; i < span->count; ++i) {
        const uint8_t* q = span->bytes->data() + span->start + span->stride * i;
        if (compSize == 1) out[i] = *q;
        else if (compSize == 2) { uint16_t s; std::memcpy(&s, q, 2); out[i] = s; }
        else { uint32_t s; std::memcpy(&s, q, 4); out[i] = s; }
    }
    return true;
}

// Gives the node's transform relative to its parent. A 16-value matrix is used as it stands, since
// glTF and glm both store columns first. Otherwise the result is translation * rotation * scale,
// where a part left out counts as identity. Scale acts first: with scale 2 and translation (5, 0,
// 0), the point (1, 0, 0) lands on (7, 0, 0).
glm::mat4 NodeMatrix(const tinygltf::Node& node) {
    if (node.matrix.size() == 16) {
        glm::mat4 m;
        for (int i = 0; i < 16; ++i) glm::value_ptr(m)[i] = float(node.matrix[size_t(i)]);
        return m;
    }
    glm::mat4 m(1.0f);
    if (node.translation.size() == 3) m = glm::translate(m, glm::vec3(node.translation[0], node.translation[1], node.translation[2]));
    // glTF stores a quaternion as x, y, z, w, while this glm constructor takes w first. The
    // identity [0, 0, 0, 1] must become quat(1, 0, 0, 0).
    if (node.rotation.size() == 4)
        m *= glm::mat4_cast(glm::quat(float(node.rotation[3]), float(node.rotation[0]), float(node.rotation[1]), float(node.rotation[2])));
    if (node.scale.size() == 3) m = glm::scale(m, glm::vec3(node.scale[0], node.scale[1], node.scale[2]));
    return m;
}

// Builds the primitive in a separate Mesh and appends it at the end, after the checks, so a
// refused primitive adds nothing to the target. Bad positions or indices are fatal; bad normals,
// UVs or colours are dropped.
bool AddPrimitive(const tinygltf::Model& model, const tinygltf::Primitive& prim, const glm::mat4& xf, Mesh& mesh, std::string& err) {
    // tinygltf leaves the mode at -1 when the file names none, and glTF's default is triangles.
    // Strips and fans are skipped as well. Skipping counts as success, so a file with nothing else
    // is refused later for having no triangles.
    if (prim.mode != -1 && prim.mode != TINYGLTF_MODE_TRIANGLES) return true; // lines/points: not drawn
    auto pos = prim.attributes.find("POSITION");
    if (pos == prim.attributes.end()) { err = "a primitive has no POSITION"; return false; }
    Mesh part;
    std::vector<glm::vec4> data;
    std::string ignored; // a broken optional attribute is left out, not fatal
    int comps = 0;
    if (!ReadAccessor(model, pos->second, data, comps, err)) { err = "bad POSITION accessor: " + err; return false; }
    if (comps != 3) { err = "bad POSITION accessor: not VEC3"; return false; }
    for (auto& v : data) part.positions.emplace_back(v);
    if (auto it = prim.attributes.find("NORMAL"); it != prim.attributes.end() && ReadAccessor(model, it->second, data, comps, ignored))
        for (auto& v : data) part.normals.emplace_back(v);
    if (auto it = prim.attributes.find("TEXCOORD_0"); it != prim.attributes.end() && ReadAccessor(model, it->second, data, comps, ignored))
        for (auto& v : data) part.uvs.emplace_back(v.x, 1.0f - v.y); // glTF's v runs down the image
    if (auto it = prim.attributes.find("COLOR_0"); it != prim.attributes.end() && ReadAccessor(model, it->second, data, comps, ignored))
        for (auto& v : data) part.colors.emplace_back(v.x, v.y, v.z, comps == 4 ? v.w : 1.0f);
    part.submeshes.emplace_back();
    if (prim.indices >= 0) {
        if (!ReadIndices(model, prim.indices, part.submeshes[0], err)) { err = "bad index accessor: " + err; return false; }
    } else {
        // Without an index list the vertices are taken in order, three to a triangle: 0, 1, 2,
        // then 3, 4, 5.
        for (uint32_t i = 0; i < part.positions.size(); ++i) part.submeshes[0].push_back(i);
    }
    // Must stay ahead of RecalculateNormals and Append, so that both receive indices below the
    // vertex count.
    for (uint32_t i : part.submeshes[0])
        if (i >= part.positions.size()) { err = "an index points past the vertices"; return false; }
    // Attribute arrays run parallel to the positions, so one of another length cannot be matched
    // to vertices. Normals are rebuilt, also when the file had none; UVs and colours are cleared,
    // since a mesh may go without them.
    if (part.normals.size() != part.positions.size()) part.RecalculateNormals();
    if (!part.uvs.empty() && part.uvs.size() != part.positions.size()) part.uvs.clear();
    if (!part.colors.empty() && part.colors.size() != part.positions.size()) part.colors.clear();
    // The primitive's material colour becomes vertex colour, so a model shows its
    // authored colours under a plain white material.
    if (prim.material >= 0 && prim.material < int(model.materials.size())) {
        const auto& f = model.materials[size_t(prim.material)].pbrMetallicRoughness.baseColorFactor;
        // A factor of four ones changes nothing, so no colour array is made for it. Otherwise it
        // multiplies the vertex colours: (0.5, 0.5, 0.5, 1) times (1, 0, 0, 1) gives (0.5, 0, 0,
        // 1).
        if (f.size() == 4 && (f[0] != 1 || f[1] != 1 || f[2] != 1 || f[3] != 1)) {
            const glm::vec4 c{float(f[0]), float(f[1]), float(f[2]), float(f[3])};
            if (part.colors.empty()) part.colors.assign(part.positions.size(), c);
            else for (auto& v : part.colors) v *= c;
        }
    }
    mesh.Append(part, xf, false);
    return true;
}

// Walks a node and its children. The nodes must form a tree: a node reached a second
// time (listed twice as a child, by two parents or in a cycle) refuses the file, so the
// walk visits each node once however the children lists are written.
bool AddNode(const tinygltf::Model& model, int nodeIndex, const glm::mat4& parent, Mesh& mesh, std::string& err, int depth,
             std::vector<char>& visited) {
    if (nodeIndex < 0 || nodeIndex >= int(model.nodes.size())) { err = fmt::format("node {} does not exist", nodeIndex); return false; }
    // The range check above has to come first, because nodeIndex is the subscript here.
    if (visited[size_t(nodeIndex)]) { err = fmt::format("the nodes do not form a tree (node {} is reached twice)", nodeIndex); return false; }
    // Limits the recursion, which a long chain of distinct nodes would otherwise deepen by one
    // call per node.
    if (depth > 64) { err = "the node tree is more than 64 levels deep"; return false; }
    // Set before the children are walked, so a cycle leading back to this node is caught.
    visited[size_t(nodeIndex)] = 1;
    const auto& node = model.nodes[size_t(nodeIndex)];
    // The parent's matrix stands on the left, so a vertex goes through the node's own transform
    // first and then through its ancestors'.
    glm::mat4 xf = parent * NodeMatrix(node);
    if (node.mesh >= 0) {
        if (node.mesh >= int(model.meshes.size())) { err = "a node names a missing mesh"; return false; }
        // Several nodes may name the same mesh; it is then appended once for each of them, with
        // that node's matrix.
        for (auto& prim : model.meshes[size_t(node.mesh)].primitives)
            if (!AddPrimitive(model, prim, xf, mesh, err)) return false;
    }
    for (int c : node.children)
        if (!AddNode(model, c, xf, mesh, err, depth + 1, visited)) return false;
    return true;
}

// Buffers in files of their own are read only from regular files of a sane size:
// tinygltf's own reader opens whatever the path names, and a folder (a "uri" of "." or
// of a NUL) reports a size of 2^63 bytes, which it then allocates.
constexpr std::uintmax_t MAX_BUFFER_FILE_BYTES = 256u << 20;

// The error_code overload reports a bad path as false instead of throwing.
bool BufferFileExists(const std::string& path, void*) {
    std::error_code ec;
    return std::filesystem::is_regular_file(path, ec);
}

bool ReadBufferFile(std::vector<unsigned char>* out, std::string* err, const std::string& path, void*) {
    std::error_code ec;
    // Anything but a regular file counts as size 0, so the test below refuses it together with
    // empty files.
    const auto size = std::filesystem::is_regular_file(path, ec) ? std::filesystem::file_size(path, ec) : 0;
    if (ec || size == 0 || size > MAX_BUFFER_FILE_BYTES) {
        if (err) *err += "the buffer file " + path + " is not a regular file of at most 256 MB\n";
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    out->resize(size_t(size));
    // A read that yields fewer bytes than the measured size fails here, so a file that shrank in
    // between is not accepted half filled.
    if (!in.read(reinterpret_cast<char*>(out->data()), std::streamsize(size))) {
        if (err) *err += "the buffer file " + path + " cannot be read\n";
        return false;
    }
    return true;
}

} // namespace

// Decodes a .glb (binary) or .gltf (JSON) held in memory. baseDir is the folder that relative
// buffer paths start from. On failure the caller gets the placeholder, so success is told apart by
// isPlaceholder or by the optional error text.
std::shared_ptr<Mesh> DecodeGltfMesh(std::span<const uint8_t> bytes, bool binary, const std::string& name,
                                     const std::string& baseDir, std::string* error) {
    tinygltf::TinyGLTF loader;
    // Must be set before loading, which is when buffers in separate files are read through
    // ReadBufferFile.
    loader.SetFsCallbacks({BufferFileExists, tinygltf::ExpandFilePath, ReadBufferFile, tinygltf::WriteWholeFile, nullptr});
    tinygltf::Model model;
    std::string err, warn;
    // Textures are materials' business; the mesh loader does not decode images.
    loader.SetImageLoader([](tinygltf::Image*, const int, std::string*, std::string*, int, int, const unsigned char*, int, void*) { return true; },
                          nullptr);
    auto refuse = [&](const std::string& why) {
        if (error) *error = why;
        Log::Errorf("Mesh {} could not be read: {}", name, why);
        return Mesh::Placeholder();
    };
    // The loader takes the length as an unsigned int. Without this test the cast would cut a size
    // of 2^32 + 10 down to 10.
    if (bytes.size() > size_t(std::numeric_limits<unsigned int>::max())) return refuse("the file is too large");
    bool ok = false;
    // An exception from the parser takes the same path as an ordinary parse error.
    try {
        if (binary) ok = loader.LoadBinaryFromMemory(&model, &err, &warn, bytes.data(), unsigned(bytes.size()), baseDir);
        else ok = loader.LoadASCIIFromString(&model, &err, &warn, reinterpret_cast<const char*>(bytes.data()), unsigned(bytes.size()), baseDir);
    } catch (const std::exception& e) {
        ok = false;
        err = e.what();
    }
    if (!ok) return refuse(err.empty() ? "not a glTF file" : err);
    auto mesh = std::make_shared<Mesh>();
    mesh->name = std::filesystem::path(name).stem().string();
    std::string why;
    bool built = true;
    if (!model.scenes.empty()) {
        // A missing or out-of-range default scene falls back to the first one.
        int sceneIndex = model.defaultScene >= 0 && model.defaultScene < int(model.scenes.size()) ? model.defaultScene : 0;
        // Shared by the scene's root nodes, so a node reached from two roots is refused too.
        std::vector<char> visited(model.nodes.size(), 0);
        for (int n : model.scenes[size_t(sceneIndex)].nodes)
            if (!AddNode(model, n, glm::mat4(1.0f), *mesh, why, 0, visited)) { built = false; break; }
    } else {
        // A file without scenes places nothing, so its meshes are taken as they are, with no node
        // transforms.
        for (auto& m : model.meshes) {
            for (auto& prim : m.primitives)
                if (!AddPrimitive(model, prim, glm::mat4(1.0f), *mesh, why)) { built = false; break; }
            // The break above leaves just the loop over primitives; this one ends the loop over
            // meshes.
            if (!built) break;
        }
    }
    if (built && mesh->positions.empty()) { built = false; why = "it holds no triangles"; }
    if (!built) return refuse(why);
    // glTF is right-handed with +X to the left of a viewer looking along +Z; the game's
    // view puts +X on the right. Mirror X (and the winding with it) so models look as authored.
    for (auto& p : mesh->positions) p.x = -p.x;
    for (auto& n : mesh->normals) n.x = -n.x;
    // Mirroring reverses a triangle's winding, and swapping its last two corners restores it: (0,
    // 1, 2) becomes (0, 2, 1). The bound i + 2 leaves an incomplete triangle at the end untouched.
    for (auto& sub : mesh->submeshes)
        for (size_t i = 0; i + 2 < sub.size(); i += 3) std::swap(sub[i + 1], sub[i + 2]);
    mesh->MarkChanged();
    return mesh;
}

std::shared_ptr<Mesh> LoadGltfMesh(const std::string& file) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec)) {
        Log::Errorf("Mesh {} not found", file);
        return Mesh::Placeholder();
    }
    std::ifstream in(file, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A failed open sets the fail bit without the end-of-file bit, which is the case this catches.
    if (!in && !in.eof()) {
        Log::Errorf("Mesh {} could not be read: it cannot be opened", file);
        return Mesh::Placeholder();
    }
    const std::filesystem::path path(file);
    // The extension picks the parser: exactly ".glb" is read as binary, anything else as JSON. The
    // file's own folder becomes the base for its buffer files.
    return DecodeGltfMesh(bytes, path.extension() == ".glb", file, path.parent_path().string());
}

// Returns one shared Mesh per requested path, so a change made through it is seen by its other
// users. The key is the path as asked for: "Models/Car" and "Models/Car.glb" get separate entries.
std::shared_ptr<Mesh> LoadMesh(const std::string& path) {
    static std::mutex mutex;
    static std::map<std::string, std::shared_ptr<Mesh>> cache;
    {
        std::lock_guard lock(mutex);
        if (auto it = cache.find(path); it != cache.end()) return it->second;
    }
    std::string file = path;
    // The first hit wins, so a .glb is preferred to a .gltf of the same name. With no hit the path
    // is tried as a plain file name.
    for (const char* ext : {".glb", ".gltf", ""})
        if (auto located = Resources::Locate(path + ext)) { file = located->string(); break; }
    // Loaded without holding the lock, so a slow file does not block other lookups. Two threads
    // may both load the same path; the later one replaces the cache entry, and the earlier mesh
    // lives on through its shared_ptr.
    auto mesh = LoadGltfMesh(file);
    if (mesh->isPlaceholder) return mesh; // looked up again next time
    std::lock_guard lock(mutex);
    cache[path] = mesh;
    return mesh;
}

} // namespace Vantorel::Engine
