#pragma once
// A small driver of our own for the forest car (the simulator's --autopilot): throttle to
// a target speed chosen by the slope ahead, ease off before descents and crests, and in
// the air pitch the car to match the ground it will land on.
#include "input_camera/input.hpp"
#include "vehicles/forest_car/forest_autopilot_settings.hpp"

#include <core/object.hpp>

#include <glm/vec3.hpp>

#include <optional>
#include <utility>
#include <limits>
#include <vector>

namespace Vantorel::Engine {
class PhysicsWorld;
class SceneObject;
} // namespace Vantorel::Engine

namespace Vantorel::ChunkAuthoring {
class VorhexFollowPathFollower;
}

namespace Vantorel::Vehicle::Forest {

class SUVMovement;

class ForestAutopilot {
public:
    // How it drives ("ForestAutopilotConfig"); what it remembers while it drives is private.
    ForestAutopilotSettings settings;

    ForestAutopilot(Engine::PhysicsWorld& physics, Engine::SceneObject& car,
                    const ForestAutopilotSettings& settings = ForestAutopilotSettings::Configured());
    // What to press in this frame.
    DriveState Decide();

    // Where a moving obstacle will be (world space) after each of `frames` frames of
    // `frameTime`, stepping a copy of its follower the way the follower steps itself; into
    // `out`, whose memory is reused.
    static void PredictMover(const ChunkAuthoring::VorhexFollowPathFollower& follower, int frames, float frameTime,
                             std::vector<glm::vec3>& out);

private:
    // Where the car comes down after leaving a lip at (lipX, lipY) at `speed` along `angle`.
    std::optional<float> Landing(float lipX, float lipY, float angle, float speed);
    // The pace to take a lip at so that the car lands past the deadly things in the pit.
    float JumpSpeed(float lipX, float lipY, float angle, float fastest);
    float PlanJumpSpeed(float lipX, float lipY, float angle, float fastest);
    struct JumpPlan {
        float lipX = 0, lipY = 0, angle = 0, fastest = 0, speed = 0;
        bool valid = false;
    } _jump;
    std::vector<std::pair<float, float>> _danger;
    static constexpr float kPlanFrame = 1.0f / 60.0f, kNever = 1e9f;
    static constexpr int kPlanFrames = 300; // five seconds ahead
    // Where the moving obstacles near the car will be over the plan's frames.
    void PredictMoversNear(const glm::vec3& carPosition);
    // Seconds until the car, driven towards `targetSpeed` (0: braking to a stop), meets a
    // predicted obstacle; kNever when it keeps clear of them all.
    float TimeToHit(const glm::vec3& carPosition, float vx, float targetSpeed);
    // Ground height under x from samples every kGroundSpacing metres; nothing where there is none.
    std::optional<float> GroundAt(float x);
    std::optional<float> GroundSample(int key);
    struct GroundSampleSlot {
        float y = std::numeric_limits<float>::quiet_NaN(); // NaN: not asked yet; kNoGround: nothing there
        int looseFrame = -1000000;                          // moving ground: the frame it was asked in
        float looseY = 0;
    };
    GroundSampleSlot& GroundSlot(int key);
    // Height of a deadly thing above the ground under it, remembered while it stays put.
    float HazardClearance(std::size_t index, const glm::vec3& at);
    struct Clearance {
        glm::vec3 at{0.0f};
        float clearance = 0;
        bool known = false;
    };
    std::vector<Clearance> _hazardClearance;
    int _frame = 0;
    static constexpr int kLooseFrames = 3; // frames a ray on moving ground (planks) is trusted
    float GroundHeightCached(float x);
    static constexpr float kGroundSpacing = 0.25f;

    Engine::PhysicsWorld& _physics;
    Engine::Ref<Engine::SceneObject> _car;
    Engine::Ref<SUVMovement> _movement;
    std::vector<Engine::Ref<Engine::SceneObject>> _hazards; // deadly objects of the level, found once
    std::vector<Engine::Ref<ChunkAuthoring::VorhexFollowPathFollower>> _movers;
    struct PredictedMover {
        std::vector<glm::vec3> path;
        float radius = 0.6f;
    };
    std::vector<PredictedMover> _predicted; // the first _predictedCount are this frame's
    std::size_t _predictedCount = 0;
    // The ground by sample index from _groundOrigin.
    std::vector<GroundSampleSlot> _groundSamples;
    int _groundOrigin = 0;
    static constexpr float kNoGround = -std::numeric_limits<float>::infinity();
    bool _hazardsFound = false;
    bool _looseGround = false; // a sample since this was cleared hit moving ground
    float _stuckTime = 0;
    float _reverseTime = 0;
};

} // namespace Vantorel::Vehicle::Forest
