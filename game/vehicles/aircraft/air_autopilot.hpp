#pragma once
// A pilot of our own for the aircraft (the simulator's --autopilot). It reads the laid
// level once (floor curves, overhangs, deadly things, currents, counter-flows and the fuel
// and coin slots that were filled) into columns a quarter of a metre wide, then every frame
// plans the climb from the passage ahead: it flies a handful of candidate button patterns
// forward through the same vertical model the aircraft obeys, scores each by how well it
// stays inside the passage (with margins for the aircraft's size) and reaches the fuel and
// coins on the way, and presses what the best one starts with.
#include "input_camera/input.hpp"

#include <core/object.hpp>

#include <glm/vec2.hpp>

#include <vector>

namespace Vantorel::Engine {
class SceneObject;
class World;
} // namespace Vantorel::Engine

namespace Vantorel::Aircraft {

class AircraftMovement;

class AirAutopilot {
public:
    // The aircraft's extent around its root, metres: what must stay clear of rock.
    float below = 1.0f, above = 1.1f, ahead = 2.9f, behind = 2.4f;
    float margin = 0.35f;          // kept clear on top of that
    float cruiseHeight = 3.6f;     // above the floor where nothing else calls
    float planSeconds = 2.4f;      // how far ahead a candidate is flown
    float mass = 0;                // of the body; 0: read from the aircraft
    float shieldSpare = 0.8f;      // seconds before a shield ends when the plan stops relying on it

    AirAutopilot(Engine::World& world, Engine::SceneObject& aircraft);
    // What to press in this frame.
    DriveState Decide();

    // The passage at world x: the lowest and highest y the aircraft's root may take there
    // (its size and the margin included). Exposed for tests and traces.
    float LowAt(float x) const;
    float HighAt(float x) const;
    bool mapped() const { return !_low.empty(); }

private:
    static constexpr float kCell = 0.25f;
    static constexpr float kOpen = 1e6f;
    void MapLevel();
    int Cell(float x) const;
    struct Box {
        glm::vec2 min, max;
        float value = 0; // current: vertical impulse / mass; flow: speed factor
    };
    struct Target {
        float x, y, weight;
    };
    float TargetAt(float x, float& weight) const;
    float Score(bool firstHold, int firstFrames, float dt) const;
    // Seconds the aircraft stays immune to deadly things (0: not shielded), and whether
    // ground contact pays meanwhile.
    void ReadShield();

    Engine::World& _world;
    Engine::Ref<Engine::SceneObject> _aircraft;
    Engine::Ref<AircraftMovement> _movement;
    float _x0 = 0;                        // world x of cell 0
    std::vector<float> _floor, _ceiling;  // per cell: the rock's top below, its underside above
    std::vector<float> _low, _high;       // per cell: the root's limits over the aircraft's length
    std::vector<Box> _currents, _flows;
    std::vector<Target> _targets;
    // The same without the deadly things (for a shielded aircraft), and skimming the floor.
    std::vector<float> _lowShielded, _highShielded, _lowSkim;
    std::vector<Target> _targetsShielded, _targetsSkim;
    float _shieldLeft = 0;
    bool _skim = false;
    int _frame = 0;
};

} // namespace Vantorel::Aircraft
