// The level camera: it stands to the side, leads the vehicle, pulls back with speed,
// picks its preset by aspect ratio and jumps with a teleported vehicle.
#include "test_world.hpp"

#include <input_camera/level_camera.hpp>
#include <render/camera.hpp>
#include <render/components.hpp>
#include <scene/scene_object.hpp>

using namespace Vantorel;
using namespace Vantorel::Engine;

namespace {

class LevelCameraTest : public Testing::GameTest {
protected:
    void SetUp() override {
        Testing::GameTest::SetUp();
        car = &world->CreateObject("Car");
        SceneObject& c = world->CreateObject("Camera");
        cam = &c.AddComponent<Camera>();
        // Set before the follow camera is added: 1920 / 1080 is the aspect ratio whose preset the
        // distances at rest are compared with.
        cam->SetTargetSize(1920, 1080);
        follow = &c.AddComponent<LevelCamera>();
        follow->SetTarget(car);
    }
    // Drives the car along +X at `speed` for `seconds`; returns the camera's distance behind it.
    float DriveAt(float speed, float seconds) {
        // A clock step is 1/60 s, so DriveAt(5, 4) is 240 frames of 5/60 m each, 20 m in all.
        const int frames = int(seconds * 60);
        for (int i = 0; i < frames; ++i) {
            // The car moves before the step, so the camera works with this frame's position. Only
            // x changes, which means a change in the returned z distance comes from the camera
            // alone.
            glm::vec3 p = car->transform().position();
            car->transform().SetPosition(p + glm::vec3(speed / 60.0f, 0, 0));
            clock->Step();
        }
        // The camera stands at a smaller z than the car and looks along +Z, so the distance comes
        // out positive.
        return car->transform().position().z - follow->transform().position().z;
    }
    SceneObject* car = nullptr;
    Camera* cam = nullptr;
    LevelCamera* follow = nullptr;
};

TEST_F(LevelCameraTest, FollowsFromTheSideAndPullsBackWithSpeed) {
    // A second at speed 0 gives the camera time to settle, and the result is the base the
    // pull-back at speed is measured from.
    const float atRest = DriveAt(0, 1);
    EXPECT_NEAR(atRest, follow->PresetFor(16.0f / 9.0f).distance, 0.01f);
    // Looking along +Z, a little down, from above the car.
    EXPECT_GT(follow->transform().forward().z, 0.95f);
    EXPECT_LT(follow->transform().forward().y, 0.0f);
    EXPECT_GT(follow->transform().position().y, car->transform().position().y);
    EXPECT_NEAR(cam->fieldOfView, 35.0f, 0.01f);

    // The legs run on from one another with no reset in between. Four seconds each let the
    // smoothed distance and lead come close to their final values before they are compared.
    const float slow = DriveAt(5, 4);
    const float fast = DriveAt(20, 4);
    EXPECT_GT(slow, atRest + 1.0f);
    EXPECT_GT(fast, slow + 3.0f);
    EXPECT_LE(fast, atRest + follow->maxPullBack + 0.01f);
    // It leads the car: the car stays left of the camera's aim, further at speed.
    const float leadFast = follow->transform().position().x - car->transform().position().x;
    EXPECT_GT(leadFast, follow->screenOffset + 2.0f);
    // The car is moved by setting its position, so the velocity has to be derived from that
    // movement: 20/60 m in 1/60 s is 20 m/s.
    EXPECT_NEAR(follow->targetVelocity().x, 20.0f, 0.5f);

    // Stopped, it comes back in.
    const float stopped = DriveAt(0, 6);
    // The tolerance is wider than at the start because the camera eases back in, and a small rest
    // may remain after six seconds.
    EXPECT_NEAR(stopped, atRest, 0.2f);
    EXPECT_NEAR(follow->transform().position().x - car->transform().position().x, follow->screenOffset, 0.2f);
}

TEST_F(LevelCameraTest, HeightHoldsOverBumpsAndFollowsClimbs) {
    DriveAt(0, 1);
    const float rest = follow->transform().position().y;
    for (int i = 0; i < 120; ++i) {
        // A square wave that changes sides every 10 frames: i / 10 is even for frames 0 to 9,
        // which gives -1.2, and odd for 10 to 19, which gives 1.2. The camera's height must not
        // react to either side.
        car->transform().SetPosition({0, (i / 10) % 2 ? 1.2f : -1.2f, 0});
        clock->Step();
    }
    EXPECT_NEAR(follow->transform().position().y, rest, 1e-4f) << "bumps inside the dead zone";
    car->transform().SetPosition({0, 10, 0});
    clock->Step(240);
    // The camera follows only until the car is back at the edge of the dead zone, so after a climb
    // it stays lower than its full height by heightDeadZone. The rise from 1.2 to 10 is followed
    // this way and not treated as a teleport, which would end at the full height.
    EXPECT_NEAR(follow->transform().position().y, 10 + follow->height - follow->heightDeadZone, 0.05f);
}

TEST_F(LevelCameraTest, ReversingLeadsBehind) {
    DriveAt(-8, 4);
    // The lead changes sign with the direction of travel: in reverse it is taken off screenOffset,
    // so the camera's x offset drops below its resting value.
    EXPECT_LT(follow->transform().position().x - car->transform().position().x, follow->screenOffset - 1.0f);
}

// The nearest aspect ratio wins, also for screens outside the list: 2960 / 1440 is about 2.06,
// which is 0.11 from 19.5 / 9 but 0.28 from 16 / 9, and 1280 / 1024 = 1.25 falls to 4 / 3.
TEST_F(LevelCameraTest, PresetByAspectRatio) {
    struct Case {
        int width, height;
        float expectedAspect;
    } cases[] = {{1024, 768, 4.0f / 3.0f}, {1920, 1080, 16.0f / 9.0f}, {2340, 1080, 19.5f / 9.0f}, {2960, 1440, 19.5f / 9.0f}, {1280, 1024, 4.0f / 3.0f}};
    for (const Case& c : cases) {
        cam->SetTargetSize(c.width, c.height);
        // Snap puts the camera at its resting place for the new size at once, so the position and
        // field of view can be read without stepping the clock.
        follow->Snap();
        const CameraPreset& p = follow->PresetFor(float(c.width) / float(c.height));
        EXPECT_FLOAT_EQ(p.aspect, c.expectedAspect) << c.width << "x" << c.height;
        EXPECT_NEAR(car->transform().position().z - follow->transform().position().z, p.distance, 0.01f) << c.width << "x" << c.height;
        EXPECT_FLOAT_EQ(cam->fieldOfView, p.fieldOfView);
    }
    // Of two presets as near, the later one.
    follow->presets = {{1.5f, 10, 30}, {2.0f, 12, 31}};
    EXPECT_FLOAT_EQ(follow->PresetFor(1.75f).distance, 12);
    // The wide preset now comes first, so the choice can't lean on the list's order: 2.0 is 0.22
    // from 16 / 9 and 0.67 from 4 / 3, while 1.5 is 0.28 and 0.17 away.
    follow->presets = {{16.0f / 9.0f, 21, 35}, {4.0f / 3.0f, 25, 36}};
    EXPECT_FLOAT_EQ(follow->PresetFor(2.0f).aspect, 16.0f / 9.0f);
    EXPECT_FLOAT_EQ(follow->PresetFor(1.5f).aspect, 4.0f / 3.0f);
    // The default presets have to be back before the last check, which compares two of them.
    follow->presets = LevelCamera{}.presets;
    // Narrower screens stand further back.
    EXPECT_GT(follow->PresetFor(4.0f / 3.0f).distance, follow->PresetFor(19.5f / 9.0f).distance);
}

TEST_F(LevelCameraTest, TeleportedTargetIsFollowedAtOnceAndNoTargetHoldsStill) {
    DriveAt(10, 2);
    // After two seconds at 10 m/s the car is near x = 20, so this is a jump of about 480 m in one
    // frame. The camera must land on the plain resting offset, with no lead: the jump may not be
    // read as speed.
    car->transform().SetPosition({500, 20, 0});
    clock->Step();
    EXPECT_NEAR(follow->transform().position().x, 500 + follow->screenOffset, 0.01f);
    EXPECT_NEAR(follow->transform().position().y, 20 + follow->height, 0.01f);

    const glm::vec3 before = follow->transform().position();
    // The car is gone at once and the fixture's pointer to it may not be used from here on. The
    // camera reports a null target and keeps its last position.
    world->DestroyImmediate(*car);
    clock->Step(10);
    EXPECT_EQ(follow->target(), nullptr);
    EXPECT_EQ(follow->transform().position(), before);
}

TEST_F(LevelCameraTest, SceneryInFrontOfTheVehicleIsHiddenWhileItCoversIt) {
    auto tree = [&](const char* name, glm::vec3 at, int layer) {
        SceneObject& o = world->CreateObject(name);
        o.SetLayer(layer);
        o.transform().SetPosition(at);
        auto& r = o.AddComponent<MeshRenderer>();
        r.SetMesh(Mesh::Box(glm::vec3(2, 6, 2)));
        return &r;
    };
    // The car is at the origin and the camera at negative z, so z = -8 lies between them and z = 8
    // lies beyond the car. The box at x = 60 has the same depth but is far from the line of sight.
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
    DriveAt(0, 0.5f);
    // The camera has to go on testing renderers it has switched off itself. If it skipped disabled
    // ones, the tree would come back while it still stands in the way.
    EXPECT_FALSE(inFront->enabled()) << "stays hidden while it still covers the vehicle";
    EXPECT_EQ(follow->hiddenOccluders(), 1u);
    // Once the vehicle has gone on, the tree is drawn again.
    DriveAt(25, 3);
    // Three seconds at 25 m/s take the car 75 m along x, well clear of the tree at x = 2, and the
    // camera turns the renderer it hid back on.
    EXPECT_TRUE(inFront->enabled());
    EXPECT_EQ(follow->hiddenOccluders(), 0u);
}

TEST_F(LevelCameraTest, SceneryShownOrPutOnTheLayerLaterIsHiddenToo) {
    clock->Step(2); // the camera has looked once, with nothing to hide
    auto tree = [&](SceneObject* parent, int layer) {
        SceneObject& o = world->CreateObject("Tree", parent);
        o.SetLayer(layer);
        o.transform().SetPosition({2, 0, -8});
        auto& r = o.AddComponent<MeshRenderer>();
        r.SetMesh(Mesh::Box(glm::vec3(2, 6, 2)));
        return &r;
    };
    // In a piece of the level that is shown later.
    SceneObject& piece = world->CreateObject("Piece");
    MeshRenderer* shownLater = tree(&piece, follow->occluderLayer);
    // With its parent inactive the tree is not drawn, so it must not be counted as hidden,
    // although it has the right layer and position.
    piece.SetActive(false);
    clock->Step(2);
    EXPECT_EQ(follow->hiddenOccluders(), 0u);
    piece.SetActive(true);
    clock->Step(1);
    EXPECT_FALSE(shownLater->enabled());
    // Drawn until it is put on the scenery layer.
    MeshRenderer* moved = tree(nullptr, 0);
    clock->Step(1);
    EXPECT_TRUE(moved->enabled());
    // The layer changes on an object the camera has already passed over, and one step is enough
    // for it to be noticed. The first tree is still hidden, which makes the count 2.
    moved->sceneObject().SetLayer(follow->occluderLayer);
    clock->Step(1);
    EXPECT_FALSE(moved->enabled());
    EXPECT_EQ(follow->hiddenOccluders(), 2u);
}

} // namespace
