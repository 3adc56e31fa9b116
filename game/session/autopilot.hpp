#pragma once
// Autopilots by level type: each vehicle kind registers the driver of its own, and the
// headless session (session/headless_session.hpp) asks for the one of the level's type.
// A new vehicle kind plugs in from its own folder, with no edit here or in the session:
//
//   // game/vehicles/boat/boat_autopilot_registration.cpp
//   #include "session/autopilot.hpp"
//   namespace {
//   class BoatPilot : public Vantorel::IAutopilot {
//   public:
//       explicit BoatPilot(const Vantorel::AutopilotContext& c) : _pilot(c.physics, c.vehicle) {}
//       Vantorel::DriveState Decide() override { return _pilot.Decide(); }
//   private:
//       Vantorel::Vehicle::Boat::BoatAutopilot _pilot;
//   };
//   const Vantorel::AutopilotRegistration registration{Vantorel::LevelType::Water,
//       [](const Vantorel::AutopilotContext& c) { return std::make_unique<BoatPilot>(c); }};
//   } // namespace
//
// Then `vantorel-sim level --type water --level 3 --autopilot` drives it, and --record and
// --replay work for it as for every type. Every .cpp under game/ goes into the game's shared
// library, so the registration runs when the library loads; no list to add it to.
#include "foundation/level_type.hpp"
#include "input_camera/input.hpp"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace Vantorel::Engine {
class PhysicsWorld;
class SceneObject;
} // namespace Vantorel::Engine

namespace Vantorel {

// Named overrides of an autopilot's tuning (the simulator's --pilot-* options), in the
// units the autopilot documents for them; an autopilot ignores the names it does not know.
using AutopilotTuning = std::map<std::string, float>;

// What an autopilot is made with: the level's physics, the spawned vehicle, the tuning.
struct AutopilotContext {
    Engine::PhysicsWorld& physics;
    Engine::SceneObject& vehicle;
    const AutopilotTuning& tuning;

    std::optional<float> Tuned(const std::string& name) const {
        auto it = tuning.find(name);
        return it == tuning.end() ? std::nullopt : std::optional<float>(it->second);
    }
};

// Decides which buttons to hold: once a frame, before the frame's physics steps, from the
// frame after the vehicle spawned on. It is made on that frame, with the vehicle in place;
// the session taps to start the level itself, so an autopilot only drives.
class IAutopilot {
public:
    virtual ~IAutopilot() = default;
    virtual DriveState Decide() = 0;
};

using AutopilotFactory = std::function<std::unique_ptr<IAutopilot>(const AutopilotContext&)>;

class Autopilots {
public:
    // Registers the autopilot of a type; a second registration of a type replaces the first.
    static void Register(LevelType type, AutopilotFactory factory);
    static bool Has(LevelType type);
    // The registered autopilot of the type for this vehicle; null when none is registered.
    static std::unique_ptr<IAutopilot> Make(LevelType type, const AutopilotContext& context);
};

struct AutopilotRegistration {
    AutopilotRegistration(LevelType type, AutopilotFactory factory) { Autopilots::Register(type, std::move(factory)); }
};

} // namespace Vantorel
