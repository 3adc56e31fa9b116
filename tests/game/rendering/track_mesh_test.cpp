// Looks from data: the track mesh and its collider, primitives, colours; no GL context here.
#include "test_world.hpp"

#include <core/log.hpp>
#include <physics/physics_world.hpp>
#include <render/components.hpp>
#include <rendering/color_hex.hpp>
#include <rendering/track_mesh.hpp>
#include <scene/template.hpp>

namespace Vantorel::Testing {
namespace {

using Rendering::PrimitiveVisual;
using Rendering::TrackMesh;

// Builds scene objects from JSON, as the game does, and checks what their components made of it:
// mesh bounds, vertex colours, collider triangles and logged errors. The track test follows one
// profile through both outputs, first the renderer's mesh, then the collider, which it probes with
// rays through the physics world. The refusal test feeds in bad fields and expects the object to
// exist without a mesh. The hex colour test needs no world and calls the parser directly.
class RenderingTest : public GameTest {};

TEST_F(RenderingTest, TrackMeshFillsRendererAndColliderFromTheProfile) {
    const Engine::Json j = Engine::ParseJson(R"({"name": "Ground", "layer": 8, "components": [
        {"type": "TrackMesh", "fields": {"profile": [[0, 0], [5, 1], [10, 0]], "bottom": -4, "depth": 6,
                                         "color": "#8A5A36", "surfaceColor": "#5DAA3A"}},
        {"type": "MeshCollider", "fields": {"material": {"friction": 0.9, "bounciness": 0}}}]})");
    Engine::SceneObject* obj = Engine::Instantiate(j);
    ASSERT_NE(obj, nullptr);
    auto* renderer = obj->GetComponent<Engine::MeshRenderer>();
    ASSERT_NE(renderer, nullptr);
    ASSERT_TRUE(renderer->mesh);
    const auto& b = renderer->mesh->bounds();
    EXPECT_NEAR(b.min.x, 0, 1e-4);
    EXPECT_NEAR(b.max.x, 10, 1e-4);
    EXPECT_NEAR(b.max.y, 1, 1e-4);
    EXPECT_NEAR(b.min.y, -4, 1e-4);
    // Depth 6 puts the body's faces at z -3 and 3, and the surface band adds 0.02 beyond that. The
    // tolerance of 0.001 is tight enough that a mesh without the band, ending at -3, fails here.
    EXPECT_NEAR(b.min.z, -3.02, 1e-3); // the band stands just proud of the body
    EXPECT_EQ(renderer->mesh->colors.size(), renderer->mesh->positions.size());
    auto* collider = obj->GetComponent<Engine::MeshCollider>();
    ASSERT_NE(collider, nullptr);
    EXPECT_FALSE(collider->mesh().Problem().has_value());
    // The collider has the ground's shape: a ray down at the crest meets it at y 1.
    auto hit = Engine::PhysicsWorld::Of(*world).Raycast({5, 10, 0}, {0, -1, 0}, 20);
    ASSERT_TRUE(hit.has_value());
    // The profile's middle point [5, 1] is the crest. The ray starts at y 10, so it travels 9 of
    // its 20 units; a miss would carry it to y -10, well below the bottom at -4.
    EXPECT_NEAR(hit->point.y, 1.0f, 1e-3);
    EXPECT_EQ(hit->collider, collider);
    // Only the walls collide: the caps face along the depth, where nothing moves, and would
    // lie under every body near the ground. A ray along the depth through the body meets nothing.
    const auto& m = collider->mesh();
    for (std::size_t i = 0; i + 2 < m.indices.size(); i += 3) {
        const glm::vec3 a = m.vertices[m.indices[i]], b = m.vertices[m.indices[i + 1]], c = m.vertices[m.indices[i + 2]];
        // The cross product is left unnormalised, so the limit on its z part is scaled by its
        // length. Because the comparison is strict, a triangle without area, whose normal is zero,
        // fails as well.
        const glm::vec3 n = glm::cross(b - a, c - a);
        EXPECT_LT(std::abs(n.z), 1e-4f * glm::length(n)) << "triangle " << i / 3 << " faces along the depth";
    }
    EXPECT_FALSE(Engine::PhysicsWorld::Of(*world).Raycast({5, -1, -10}, {0, 0, 1}, 20).has_value());
}

TEST_F(RenderingTest, BadDataIsRefusedWithAMessage) {
    struct Case {
        const char* json;
        const char* message;
    };
    // Equal x values count as not increasing, so a vertical step in a profile is refused. A box
    // needs three non-zero sizes, whereas the cylinder and cone of the pine below are accepted
    // with a zero third size.
    const Case cases[] = {
        {R"({"type": "TrackMesh", "fields": {"profile": [[0, 0], [0, 1]], "collider": false}})", "x must increase"},
        {R"({"type": "TrackMesh", "fields": {"profile": [[0, 0]], "collider": false}})", "at least two points"},
        {R"({"type": "PrimitiveVisual", "fields": {"shape": "torus"}})", "unknown shape"},
        {R"({"type": "PrimitiveVisual", "fields": {"shape": "box", "size": [1, 0, 1]}})", "three sizes"},
    };
    for (const auto& c : cases) {
        // A fresh capture for each case keeps an error logged by an earlier case from satisfying
        // this one.
        Engine::LogCapture log;
        Engine::Json j = {{"name", "Thing"}, {"components", Engine::Json::array({Engine::ParseJson(c.json)})}};
        Engine::SceneObject* obj = Engine::Instantiate(j);
        ASSERT_NE(obj, nullptr);
        EXPECT_TRUE(log.Contains(Engine::LogLevel::Error, c.message)) << c.json;
        auto* r = obj->GetComponent<Engine::MeshRenderer>();
        EXPECT_TRUE(!r || !r->mesh) << c.json;
    }
}

TEST_F(RenderingTest, PrimitivesOnOneObjectShareOneMesh) {
    const Engine::Json j = Engine::ParseJson(R"({"name": "Pine", "components": [
        {"type": "PrimitiveVisual", "fields": {"shape": "cylinder", "size": [0.4, 2, 0], "offset": [0, 1, 0], "color": "#6B4226"}},
        {"type": "PrimitiveVisual", "fields": {"shape": "cone", "size": [3, 4, 0], "offset": [0, 4, 0], "color": "#2E7D32"}}]})");
    Engine::SceneObject* obj = Engine::Instantiate(j);
    auto* r = obj->GetComponent<Engine::MeshRenderer>();
    ASSERT_TRUE(r && r->mesh);
    // Offsets place the centre of a shape: the cone, 4 high at y 4, spans 2 to 6, and the
    // cylinder, 2 high at y 1, spans 0 to 2. The top therefore comes from one part and the bottom
    // from the other, which shows that both are in the mesh.
    EXPECT_NEAR(r->mesh->bounds().max.y, 6.0f, 1e-4); // the cone's apex
    EXPECT_NEAR(r->mesh->bounds().min.y, 0.0f, 1e-4);
    EXPECT_EQ(obj->GetComponents<Engine::MeshRenderer>().size(), 1u);
}

TEST(HexColor, Forms) {
    EXPECT_EQ(*Rendering::ParseHexColor("#FF0000"), glm::vec4(1, 0, 0, 1));
    // The leading # is optional, and with eight digits the last two are alpha: hex 80 is 128,
    // about 0.502. Six digits, as above, give alpha 1.
    EXPECT_NEAR(Rendering::ParseHexColor("00000080")->a, 128 / 255.0f, 1e-6);
    for (const char* bad : {"", "#12345", "#GG0000", "red"}) EXPECT_FALSE(Rendering::ParseHexColor(bad)) << bad;
}

} // namespace
} // namespace Vantorel::Testing
