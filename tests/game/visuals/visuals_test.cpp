// The blob shadow that follows the ground under a jump and hangs over a deep gap, and the
// parallax layers: seamless ends, whole periods, and how much of the camera they follow.
#include "test_world.hpp"

#include <foundation/layers.hpp>
#include <physics/collider.hpp>
#include <physics/physics_world.hpp>
#include <render/mesh.hpp>
#include <scene/scene_object.hpp>
#include <visuals/blob_shadow_caster.hpp>
#include <visuals/dynamic_occlusion.hpp>
#include <level_assembly/chunk.hpp>
#include <render/components.hpp>
#include <ui/rect_transform.hpp>
#include <render/camera.hpp>
#include <visuals/parallax.hpp>
#include <visuals/pooled_visuals.hpp>
#include <visuals/presentation.hpp>

#include <scene/template.hpp>
#include <track/object_pools.hpp>

#include <glm/gtc/constants.hpp>
#include <glm/gtc/quaternion.hpp>

#include <set>

using namespace Vantorel;
using namespace Vantorel::Engine;
using namespace Vantorel::Visuals;

namespace {

// Checks the cosmetic code on small scenes built in the GameTest world. Most tests call a
// component's own step, such as Cast, Follow or Cull, with chosen inputs and read the pose or the
// active flag right after. Only the test about watching lets the frame loop drive the components.
// The parallax shape tests need no scene: they compare heights, pixels and vertices at the two
// ends of a strip. Tables of cases run in order on the same objects, so an expected value can
// depend on the case before it, and reordering rows changes what they prove.
class VisualsTest : public Testing::GameTest {
protected:
    void SetUp() override {
        // The base set-up comes first because the next line dereferences both world and loop.
        GameTest::SetUp();
        PhysicsWorld::Of(*world).Attach(*loop);
    }
    // A ground slab whose top is at y = 0 (before any tilt), from x0 to x1.
    void Ground(float x0, float x1, float tiltDegrees = 0) {
        SceneObject& g = world->CreateObject("Ground");
        g.SetLayer(Layers::Ground);
        // The slab is 1 high, so a centre at -0.5 puts its top at 0. The tilt turns it about that
        // centre, not about the top: at 20 degrees the surface above x = 0 rises to 0.5 / cos 20 -
        // 0.5, about 0.03.
        g.transform().SetPosition({(x0 + x1) / 2, -0.5f, 0});
        g.transform().SetRotation(glm::angleAxis(glm::radians(tiltDegrees), glm::vec3(0, 0, 1)));
        g.AddComponent<BoxCollider>().SetSize({x1 - x0, 1, 4});
    }
};

TEST_F(VisualsTest, TheShadowStaysOnTheGroundUnderAJumpAndHangsOverADeepGap) {
    Ground(-20, 20);
    SceneObject& car = world->CreateObject("Car");
    car.transform().SetPosition({0, 1, 0});
    auto& caster = car.AddComponent<BlobShadowCaster>();
    // The shadow is an object of its own and must exist as soon as the component is added, before
    // any frame; the next line dereferences it.
    ASSERT_TRUE(caster.shadow);
    SceneObject& shadow = *caster.shadow.Get();
    struct Case { glm::vec3 at; bool hit; float shadowY; };
    // The expected height stays 0.04 above the slab however high the car is. The last row starts
    // 4.9 up, just inside the 5 m reach, and comes after a miss, so it also shows that the shadow
    // returns from hanging to the ground.
    const Case cases[] = {{{0, 1, 0}, true, 0.04f},    // on the ground
                          {{5, 3.5f, 0}, true, 0.04f}, // in the air above it: still on the ground
                          {{30, 3, 0}, false, 3 - 5.0f}, // over a gap deeper than 5 m: hangs 5 m down
                          {{-10, 4.9f, 0}, true, 0.04f}};
    for (const Case& c : cases) {
        car.transform().SetPosition(c.at);
        // One call of a sixtieth of a second must already put the shadow in its place: the
        // position is not eased in over several frames.
        EXPECT_EQ(caster.Cast(1.0f / 60), c.hit);
        EXPECT_NEAR(shadow.transform().position().x, c.at.x, 1e-3f);
        EXPECT_NEAR(shadow.transform().position().y, c.shadowY, 1e-3f);
    }
}

TEST_F(VisualsTest, TheShadowAndTheBackgroundFollowOnlyWhileSomeoneWatches) {
    Ground(-20, 20);
    SceneObject& camObject = world->CreateObject("Camera");
    camObject.AddComponent<Camera>();
    SceneObject& level = world->CreateObject("Level");
    level.AddComponent<ParallaxProcessor>().parallaxAsset = "Parallax/None"; // no layers: the root alone
    SceneObject& car = world->CreateObject("Car");
    car.transform().SetPosition({0, 1, 0});
    auto& caster = car.AddComponent<BlobShadowCaster>();
    SceneObject& shadow = *caster.shadow.Get();
    // shadowX is where the shadow was last left, not always where the car is. With the car at 9
    // and nobody watching it stays at 5 from the row before, then jumps to 9 once watched. The
    // root, once made, stays when watching ends.
    struct Case { std::optional<bool> watched; float x; float shadowX; bool root; };
    // No window here: as a headless run, the shadow stays and no background is made.
    const Case cases[] = {{std::nullopt, 5, 0, false}, {true, 5, 5, true}, {false, 9, 5, true}, {true, 9, 9, true}};
    for (const Case& c : cases) {
        Presentation::Force(c.watched);
        car.transform().SetPosition({c.x, 1, 0});
        // One frame of the loop, with no direct call to Cast, so the components have to consult
        // the forced state themselves.
        clock->Step(1);
        EXPECT_NEAR(shadow.transform().position().x, c.shadowX, 1e-3f) << c.x;
        EXPECT_EQ(level.childCount() > 0, c.root) << c.x;
    }
    // The forced state is static and outlives this fixture, so it is handed back for later tests.
    // The loop uses EXPECT and not ASSERT, so a failed case still reaches this line.
    Presentation::Force(std::nullopt);
}

TEST_F(VisualsTest, OnASlopeTheShadowLiesFlatAndOverAGapItTurnsBack) {
    Ground(-10, 10, 20);
    SceneObject& car = world->CreateObject("Car");
    car.transform().SetPosition({0, 2, 0});
    auto& caster = car.AddComponent<BlobShadowCaster>();
    SceneObject& shadow = *caster.shadow.Get();
    ASSERT_TRUE(caster.Cast(0.016f));
    const glm::vec3 up = shadow.transform().up();
    // The y of a unit up vector is the cosine of its tilt: 20 degrees gives about 0.94. Rounding
    // can push y just past 1, where acos returns NaN, hence the clamp.
    EXPECT_NEAR(glm::degrees(std::acos(glm::clamp(up.y, -1.0f, 1.0f))), 20.0f, 0.5f);
    car.transform().SetPosition({40, 2, 0});
    // The slab ends near x = 10, so each cast at 40 misses. Thirty calls of 0.05 give the shadow
    // 1.5 seconds to turn back to level, which need not happen in one call.
    for (int i = 0; i < 30; ++i) EXPECT_FALSE(caster.Cast(0.05f));
    EXPECT_NEAR(shadow.transform().up().y, 1.0f, 1e-4f);
}

TEST_F(VisualsTest, ParallaxSilhouettesMeetThemselvesAtBothEnds) {
    const float width = ParallaxObject::REFERENCE_INFINITE_OBJECT_WIDTH;
    for (const char* kind : {"hills", "pines", "broadleaf", "buildings", "mesas", "clouds", "waves"}) {
        ParallaxProfile p;
        p.kind = kind;
        p.period = 77; // not a divisor of the width: made one
        p.seed = 9;
        // The profile itself keeps 77. ParallaxProfileHeight therefore has to fit the period to
        // its width in the same way, or the comparisons at x + period below would fail.
        const float period = SeamlessPeriod(p.period, width);
        EXPECT_NEAR(width / period, std::round(width / period), 1e-4f) << kind;
        for (float x : {0.0f, 3.3f, 41.0f}) {
            EXPECT_NEAR(ParallaxProfileHeight(p, x), ParallaxProfileHeight(p, x + period), 1e-3f) << kind << " " << x;
            EXPECT_NEAR(ParallaxProfileHeight(p, x), ParallaxProfileHeight(p, x + width), 1e-3f) << kind << " " << x;
        }
        auto mesh = BuildParallaxMesh(p, -0.9f * width, width);
        // Four vertices are two columns of two, the least a strip can have, and they keep the
        // index size - 2 below in range.
        ASSERT_GE(mesh->positions.size(), 4u);
        // The first and last columns stand as high: strips laid end to end show no step.
        const auto& first = mesh->positions[0];
        // Vertices come in pairs, one pair to a column, so size - 2 is the first vertex of the
        // last pair and the counterpart of positions[0].
        const auto& last = mesh->positions[mesh->positions.size() - 2];
        EXPECT_NEAR(first.y, last.y, 1e-3f) << kind;
        EXPECT_NEAR(last.x - first.x, width, 1e-2f);
    }
}

TEST_F(VisualsTest, APaintedSpriteTileMeetsItsNeighbourWithoutASeam) {
    for (const char* kind : {"clouds", "hills", "pines"}) {
        ParallaxSprite sprite;
        sprite.paint.kind = kind;
        sprite.paint.height = 10;
        sprite.paint.period = 100; // not a divisor of the strip: made one
        sprite.size = {100, 24};
        auto image = PaintParallaxSprite(sprite, 256);
        ASSERT_EQ(image->width, 256);
        // Four bytes a pixel with alpha last: pixel (1, 1) is byte (256 + 1) * 4 + 3 = 1031. The
        // row length is fixed at 256, which is why the width is asserted first.
        auto alpha = [&](int x, int y) { return int(image->rgba[(std::size_t(y) * 256 + std::size_t(x)) * 4 + 3]); };
        // The last column leads into the first as any column leads into the next.
        int seam = 0, worst = 0, painted = 0;
        for (int y = 0; y < image->height; ++y) {
            seam = std::max(seam, std::abs(alpha(255, y) - alpha(0, y)));
            // The steepest step between neighbouring columns anywhere in the image is the measure
            // the wrap from column 255 to column 0 is held against.
            for (int x = 1; x < 256; ++x) worst = std::max(worst, std::abs(alpha(x, y) - alpha(x - 1, y)));
            for (int x = 0; x < 256; ++x) painted += alpha(x, y) > 0;
        }
        // The floor of 8 alpha levels keeps a very soft image, whose own steps are tiny, from
        // failing on a seam nobody could see.
        EXPECT_LE(seam, std::max(worst, 8)) << kind;
        // An empty image would have a seam of 0 and pass the check above, so something must be
        // painted.
        EXPECT_GT(painted, 0) << kind;
        // The strip is whole tiles of uv 0..1, end to end over the layer's width.
        auto mesh = BuildTiledSpriteMesh(sprite, -765, 850);
        const float tile = SeamlessPeriod(100, 850);
        // Each tile is a quad with four vertices of its own, so the vertex count gives the number
        // of tiles.
        ASSERT_EQ(mesh->positions.size(), 4u * std::size_t(std::lround(850 / tile))) << kind;
        EXPECT_NEAR(mesh->positions.front().x, -765, 1e-3f);
        // size - 3 is the second vertex of the last quad, its right end as uvs[1] shows for the
        // first quad: -765 + 850 = 85.
        EXPECT_NEAR(mesh->positions[mesh->positions.size() - 3].x, 85, 1e-2f);
        EXPECT_EQ(mesh->uvs[1], glm::vec2(1, 0));
    }
}

TEST_F(VisualsTest, ALayerFollowsItsShareOfTheCamera) {
    SceneObject& root = world->CreateObject(ParallaxProcessor::PARALLAX_ROOT_NAME);
    SceneObject& cam = world->CreateObject("Camera");
    struct Case { glm::vec2 amount; };
    for (const Case& c : {Case{{1, 1}}, Case{{0, 0}}, Case{{0.5f, 0.8f}}}) {
        // A new object for each case, so no layer starts from where the camera left the previous
        // one.
        SceneObject& o = world->CreateObject("Layer");
        auto& layer = o.AddComponent<ParallaxMeshObject>();
        layer.parallaxAmount = c.amount;
        layer.offset = {0, -5, 100};
        layer.Init(root, &cam);
        EXPECT_NEAR(layer.startPosition.x, 850.0f / 1.3f, 1e-2f);
        layer.Follow({0, 0, -20});
        // Comparing two Follow results cancels the layer's offset and start position, leaving just
        // its response to the camera.
        const glm::vec3 at0 = o.transform().position();
        layer.Follow({200, 10, -20});
        const glm::vec3 moved = o.transform().position() - at0;
        // At an amount of 0.5 and 0.8, a camera moving 200 right and 10 up takes the layer 100
        // right and 8 up. An amount of 1 moves with the camera, 0 stays put in the world.
        EXPECT_NEAR(moved.x, 200 * c.amount.x, 1e-3f);
        EXPECT_NEAR(moved.y, 10 * c.amount.y, 1e-3f);
        EXPECT_NEAR(moved.z, 0, 1e-5f);
    }
}

TEST_F(VisualsTest, APooledDecorationWearsExactlyOneOfItsLooksEachTimeItIsTaken) {
    auto prefab = std::make_shared<ObjectTemplate>(
        "Test/Decoration", Json{{"name", "Decoration"},
                                {"components", Json::array({Json{{"type", "RandomVisualProvider"},
                                                                 {"fields", {{"visuals", {"Prefabs/Decor/Bush", "Prefabs/Decor/Rock", "Prefabs/Decor/Stump"}}}}}})}});
    PrefabPool pool;
    std::set<std::string> seen;
    for (int i = 0; i < 12; ++i) {
        SceneObject* o = pool.Spawn(prefab, glm::vec3(i, 0, 0), glm::quat(1, 0, 0, 0));
        ASSERT_NE(o, nullptr);
        // No frame runs between takes, so looks destroyed earlier may still be listed as children;
        // only the live ones count.
        std::vector<SceneObject*> looks;
        for (std::size_t c = 0; c < o->childCount(); ++c)
            if (!o->child(c).destroyed()) looks.push_back(&o->child(c));
        ASSERT_EQ(looks.size(), 1u);
        // Names are collected and not pointers, since each take may build a new object for the
        // same look.
        seen.insert(looks[0]->name());
        EXPECT_NEAR(glm::length(looks[0]->transform().localPosition()), 0.0f, 1e-6f);
        pool.Despawn(o);
        // The pointer is still read after Despawn: destroying marks the object, and its memory has
        // to last at least until here.
        EXPECT_TRUE(looks[0]->destroyed()); // given back without its look
    }
    EXPECT_EQ(seen.size(), 3u);
}

TEST_F(VisualsTest, OcclusionHidesWhatLeavesTheViewShowsItAgainAndSkipsUnsetBounds) {
    SceneObject& camObject = world->CreateObject("Camera");
    auto& cam = camObject.AddComponent<Camera>();
    SceneObject& level = world->CreateObject("Level");
    auto& occlusion = level.AddComponent<DynamicOcclusion>();
    occlusion.updateRate = 10;
    auto make = [&](const char* name, glm::vec3 at, bool configured) -> SceneObject& {
        SceneObject& o = world->CreateObject(name, &level);
        o.transform().SetPosition(at);
        auto& occ = o.AddComponent<DynamicOcclusionObject>();
        if (configured) occ.bounds = {{0, 0, 0}, {4, 4, 4}};
        // The world bounds are worked out from the pose, so this follows SetPosition.
        occ.CalculateWorldSpaceBounds();
        return o;
    };
    SceneObject& ahead = make("Ahead", {0, 0, 30}, true);
    SceneObject& unset = make("Unset", {0, 0, -30}, false);
    occlusion.Init();
    // Init collects the configured object alone. The unset one has no bounds to test and must
    // never be hidden.
    ASSERT_EQ(occlusion.occlusionObjects.size(), 1u);
    const glm::mat4 looking = cam.viewProjectionMatrix();
    camObject.transform().SetRotation(glm::angleAxis(glm::pi<float>(), glm::vec3(0, 1, 0)));
    const glm::mat4 away = cam.viewProjectionMatrix();
    // A rate of 10 means passes at least 0.1 s apart. At 0.05 the view has turned away but no pass
    // is due, so the object stays shown; at 0.1 it is hidden; at 0.15 it is back in view yet still
    // hidden until the pass at 0.2.
    struct Case { double t; const glm::mat4* view; bool shown; };
    const Case cases[] = {{0.0, &looking, true}, {0.05, &away, true}, // too soon for a new pass
                          {0.1, &away, false}, {0.15, &looking, false}, {0.2, &looking, true}};
    for (const Case& c : cases) {
        occlusion.Cull(c.t, *c.view);
        EXPECT_EQ(ahead.activeSelf(), c.shown) << c.t;
        // This object stands behind the camera in the first view, where an ordinary one would be
        // culled.
        EXPECT_TRUE(unset.activeSelf());
    }
}

TEST_F(VisualsTest, InterfaceOcclusionFollowsItsRectangle) {
    SceneObject& camObject = world->CreateObject("Camera");
    camObject.AddComponent<Camera>();
    SceneObject& screen = world->CreateObject("Screen");
    auto& occlusion = screen.AddComponent<DynamicOcclusion>();
    SceneObject& panel = world->CreateObject("Panel", &screen);
    panel.AddComponent<UI::RectTransform>();
    panel.transform().SetPosition({0, 0, 20});
    auto& occ = panel.AddComponent<UIDynamicOcclusionObject>();
    occ.boundsSize = {4, 2};
    occ.boundsScale = 1.5f;
    occ.Validate();
    // The rectangle times its scale, with no depth: 4 * 1.5 = 6 and 2 * 1.5 = 3.
    EXPECT_EQ(occ.bounds.size, glm::vec3(6, 3, 0));
    occlusion.Init();
    ASSERT_EQ(occlusion.occlusionObjects.size(), 1u);
    const glm::mat4 view = camObject.GetComponent<Camera>()->viewProjectionMatrix();
    // Moved aside after the last pass: the next one reads where it is now.
    struct Case { glm::vec3 at; bool shown; };
    const Case cases[] = {{{0, 0, 20}, true}, {{200, 0, 20}, false}, {{0, 1, 20}, true}, {{0, 0, -5}, false}};
    double t = 0;
    for (const Case& c : cases) {
        panel.transform().SetPosition(c.at);
        // A whole second between calls, so that no pass is dropped as too soon.
        occlusion.Cull(t += 1, view);
        EXPECT_EQ(panel.activeSelf(), c.shown) << c.at.x << "," << c.at.z;
        // The centre has to follow the panel while it is hidden too, or the third case could not
        // bring it back.
        EXPECT_EQ(occ.worldSpaceBounds.center, c.at);
    }
}

TEST_F(VisualsTest, OcclusionBoundsEncloseTheRenderersBelow) {
    SceneObject& rock = world->CreateObject("Rock");
    rock.transform().SetPosition({10, 0, 0});
    auto addBox = [&](glm::vec3 local) {
        SceneObject& part = world->CreateObject("Part", &rock);
        part.transform().SetLocalPosition(local);
        part.AddComponent<MeshRenderer>().SetMesh(Mesh::Box());
    };
    addBox({-2, 0, 0});
    addBox({3, 1, 0});
    auto& occ = rock.AddComponent<DynamicOcclusionObject>();
    occ.boundsScale = 2;
    EXPECT_FALSE(occ.isBoundsConfigured());
    occ.LoadBounds(true); // nothing listed: nothing changes
    EXPECT_FALSE(occ.isBoundsConfigured());
    occ.LoadBoundsAutomatically();
    EXPECT_TRUE(occ.isBoundsConfigured());
    // The automatic search uses the renderers it finds below without adding them to the list.
    EXPECT_TRUE(occ.renderers.empty());
    // Unit boxes at x -2 and 3 (y 0 and 1): x from -2.5 to 3.5, y from -0.5 to 1.5.
    EXPECT_NEAR(occ.bounds.center.x, 0.5f, 1e-5f);
    EXPECT_NEAR(occ.bounds.center.y, 0.5f, 1e-5f);
    // The span of 6 by 2 is doubled by boundsScale to 12 by 4. The scale grows the box about its
    // centre, which stays at 0.5.
    EXPECT_NEAR(occ.bounds.size.x, 12.0f, 1e-5f);
    EXPECT_NEAR(occ.bounds.size.y, 4.0f, 1e-5f);
    // The rock stands at x = 10, so the local centre 0.5 becomes 10.5.
    EXPECT_NEAR(occ.worldSpaceBounds.center.x, 10.5f, 1e-5f);
    occ.ClearBounds();
    EXPECT_FALSE(occ.isBoundsConfigured());
}

} // namespace
