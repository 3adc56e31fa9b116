#pragma once
// One level played without a window: the simulator's `level` command, the level bench and
// the vehicle tests all run levels through this, so that a level opens, a vehicle gets its
// level, the run is driven, stepped and summed up the same way everywhere.
//
//   HeadlessSession session;                       // a world, a frame loop, the physics
//   HeadlessSessionOptions o;
//   o.type = LevelType::Forest;
//   o.grandTourLevel = 3;                          // or o.hash = "2.5fc,1.3,3.1c"
//   o.driver = SessionDriver::Autopilot;           // the type's registered autopilot
//   if (!session.Open(o)) ...                      // session.error() says why
//   while (session.Step() && !session.ended() && session.seconds() < 300) {}
//   Print(session.Finish());                       // the JSON result line
//
// Who drives: nobody (the caller holds the buttons through the InputListener), the
// autopilot registered for the level's type (session/autopilot.hpp tells how a vehicle kind
// registers one), or a recorded run played again frame by frame. Any of them but a replay
// can be recorded (recordTo). The physics step is fixed and the simulation deterministic on
// one build: a replay ends in the same pose, at the same time, with the same result.
#include "foundation/level_type.hpp"
#include "session/autopilot.hpp"
#include "vehicles/level_session.hpp"

#include <core/event.hpp>
#include <core/json.hpp>
#include <core/object.hpp>
#include <scene/component.hpp>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace Vantorel::Engine {
class World;
class FrameLoop;
class PhysicsWorld;
class SceneObject;
} // namespace Vantorel::Engine

namespace Vantorel::Vehicle {
class VehicleAirborneTimeHandler;
} // namespace Vantorel::Vehicle

namespace Vantorel::Skills {
class SkillAutopilot;
} // namespace Vantorel::Skills

namespace Vantorel {

class GameStateMachine;
class InputListener;
class LevelCoinStorage;
class FuelProcessor;
struct DeadlyTouchCounter;

// The vehicle level a player would have reached at Grand Tour level `number` (from 1):
// 1 for the first ten, then one more every second level.
int GrandTourVehicleLevel(int number);

enum class SessionDriver { None, Autopilot, Replay };

struct HeadlessSessionOptions {
    LevelType type = LevelType::Forest;
    std::string hash;       // the level; when empty, Grand Tour level grandTourLevel of the type
    int grandTourLevel = 0; // from 1
    // 0: GrandTourVehicleLevel for a Grand Tour level (unless grandTourVehicleLevel is
    // false), the upgrade controller's for a hash.
    int vehicleLevel = 0;
    bool grandTourVehicleLevel = true;
    SessionDriver driver = SessionDriver::Autopilot;
    // Who sits in the vehicle, skill and all: a DriverConfigs name, or "none" for a driver
    // without a skill; empty: the type's first driver. With a name, the autopilot also uses
    // the skill when it helps, and the result line reports each use ("skill").
    std::string driverName;
    // With SessionDriver::Replay: the run to play; its type, hash and vehicle level are used.
    const DriveRecording* replay = nullptr;
    AutopilotTuning tuning;
    // Replaces the type's registered autopilot (the bench wraps it to time it).
    AutopilotFactory autopilot;
    // Saves the run's input here when the session finishes (not with a replay).
    std::filesystem::path recordTo;
    // Receives the run's event lines as they happen: state changes and jumps.
    std::function<void(const Engine::Json&)> events;
    // Receives the autopilot's own lines (IAutopilot::TakeEvents) as they come.
    std::function<void(const Engine::Json&)> autopilotEvents;
    // Receives the vehicle's pose every traceSeconds of game time.
    std::function<void(const Engine::Json&)> trace;
    double traceSeconds = 0;
    float frameTime = 1.0f / 60.0f;
};

class HeadlessSession {
public:
    // A world of its own, made current, with its frame loop, the physics attached and the
    // game's services; all released with the session.
    HeadlessSession();
    // The caller's world and loop (a test fixture's), physics attached and services made by
    // the caller; the session releases neither.
    HeadlessSession(Engine::World& world, Engine::FrameLoop& loop);
    ~HeadlessSession();
    HeadlessSession(const HeadlessSession&) = delete;
    HeadlessSession& operator=(const HeadlessSession&) = delete;

    enum class OpenError { None, BadInput, Failed };
    // Picks the hash and vehicle level, opens the level and readies the driver. False when
    // it cannot: error() says why, openError() whether the options were at fault (an
    // unknown Grand Tour level, no autopilot for the type) or the level failed to open.
    bool Open(const HeadlessSessionOptions& options);
    const std::string& error() const { return _error; }
    OpenError openError() const { return _openError; }

    // One frame of frameTime (a replay: the recorded frame). False when there is no frame
    // left to play (the replay is over).
    bool Step();
    // Steps until the level is won or lost, no frame is left, or maxSeconds of real time
    // have passed. True when the level ended.
    bool Run(double maxSeconds);
    // Won or lost.
    bool ended() const;
    bool won() const;
    // Real (unscaled) seconds since the world began, as the frame loop counts them.
    double seconds() const;

    // The JSON line that sums the run up ({"result": "won"|"lost", "time", "coins", ...,
    // "pose": [x, y, qw, qx, qy, qz]}); saves the recording first when one was asked for.
    Engine::Json Finish();
    // The line that says what is played ({"event": "level", ...}).
    Engine::Json LevelLine() const;

    LevelType type() const { return _type; }
    const std::string& hash() const { return _hash; }
    int vehicleLevel() const { return _vehicleLevel; }
    int frames() const { return _frames; }
    Engine::World& world() { return *_world; }
    Engine::FrameLoop& loop() { return *_loop; }
    Engine::PhysicsWorld& physics();
    GameStateMachine* machine() const { return _machine; }
    // The level's vehicle once it has spawned (the first frame spawns it).
    Engine::SceneObject* vehicle() const { return _vehicle; }
    IAutopilot* autopilot() const { return _pilot.get(); }
    const DriveRecording& recording() const { return _recording; }

    // With a world of its own: each fixed step, before the physics world steps (after the
    // components' FixedUpdate).
    Engine::Event<float> beforePhysicsStep;

private:
    void Report(const Engine::Json& line) const;
    void HookVehicle();

    std::unique_ptr<Engine::World> _ownWorld;
    bool _setPackages = false; // this session pointed the package manager at the built packages
    std::unique_ptr<Engine::FrameLoop> _ownLoop;
    Engine::World* _world = nullptr;
    Engine::FrameLoop* _loop = nullptr;
    HeadlessSessionOptions _options;
    LevelType _type = LevelType::Forest;
    std::string _hash;
    int _vehicleLevel = 1;
    std::string _error;
    OpenError _openError = OpenError::None;
    bool _opened = false;

    GameStateMachine* _machine = nullptr;
    InputListener* _input = nullptr;
    LevelCoinStorage* _storage = nullptr;
    FuelProcessor* _fuel = nullptr;
    Engine::SceneObject* _vehicle = nullptr;
    std::unique_ptr<IAutopilot> _pilot;
    std::unique_ptr<Skills::SkillAutopilot> _skillPilot;
    DriveRecording _recording;
    std::unique_ptr<DriveRecorder> _recorder;
    std::unique_ptr<DriveReplayer> _replayer;
    Engine::SubscriptionToken _spawnToken = 0, _inputToken = 0, _stateToken = 0, _landedToken = 0;
    // What the session hooked on its vehicle, unhooked with the session when it outlives it.
    Engine::Ref<Vehicle::VehicleAirborneTimeHandler> _airborne;
    Engine::Ref<DeadlyTouchCounter> _deadlyCounter;
    bool _hooked = false;
    int _frames = 0, _jumps = 0, _coinsTaken = 0;
    double _airtime = 0, _longestJump = 0, _nextTrace = 0;
    std::string _lostBy;
};

// Counts the deadly objects that enter the triggers of its object (the probe's sensor, the
// vehicle's death sensors): what a lost run ran into.
struct DeadlyTouchCounter : Engine::Component {
    std::function<void(Engine::SceneObject&)> touched;
    void OnTriggerEnter(Engine::Collider& other) override;
};

} // namespace Vantorel
