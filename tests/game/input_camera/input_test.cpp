// The input listener's buttons and fallbacks, swipes, the gyroscope and the animators.
#include "test_world.hpp"

#include <input_camera/input.hpp>
#include <input_camera/transform_animators.hpp>
#include <scene/scene_object.hpp>

#include <glm/gtc/constants.hpp>

using namespace Vantorel;
using namespace Vantorel::Engine;

namespace {

// The tests pass in its address and flip pressed afterwards, so a change reaches the listener only
// when it reads the button again on a later frame.
struct HeldButton : IPressableButton {
    bool pressed = false;
    bool isPressed() const override { return pressed; }
};

class InputTest : public Testing::GameTest {};

// StartedDeceleration marks the change from released to pressed, not the held state: five frames
// with the brake down raise it once.
TEST_F(InputTest, DecelerateStartsOncePerPressAndButtonsDecide) {
    SceneObject& o = world->CreateObject("Input");
    auto& input = o.AddComponent<InputListener>();
    HeldButton accel, brake;
    input.SetAccelerateButton(&accel);
    input.SetDeccelerateButton(&brake);
    int started = 0;
    input.StartedDeceleration.Subscribe([&] { ++started; });
    brake.pressed = true;
    clock->Step(5);
    EXPECT_TRUE(input.isDecelerating());
    EXPECT_EQ(started, 1);
    // The frame with the brake up is what arms the event again. Without this step the listener
    // would see one long press and started would stay at 1.
    brake.pressed = false;
    clock->Step();
    brake.pressed = true;
    clock->Step();
    EXPECT_EQ(started, 2);
    accel.pressed = true;
    clock->Step();
    EXPECT_TRUE(input.isAccelerating());
    // The checks follow without another step and with both buttons still pressed, so the reset is
    // seen on the listener's own state, not on the buttons.
    input.ResetInput();
    EXPECT_FALSE(input.isAccelerating());
    EXPECT_FALSE(input.isDecelerating());
}

TEST_F(InputTest, OverrideDrivesWhateverTheButtonsSay) {
    SceneObject& o = world->CreateObject("Input");
    auto& input = o.AddComponent<InputListener>();
    HeldButton accel;
    input.SetAccelerateButton(&accel);
    // The button is up throughout, so the acceleration can come only from the override. Passing
    // nullopt hands control back to the button, and the next step reads false again.
    input.SetDriveOverride(DriveState{true, false});
    clock->Step();
    EXPECT_TRUE(input.isAccelerating());
    input.SetDriveOverride(std::nullopt);
    clock->Step();
    EXPECT_FALSE(input.isAccelerating());
}

TEST_F(InputTest, SwipesAreMeasuredInScreenWidths) {
    struct Case { glm::vec2 move; double seconds; std::optional<glm::vec2> swipe; };
    // Moves are in pixels on a screen 1000 wide, so 200 pixels give 200 / 1000 = 0.2 and 300
    // vertical pixels give 0.3.
    const Case cases[] = {
        {{200, 0}, 0.3, glm::vec2(0.2f, 0)},
        {{100, 0}, 0.3, std::nullopt},       // 0.1 < 0.15
        {{200, 0}, 0.6, std::nullopt},       // too slow
        {{0, 300}, 0.2, glm::vec2(0, 0.3f)}, // vertical, still by the width
    };
    for (const Case& c : cases) {
        TouchInput t;
        std::optional<glm::vec2> got;
        t.Swiped.Subscribe([&](glm::vec2 d) { got = d; });
        Touch touch;
        touch.position = {100, 100};
        touch.phase = TouchPhase::Began;
        t.UpdateInput({touch}, 1.0, 1000);
        touch.position += c.move;
        touch.phase = TouchPhase::Ended;
        t.UpdateInput({touch}, 1.0 + c.seconds, 1000);
        // Must be an ASSERT: once it passes, a set got means c.swipe is set too, so the reads
        // through it below have a value.
        ASSERT_EQ(got.has_value(), c.swipe.has_value());
        if (got) {
            EXPECT_NEAR(got->x, c.swipe->x, 1e-5);
            EXPECT_NEAR(got->y, c.swipe->y, 1e-5);
        }
    }
}

// Each update adds the whole rotationRate, with no frame time: 5 * 0.5 = 2.5 unclamped, held at
// the border 1 in gyroInput. Scaling maps the borders to 0..1, so x at 1 gives 1 and y at -1 gives
// 0.
TEST_F(InputTest, GyroscopeAccumulatesClampsAndScales) {
    Gyroscope gyro;
    gyro.enabled = true;
    gyro.rotationRate = {0.5f, -0.5f, 0};
    GyroscopeInput g;
    // Until a device and borders are given the scaled value is NaN, which a reader has to expect.
    EXPECT_TRUE(std::isnan(g.gyroInputScaled().x));
    g.Init(&gyro);
    g.SetClampBorders({-1, -1, -1}, {1, 1, 1});
    for (int i = 0; i < 5; ++i) g.UpdateInput();
    EXPECT_FLOAT_EQ(g.gyroInput.x, 1.0f);
    EXPECT_FLOAT_EQ(g.gyroInputUnclamped.x, 2.5f);
    EXPECT_FLOAT_EQ(g.gyroInputScaled().x, 1.0f);
    EXPECT_FLOAT_EQ(g.gyroInputScaled().y, 0.0f);
    // With the device off, an update leaves the sum at 2.5; it neither adds to it nor clears it.
    g.DisableGyroscope();
    g.UpdateInput();
    EXPECT_FLOAT_EQ(g.gyroInputUnclamped.x, 2.5f);
    g.ResetInput();
    EXPECT_EQ(g.gyroInput, glm::vec3(0.0f));
}

TEST_F(InputTest, SineWaveFollowsTheGameClock) {
    SceneObject& o = world->CreateObject("Bob");
    o.transform().SetPosition({0, 1, 0});
    auto& wave = o.AddComponent<TransformWaveMovement>();
    wave.amplitude = 2;
    wave.movementSpeed = glm::pi<float>();
    clock->Step(30); // 0.5 s
    // The expected height is worked out from Time::time(), not from a fixed 0.5, so the wave's
    // phase has to come from the game clock.
    EXPECT_NEAR(o.transform().position().y, 1.0f + 2.0f * std::sin(glm::pi<float>() * float(Time::time())), 1e-3);
}

TEST_F(InputTest, AttachPointsAreFoundByExactName) {
    SceneObject& car = world->CreateObject("Car");
    SceneObject& seat = world->CreateObject("Seat", &car);
    seat.AddComponent<AttachPoint>()._pointName = "DriverSeat";
    auto& provider = car.AddComponent<AttachPointsProvider>();
    // The point sits on a child of the provider's object, and the lookup returns that child's
    // transform. Collect runs after the point has its name.
    provider.Collect();
    EXPECT_EQ(provider.GetAttachPoint("DriverSeat"), &seat.transform());
    EXPECT_EQ(provider.GetAttachPoint("driverseat"), nullptr);
}

} // namespace
