#pragma once
// A vehicle test's world: the game's world, clock and container (GameTest) with the physics
// attached to the frame loop, the buttons held through the input listener, and a level
// driven by the type's autopilot in the same world.
#include "test_world.hpp"

#include <core/json.hpp>
#include <input_camera/input.hpp>
#include <level_flow/game_state_machine.hpp>
#include <physics/physics_world.hpp>
#include <session/headless_session.hpp>

namespace Vantorel::Testing {

class VehicleTest : public GameTest {
protected:
    void SetUp() override {
        GameTest::SetUp();
        physics = &Engine::PhysicsWorld::Of(*world);
        physics->Attach(*loop);
        DependencyManager::Initialize();
    }
    // Holds the two buttons (accelerate, decelerate) until told otherwise.
    void Hold(bool accelerate, bool decelerate) {
        DependencyManager::Get<InputListener>()->SetDriveOverride(DriveState{accelerate, decelerate});
    }
    // Steps the clock through `s` seconds of frames at 60 frames a second.
    void RunSeconds(float s) { clock->Step(int(s * 60)); }
    // Opens the level of the options in the fixture's world, lets the type's autopilot drive
    // it for at most `seconds` and returns the session's result line ({"result": "won", ...}).
    Engine::Json DriveWithTheAutopilot(HeadlessSessionOptions options, double seconds) {
        options.driver = SessionDriver::Autopilot;
        HeadlessSession session(*world, *loop);
        if (!session.Open(options)) return {{"result", "not opened"}, {"error", session.error()}};
        session.Run(seconds);
        return session.Finish();
    }
    static bool Won() { return dynamic_cast<WinGameState*>(DependencyManager::Get<GameStateMachine>()->currentState()) != nullptr; }

    Engine::PhysicsWorld* physics = nullptr;
};

} // namespace Vantorel::Testing
