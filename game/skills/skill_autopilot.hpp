#pragma once
// Fires the driver's active skill for a headless run when it helps: a coin skill when
// coins lie ahead, a freeze when the tank runs down, a speed skill on the ground, a
// protection before a deadly object, a jump for coins overhead or out of a stuck spot.
// It reads the level as a player sees it (what lies ahead of the vehicle) and presses
// the same command as the skill button. Any level type's autopilot can use it.
#include <string>

namespace Vantorel::Skills {

class SkillsController;

class SkillAutopilot {
public:
    explicit SkillAutopilot(SkillsController& controller) : _controller(controller) {}
    // Call once per frame before the frame runs; true when it fired the skill.
    bool Decide();
    std::string lastReason; // why it fired the last time

private:
    SkillsController& _controller;
    int _frame = 0;
    float _stuckTime = 0;
    float _airTime = 0;
    float _groundTime = 0;
};

} // namespace Vantorel::Skills
