/*
 * Checks a camera's conversions between world, viewport and screen space, for perspective and
 * orthographic cameras, turned or not, on full and partial rects. The fixture builds one camera
 * per case in a fresh world, and the parameterised tests push points through a conversion and back
 * or compare them with the camera's own axes. A separate test covers how the main camera is picked
 * among several.
 */
#include "render/camera.hpp"
#include "scene/scene_object.hpp"
#include "scene/world.hpp"

#include <gtest/gtest.h>

namespace Vantorel::Engine {
namespace {

struct CameraCase {
    const char* name;
    bool orthographic;
    glm::vec3 position;
    glm::vec3 euler;
    ViewportRect rect;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in CameraCase's namespace;
// failures then print the case name, not raw bytes.
void PrintTo(const CameraCase& c, std::ostream* os) { *os << c.name; }

class CameraProjection : public ::testing::TestWithParam<CameraCase> {
protected:
    void SetUp() override {
        world.MakeCurrent();
        const CameraCase& c = GetParam();
        SceneObject& o = world.CreateObject("Camera");
        o.transform().SetPosition(c.position);
        o.transform().SetEulerAngles(c.euler);
        cam = &o.AddComponent<Camera>();
        cam->orthographic = c.orthographic;
        cam->orthographicSize = 4;
        cam->fieldOfView = 35;
        cam->rect = c.rect;
        // The pixel expectations below are fractions of this size, so change them together.
        cam->SetTargetSize(1280, 720);
    }
    World world;
    // Points at a component of the object made in `world`; the fixture does not delete it.
    Camera* cam = nullptr;
};

void ExpectNear(glm::vec3 a, glm::vec3 b, float eps) {
    EXPECT_NEAR(a.x, b.x, eps);
    EXPECT_NEAR(a.y, b.y, eps);
    EXPECT_NEAR(a.z, b.z, eps);
}

TEST_P(CameraProjection, WorldViewportWorldRoundTrips) {
    const glm::vec3 points[] = {{0, 0, 10}, {3, -2, 25}, {-5, 4, 8}, {0.5f, 0.5f, 120}};
    for (glm::vec3 local : points) {
        // Hides the fixture's `world` for the rest of the loop body.
        glm::vec3 world = cam->transform().TransformPoint(local);
        glm::vec3 v = cam->WorldToViewportPoint(world);
        EXPECT_NEAR(v.z, local.z, 1e-3f) << "viewport z is the distance along forward";
        // The tolerance grows with depth: 0.016 at z = 8, but 0.24 at z = 120.
        ExpectNear(cam->ViewportToWorldPoint(v), world, 2e-3f * std::max(1.0f, local.z));
        glm::vec3 s = cam->WorldToScreenPoint(world);
        ExpectNear(cam->ScreenToWorldPoint(s), world, 2e-3f * std::max(1.0f, local.z));
    }
}

TEST_P(CameraProjection, ViewportCornersAndCentre) {
    // The centre of the viewport is straight ahead; (0,0) is bottom-left, (1,1) top-right.
    glm::vec3 ahead = cam->transform().position() + cam->transform().forward() * 10.0f;
    ExpectNear(cam->WorldToViewportPoint(ahead), {0.5f, 0.5f, 10}, 1e-4f);
    glm::vec3 upRight = cam->ViewportToWorldPoint({1, 1, 10});
    // Undoing the rotation puts the offset in the camera's axes, so the signs mean right and up
    // even for a turned camera.
    glm::vec3 rel = glm::inverse(cam->transform().rotation()) * (upRight - cam->transform().position());
    EXPECT_GT(rel.x, 0);
    EXPECT_GT(rel.y, 0);
    // Screen pixels follow the camera's rect.
    glm::vec3 s = cam->ViewportToScreenPoint({0, 0, 1});
    // For PerspectiveHalfRect the corner is at pixel (0.5 * 1280, 0.25 * 720) = (640, 180).
    EXPECT_NEAR(s.x, GetParam().rect.x * 1280, 1e-3f);
    EXPECT_NEAR(s.y, GetParam().rect.y * 720, 1e-3f);
}

TEST_P(CameraProjection, ScreenPointToRayPassesThroughThePoint) {
    glm::vec3 target = cam->transform().TransformPoint({2, -1, 15});
    glm::vec3 screen = cam->WorldToScreenPoint(target);
    Ray ray = cam->ScreenPointToRay(screen);
    EXPECT_NEAR(glm::length(ray.direction), 1.0f, 1e-5f);
    // With a unit direction this is the distance to the ray's closest point to the target; a
    // positive value rules out a ray pointing backwards.
    float along = glm::dot(target - ray.origin, ray.direction);
    EXPECT_GT(along, 0);
    ExpectNear(ray.GetPoint(along), target, 5e-3f);
    // The origin lies on the near plane.
    EXPECT_NEAR(glm::dot(ray.origin - cam->transform().position(), cam->transform().forward()), cam->nearClipPlane, 1e-4f);
}

// Names become part of the test names, so they must be unique and free of spaces or punctuation.
INSTANTIATE_TEST_SUITE_P(Cameras, CameraProjection,
                         ::testing::Values(CameraCase{"PerspectiveAtOrigin", false, {0, 0, 0}, {0, 0, 0}, {}},
                                           CameraCase{"PerspectiveTurned", false, {4, 3, -20}, {10, -25, 5}, {}},
                                           CameraCase{"PerspectiveHalfRect", false, {0, 2, -10}, {0, 0, 0}, {0.5f, 0.25f, 0.5f, 0.5f}},
                                           CameraCase{"Orthographic", true, {1, 2, -10}, {0, 30, 0}, {}},
                                           CameraCase{"OrthographicSideOn", true, {0, 0, -50}, {0, 0, 0}, {0.1f, 0, 0.8f, 1}}),
                         [](const auto& info) { return std::string(info.param.name); });

// B wins with depth -1 against 2 although A came first; the tag then outranks depth, but only
// while A is enabled.
TEST(Camera, MainPrefersTheTaggedCameraElseTheLowestDepth) {
    World world;
    world.MakeCurrent();
    auto& a = world.CreateObject("A").AddComponent<Camera>();
    a.depth = 2;
    auto& b = world.CreateObject("B").AddComponent<Camera>();
    b.depth = -1;
    EXPECT_EQ(Camera::main(), &b);
    a.sceneObject().SetTag("MainCamera");
    EXPECT_EQ(Camera::main(), &a);
    a.SetEnabled(false);
    EXPECT_EQ(Camera::main(), &b);
}

} // namespace
} // namespace Vantorel::Engine
