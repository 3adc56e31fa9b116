// The Grand Tour laid from the baked content: on paper for every level, and with the
// runtime for one long level, where the ground is probed with rays along the whole track.
#include "test_world.hpp"

#include <chunk_authoring/chunk_curve_container.hpp>
#include <core/reflection.hpp>
#include <input_camera/camera_controller.hpp>
#include <core/log.hpp>
#include <io/resources.hpp>
#include <level_assembly/chunk.hpp>
#include <level_assembly/level_generator.hpp>
#include <physics/physics_world.hpp>
#include <render/camera.hpp>
#include <render/components.hpp>
#include <rendering/track_mesh.hpp>
#include <scene/scene_object.hpp>
#include <scene/template.hpp>
#include <tools_chunks/level_layout.hpp>
#include <tools_chunks/level_preview.hpp>

#include <foundation/layers.hpp>

#include <cmath>
#include <fstream>
#include <map>
#include <sstream>

namespace Vantorel::Testing {
namespace {

using namespace Vantorel::Tools::Chunks;
using Engine::Json;

std::filesystem::path Resources() { return std::filesystem::absolute(GameAssets()) / "Resources"; }

Json ReadResource(const std::string& name) {
    std::ifstream in(Resources() / name);
    std::stringstream b;
    b << in.rdbuf();
    return Engine::ParseJson(b.str(), name);
}

Json GrandTour() { return ReadResource("GrandTourConfig.json"); }

// The first object of a scene (depth first) with a component of `type`, and that component's fields.
const Json* FindComponent(const Json& objects, const std::string& type, const Json** object = nullptr) {
    for (const Json& o : objects) {
        if (o.contains("components"))
            for (const Json& c : o["components"])
                if (c.value("type", "") == type) {
                    if (object) *object = &o;
                    return &c;
                }
        if (o.contains("children"))
            if (const Json* c = FindComponent(o["children"], type, object)) return c;
    }
    return nullptr;
}

template <class T> void ReadFields(const Json* component, T& out) {
    if (!component || !component->contains("fields")) return;
    Engine::BindContext ctx;
    Engine::ReadJson((*component)["fields"], out, ctx);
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

// Where the camera's height is unlocked it is absolute: it holds the height the vehicle
// spawned at and moves only to the top or bottom framing mark when the vehicle comes near
// one, so a level whose ground wanders past the marks loses the vehicle off the screen for
// the rest of the run. Checked with the tightest marks of all presets and the frame at
// standstill (the camera pulls back at speed, which only shows more): the wheels stay out of
// the frame's lowest fifth (the pedals' height; they stand beside the car) and the roof
// under the top bar, its highest tenth. With the forest's framing (35 degrees, 4 degrees down, 2.5 m over the mark, 21 m
// away, marks 4.5 m under and 5.5 m over a spawn 1.5 m up) that leaves its ground from
// 6.1 m under the start's to 10 m over it.
TEST(LaidLevels, GroundStaysWhereTheLevelCameraFramesIt) {
    CameraPointsHandlerConfig points;
    {
        Engine::BindContext ctx;
        Engine::ReadJson(ReadResource("Configs/CameraPointsConfig.json"), points, ctx);
    }
    ASSERT_FALSE(points.settings.empty());
    float topMark = 1e9f, bottomMark = -1e9f;
    for (const auto& p : points.settings) {
        topMark = std::min(topMark, p.topMostPoint.y);
        bottomMark = std::max(bottomMark, p.bottomMostPoint.y);
    }
    constexpr float kPedals = 0.2f, kTopBar = 0.1f; // of the frame's height
    // Levels laid before this check that leave the frame (lowest, highest ground, metres
    // from the spawn's ground): to be re-laid, kept here so that none is added unseen.
    const std::map<std::string, std::string> knownOutOfFrame = {
        // Two long descents in a row take the street down 14.5 m.
        {"Urban 13", "descends 14.5 m"},
        // Ends 10.5 m down, after the same two descents.
        {"Urban 16", "descends 10.5 m"},
    };
    int unlocked = 0;
    const Json tour = GrandTour();
    for (const Json& type : tour["levelHashes"]) {
        const std::string name = type["levelType"];
        const Json scene = ReadResource("Scenes/" + name + "Level.json");
        const Json* cameraObject = nullptr;
        const Json* controllerJson = FindComponent(scene["objects"], "CameraController", &cameraObject);
        ASSERT_NE(controllerJson, nullptr) << name;
        CameraController controller;
        ReadFields(controllerJson, controller);
        if (!controller.isYAxisUnlocked) continue;
        ++unlocked;
        Engine::Camera camera;
        for (const Json& c : cameraObject->value("components", Json::array()))
            if (c.value("type", "") == "Camera") ReadFields(&c, camera);
        const Json* spawnObject = nullptr;
        ASSERT_NE(FindComponent(scene["objects"], "VehicleSpawner", &spawnObject), nullptr) << name;
        const float spawnY = spawnObject->value("position", Json::array({0, 0, 0}))[1].get<float>();

        // The frame on the vehicle's plane when the camera stands at a mark.
        const float distance = std::abs(controller.minCameraZoom);
        const float halfFov = glm::radians(camera.fieldOfView) * 0.5f, down = glm::radians(controller.pitch);
        const float below = distance * std::tan(halfFov + down), above = distance * std::tan(halfFov - down);
        const float height = below + above;
        const float carHeight = 2.0f * controller.vehicleHalfSize.y;
        const float lowest = spawnY + bottomMark + controller.globalOffset.y - below + kPedals * height;
        const float highest = spawnY + topMark + controller.globalOffset.y + above - kTopBar * height - carHeight;
        ASSERT_LT(lowest, 0.0f) << name << ": the start's own ground is out of the frame";
        ASSERT_GT(highest, 0.0f) << name << ": the start's own ground is out of the frame";

        const auto& hashes = type["levelHashes"];
        for (std::size_t i = 0; i < hashes.size(); ++i) {
            const std::string level = name + " " + std::to_string(i + 1);
            const LaidLevel laid = LayLevel(Resources(), name, hashes[i]);
            float lo = 1e9f, hi = -1e9f, loX = 0, hiX = 0;
            for (const LaidChunk& c : laid.chunks) {
                const Json* curve = nullptr;
                if (c.tmpl.contains("components"))
                    for (const Json& comp : c.tmpl["components"])
                        if (comp.value("type", "") == "ChunkCurveContainer") curve = &comp["fields"]["chunkCurvePoints"];
                ASSERT_NE(curve, nullptr) << level << ": " << c.resourcePath;
                // The curve is straight between its points: its extremes are points.
                for (const Json& p : *curve) {
                    const float x = c.offset.x + p[0].get<float>(), y = c.offset.y + p[1].get<float>();
                    if (y < lo) lo = y, loX = x;
                    if (y > hi) hi = y, hiX = x;
                }
            }
            const bool inFrame = lo >= lowest && hi <= highest;
            if (auto known = knownOutOfFrame.find(level); known != knownOutOfFrame.end()) {
                EXPECT_FALSE(inFrame) << level << " is in the frame now: take it off the known list";
                continue;
            }
            EXPECT_GE(lo, lowest) << level << ": the ground at x " << loX << " is " << lo << " m, under the frame's " << lowest;
            EXPECT_LE(hi, highest) << level << ": the ground at x " << hiX << " is " << hi << " m, over the frame's " << highest;
        }
    }
    EXPECT_GE(unlocked, 1);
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
