// The Grand Tour laid from the baked content: on paper for every level, and with the
// runtime for one long level, where the ground is probed with rays along the whole track.
#include "test_world.hpp"

#include <chunk_authoring/chunk_curve_container.hpp>
#include <core/log.hpp>
#include <io/resources.hpp>
#include <level_assembly/chunk.hpp>
#include <level_assembly/level_generator.hpp>
#include <physics/physics_world.hpp>
#include <render/components.hpp>
#include <rendering/track_mesh.hpp>
#include <scene/scene_object.hpp>
#include <scene/template.hpp>
#include <tools_chunks/level_layout.hpp>
#include <tools_chunks/level_preview.hpp>

#include <foundation/layers.hpp>

#include <fstream>
#include <sstream>

namespace Vantorel::Testing {
namespace {

using namespace Vantorel::Tools::Chunks;
using Engine::Json;

std::filesystem::path Resources() { return std::filesystem::absolute(GameAssets()) / "Resources"; }

Json GrandTour() {
    std::ifstream in(Resources() / "GrandTourConfig.json");
    std::stringstream b;
    b << in.rdbuf();
    return Engine::ParseJson(b.str(), "GrandTourConfig.json");
}

TEST(LaidLevels, EveryGrandTourLevelLaysEndToStartWithRisingLength) {
    const Json tour = GrandTour();
    std::ifstream lin(Resources() / "Configs/Levels.json");
    std::stringstream lb;
    lb << lin.rdbuf();
    const Json levels = Engine::ParseJson(lb.str(), "Levels.json");
    for (const Json& type : tour["levelHashes"]) {
        const std::string name = type["levelType"];
        const auto& hashes = type["levelHashes"];
        if (name == "Forest" || name == "Urban") EXPECT_EQ(hashes.size(), 20u) << name;
        else EXPECT_GE(hashes.size(), 3u) << name;
        // The coins paid per level: one more entry than levels.
        bool paid = false;
        for (const Json& l : levels["levels"])
            if (l["levelType"] == name) paid = l["value"].size() == hashes.size() + 1;
        EXPECT_TRUE(paid) << name;
        float previous = 0;
        for (std::size_t i = 0; i < hashes.size(); ++i) {
            const std::string hash = hashes[i];
            SCOPED_TRACE(name + " level " + std::to_string(i + 1) + ": " + hash);
            const LaidLevel level = LayLevel(Resources(), name, hash);
            EXPECT_TRUE(level.errors.empty()) << level.errors.front();
            const std::size_t slots = std::count(hash.begin(), hash.end(), ',') + 1;
            EXPECT_EQ(level.chunks.size(), slots + 2);
            for (std::size_t k = 1; k < level.chunks.size(); ++k) EXPECT_EQ(level.chunks[k].start, level.chunks[k - 1].end);
            EXPECT_GT(level.coinSlots, 0);
            EXPECT_GE(level.length(), 200.0f);
            EXPECT_LE(level.length(), 900.0f);
            EXPECT_GE(level.length(), previous - 60.0f); // levels grow, give or take a chunk
            previous = std::max(previous, level.length());
        }
    }
}

TEST(LaidLevels, PreviewMarksCoinsWhereTheHashFillsThem) {
    const LaidLevel level = LayLevel(Resources(), "forest", "1.1c,1.2");
    PreviewCounts n;
    const Engine::Image img = DrawLevelPreview(level, {4.0f}, &n);
    EXPECT_EQ(n.chunks, 4);
    EXPECT_EQ(n.coinsFilled, 6); // D1_1's six coins; D1_2's stay hollow
    EXPECT_GT(n.coins, n.coinsFilled);
    EXPECT_GT(img.width, 4 * 150);
    // A bad slot lays what precedes it, as the generator does.
    const LaidLevel cut = LayLevel(Resources(), "forest", "1.1c,9.9,1.2");
    EXPECT_EQ(cut.chunks.size(), 3u);
    ASSERT_EQ(cut.errors.size(), 1u);
    EXPECT_EQ(cut.errors[0], "Can't generate non-existent chunk: 9.9");
}

class LaidLevelRuntime : public GameTest {};

TEST_F(LaidLevelRuntime, GrandTourLevelHasGroundUnderTheWholeTrack) {
    for (const char* typeName : {"Forest", "Urban", "Water", "Air"}) {
        SCOPED_TRACE(typeName);
        DependencyManager::Initialize();
        const Json tour = GrandTour();
        std::string hash;
        for (const Json& t : tour["levelHashes"])
            if (t["levelType"] == typeName) hash = t["levelHashes"].back();
        ASSERT_FALSE(hash.empty());
        Engine::LogCapture log;
        auto& obj = world->CreateObject(std::string("Level ") + typeName);
        auto& gen = obj.AddComponent<LevelGenerator>();
        gen.GenerateLevel(hash, *ParseLevelType(typeName));
        for (const auto& r : log.records())
            EXPECT_NE(r.level, Engine::LogLevel::Error) << r.text;
        const auto chunks = gen.chunks();
        ASSERT_GE(chunks.size(), 5u);
        auto& physics = Engine::PhysicsWorld::Of(*world);
        for (std::size_t i = 0; i < chunks.size(); ++i) {
            Chunk* c = chunks[i];
            SCOPED_TRACE(c->sceneObject().name());
            if (i > 0) {
                const glm::vec3 d = c->startPoint()->transform().position() - chunks[i - 1]->endPoint()->transform().position();
                EXPECT_LT(glm::length(d), 1e-3f);
            }
            auto* curve = c->GetComponent<ChunkAuthoring::ChunkCurveContainer>();
            ASSERT_NE(curve, nullptr);
            const glm::vec3 origin = c->sceneObject().transform().position();
            const int layer = Layers::Ground;
            // Every half metre, and a centimetre inside each end (the joints between chunks).
            const float x0 = curve->chunkCurvePoints.front().x + 0.01f, x1 = curve->chunkCurvePoints.back().x - 0.01f;
            for (float x = x0; x <= x1 + 1e-4f; x = (x + 0.5f > x1 && x < x1) ? x1 : x + 0.5f) {
                const float expected = origin.y + curve->HeightAt(x) - (std::string(typeName) == "Water" ? 4.0f : 0.0f);
                for (float z : {-2.5f, 0.0f, 2.5f}) {
                    const auto hits = physics.RaycastAll({origin.x + x, expected + 20.0f, z}, {0, -1, 0}, 40.0f, Engine::LayerBit(layer));
                    bool onCurve = false;
                    for (const auto& h : hits) onCurve |= std::abs(h.point.y - expected) < 0.05f;
                    EXPECT_TRUE(onCurve) << "no ground at x " << origin.x + x << " z " << z << " (expected y " << expected << ")";
                    if (!onCurve) return;
                }
            }
        }
        world->DestroyImmediate(obj);
        DependencyManager::Release();
    }
}

TEST_F(LaidLevelRuntime, AWaterPlatformShowsItsDeckBesideItsPiles) {
    // The piles are primitives; on the deck's own object they would take its mesh and leave
    // the boat landing on an invisible deck.
    Engine::SceneObject* chunk = Engine::InstantiateTemplate("Chunks/Water/D1_5");
    ASSERT_NE(chunk, nullptr);
    Engine::SceneObject* deck = chunk->Find("Water Obstacles/Platform 0");
    ASSERT_NE(deck, nullptr);
    auto* track = deck->GetComponent<Rendering::TrackMesh>();
    auto* shown = deck->GetComponent<Engine::MeshRenderer>();
    ASSERT_NE(track, nullptr);
    ASSERT_TRUE(shown && shown->mesh);
    EXPECT_EQ(shown->mesh->vertexCount(), track->BuildMesh()->vertexCount());
    Engine::SceneObject* piles = chunk->Find("Water Obstacles/Platform 0/Piles");
    ASSERT_NE(piles, nullptr);
    auto* pileRenderer = piles->GetComponent<Engine::MeshRenderer>();
    ASSERT_TRUE(pileRenderer && pileRenderer->mesh);
    EXPECT_GT(pileRenderer->mesh->vertexCount(), 0u);
    world->DestroyImmediate(*chunk);
}

} // namespace
} // namespace Vantorel::Testing
