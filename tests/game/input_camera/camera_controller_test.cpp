// The level camera: the preset chosen by the screen's shape, the framing points at
// standstill and at top speed, the height marks, smoothing, and the scenery it hides.
#include "test_world.hpp"

#include <input_camera/camera_controller.hpp>
#include <vehicles/vehicle_interfaces.hpp>
#include <render/camera.hpp>
#include <render/components.hpp>
#include <scene/scene_object.hpp>

using namespace Vantorel;
using namespace Vantorel::Engine;

namespace {

// A vehicle as the camera sees it: a speed and a top speed.
class SpeedTarget : public Component, public ICameraTarget {
public:
    // Speed and position are not linked: a test can set a speed on a standing car and change only
    // the framing. With top at 20, a speed of 10 is the half-way case.
    float speed = 0, top = 20;
    float currentSpeed() const override { return speed; }
    float maxSpeed() const override { return top; }
};

// Each point uses one axis. The camera's offset is the negated x, so the defaults -3 and -7 put it
// 3 ahead of the car at standstill and 7 ahead at top speed. The y values are heights relative to
// the spawn: 6 above and 5 below.
CameraAspectRatioPoints Preset(const char* name, int x, int y, float left = -3, float right = -7) {
    CameraAspectRatioPoints p;
    p.presetName = name;
    p.aspectRatio = {x, y};
    p.leftMostPoint = {left, 0, 0};
    p.rightMostPoint = {right, 0, 0};
    p.topMostPoint = {0, 6, 0};
    p.bottomMostPoint = {0, -5, 0};
    return p;
}

class CameraControllerTest : public Testing::GameTest {
protected:
    void SetUp() override {
        Testing::GameTest::SetUp();
        auto config = std::make_shared<CameraPointsHandlerConfig>();
        // The presets differ in their x values as well as in aspect, so the offset also tells
        // which one is in use: 3 ahead at standstill for the 16:9 preset, 2 for the 4:3 one.
        config->settings = {Preset("Tablets", 4, 3, -2, -5), Preset("Mobile Phones", 16, 9, -3, -7)};
        Resources::Put<CameraPointsHandlerConfig>("Test/CameraPoints", config);
        car = &world->CreateObject("Car");
        car->transform().SetPosition({0, 1, 0});
        target = &car->AddComponent<SpeedTarget>();
        SceneObject& c = world->CreateObject("Camera");
        cam = &c.AddComponent<Camera>();
        // Set before the controller wakes, so the 16:9 shape is known when the preset is picked.
        cam->SetTargetSize(1920, 1080);
        c.SetActive(false); // the fields below are set before it wakes
        follow = &c.AddComponent<CameraController>();
        follow->cameraPointsConfig = AssetRef<CameraPointsHandlerConfig>("Test/CameraPoints");
        c.SetActive(true);
        // Gives the controller its car. The car's height of 1 becomes the spawn height from which
        // the tests count the height marks.
        follow->OnVehicleSpawned(car);
    }
    // Drives the car along +X at `speed` for `seconds` with the speed the camera reads.
    void DriveAt(float speed, float seconds, float climbPerSecond = 0) {
        target->speed = speed;
        // The time is cut to whole frames of 1/60 s, so 0.5 s gives 30 steps. The car moves before
        // each clock step, so the camera works with the new position in the same frame.
        for (int i = 0, n = int(seconds * 60); i < n; ++i) {
            car->transform().SetPosition(car->transform().position() + glm::vec3(speed, climbPerSecond, 0) / 60.0f);
            clock->Step();
        }
    }
    // The camera's position relative to the car. The car drives along +X, so a positive x means
    // the camera is ahead of it.
    glm::vec3 Lag() const { return follow->transform().position() - car->transform().position(); }
    SceneObject* car = nullptr;
    SpeedTarget* target = nullptr;
    Camera* cam = nullptr;
    CameraController* follow = nullptr;
};

TEST(CameraPoints, ThePresetNearestTheScreensAspect) {
    CameraPointsHandlerConfig config;
    EXPECT_FALSE(config.IsInitialized());
    // With no presets the result is null and not some default, so callers have to check it.
    EXPECT_EQ(config.GetClosestToRatioPoints(16.0f / 9.0f), nullptr);
    // At 2.0 the distances are 0.222 to 16:9 and 0.667 to 4:3. The ties are exact, since 1.5, 1.75
    // and 2.0 have exact binary forms and both distances are 0.25, so list order alone decides and
    // the later preset wins. A repeated aspect is the exception: 32:18 gives the same value as
    // 16:9, and the earlier entry stays.
    struct Case {
        std::vector<CameraAspectRatioPoints> presets;
        float aspect;
        const char* expected;
    } cases[] = {
        {{Preset("wide", 16, 9), Preset("square", 4, 3)}, 2.0f, "wide"},
        {{Preset("wide", 16, 9), Preset("square", 4, 3)}, 1.5f, "square"}, // 0.167 against 0.278
        {{Preset("a", 3, 2), Preset("b", 2, 1)}, 1.75f, "b"},              // as near: the later
        {{Preset("b", 2, 1), Preset("a", 3, 2)}, 1.75f, "a"},
        {{Preset("first", 16, 9), Preset("again", 32, 18), Preset("tablet", 4, 3)}, 1.8f, "first"}, // a repeated aspect is passed over
        {{Preset("only", 4, 3)}, 3.0f, "only"},
    };
    for (const Case& c : cases) {
        config.settings = c.presets;
        ASSERT_TRUE(config.IsInitialized());
        const CameraAspectRatioPoints* p = config.GetClosestToRatioPoints(c.aspect);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->presetName, c.expected) << c.aspect;
    }
}

TEST(CameraPoints, SmoothSnapsWithinTheCutThresholdAndOtherwiseLerps) {
    // The lerp moves by the share dt x rate: 0.1 x 3 is 0.3 of the way from 0 to 10, which gives
    // 3, and 0.25 x 2 is half the way from 0 to -1. With a rate of 30 the share would be 3 and
    // overshoot to 30, so it is held to 1. The snap is tested first, which is why 4.95 is reached
    // even with a share of 0.
    struct Case {
        float value, target, rate, dt, expected;
    } cases[] = {
        {0.0f, 0.09f, 1, 1.0f / 60, 0.09f},     // within 0.1: the target at once
        {5.0f, 4.95f, 0, 0, 4.95f},             // even with no time passing
        {0.0f, 10.0f, 3, 0.1f, 3.0f},           // lerp by dt x rate
        {0.0f, 10.0f, 30, 0.1f, 10.0f},         // the factor is clamped to 1
        {2.0f, 10.0f, 3, 0.0f, 2.0f},           // paused: holds
        {0.0f, -1.0f, 2, 0.25f, -0.5f},
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(CameraController::smooth(c.value, c.target, c.rate, c.dt), c.expected) << c.value << "->" << c.target;
}

TEST_F(CameraControllerTest, SpawnFramesAtOnceFromTheSideWithThePresetOfTheScreen) {
    ASSERT_NE(follow->points(), nullptr);
    EXPECT_EQ(follow->points()->presetName, "Mobile Phones");
    EXPECT_FLOAT_EQ(follow->unlockedPositionY, 1.0f);
    // At once: ahead of the car by -leftMost.x, at the spawn height plus the global offset, min zoom.
    EXPECT_NEAR(Lag().x, 3.0f, 1e-4f);
    EXPECT_NEAR(follow->transform().position().y, 1.0f + follow->globalOffset.y, 1e-4f);
    EXPECT_NEAR(Lag().z, follow->minCameraZoom, 1e-4f);
    // For a unit vector, a z above 0.95 means the view is within about 18 degrees of the Z axis.
    EXPECT_GT(follow->transform().forward().z, 0.95f);
    EXPECT_LT(follow->transform().forward().y, 0.0f) << "looks a little down on the road";

    cam->SetTargetSize(1024, 768);
    // The tablet shape is tested on a second controller, kept inactive until its camera size and
    // config are set, as in SetUp. 1024 by 768 is exactly 4:3.
    SceneObject& other = world->CreateObject("Other");
    other.SetActive(false);
    other.AddComponent<Camera>().SetTargetSize(1024, 768);
    auto& tablet = other.AddComponent<CameraController>();
    tablet.cameraPointsConfig = AssetRef<CameraPointsHandlerConfig>("Test/CameraPoints");
    other.SetActive(true);
    ASSERT_NE(tablet.points(), nullptr);
    EXPECT_EQ(tablet.points()->presetName, "Tablets");
}

TEST_F(CameraControllerTest, StandstillAndTopSpeedSettleOnTheirFramingPoints) {
    DriveAt(0, 2);
    EXPECT_FLOAT_EQ(follow->currentOffset.x, 3.0f);
    EXPECT_FLOAT_EQ(follow->cameraProximity, follow->minCameraZoom);
    // 6 s are 360 frames. A lerp alone comes ever closer without a sure arrival; the snap within
    // 0.1 ends it on the target, which is what allows the exact comparisons below.
    DriveAt(20, 6); // top speed
    EXPECT_FLOAT_EQ(follow->currentOffset.x, 7.0f) << "within 0.1 it snaps to -rightMost.x";
    EXPECT_FLOAT_EQ(follow->cameraProximity, follow->maxCameraZoom);
    EXPECT_NEAR(Lag().x, 7.0f, 1e-3f);
    EXPECT_NEAR(Lag().z, follow->maxCameraZoom, 1e-3f);
    DriveAt(10, 6); // half speed: half way
    // Half speed mixes both ends evenly: 3 + 0.5 x (7 - 3) = 5.
    EXPECT_FLOAT_EQ(follow->currentOffset.x, 5.0f);
    EXPECT_FLOAT_EQ(follow->cameraProximity, (follow->minCameraZoom + follow->maxCameraZoom) / 2);
    target->speed = 45; // beyond top speed counts as top speed; reversing as standstill
    // The car stands still here, so the framing follows the reported speed and not the movement.
    // The share 45 / 20 is held to 1, and -8 / 20 further down to 0.
    clock->Step(360);
    EXPECT_FLOAT_EQ(follow->currentOffset.x, 7.0f);
    target->speed = -8;
    clock->Step(360);
    EXPECT_FLOAT_EQ(follow->currentOffset.x, 3.0f);
}

TEST_F(CameraControllerTest, HeightHoldsBetweenTheMarksAndMovesNearThem) {
    // The marks are counted from the spawn height of 1, so the top is at 7 and the bottom at -4.
    // With a distance of 3, the camera rests while the car is between -1 and 4.
    follow->triggerYAxisDistance = 3;
    const float rest = 1.0f + follow->globalOffset.y;
    struct Case {
        float carY;
        float expectedCameraY; // after settling
    } cases[] = {
        {1.0f + 2.9f, rest},                               // 3.1 below the top mark: beyond the trigger distance
        {1.0f + 3.5f, 1.0f + 6.0f + follow->globalOffset.y}, // within 3 of the top mark
        {1.0f + 9.0f, 1.0f + 6.0f + follow->globalOffset.y}, // above it
        {1.0f - 1.0f, rest},                                // bumps between the marks
        {1.0f - 2.5f, 1.0f - 5.0f + follow->globalOffset.y}, // within 3 of the bottom mark
        {1.0f + 1.0f, rest},                                // back between the marks: the spawn height
    };
    for (const Case& c : cases) {
        car->transform().SetPosition({car->transform().position().x, c.carY, 0});
        // The rows run in order on one camera, each starting from the height where the row before
        // settled. The order matters: the last row tests the way back from the bottom mark. 300
        // frames are 5 s.
        clock->Step(300);
        EXPECT_FLOAT_EQ(follow->transform().position().y, c.expectedCameraY) << "car at " << c.carY;
    }
    // The height moves smoothly, not at once.
    car->transform().SetPosition({0, 8, 0});
    // At 8 the car is above the top mark, so the camera heads for 7 plus the offset. One frame
    // takes it off its rest height but leaves it more than 1 short.
    clock->Step(1);
    EXPECT_GT(follow->transform().position().y, rest);
    EXPECT_LT(follow->transform().position().y, 7.0f + follow->globalOffset.y - 1.0f);
}

TEST_F(CameraControllerTest, LockedHeightFollowsTheVehicle) {
    // With this off, the marks and the spawn height play no part. Two frames are enough for the
    // camera to reach the car's height plus the global offset, even from 12 down to -4.
    follow->isYAxisUnlocked = false;
    follow->currentOffset.y = 0;
    for (float y : {1.0f, 12.0f, -4.0f}) {
        car->transform().SetPosition({0, y, 0});
        clock->Step(2);
        EXPECT_FLOAT_EQ(follow->transform().position().y, y + follow->globalOffset.y);
    }
}

TEST_F(CameraControllerTest, ARestartIsFramedAtOnceAndNoVehicleHoldsStill) {
    DriveAt(20, 3);
    // The car jumps from about x = 60 to 500 in one frame, and the test does not call
    // OnVehicleSpawned. The controller has to take the jump itself as a new start, with 4 as the
    // spawn height and no smoothing.
    car->transform().SetPosition({500, 4, 0});
    target->speed = 0;
    clock->Step();
    EXPECT_FLOAT_EQ(follow->unlockedPositionY, 4.0f);
    EXPECT_NEAR(follow->transform().position().y, 4.0f + follow->globalOffset.y, 1e-4f);
    EXPECT_NEAR(Lag().x, 3.0f, 1e-3f) << "framed as at the spawn";

    const glm::vec3 before = follow->transform().position();
    // car and target dangle after this, so nothing below may use them, DriveAt or Lag. The
    // controller's own reference reads as null instead.
    world->DestroyImmediate(*car);
    clock->Step(10);
    EXPECT_EQ(follow->objectToFollow.Get(), nullptr);
    EXPECT_EQ(follow->transform().position(), before);
}

TEST_F(CameraControllerTest, WithoutPresetsItStillFollowsAndSaysWhy) {
    // The config exists but holds no presets, which is a different case from a reference to a
    // missing config.
    Resources::Put<CameraPointsHandlerConfig>("Test/Empty", std::make_shared<CameraPointsHandlerConfig>());
    SceneObject& o = world->CreateObject("Bare");
    o.SetActive(false);
    o.AddComponent<Camera>();
    auto& bare = o.AddComponent<CameraController>();
    bare.cameraPointsConfig = AssetRef<CameraPointsHandlerConfig>("Test/Empty");
    o.SetActive(true);
    EXPECT_EQ(bare.points(), nullptr);
    bare.OnVehicleSpawned(car);
    DriveAt(10, 1);
    // Without framing points there is no lead: the camera's x is the car's, where the presets
    // would keep it ahead.
    EXPECT_NEAR(bare.transform().position().x, car->transform().position().x, 1e-3f);
}

TEST_F(CameraControllerTest, SceneryInFrontOfTheVehicleIsHiddenWhileItCoversIt) {
    auto tree = [&](const char* name, glm::vec3 at, int layer) {
        SceneObject& o = world->CreateObject(name);
        o.SetLayer(layer);
        o.transform().SetPosition(at);
        auto& r = o.AddComponent<MeshRenderer>();
        r.SetMesh(Mesh::Box(glm::vec3(2, 6, 2)));
        return &r;
    };
    // The camera looks along +Z at the car on z = 0, so z = -8 lies between them and z = 8 beyond
    // the car. Each of the other three differs from this one in a single thing: x, z or layer.
    MeshRenderer* inFront = tree("In Front", {2, 0, -8}, follow->occluderLayer);
    MeshRenderer* aside = tree("Aside", {60, 0, -8}, follow->occluderLayer);
    MeshRenderer* behind = tree("Behind", {2, 0, 8}, follow->occluderLayer);
    MeshRenderer* track = tree("Track Piece", {2, 0, -8}, 0); // not scenery: always drawn
    clock->Step(2);
    EXPECT_FALSE(inFront->enabled());
    EXPECT_TRUE(aside->enabled());
    EXPECT_TRUE(behind->enabled());
    EXPECT_TRUE(track->enabled());
    EXPECT_EQ(follow->hiddenOccluders(), 1u);
    // 30 frames at a standstill. The tree has to count as covering the car while its renderer is
    // off, or it would flicker between hidden and shown.
    DriveAt(0, 0.5f);
    EXPECT_FALSE(inFront->enabled()) << "stays hidden while it still covers the vehicle";
    // 3 s at 25 take the car 75 units on, well clear of the tree at x = 2.
    DriveAt(25, 3);
    EXPECT_TRUE(inFront->enabled()) << "drawn again once the vehicle has gone on";
    EXPECT_EQ(follow->hiddenOccluders(), 0u);

    // Levels whose scenery stands behind the road switch the hiding off: what was hidden shows.
    car->transform().SetPosition({2, 1, 0});
    clock->Step(1);
    inFront->sceneObject().transform().SetPosition({2, 0, -8});
    clock->Step(2);
    EXPECT_EQ(follow->hiddenOccluders(), 1u);
    // Switching the hiding off also has to enable what is hidden at that moment, or the tree would
    // stay invisible with nothing left to bring it back.
    follow->occluderLayer = -1;
    clock->Step(1);
    EXPECT_TRUE(inFront->enabled());
    EXPECT_EQ(follow->hiddenOccluders(), 0u);
}

TEST_F(CameraControllerTest, SceneryShownOrPutOnTheLayerLaterIsHiddenToo) {
    clock->Step(2); // the camera has looked once, with nothing to hide
    auto tree = [&](SceneObject* parent, int layer) {
        SceneObject& o = world->CreateObject("Tree", parent);
        o.SetLayer(layer);
        o.transform().SetPosition({2, 0, -8});
        auto& r = o.AddComponent<MeshRenderer>();
        r.SetMesh(Mesh::Box(glm::vec3(2, 6, 2)));
        return &r;
    };
    SceneObject& piece = world->CreateObject("Piece");
    // This tree is on the right layer from the start, but its parent is switched off. While the
    // parent is inactive the tree must not be counted as hidden.
    MeshRenderer* shownLater = tree(&piece, follow->occluderLayer);
    piece.SetActive(false);
    clock->Step(2);
    EXPECT_EQ(follow->hiddenOccluders(), 0u);
    piece.SetActive(true);
    // One frame is enough to notice the change, so scenery cannot be collected just once at the
    // start.
    clock->Step(1);
    EXPECT_FALSE(shownLater->enabled());
    MeshRenderer* moved = tree(nullptr, 0);
    clock->Step(1);
    EXPECT_TRUE(moved->enabled());
    // The object is neither new nor newly activated here; the change of layer alone has to bring
    // it into the search.
    moved->sceneObject().SetLayer(follow->occluderLayer);
    clock->Step(1);
    EXPECT_FALSE(moved->enabled());
    EXPECT_EQ(follow->hiddenOccluders(), 2u);
}

TEST_F(CameraControllerTest, DepthTextureModeIsSetWhileTheComponentLives) {
    SceneObject& o = world->CreateObject("Depth Camera");
    auto& c = o.AddComponent<Camera>();
    EXPECT_EQ(c.depthTextureMode, DepthTextureMode::None);
    auto& mode = o.AddComponent<CameraDepthTextureMode>();
    // The mode is set as soon as the component is added, with no frame in between.
    EXPECT_EQ(c.depthTextureMode, DepthTextureMode::Depth);
    // Destroys the component and not its object, so the camera is still there to be checked.
    world->DestroyImmediate(mode);
    EXPECT_EQ(c.depthTextureMode, DepthTextureMode::None);
}

TEST_F(CameraControllerTest, TheShippedPresetsLoadWithDistinctAspects) {
    UseAssets(Testing::GameAssets());
    auto config = Resources::Load<CameraPointsHandlerConfig>("Configs/CameraPointsConfig");
    ASSERT_TRUE(config && config->IsInitialized());
    for (std::size_t i = 0; i < config->settings.size(); ++i) {
        const auto& p = config->settings[i];
        // The offset ahead is the negated x, so the smaller x is the one further ahead. Equal
        // values are allowed.
        EXPECT_LE(p.rightMostPoint.x, p.leftMostPoint.x) << p.presetName << ": further ahead at speed";
        EXPECT_GT(p.topMostPoint.y, 0) << p.presetName;
        EXPECT_LT(p.bottomMostPoint.y, 0) << p.presetName;
        // Comparing with the earlier presets alone covers each pair once. A repeated aspect would
        // make the later preset unreachable, since the search passes over it.
        for (std::size_t k = 0; k < i; ++k) EXPECT_NE(config->settings[k].GetAspect(), p.GetAspect()) << p.presetName;
    }
    EXPECT_EQ(config->GetClosestToRatioPoints(1920.0f / 1080.0f)->presetName, "Mobile Phones");
}

} // namespace
