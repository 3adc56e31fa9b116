#pragma once
// A track check with no vehicle: a kinematic probe moves along an open level at a fixed
// speed, 1.2 m above the ground (or the water), takes the coins and fuel its sensor
// touches, counts the deadly objects it passes through and sees the finish. Every step of
// it is reported as a JSON line ({"event": "laid" | "chunk" | "coin" | "fuel" | "fuelLevel"
// | "deadly" | "state" | "won"}), and the run ends with {"result": ...}.
#include <core/json.hpp>

#include <functional>

namespace Vantorel {

class HeadlessSession;

struct LevelProbeOptions {
    float speed = 12.0f;      // m/s along x
    double maxSeconds = 300;  // real (unscaled) seconds at most
};

// Drives the probe over the level the session opened (with SessionDriver::None); the
// level's own vehicle is put away. Returns the result line (also given to `print`), or
// nothing when the level is not one a probe can run (no generator and chunk checker).
Engine::Json RunLevelProbe(HeadlessSession& session, const LevelProbeOptions& options, const std::function<void(const Engine::Json&)>& print);

} // namespace Vantorel
