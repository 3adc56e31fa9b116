#pragma once
// Opening one level straight away (the simulator and the window use it until the menus
// exist): the container, a driver for the type, the vehicle level, the level scene.
// Also who drives: the player, the autopilot or a recorded run, and the recording of
// what the vehicle was told to do, frame by frame, so a run can be played again exactly
// (the physics step is fixed and the simulation deterministic on one build).
#include "foundation/level_type.hpp"
#include "input_camera/input.hpp"

#include <core/json.hpp>
#include <core/object.hpp>
#include <core/event.hpp>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Vantorel::Engine {
class World;
class FrameLoop;
} // namespace Vantorel::Engine

namespace Vantorel {

class IUpgradeController;

struct LevelSessionOptions {
    LevelType type = LevelType::Forest;
    std::string hash;
    int vehicleLevel = 0; // 0: the upgrade controller's level
};

// The hash of Grand Tour level `number` (from 1) of a type; nothing (logged) if none.
std::optional<std::string> GrandTourHash(LevelType type, int number);
// Parses "forest:3" / "forest" into a type and a level number (0 when absent).
std::optional<std::pair<LevelType, int>> ParseLevelArgument(const std::string& text);

// Initialises the container (if needed), records a driver for the type when none is
// recorded yet, fixes the vehicle level, sets the level and loads its scene. False, with
// a logged error, when the level cannot be opened.
bool OpenLevel(Engine::World& world, const LevelSessionOptions& options);

// Every vehicle at one level: the simulator's --vehicle-level.
void UseVehicleLevel(int level);

struct RecordedFrame {
    float dt = 0;
    DriveState drive;
    bool tap = false;
    bool boost = false; // a boost (the urban car's shift) before the frame's physics steps
};

// A run's input: the level, the vehicle level, and each frame's time, buttons and tap.
struct DriveRecording {
    LevelType type = LevelType::Forest;
    std::string hash;
    int vehicleLevel = 1;
    std::vector<RecordedFrame> frames;
    // Written as run-length JSON: {"frames": [[dt, flags, count], ...]} with flags
    // 1 accelerate, 2 decelerate, 4 tap, 8 boost; dt as a hexadecimal float so it reads back
    // exactly.
    bool Save(const std::filesystem::path& file, std::string* error = nullptr) const;
    static std::optional<DriveRecording> Load(const std::filesystem::path& file, std::string* error = nullptr);
    static std::optional<DriveRecording> Parse(std::string_view text, std::string* error = nullptr);
    // A recording is one attempt at a level, and no level lasts half an hour: longer
    // ones are refused (a few bytes can claim millions of frames). No display runs
    // faster than a frame per millisecond, which bounds the frame count by the time.
    static constexpr double MAX_SECONDS = 1800;
    static constexpr std::size_t MAX_FRAMES = 1800 * 1000;
};

// Records the frames of a loop: the drive state the frame's physics steps will read,
// whether the player tapped to start in it and whether a boost came before its physics
// steps (a boost after them, from a click or a key, is the next frame's: nothing between
// moves the vehicle). Hooks end with the recorder.
class DriveRecorder {
public:
    DriveRecorder(Engine::FrameLoop& loop, DriveRecording& into);
    ~DriveRecorder();
    // Called by the owner with each frame's real time before the frame runs.
    void BeginFrame(float dt);

private:
    Engine::FrameLoop& _loop;
    DriveRecording& _rec;
    Engine::SubscriptionToken _inputToken = 0, _stateToken = 0, _boostToken = 0, _stepToken = 0;
    bool _tapped = false;
    bool _stepped = false;      // a physics step ran in the current frame
    bool _pendingBoost = false; // a boost after the current frame's steps
};

// Plays a recording: frame i runs with dt_i, the recorded buttons and tap.
class DriveReplayer {
public:
    DriveReplayer(Engine::FrameLoop& loop, const DriveRecording& recording);
    ~DriveReplayer();
    bool finished() const { return _next >= _rec.frames.size(); }
    // Runs the next recorded frame; false when there is none.
    bool StepFrame();

private:
    Engine::FrameLoop& _loop;
    const DriveRecording& _rec;
    std::size_t _next = 0;
    Engine::SubscriptionToken _inputToken = 0;
};

} // namespace Vantorel
