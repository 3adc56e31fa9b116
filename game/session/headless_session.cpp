/*
 * Plays one level frame by frame without a window and sums the run up as JSON. Open settles which
 * level, vehicle level and driver to use, then subscribes handlers that follow the spawned vehicle
 * and, for an autopilot, feed its decisions into the input at the start of each frame. Step
 * advances the loop or the replay and afterwards samples coins, pose and vehicle hooks, while
 * Finish turns what these gathered into the result line. The handlers capture the session, so the
 * destructor takes them off events that can outlive it.
 */
#include "session/headless_session.hpp"

#include "content/asset_bundles_manager.hpp"
#include "foundation/service_container.hpp"
#include "input_camera/input.hpp"
#include "level_flow/game_state_machine.hpp"
#include "progression/upgrade_interface.hpp"
#include "skills/skill_autopilot.hpp"
#include "skills/skill_run.hpp"
#include "skills/skills_controller.hpp"
#include "track/collidables.hpp"
#include "track/fuel.hpp"
#include "track/level_coin_storage.hpp"
#include "vehicles/vehicle_core.hpp"

#include <physics/collider.hpp>
#include <physics/physics_world.hpp>
#include <physics/rigidbody.hpp>
#include <scene/world.hpp>
#include <time/frame_loop.hpp>
#include <time/time.hpp>

#include <algorithm>
#include <cmath>

namespace Vantorel {

using namespace Engine;

namespace {
// Rounds to three decimals for the JSON lines: 1.23456 becomes 1235 / 1000 = 1.235.
double R3(double v) { return std::round(v * 1000) / 1000; }
} // namespace

// Relies on integer division: 10 gives 1, 11 gives 1 + 2 / 2 = 2, 12 gives 1 + 3 / 2 = 2, and 13
// gives 3.
int GrandTourVehicleLevel(int number) { return number > 10 ? 1 + (number - 9) / 2 : 1; }

// The LoseCollidable must sit on the entered collider's own object; one on a parent is not looked
// for. An empty callback is skipped, which lets the session detach by clearing it while the
// component lives on.
void DeadlyTouchCounter::OnTriggerEnter(Collider& other) {
    if (other.sceneObject().GetComponent<LoseCollidable>() && touched) touched(other.sceneObject());
}

HeadlessSession::HeadlessSession()
    : _ownWorld(std::make_unique<World>()) {
    _world = _ownWorld.get();
    _world->MakeCurrent();
    _ownLoop = std::make_unique<FrameLoop>(*_world);
    _loop = _ownLoop.get();
    // Subscribed before the physics world's own hook, so that it runs before the step.
    _loop->physicsHooks.Subscribe([this](float dt) { beforePhysicsStep.Invoke(dt); });
    PhysicsWorld::Of(*_world).Attach(*_loop);
    // No login here, so no downloads: the drivers wear the built figures when the build
    // has made its packages, the placeholder otherwise.
    if (AssetBundlesManager::LocalPackagesFolder().empty()) {
        AssetBundlesManager::LocalPackagesFolder() = AssetBundlesManager::BuiltPackagesFolder();
        // Remembered so that the destructor clears the folder only when this session set it; a
        // folder chosen earlier by someone else stays.
        _setPackages = true;
    }
    DependencyManager::Initialize();
}

// Leaving _ownWorld empty marks the world as borrowed, and the destructor then keeps the services.
// No physics hook is made here, so beforePhysicsStep is not raised by a session built this way.
HeadlessSession::HeadlessSession(World& world, FrameLoop& loop) : _world(&world), _loop(&loop) {}

HeadlessSession::~HeadlessSession() {
    // The spawn event is static and outlives the session; a handler left on it would call into a
    // destroyed object.
    Vehicle::VehicleSpawner::VehicleSpawned.Unsubscribe(_spawnToken);
    if (auto* air = _airborne.Get()) air->Landed.Unsubscribe(_landedToken);
    if (auto* counter = _deadlyCounter.Get()) counter->touched = nullptr;
    _loop->inputHooks.Unsubscribe(_inputToken);
    // The state machine belongs to the services, which may have been released before the session.
    // It is therefore looked up again instead of going through _machine.
    if (_stateToken && DependencyManager::loader.instance)
        if (auto* machine = DependencyManager::Get<GameStateMachine>()) machine->StateChanged.Unsubscribe(_stateToken);
    // These work on the loop, the vehicle and the level's services, so they go before the services
    // are released below and before the members holding the world and loop are destroyed.
    _recorder.reset();
    _replayer.reset();
    _pilot.reset();
    _skillPilot.reset();
    if (_ownWorld) DependencyManager::Release();
    if (_setPackages) AssetBundlesManager::LocalPackagesFolder().clear();
}

PhysicsWorld& HeadlessSession::physics() { return PhysicsWorld::Of(*_world); }

void HeadlessSession::Report(const Json& line) const {
    if (_options.events) _options.events(line);
}

// Checks the options before it touches the level, and sets _opened only after OpenLevel succeeds.
// After a failure Step keeps returning false, and Open may be called again with other options.
bool HeadlessSession::Open(const HeadlessSessionOptions& options) {
    auto fail = [&](OpenError kind, std::string why) {
        _openError = kind;
        _error = std::move(why);
        return false;
    };
    if (_opened) return fail(OpenError::Failed, "the session has a level open already");
    _options = options;
    if (!DependencyManager::loader.instance) DependencyManager::Initialize();
    int level = options.vehicleLevel;
    if (options.driver == SessionDriver::Replay) {
        if (!options.replay) return fail(OpenError::BadInput, "a replay needs a recording");
        _type = options.replay->type;
        _hash = options.replay->hash;
        level = options.replay->vehicleLevel;
    } else {
        _type = options.type;
        _hash = options.hash;
        // A given hash wins over the Grand Tour number. With a hash, a vehicle level of 0 stays 0
        // here and is settled from the upgrade controller further down.
        if (_hash.empty()) {
            if (options.grandTourLevel < 1) return fail(OpenError::BadInput, "give a level hash or a Grand Tour level number");
            auto h = GrandTourHash(_type, options.grandTourLevel);
            if (!h)
                return fail(OpenError::BadInput, "the Grand Tour has no level " + std::to_string(options.grandTourLevel) + " for " +
                                                     std::string(ToString(_type)));
            _hash = *h;
            // Only an unset level is derived: Grand Tour level 13 gives vehicle level 3, while an
            // explicit 5 stays 5.
            if (level == 0 && options.grandTourVehicleLevel) level = GrandTourVehicleLevel(options.grandTourLevel);
        }
        // A factory passed in the options makes a registered one unnecessary, so the registry is
        // asked only without it.
        if (options.driver == SessionDriver::Autopilot && !options.autopilot && !Autopilots::Has(_type))
            return fail(OpenError::BadInput, "no autopilot drives " + ToLowerString(_type) + " levels yet");
    }
    if (!options.driverName.empty()) {
        std::string why;
        if (!Skills::UseDriver(_type, options.driverName, &why)) return fail(OpenError::BadInput, why);
    }
    if (!OpenLevel(*_world, {_type, _hash, level})) return fail(OpenError::Failed, "the level cannot be opened");
    _opened = true;
    _machine = DependencyManager::Get<GameStateMachine>();
    auto* input = DependencyManager::Get<InputListener>();
    auto* upgrades = DependencyManager::Get<IUpgradeController>();
    // A positive level is taken as it is; otherwise the upgrade controller decides, or 1 stands in
    // when there is none. The result is at least 1 in every case.
    _vehicleLevel = std::max(1, level > 0 ? level : (upgrades ? upgrades->GetVehicleLevel(_type) : 1));
    // The recording gets the settled values, not the options. Its vehicle level is thus at least
    // 1, and a replay takes it directly without asking the upgrade controller, whose answer may
    // have changed since.
    _recording.type = _type;
    _recording.hash = _hash;
    _recording.vehicleLevel = _vehicleLevel;
    _spawnToken = Vehicle::VehicleSpawner::VehicleSpawned.Subscribe([this](SceneObject* v) {
        // A second vehicle (the level restarted): a fresh autopilot and hooks for it.
        if (_vehicle && _vehicle != v) {
            // Both pilots were made for the old vehicle. Dropping them makes the input hook build
            // new ones, and clearing _hooked makes the next check in Step hook the new vehicle.
            _pilot.reset();
            _skillPilot.reset();
            if (auto* air = _airborne.Get()) air->Landed.Unsubscribe(_landedToken);
            _hooked = false;
        }
        _vehicle = v;
    });

    // The autopilot decides at the start of each frame, before the frame's physics steps,
    // and taps to start in the second frame (the first lays the level and spawns the car).
    if (options.driver == SessionDriver::Autopilot) {
        _inputToken = _loop->inputHooks.Subscribe([this, input] {
            if (!_vehicle || !input) return;
            if (!_pilot) {
                // The context is a local, so a pilot may keep the objects it refers to but not the
                // context itself. The tuning lives in _options, as long as the session.
                const AutopilotContext context{physics(), *_vehicle, _options.tuning};
                _pilot = _options.autopilot ? _options.autopilot(context) : Autopilots::Make(_type, context);
                // Without a pilot the hook leaves before the tap, so the level is not started with
                // nobody driving; the next frame tries again.
                if (!_pilot) return;
            }
            if (_frames == 2) _machine->SetTrigger(TriggerType::Tap);
            input->SetDriveOverride(_pilot->Decide());
            for (const Json& line : _pilot->TakeEvents())
                if (_options.autopilotEvents) _options.autopilotEvents(line);
            // Needs a named driver and a skills controller in the world; until one is found, the
            // search is repeated each frame.
            if (!_skillPilot && !_options.driverName.empty())
                if (auto* skills = _world->FindObjectOfType<Skills::SkillsController>())
                    _skillPilot = std::make_unique<Skills::SkillAutopilot>(*skills);
            if (_skillPilot && _skillPilot->Decide())
                Report({{"event", "skill"}, {"gameTime", R3(Time::time())}, {"why", _skillPilot->lastReason},
                        {"x", R3(_vehicle->transform().position().x)}});
        });
    }
    // The recorder fills _recording, which Finish writes to recordTo. A replay gets no recorder
    // even when a path is given.
    if (options.driver != SessionDriver::Replay && !options.recordTo.empty())
        _recorder = std::make_unique<DriveRecorder>(*_loop, _recording);
    if (options.driver == SessionDriver::Replay) _replayer = std::make_unique<DriveReplayer>(*_loop, *options.replay);
    // Subscribed after the level is opened, so state changes made while opening are not reported.
    if (_machine && options.events)
        _stateToken = _machine->StateChanged.Subscribe(
            [this](IGameState* s) { Report({{"event", "state"}, {"state", s->name()}, {"gameTime", R3(Time::time())}}); });
    _storage = DependencyManager::Get<LevelCoinStorage>();
    _fuel = DependencyManager::Get<FuelProcessor>();
    _input = input;
    return true;
}

// Everything after the frame sees its finished state: coins, trace and hooks are handled once the
// tick or the replayed frame is done.
bool HeadlessSession::Step() {
    if (!_opened) return false;
    if (_replayer) {
        if (!_replayer->StepFrame()) return false;
        // Counted only after a frame was played, so the call that finds the replay over adds
        // nothing.
        ++_frames;
    } else {
        ++_frames; // before the frame: the autopilot's hook reads it
        if (_recorder) _recorder->BeginFrame(_options.frameTime);
        _loop->Tick(_options.frameTime);
    }
    // Keeps the highest reading, because the storage goes back to 0 once the result is reported:
    // readings of 5, 12 and 0 leave 12.
    if (_storage) _coinsTaken = std::max(_coinsTaken, _storage->CoinAmount());
    if (_options.trace && _options.traceSeconds > 0 && _vehicle && Time::time() >= _nextTrace) {
        // The next sample is due from this frame's time, not from the previous due time: with 0.5
        // s between samples, one taken at 1.01 puts the next at 1.51 or later.
        _nextTrace = Time::time() + _options.traceSeconds;
        // Every vehicle's nose points along +X: its pitch is that axis' climb.
        const glm::vec3 p = _vehicle->transform().position(), f = _vehicle->transform().right();
        // Taking atan2 of both components keeps the full turn: a nose straight up gives 90
        // degrees, and one pointing back along -X gives 180, where a plain slope would give 0.
        Json line{{"event", "pose"}, {"gameTime", R3(Time::time())}, {"x", R3(p.x)}, {"y", R3(p.y)},
                  {"pitch", R3(glm::degrees(std::atan2(f.y, f.x)))}};
        if (auto* rb = _vehicle->GetComponent<Rigidbody>()) line["vx"] = R3(rb->velocity().x), line["vy"] = R3(rb->velocity().y);
        if (_input) line["gas"] = _input->state().accelerate, line["brake"] = _input->state().decelerate;
        _options.trace(line);
    }
    if (_vehicle && !_hooked) HookVehicle();
    return true;
}

// Attaches the counters for deadly touches and landings. It runs after the frame in which the
// vehicle appeared, so what happened within that frame is not counted. The flag is set first, so a
// vehicle lacking either component is not searched again every frame.
void HeadlessSession::HookVehicle() {
    _hooked = true;
    if (auto* sensors = _vehicle->GetComponentInChildren<DeathCollisionTrigger>()) {
        auto& counter = sensors->sceneObject().AddComponent<DeadlyTouchCounter>();
        counter.touched = [this](SceneObject& o) {
            // Only the first touch is kept, as the likeliest cause of the loss. The position is
            // cut to whole units: 118.9 reads 118.
            if (_lostBy.empty()) _lostBy = "deadly " + o.name() + " at x " + std::to_string(int(o.transform().position().x));
        };
        _deadlyCounter.Reset(&counter);
    }
    if (auto* air = _vehicle->GetComponent<Vehicle::VehicleAirborneTimeHandler>()) {
        _airborne.Reset(air);
        _landedToken = air->Landed.Subscribe([this](float t) {
            // Every landing adds to the airtime, but only those of 0.4 s or more are jumps:
            // landings after 0.2 and 0.6 s give 0.8 s of airtime, one jump and a longest jump of
            // 0.6.
            _airtime += t;
            if (t >= 0.4f) {
                ++_jumps;
                _longestJump = std::max(_longestJump, double(t));
                if (_vehicle && _options.events) Report({{"event", "jump"}, {"airtime", R3(t)}, {"x", R3(_vehicle->transform().position().x)}});
            }
        });
    }
}

// The limit is compared with the world's clock, not counted from this call: Run(10) at 8 s has 2 s
// left. The end is checked after each step, so a level that ended earlier still gets one more
// frame.
bool HeadlessSession::Run(double maxSeconds) {
    while (seconds() < maxSeconds) {
        if (!Step()) break;
        if (ended()) return true;
    }
    return ended();
}

// False before Open and while the machine has no state, since casting a null pointer yields null.
bool HeadlessSession::ended() const {
    IGameState* s = _machine ? _machine->currentState() : nullptr;
    return dynamic_cast<WinGameState*>(s) || dynamic_cast<LostGameState*>(s);
}

bool HeadlessSession::won() const { return _machine && dynamic_cast<WinGameState*>(_machine->currentState()); }

double HeadlessSession::seconds() const { return Time::unscaledTime(); }

Json HeadlessSession::LevelLine() const {
    const char* driver = _options.driver == SessionDriver::Replay      ? "replay"
                         : _options.driver == SessionDriver::Autopilot ? "autopilot"
                                                                       : "none";
    return {{"event", "level"}, {"type", ToString(_type)}, {"hash", _hash}, {"vehicleLevel", _vehicleLevel}, {"driver", driver}};
}

// A run that is not won reads "lost", even one stopped midway; "timedOut" tells that case apart.
Json HeadlessSession::Finish() {
    const bool isWon = won(), isEnded = ended();
    Json summary{{"result", isWon ? "won" : "lost"},
                 {"time", R3(Time::time())},
                 {"coins", _coinsTaken},
                 {"fuelLeft", _fuel ? R3(_fuel->GetFuelAmount()) : 0.0},
                 {"jumps", _jumps},
                 {"airtime", R3(_airtime)},
                 {"longestJump", R3(_longestJump)},
                 {"vehicleLevel", _vehicleLevel},
                 {"frames", _frames},
                 {"x", _vehicle ? R3(_vehicle->transform().position().x) : 0.0}};
    if (_vehicle) {
        const glm::vec3 p = _vehicle->transform().position();
        glm::quat q = _vehicle->transform().rotation();
        // Not rounded, unlike "x" above, so that comparing a replay with its run also shows
        // differences below a thousandth.
        summary["pose"] = {p.x, p.y, q.w, q.x, q.y, q.z};
    }
    if (!isEnded) summary["timedOut"] = true;
    // The pilot receives the line with the fields above already in it.
    if (_pilot) _pilot->Summarize(summary);
    if (!_options.driverName.empty())
        if (Json skills = Skills::SkillReport(*_world); !skills.is_null()) summary["skill"] = std::move(skills);
    if (_vehicle && !isWon) {
        auto* driverHit = _vehicle->GetComponentInChildren<Vehicle::VehicleDriver>(true);
        auto* state = _vehicle->GetComponent<Vehicle::VehicleStateHandler>();
        // Causes are tried in order: a hit on the driver, then a stopped state handler, which
        // counts as out of fuel, then the first deadly touch. "track" is what remains for a level
        // really lost; an unfinished run matching none of them gets no "lostBy".
        if (driverHit && !driverHit->hitBy.empty()) summary["lostBy"] = "driver hit by " + driverHit->hitBy;
        else if (state && !state->needToUpdate) summary["lostBy"] = "fuel";
        else if (!_lostBy.empty()) summary["lostBy"] = _lostBy;
        else if (isEnded) summary["lostBy"] = "track";
    }
    if (_recorder) {
        std::string error;
        // A failed save does not spoil the result; the error travels in the same line.
        if (!_recording.Save(_options.recordTo, &error)) summary["recordError"] = error;
        else summary["recorded"] = _options.recordTo.string();
    }
    return summary;
}

} // namespace Vantorel
