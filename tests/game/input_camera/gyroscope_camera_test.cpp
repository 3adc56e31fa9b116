// The menu camera's parallax: tilting turns it around its view point by the curves' angles,
// a screen rotation glides it back to its authored pose and clears the tilt, and without
// a gyroscope it stays where it was put.
#include "test_world.hpp"

#include <input/input.hpp>
#include <input/screen.hpp>
#include <input_camera/gyroscope_camera.hpp>
#include <input_camera/input.hpp>
#include <scene/scene_object.hpp>
#include <scene/transform.hpp>

#include <glm/gtx/vector_angle.hpp>

using namespace Vantorel;
using namespace Vantorel::Engine;

namespace {

class GyroscopeCameraTest : public Testing::GameTest {
protected:
    void SetUp() override {
        Testing::GameTest::SetUp();
        Screen::SetOrientation(ScreenOrientation::LandscapeLeft);
        DependencyManager::Initialize();
        input = DependencyManager::Get<InputListener>();
        ASSERT_NE(input, nullptr);
        input->gyroscopeInput.Init(&gyro); // a still device: the tilt is set by hand
        SceneObject& pivot = world->CreateObject("Garage");
        SceneObject& c = world->CreateObject("MenuCamera");
        c.transform().SetPosition({0, 0, -10});
        cam = &c.AddComponent<GyroscopeCamera>();
        cam->viewPoint = Ref<SceneObject>(&pivot);
    }
    void TearDown() override {
        Screen::ClearReportedOrientation();
        Testing::GameTest::TearDown();
    }
    // Degrees the camera has turned about the world's up axis around the pivot at the origin.
    float Yaw() const {
        const glm::vec3 p = cam->transform().position();
        return glm::degrees(std::atan2(-p.x, -p.z));
    }
    Gyroscope gyro;
    InputListener* input = nullptr;
    GyroscopeCamera* cam = nullptr;
};

TEST_F(GyroscopeCameraTest, TiltTurnsAroundTheViewPointAndARotationGlidesBack) {
    clock->Step(); // first frame: borders handed over, the gyroscope switched on
    EXPECT_TRUE(gyro.enabled);
    EXPECT_EQ(input->gyroscopeInput.gyroClampBorderMax, cam->gyroClampMax);

    // Tilted to the upper border on both axes: +3 degrees by x, +5 by y on the default curves.
    input->gyroscopeInput.gyroInput = cam->gyroClampMax;
    clock->Step();
    EXPECT_NEAR(Yaw(), -5.0f, 0.05f);
    EXPECT_NEAR(glm::length(cam->transform().position()), 10.0f, 1e-3f) << "it turns around the point";
    const glm::vec3 toPivot = glm::normalize(-cam->transform().position());
    EXPECT_NEAR(glm::dot(cam->transform().forward(), toPivot), 1.0f, 1e-4f) << "and keeps looking at it";
    EXPECT_FLOAT_EQ(cam->lastAngleX, 3.0f);
    EXPECT_FLOAT_EQ(cam->lastAngleY, 5.0f);
    const glm::vec3 tilted = cam->transform().position();
    clock->Step(5); // the same tilt turns it no further
    EXPECT_NEAR(glm::distance(cam->transform().position(), tilted), 0.0f, 1e-4f);

    // Back to level: it returns to where it started.
    input->gyroscopeInput.gyroInput = (cam->gyroClampMin + cam->gyroClampMax) * 0.5f;
    clock->Step();
    EXPECT_NEAR(Yaw(), 0.0f, 0.05f);

    // Tilt again, then turn the screen: it glides back over 0.2 s and forgets the tilt.
    input->gyroscopeInput.gyroInput = cam->gyroClampMin;
    clock->Step();
    EXPECT_NEAR(Yaw(), 5.0f, 0.05f);
    Screen::SetOrientation(ScreenOrientation::Portrait);
    clock->Step();
    EXPECT_TRUE(cam->needToCentralizeCamera);
    clock->Step(6); // 0.1 s: about halfway
    EXPECT_GT(Yaw(), 1.0f);
    EXPECT_LT(Yaw(), 4.0f);
    clock->Step(7);
    EXPECT_FALSE(cam->needToCentralizeCamera);
    EXPECT_NEAR(glm::distance(cam->transform().position(), glm::vec3(0, 0, -10)), 0.0f, 1e-3f);
    EXPECT_EQ(input->gyroscopeInput.gyroInput, glm::vec3(0.0f));
    EXPECT_EQ(cam->lastAngleX, 0.0f);
    EXPECT_EQ(cam->lastOrientation, ScreenOrientation::Portrait);
}

TEST_F(GyroscopeCameraTest, WithoutAGyroscopeTheCameraStaysPut) {
    input->gyroscopeInput.Init(nullptr);
    clock->Step();
    input->gyroscopeInput.gyroInput = cam->gyroClampMax;
    clock->Step(10);
    EXPECT_EQ(cam->transform().position(), glm::vec3(0, 0, -10));
}

} // namespace
