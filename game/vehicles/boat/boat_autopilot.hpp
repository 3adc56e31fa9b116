#pragma once
// A driver of our own for the boat (the simulator's --autopilot and the tests): full speed
// where the way is clear, the speed chosen before a ramp so the boat comes down clear of
// mines and platforms' walls, the nose held up on the water (which the accelerator does
// by itself) and the hull levelled in the air to land flat on what lies below.
#include "input_camera/input.hpp"

#include <core/object.hpp>

#include <glm/vec3.hpp>

#include <optional>
#include <vector>

namespace Vantorel::Engine {
class PhysicsWorld;
class SceneObject;
class Rigidbody;
} // namespace Vantorel::Engine

namespace Vantorel::Vehicle {
class VehicleGroundedCollision;
}

namespace Vantorel::Boat {

class BoatMovement;

class BoatAutopilot {
public:
    float lookAhead = 45.0f;    // m of track read ahead for ramps and what lies past them
    float slowestJump = 7.0f;   // m/s: the slowest pace tried for a ramp
    // m/s: the fastest pace a ramp is taken at; faster boats fly further than the content
    // leaves room for between its deadly things, and less predictably.
    float fastestJump = 15.5f;
    float airPitchTolerance = 0.06f; // rad either side of the landing slope left alone

    BoatAutopilot(Engine::PhysicsWorld& physics, Engine::SceneObject& boat);
    // What to press in this frame.
    DriveState Decide();

    // Where a hull leaving (x, y) with velocity (vx, vy) first comes down on the track, if
    // it does within the look-ahead, and whether it meets a wall (a platform's face) or
    // passes through a deadly thing on the way.
    struct Flight {
        float x = 0, y = 0;
        bool wall = false, hazard = false;
    };
    std::optional<Flight> Landing(float x, float y, float vx, float vy);

private:
    // Height of what the boat can touch under x (water, ramps, platforms); nothing where
    // nothing is shown.
    std::optional<float> TrackAt(float x);
    // The lip of the next ramp ahead of x within the look-ahead: its x, y and slope (rad).
    struct Lip {
        float x = 0, y = 0, angle = 0;
    };
    std::optional<Lip> NextLip(float x);
    // Whether the boat's deadly sensor, with the hull's centre at (cx, cy), meets a deadly
    // thing (or will within `ahead` metres along the water).
    bool HitsHazard(float cx, float cy, float ahead) const;
    // The fastest pace, down to slowestJump, at which the boat leaving `lip` comes down
    // clear; climbRatio is the rise per metre it leaves with, when known (0: from the slope).
    float JumpSpeed(const Lip& lip, float fastest, float climbRatio);

    Engine::PhysicsWorld& _physics;
    Engine::Ref<Engine::SceneObject> _boat;
    Engine::Ref<Engine::Rigidbody> _body;
    Engine::Ref<BoatMovement> _movement;
    Engine::Ref<Vehicle::VehicleGroundedCollision> _grounded;
    std::vector<Engine::Ref<Engine::SceneObject>> _hazards; // deadly objects, found once
    bool _hazardsFound = false;
    struct Plan {
        float lipX = 0, speed = 0;
        bool valid = false;
    } _plan;
    float _stuckTime = 0, _reverseTime = 0;
};

} // namespace Vantorel::Boat
