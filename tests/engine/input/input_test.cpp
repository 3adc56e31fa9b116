/*
 * Feeds hand-made SDL events to Input and checks the touches, buttons, tilt, screen orientation
 * and frame pacing that come out. BeginFrame opens a frame and ages the state of the last one;
 * ProcessEvent then changes the current frame, and the queries read it. Positions are drawable
 * pixels with y up from the bottom, while SDL counts down from the top, so expected y values are
 * flipped.
 */
#include "input/input.hpp"
#include "input/screen.hpp"

#include <SDL.h>
#include <gtest/gtest.h>

namespace Vantorel::Engine {
namespace {

// SDL gives finger positions as fractions of the window, from 0 to 1, unlike the mouse, which uses
// window units.
SDL_Event Finger(Uint32 type, SDL_FingerID id, float x, float y) {
    SDL_Event e{};
    e.type = type;
    e.tfinger.fingerId = id;
    e.tfinger.x = x;
    e.tfinger.y = y;
    return e;
}
// SDL_Event is a union, and motion and button events lay out their coordinates differently, so x
// and y must go into the member that matches the type.
SDL_Event Mouse(Uint32 type, int x, int y, Uint8 button = SDL_BUTTON_LEFT) {
    SDL_Event e{};
    e.type = type;
    if (type == SDL_MOUSEMOTION) {
        e.motion.x = x;
        e.motion.y = y;
    } else {
        e.button.x = x;
        e.button.y = y;
        e.button.button = button;
    }
    return e;
}
SDL_Event Key(Uint32 type, SDL_Keycode k, bool repeat = false) {
    SDL_Event e{};
    e.type = type;
    e.key.keysym.sym = k;
    e.key.repeat = repeat;
    return e;
}

class InputTest : public ::testing::Test {
protected:
    // Input and Screen keep static state that outlives a test. Keys, bindings, size and a reported
    // orientation are put back here, or one test's leftovers would change the next one's results.
    void SetUp() override {
        Input::Reset();
        Input::ResetBindings();
        Screen::SetSize(800, 600);
        Screen::ClearReportedOrientation();
        Input::SetWindowMetrics(1.0f, 600);
        Input::BeginFrame();
    }
};

TEST_F(InputTest, FingersAreTouchesThroughTheirPhasesWithBottomLeftPositions) {
    Input::ProcessEvent(Finger(SDL_FINGERDOWN, 77, 0.25f, 0.25f));
    Input::ProcessEvent(Finger(SDL_FINGERDOWN, 91, 0.75f, 0.5f));
    ASSERT_EQ(Input::touchCount(), 2);
    EXPECT_EQ(Input::GetTouch(0).phase, TouchPhase::Began);
    // 0.25 of 800 is 200 across; 0.25 down from the top of 600 leaves 450 above the bottom.
    EXPECT_EQ(Input::GetTouch(0).position, glm::vec2(200, 450)) << "y up from the bottom";
    EXPECT_NE(Input::GetTouch(0).fingerId, Input::GetTouch(1).fingerId);

    Input::BeginFrame();
    Input::ProcessEvent(Finger(SDL_FINGERMOTION, 77, 0.30f, 0.25f));
    EXPECT_EQ(Input::GetTouch(0).phase, TouchPhase::Moved);
    // A move of 0.05 across a width of 800 is 40 pixels.
    EXPECT_NEAR(Input::GetTouch(0).deltaPosition.x, 40, 1e-3f);
    EXPECT_EQ(Input::GetTouch(1).phase, TouchPhase::Stationary);

    Input::BeginFrame();
    Input::ProcessEvent(Finger(SDL_FINGERUP, 77, 0.30f, 0.25f));
    EXPECT_EQ(Input::GetTouch(0).phase, TouchPhase::Ended);
    Input::BeginFrame();
    ASSERT_EQ(Input::touchCount(), 1) << "an ended touch is gone the next frame";
    EXPECT_EQ(Input::GetTouch(0).phase, TouchPhase::Stationary);
}

TEST_F(InputTest, ATapWithinOneFrameIsSeenBeganThenEnded) {
    Input::ProcessEvent(Finger(SDL_FINGERDOWN, 5, 0.5f, 0.5f));
    // Both events arrive in one frame, so the end is held back until the next one. Code that polls
    // once a frame would otherwise never see the touch begin.
    Input::ProcessEvent(Finger(SDL_FINGERUP, 5, 0.5f, 0.5f));
    ASSERT_EQ(Input::touchCount(), 1);
    EXPECT_EQ(Input::GetTouch(0).phase, TouchPhase::Began);
    Input::BeginFrame();
    ASSERT_EQ(Input::touchCount(), 1);
    EXPECT_EQ(Input::GetTouch(0).phase, TouchPhase::Ended);
    Input::BeginFrame();
    EXPECT_EQ(Input::touchCount(), 0);
}

TEST_F(InputTest, LeftMouseButtonIsATouchAndFingerCopiesOfTheMouseAreIgnored) {
    Input::ProcessEvent(Mouse(SDL_MOUSEBUTTONDOWN, 100, 100));
    ASSERT_EQ(Input::touchCount(), 1);
    EXPECT_EQ(Input::GetTouch(0).fingerId, kMouseFingerId);
    EXPECT_EQ(Input::GetTouch(0).position, glm::vec2(100, 500));
    EXPECT_TRUE(Input::GetMouseButtonDown(0));
    Input::BeginFrame();
    Input::ProcessEvent(Mouse(SDL_MOUSEMOTION, 120, 90));
    EXPECT_EQ(Input::GetTouch(0).phase, TouchPhase::Moved);
    // From (100, 100) to (120, 90) in window units: 10 less in SDL's y is 10 more with y up.
    EXPECT_EQ(Input::GetTouch(0).deltaPosition, glm::vec2(20, 10));
    // SDL's mouse copy of a finger does not make a second touch.
    SDL_Event synthetic = Mouse(SDL_MOUSEBUTTONDOWN, 300, 300);
    synthetic.button.which = SDL_TOUCH_MOUSEID;
    Input::ProcessEvent(synthetic);
    EXPECT_EQ(Input::touchCount(), 1);
    Input::ProcessEvent(Mouse(SDL_MOUSEBUTTONUP, 120, 90));
    EXPECT_EQ(Input::GetTouch(0).phase, TouchPhase::Ended);
    EXPECT_TRUE(Input::GetMouseButtonUp(0));
    // On a high-DPI screen mouse units become drawable pixels.
    Input::SetWindowMetrics(2.0f, 300);
    Input::ProcessEvent(Mouse(SDL_MOUSEMOTION, 50, 100));
    // x is 50 * 2 = 100; y is flipped within the window height of 300 and then scaled: (300 - 100)
    // * 2 = 400.
    EXPECT_EQ(Input::mousePosition(), glm::vec2(100, 400));
}

TEST_F(InputTest, KeysAndBoundActionsReportHeldPressedAndReleased) {
    Input::ProcessEvent(Key(SDL_KEYDOWN, SDLK_d));
    EXPECT_TRUE(Input::GetButtonDown("Accelerate"));
    EXPECT_TRUE(Input::GetButton("Accelerate"));
    EXPECT_FALSE(Input::GetButton("Brake"));
    Input::BeginFrame();
    Input::ProcessEvent(Key(SDL_KEYDOWN, SDLK_d, true)); // auto-repeat is not a new press
    EXPECT_FALSE(Input::GetButtonDown("Accelerate"));
    EXPECT_TRUE(Input::GetButton("Accelerate"));
    Input::ProcessEvent(Key(SDL_KEYUP, SDLK_d));
    // The release shows in the frame of the event, and the button stops counting as held in that
    // same frame.
    EXPECT_TRUE(Input::GetButtonUp("Accelerate"));
    EXPECT_FALSE(Input::GetButton("Accelerate"));
    // An action without a binding reads as not held.
    EXPECT_FALSE(Input::GetButton("NoSuchAction"));
    Input::Bind("Boost", {SDLK_b});
    Input::ProcessEvent(Key(SDL_KEYDOWN, SDLK_b));
    EXPECT_TRUE(Input::GetButton("Boost"));
    for (const char* action : {"Accelerate", "Brake", "Boost", "Skill", "Pause", "DebugOverlay", "TiltLeft", "TiltRight"})
        EXPECT_TRUE(Input::bindings().count(action)) << action;
}

TEST_F(InputTest, LosingFocusReleasesHeldKeysAndCancelsTouches) {
    Input::ProcessEvent(Key(SDL_KEYDOWN, SDLK_SPACE));
    Input::ProcessEvent(Finger(SDL_FINGERDOWN, 1, 0.5f, 0.5f));
    // Starts a new frame, so the key and the finger are already held when focus goes and not just
    // pressed.
    Input::BeginFrame();
    SDL_Event focus{};
    focus.type = SDL_WINDOWEVENT;
    focus.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
    // No key-up or finger-up event is sent; losing focus alone has to end both. The release and
    // the cancelled touch can still be read during this frame.
    Input::ProcessEvent(focus);
    EXPECT_FALSE(Input::GetButton("Boost"));
    EXPECT_TRUE(Input::GetButtonUp("Boost"));
    ASSERT_EQ(Input::touchCount(), 1);
    EXPECT_EQ(Input::GetTouch(0).phase, TouchPhase::Canceled);
}

TEST_F(InputTest, GyroStandInTiltsWithKeysAndMouseDragAndSettlesBack) {
    Gyroscope& g = Input::gyro();
    ASSERT_FALSE(g.hardware);
    Input::ProcessEvent(Key(SDL_KEYDOWN, SDLK_e));
    // Half a second of holding the key reaches the 45 degree limit. Gravity then leans sideways
    // with x near sin 45 = 0.71, and after a second without the key it points straight down again.
    for (int i = 0; i < 30; ++i) Input::BeginFrame(1.0f / 60.0f);
    EXPECT_NEAR(g.tilt, glm::radians(45.0f), 1e-3f) << "held long enough it reaches the limit";
    EXPECT_GT(g.gravity.x, 0.6f);
    Input::ProcessEvent(Key(SDL_KEYUP, SDLK_e));
    for (int i = 0; i < 60; ++i) Input::BeginFrame(1.0f / 60.0f);
    EXPECT_NEAR(g.tilt, 0.0f, 1e-5f);
    EXPECT_NEAR(g.gravity.y, -1.0f, 1e-5f);
    // Right-button drag: a quarter of the screen to the left is full tilt left.
    Input::ProcessEvent(Mouse(SDL_MOUSEBUTTONDOWN, 400, 300, SDL_BUTTON_RIGHT));
    Input::ProcessEvent(Mouse(SDL_MOUSEMOTION, 300, 300));
    Input::BeginFrame();
    // The drag covers 100 of 800 pixels, an eighth of the width and so half of the quarter that
    // means full tilt: 45 / 2 = 22.5 degrees, negative for left.
    EXPECT_NEAR(g.tilt, -glm::radians(22.5f), 1e-3f);
    EXPECT_EQ(Input::touchCount(), 0) << "the right button is no touch";
}

TEST_F(InputTest, ScreenOrientationFollowsTheAspectUnlessTheDisplayReportsOne) {
    struct Case {
        int w, h;
        ScreenOrientation expected;
    };
    // The square case fixes the tie: equal width and height count as landscape.
    for (Case c : {Case{1920, 1080, ScreenOrientation::LandscapeLeft}, Case{1080, 1920, ScreenOrientation::Portrait},
                   Case{600, 600, ScreenOrientation::LandscapeLeft}}) {
        Screen::SetSize(c.w, c.h);
        EXPECT_EQ(Screen::orientation(), c.expected) << c.w << "x" << c.h;
        EXPECT_EQ(Screen::width(), c.w);
    }
    // The size is still 600 by 600, which alone would give LandscapeLeft, so the result shows that
    // a reported orientation wins over the aspect.
    Screen::SetOrientation(ScreenOrientation::LandscapeRight);
    EXPECT_EQ(Screen::orientation(), ScreenOrientation::LandscapeRight);
    Screen::SetSize(0, -5);
    EXPECT_EQ(Screen::width(), 1) << "a minimised window never reports zero";
}

TEST(Application, TargetFrameRateGivesTheWaitAfterAFrame) {
    Application::SetTargetFrameRate(50);
    // 50 frames a second give each frame 0.02 s, and 0.005 s of work leaves 0.015 s to wait. A
    // frame of 0.05 s is already late and waits 0, never a negative time.
    EXPECT_NEAR(Application::FrameWait(0.005), 0.015, 1e-9);
    EXPECT_EQ(Application::FrameWait(0.05), 0);
    // Zero is stored as -1, which means no limit, so even a very short frame gets no wait and no
    // division by zero can follow.
    Application::SetTargetFrameRate(0);
    EXPECT_EQ(Application::targetFrameRate(), -1);
    EXPECT_EQ(Application::FrameWait(0.001), 0);
}

} // namespace
} // namespace Vantorel::Engine
