/*
 * Checks mesh building, glTF and image decoding, renderer bounds and scene templates on the CPU,
 * without opening a window. Procedural meshes are judged by geometry: winding against normals,
 * counts, bounds and areas. The glTF tests share one generated triangle document, which each test
 * writes to the temp folder or edits as text or JSON before loading. Bad input is expected to give
 * a placeholder mesh, or no image, together with a reason, so those tests look at both the result
 * and the message. A LogCapture has to exist before the load whose messages it should hold.
 */
#include "core/image_limits.hpp"
#include "core/json.hpp"
#include "core/log.hpp"
#include "render/components.hpp"
#include "render/image_io.hpp"
#include "render/camera.hpp"
#include "render/mesh.hpp"
#include "scene/scene_object.hpp"
#include "scene/world.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <fstream>

namespace Vantorel::Engine {
namespace {

// Every triangle's winding agrees with its vertex normals and points away from the
// centre, for closed convex shapes.
void ExpectOutwardAndUnitNormals(const Mesh& m) {
    // Normals are looked up below with position indices, so the two arrays must match first.
    // ASSERT leaves this helper only; the calling test carries on with its next shape.
    ASSERT_EQ(m.normals.size(), m.positions.size());
    for (auto& n : m.normals) EXPECT_NEAR(glm::length(n), 1.0f, 1e-4f);
    glm::vec3 c = m.bounds().center();
    for (auto& sub : m.submeshes)
        for (size_t i = 0; i + 2 < sub.size(); i += 3) {
            // Indices are read in threes, and the order a, b, d gives the face direction by the
            // right-hand rule.
            glm::vec3 a = m.positions[sub[i]], b = m.positions[sub[i + 1]], d = m.positions[sub[i + 2]];
            glm::vec3 face = glm::cross(b - a, d - a);
            // A triangle with no area has no direction, so it can't be tested and is passed over.
            if (glm::length(face) < 1e-9f) continue;
            // The vector from the bounds centre to the triangle's centroid points outward on a
            // convex shape, so a positive dot product means the face does too. On a shape with
            // hollows this could fail for correct triangles.
            EXPECT_GT(glm::dot(face, (a + b + d) / 3.0f - c), 0) << m.name << " triangle " << i / 3;
            // One corner's normal is enough here to catch a face wound against its shading.
            EXPECT_GT(glm::dot(face, m.normals[sub[i]]), 0) << m.name << " triangle " << i / 3;
        }
}

// Triangle counts follow from the tessellation. A cylinder of 12 segments has two wall triangles
// and one in each cap per segment, 12 * 4 = 48. A sphere of 12 by 8 has 12 * 2 * 8 = 192, less one
// per segment at each pole, so 168.
TEST(ProceduralMeshes, ClosedShapesHaveOutwardWindingAndExpectedSizes) {
    struct Case {
        std::shared_ptr<Mesh> mesh;
        size_t triangles;
        glm::vec3 size;
    };
    const Case cases[] = {
        {Mesh::Box({2, 1, 3}), 12, {2, 1, 3}},
        {Mesh::Cylinder(0.5f, 2, 12), 12 * 4, {1, 2, 1}},
        {Mesh::Sphere(1, 12, 8), 12 * 2 * 8 - 24, {2, 2, 2}},
    };
    for (auto& c : cases) {
        // The helper's failures come from the same lines for each shape, so the trace adds the
        // mesh name to them.
        SCOPED_TRACE(c.mesh->name);
        EXPECT_EQ(c.mesh->triangleCount(), c.triangles);
        glm::vec3 size = c.mesh->bounds().max - c.mesh->bounds().min;
        EXPECT_NEAR(size.x, c.size.x, 1e-3f);
        EXPECT_NEAR(size.y, c.size.y, 1e-3f);
        EXPECT_NEAR(size.z, c.size.z, 2e-2f);
        ExpectOutwardAndUnitNormals(*c.mesh);
    }
}

TEST(ProceduralMeshes, ExtrudedProfileMakesWallsAndCapsEitherWinding) {
    // A track piece seen from the side: flat bottom, a bump on top (not convex).
    std::vector<glm::vec2> profile = {{0, -2}, {4, -2}, {4, 0}, {3, 0.5f}, {2, 0.1f}, {1, 0.8f}, {0, 0}};
    // The same outline is given in both directions, since callers may list points either way. The
    // walls and caps must come out facing outward in both passes.
    for (bool reversed : {false, true}) {
        auto p = profile;
        if (reversed) std::reverse(p.begin(), p.end());
        auto m = Mesh::ExtrudeProfile(p, 6);
        ASSERT_EQ(m->submeshes.size(), 2u);
        // Submesh 0 holds the walls and submesh 1 the caps. Seven points give 7 * 2 = 14 wall
        // triangles and (7 - 2) * 2 = 10 cap triangles.
        EXPECT_EQ(m->submeshes[0].size() / 3, p.size() * 2) << "two triangles per edge";
        EXPECT_EQ(m->submeshes[1].size() / 3, (p.size() - 2) * 2) << "each cap is n-2 triangles";
        EXPECT_NEAR(m->bounds().max.z, 6, 1e-5f);
        // The bottom wall faces down, the top cap faces +Z, and winding agrees with normals.
        bool sawDown = false;
        // The edge from (0, -2) to (4, -2) is the flat bottom, so some normal has to point almost
        // straight down.
        for (auto& n : m->normals) sawDown |= n.y < -0.99f;
        EXPECT_TRUE(sawDown);
        for (auto& sub : m->submeshes)
            for (size_t i = 0; i + 2 < sub.size(); i += 3) {
                glm::vec3 a = m->positions[sub[i]], b = m->positions[sub[i + 1]], c = m->positions[sub[i + 2]];
                // The outline isn't convex, so the centre test of ExpectOutwardAndUnitNormals
                // doesn't apply; winding is compared with the normals alone.
                EXPECT_GT(glm::dot(glm::cross(b - a, c - a), m->normals[sub[i]]), 0);
            }
        // Cap area equals the profile's area.
        float area = 0;
        // The first half of the cap indices is taken as one whole cap: 15 of 30 indices, five
        // triangles. Mixing the two caps within the list would break this sum.
        for (size_t i = 0; i + 2 < m->submeshes[1].size() / 2; i += 3) {
            auto& s = m->submeshes[1];
            glm::vec3 a = m->positions[s[i]], b = m->positions[s[i + 1]], c = m->positions[s[i + 2]];
            area += 0.5f * glm::length(glm::cross(b - a, c - a));
        }
        float shoelace = 0;
        // The shoelace sum is twice the signed area, and its sign flips with the direction of the
        // outline, hence the abs below. For this profile it is 18.8 either way round, so the area
        // is 9.4. Triangles that overlapped or spilled over a hollow would add up to more.
        for (size_t i = 0; i < p.size(); ++i) shoelace += p[i].x * p[(i + 1) % p.size()].y - p[(i + 1) % p.size()].x * p[i].y;
        EXPECT_NEAR(area, std::abs(shoelace) * 0.5f, 1e-3f);
    }
}

TEST(ProceduralMeshes, AppendCombinesMeshesUnderATransform) {
    Mesh combined;
    auto box = Mesh::Box();
    combined.Append(*box, glm::mat4(1.0f));
    glm::mat4 shifted(1.0f);
    // glm matrices are stored by column, so index 3 is the translation.
    shifted[3] = glm::vec4(10, 0, 0, 1);
    combined.Append(*box, shifted);
    // A box has four vertices on each of its six faces, 24 in all, because the faces don't share
    // normals. Two boxes give 48 vertices and 24 triangles, merged into a single submesh.
    EXPECT_EQ(combined.vertexCount(), 48u);
    EXPECT_EQ(combined.triangleCount(), 24u);
    EXPECT_EQ(combined.submeshes.size(), 1u);
    // The default box reaches 0.5 from its centre, so the copy moved by 10 ends at 10.5.
    EXPECT_NEAR(combined.bounds().max.x, 10.5f, 1e-5f);
    // A coloured mesh appended to plain ones: the earlier vertices read white.
    auto tinted = Mesh::Box();
    tinted->colors.assign(tinted->positions.size(), glm::vec4(1, 0, 0, 1));
    combined.Append(*tinted, glm::mat4(1.0f));
    // Colours must cover the whole mesh once one part has them. The 48 earlier vertices are filled
    // with white, which leaves their look unchanged, and the last 24 are red.
    ASSERT_EQ(combined.colors.size(), combined.positions.size());
    EXPECT_EQ(combined.colors.front(), glm::vec4(1));
    EXPECT_EQ(combined.colors.back(), glm::vec4(1, 0, 0, 1));
}

// A glTF file with an embedded buffer: one node (translated) holding a single triangle.
std::string TriangleGltf() {
    // 3 float3 positions then 3 uint16 indices (+2 bytes padding) = 44 bytes.
    float pos[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    // The fourth index is padding that brings the buffer to 36 + 8 = 44 bytes; the index view
    // covers 6 bytes and leaves it out.
    uint16_t idx[4] = {0, 1, 2, 0};
    // The raw memory is used as it stands. glTF buffers are little-endian, so this matches on a
    // little-endian host.
    std::string bytes(reinterpret_cast<char*>(pos), sizeof(pos));
    bytes.append(reinterpret_cast<char*>(idx), sizeof(idx));
    static const char* tbl = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string b64;
    // Base64 turns three bytes into four characters of six bits each. The 44 bytes make 14 full
    // groups and one of two bytes, so the text has 60 characters and ends in a single '='.
    for (size_t i = 0; i < bytes.size(); i += 3) {
        uint32_t v = uint8_t(bytes[i]) << 16;
        if (i + 1 < bytes.size()) v |= uint8_t(bytes[i + 1]) << 8;
        if (i + 2 < bytes.size()) v |= uint8_t(bytes[i + 2]);
        b64 += tbl[(v >> 18) & 63];
        b64 += tbl[(v >> 12) & 63];
        b64 += i + 1 < bytes.size() ? tbl[(v >> 6) & 63] : '=';
        b64 += i + 2 < bytes.size() ? tbl[v & 63] : '=';
    }
    // There is no NORMAL attribute, so the loader has to work the normals out. Tests find and
    // replace exact pieces of this text, so changing its spacing or key order means changing them
    // as well.
    return R"({"asset":{"version":"2.0"},"scene":0,"scenes":[{"nodes":[0]}],
 "nodes":[{"mesh":0,"translation":[5,0,0]}],
 "meshes":[{"primitives":[{"attributes":{"POSITION":0},"indices":1}]}],
 "buffers":[{"byteLength":44,"uri":"data:application/octet-stream;base64,)" + b64 + R"("}],
 "bufferViews":[{"buffer":0,"byteOffset":0,"byteLength":36},{"buffer":0,"byteOffset":36,"byteLength":6}],
 "accessors":[{"bufferView":0,"componentType":5126,"count":3,"type":"VEC3","min":[0,0,0],"max":[1,1,0]},
              {"bufferView":1,"componentType":5123,"count":3,"type":"SCALAR"}]})";
}

TEST(GltfMeshes, LoadsPrimitivesWithNodeTransformsAndComputedNormals) {
    auto file = std::filesystem::path(::testing::TempDir()) / "triangle.gltf";
    // The stream is a temporary that closes at the end of the statement, so the file is complete
    // before it is loaded.
    std::ofstream(file) << TriangleGltf();
    LogCapture log;
    auto mesh = LoadGltfMesh(file.string());
    ASSERT_TRUE(mesh);
    // A good file should load silently, so each captured message is reported as a failure with its
    // text.
    for (auto& r : log.records()) ADD_FAILURE() << r.text;
    EXPECT_FALSE(mesh->isPlaceholder);
    ASSERT_EQ(mesh->vertexCount(), 3u);
    EXPECT_EQ(mesh->triangleCount(), 1u);
    // Mirrored in X on import (the game's view puts +X on the right), winding kept outward.
    EXPECT_NEAR(mesh->positions[1].x, -6, 1e-6f) << "node translation applied";
    EXPECT_NEAR(mesh->positions[0].x, -5, 1e-6f);
    EXPECT_NEAR(mesh->normals[0].z, 1, 1e-5f);
    auto& t = mesh->submeshes[0];
    // Mirroring alone would turn the triangle over: (-5, 0), (-6, 0), (-5, 1) in that order gives
    // a face of z = -1. The loader must also swap the winding for this to be positive.
    glm::vec3 face = glm::cross(mesh->positions[t[1]] - mesh->positions[t[0]], mesh->positions[t[2]] - mesh->positions[t[0]]);
    EXPECT_GT(face.z, 0);
}

TEST(GltfMeshes, MaterialBaseColourBecomesVertexColour) {
    std::string text = TriangleGltf();
    // The searched text is 12 characters long, closing brace included, and the replacement puts
    // that brace back after the material.
    text.replace(text.find("\"indices\":1}"), 12, "\"indices\":1,\"material\":0}");
    // The last brace closes the root object, so the materials array lands at the top level.
    text.insert(text.rfind('}'), R"(,"materials":[{"pbrMetallicRoughness":{"baseColorFactor":[1,0.5,0,1]}}])");
    auto file = std::filesystem::path(::testing::TempDir()) / "coloured.gltf";
    std::ofstream(file) << text;
    auto mesh = LoadGltfMesh(file.string());
    ASSERT_FALSE(mesh->isPlaceholder);
    ASSERT_EQ(mesh->colors.size(), 3u);
    // The factor arrives unchanged, 0.5 staying 0.5, with no colour space conversion on the way.
    EXPECT_EQ(mesh->colors[2], glm::vec4(1, 0.5f, 0, 1));
}

TEST(GltfMeshes, AnIndexPastTheVerticesIsRejected) {
    std::string text = TriangleGltf();
    // Claim 4 vertices' worth of indices into a 3-vertex primitive by shrinking the vertex count.
    auto pos = text.find("\"count\":3,\"type\":\"VEC3\"");
    ASSERT_NE(pos, std::string::npos);
    // With two vertices left, index 2 of the triangle points past the end. The replaced text is
    // the 9 characters of the count alone.
    text.replace(pos, 9, "\"count\":2");
    auto file = std::filesystem::path(::testing::TempDir()) / "bad_index.gltf";
    std::ofstream(file) << text;
    LogCapture log;
    auto mesh = LoadGltfMesh(file.string());
    EXPECT_TRUE(mesh->isPlaceholder);
    EXPECT_TRUE(log.Contains(LogLevel::Error, "bad_index.gltf"));
}

TEST(Textures, PngRoundTripsAndGarbageIsRejected) {
    Image img(3, 2);
    // The 24 bytes run from 0 to 230, so nothing wraps. Alpha varies as well, so the colours under
    // partial alpha must also survive the round trip exactly.
    for (size_t i = 0; i < img.rgba.size(); ++i) img.rgba[i] = uint8_t(i * 10);
    auto file = std::filesystem::path(::testing::TempDir()) / "roundtrip.png";
    ASSERT_TRUE(SavePng(img, file));
    auto back = LoadPngFile(file);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->width, 3);
    EXPECT_EQ(back->rgba, img.rgba);
    std::vector<uint8_t> garbage = {1, 2, 3, 4, 5};
    std::string why;
    EXPECT_FALSE(DecodeImage(garbage, &why));
    EXPECT_FALSE(why.empty());
}

TEST(MeshRenderer, WorldBoundsFollowTheTransform) {
    World world;
    world.MakeCurrent();
    SceneObject& o = world.CreateObject("Box");
    o.transform().SetPosition({10, 0, 0});
    o.transform().SetLocalScale({2, 1, 1});
    auto& r = o.AddComponent<MeshRenderer>();
    r.mesh = Mesh::Box();
    Bounds b = r.worldBounds();
    // The box's half width of 0.5 is doubled by the scale and centred on 10, which gives 9 to 11.
    // Y isn't scaled and stays at 0.5.
    EXPECT_NEAR(b.min.x, 9, 1e-5f);
    EXPECT_NEAR(b.max.x, 11, 1e-5f);
    EXPECT_NEAR(b.max.y, 0.5f, 1e-5f);
}

TEST(RenderTemplates, SceneFilesDescribeCamerasLightsAndMeshRenderers) {
    World world;
    world.MakeCurrent();
    LogCapture log;
    Json scene = Json::parse(R"({"name": "T", "objects": [
        {"name": "Cam", "components": [{"type": "Camera", "fields": {"fieldOfView": 50, "orthographic": true, "cullingMask": 5}}]},
        {"name": "Sun", "components": [{"type": "Light", "fields": {"intensity": 0.5}}]},
        {"name": "Crate", "components": [{"type": "MeshRenderer", "fields": {"primitive": "box", "color": [1, 0, 0, 0.5]}}]},
        {"name": "Odd", "components": [{"type": "MeshRenderer", "fields": {"primitive": "teapot"}}]},
        {"name": "Missing", "components": [{"type": "MeshRenderer", "fields": {"mesh": "Models/NoSuchModel"}}]},
        {"name": "Tiled", "components": [{"type": "MeshRenderer", "fields": {"primitive": "quad", "texture": "Textures/NoSuchTexture"}}]}
    ]})");
    // Loading succeeds although three objects name a primitive, model or texture that can't be
    // found. Each of them gets a placeholder and a logged error instead of failing the scene.
    ASSERT_TRUE(world.LoadSceneFromJson("T", scene));
    auto* cam = world.FindObject("Cam")->GetComponent<Camera>();
    ASSERT_TRUE(cam);
    EXPECT_EQ(cam->fieldOfView, 50);
    EXPECT_TRUE(cam->orthographic);
    EXPECT_EQ(cam->cullingMask, 5u);
    EXPECT_EQ(world.FindObject("Sun")->GetComponent<Light>()->intensity, 0.5f);
    auto* crate = world.FindObject("Crate")->GetComponent<MeshRenderer>();
    ASSERT_TRUE(crate && crate->mesh);
    EXPECT_EQ(crate->mesh->triangleCount(), 12u);
    ASSERT_TRUE(crate->sharedMaterial());
    EXPECT_TRUE(crate->sharedMaterial()->transparent()) << "alpha below 1";
    EXPECT_TRUE(world.FindObject("Odd")->GetComponent<MeshRenderer>()->mesh->isPlaceholder);
    EXPECT_TRUE(log.Contains(LogLevel::Error, "teapot"));
    EXPECT_TRUE(world.FindObject("Missing")->GetComponent<MeshRenderer>()->mesh->isPlaceholder);
    EXPECT_TRUE(log.Contains(LogLevel::Error, "NoSuchModel"));
    EXPECT_TRUE(IsPlaceholder(world.FindObject("Tiled")->GetComponent<MeshRenderer>()->sharedMaterial()->mainTexture()));
    EXPECT_TRUE(log.Contains(LogLevel::Error, "NoSuchTexture"));
}


// Inputs that once read outside their buffer, threw out of the loader or walked the
// node graph for ever: each is refused with its reason.
TEST(GltfMeshes, HostileOffsetsCountsAndNodeGraphsAreRefused) {
    // With n = 24 there are just 25 nodes, but following each link would visit the last one 2^24
    // times, about 16.8 million. The decoder has to notice a repeated node, not merely a cycle.
    auto chain = [](Json& j, int n) {
        // n nodes, each listing the next twice: 2^n walks for a naive recursion.
        Json nodes = Json::array();
        for (int i = 0; i < n; ++i) nodes.push_back({{"children", {i + 1, i + 1}}});
        nodes.push_back({{"mesh", 0}});
        j["nodes"] = nodes;
    };
    // Each case edits a good document in one way and names part of the reason expected. The huge
    // numbers are picked to wrap in 64 bits: the byteOffset is 2^64 - 32, so adding 36 bytes gives
    // 4, and the first count times 12 bytes gives 2^64 + 8, which wraps to 8. Both would pass a
    // plain size comparison.
    struct Case {
        const char* name;
        std::function<void(Json&)> edit;
        const char* why;
    } cases[] = {
        {"byteOffset wrapping to before the buffer", [](Json& j) { j["accessors"][0]["byteOffset"] = 18446744073709551584ull; }, "more than its buffer view"},
        {"count wrapping the size", [](Json& j) { j["accessors"][0]["count"] = 1537228672809129302ull; }, "more than its buffer view"},
        {"index count wrapping the size", [](Json& j) { j["accessors"][1]["count"] = 9223372036854775807ull; }, "more than its buffer view"},
        {"count one past the view", [](Json& j) { j["accessors"][0]["count"] = 4; }, "more than its buffer view"},
        {"view past the buffer", [](Json& j) { j["bufferViews"][0]["byteLength"] = 4000; }, "past its buffer"},
        {"children repeating one node", [&](Json& j) { chain(j, 24); }, "do not form a tree"},
        {"a cycle", [](Json& j) { j["nodes"] = Json::parse(R"([{"children":[1]},{"mesh":0,"children":[0]}])"); }, "do not form a tree"},
        {"two parents", [](Json& j) {
             j["nodes"] = Json::parse(R"([{"children":[2]},{"children":[2]},{"mesh":0}])");
             // Both parents are made scene roots, so node 2 is reached once through each of them.
             j["scenes"][0]["nodes"] = {0, 1};
         }, "do not form a tree"},
        {"a child that does not exist", [](Json& j) { j["nodes"][0]["children"] = {7}; }, "node 7 does not exist"},
        // A buffer file that is a folder reported 2^63 bytes, which the reader then allocated.
        {"a buffer file that is a folder", [](Json& j) { j["buffers"][0]["uri"] = "."; }, "not found"},
        {"a buffer file named by a NUL", [](Json& j) { j["buffers"][0]["uri"] = std::string(1, '\0') + "x"; }, "not found"},
    };
    for (const auto& c : cases) {
        // Parsed afresh for each case, so one edit never carries over to the next.
        Json j = Json::parse(TriangleGltf());
        c.edit(j);
        // The decoder is given a view of these bytes, so the string has to stay alive through the
        // call.
        const std::string text = j.dump();
        std::string why;
        // A new capture for each case, so an earlier case's error can't satisfy the check below.
        LogCapture log;
        auto mesh = DecodeGltfMesh({reinterpret_cast<const uint8_t*>(text.data()), text.size()}, false, c.name, {}, &why);
        ASSERT_TRUE(mesh) << c.name;
        EXPECT_TRUE(mesh->isPlaceholder) << c.name;
        EXPECT_NE(why.find(c.why), std::string::npos) << c.name << ": " << why;
        EXPECT_TRUE(log.Contains(LogLevel::Error, c.name)) << c.name;
    }
    // The untouched file still loads.
    const std::string good = TriangleGltf();
    // Without this, a decoder that refused everything would pass all the cases above.
    EXPECT_FALSE(DecodeGltfMesh({reinterpret_cast<const uint8_t*>(good.data()), good.size()}, false, "good")->isPlaceholder);
}

TEST(Textures, AHeaderBeyondTheSizeLimitIsRefusedBeforeDecoding) {
    // 69 bytes claiming 30000 x 30000 grey pixels: 0.9 GB as read, 3.6 GB as RGBA.
    const std::vector<uint8_t> png = {
        0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00, 0x75, 0x30,
        0x00, 0x00, 0x75, 0x30, 0x08, 0x00, 0x00, 0x00, 0x00, 0x43, 0x4c, 0xa7, 0x66, 0x00, 0x00, 0x00, 0x0c, 0x49, 0x44, 0x41,
        0x54, 0x78, 0x9c, 0x63, 0x60, 0xa0, 0x0c, 0x00, 0x00, 0x00, 0x40, 0x00, 0x01, 0xb7, 0x34, 0x7c, 0xef, 0x00, 0x00, 0x00,
        0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};
    std::string why;
    EXPECT_FALSE(DecodeImage(png, &why));
    // The size in the message shows that the header was read and was the cause, not some later
    // fault in the pixel data.
    EXPECT_NE(why.find("30000x30000"), std::string::npos) << why;
    struct Case {
        int w, h;
        bool ok;
    } cases[] = {{1, 1, true}, {4096, 4096, true}, {8192, 2048, true}, {8193, 1, false}, {4097, 4096, false}, {0, 5, false}};
    // An empty answer means the size is accepted. 8192 x 2048 has exactly as many pixels as 4096 x
    // 4096 and passes; 4097 x 4096 has too many; 8193 x 1 has few pixels but too long a side; a
    // zero side is refused too.
    for (const auto& c : cases) EXPECT_EQ(ImageSizeProblem(c.w, c.h).empty(), c.ok) << c.w << "x" << c.h;
}

} // namespace
} // namespace Vantorel::Engine
