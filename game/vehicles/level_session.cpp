/*
 * Opens a level from a type and hash, and records or replays a drive frame by frame. OpenLevel
 * prepares the services, vehicle level and driver before it loads the scene. During a drive,
 * DriveRecorder adds a frame in BeginFrame, and its hooks fill in that frame while the loop ticks.
 * DriveRecording packs equal neighbouring frames into runs for the file and checks them when
 * reading. DriveReplayer ticks the loop with the recorded frame times and feeds the same buttons,
 * boosts and tap back through the input hook.
 */
#include "vehicles/level_session.hpp"

#include "foundation/config_manager.hpp"
#include "foundation/dependency_factories.hpp"
#include "foundation/service_container.hpp"
#include "front_end/driver_records.hpp"
#include "level_flow/game_state_machine.hpp"
#include "level_flow/scene_loading.hpp"
#include "progression/grand_tour_config.hpp"
#include "progression/upgrade_interface.hpp"
#include "vehicles/urban_car/urban_car.hpp"

#include <core/log.hpp>
#include <core/reflection.hpp>
#include <io/paths.hpp>
#include <scene/world.hpp>
#include <time/frame_loop.hpp>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace Vantorel {

using namespace Engine;

namespace {
// Every vehicle at one fixed level, nothing for sale.
class FixedLevelUpgradeController : public Object, public IUpgradeController {
public:
    explicit FixedLevelUpgradeController(int level) : _level(level) {}
    Event<LevelType>& Upgraded() override { return _upgraded; }
    Event<>& UpgradeFailed() override { return _failed; }
    // The maximum equals the current level, so every vehicle appears fully upgraded.
    int maxLevel() const override { return _level; }
    // Every attempt is answered with the failure event, so a caller waiting for a result still
    // gets one; Upgraded is not raised.
    void UpgradeVehicle(LevelType) override { _failed.Invoke(); }
    bool CanUpgrade(LevelType) const override { return false; }
    int GetCurrentCost(LevelType) const override { return 0; }
    int GetVehicleLevel(LevelType) const override { return _level; }

private:
    int _level;
    Event<LevelType> _upgraded;
    Event<> _failed;
};
} // namespace

std::optional<std::string> GrandTourHash(LevelType type, int number) {
    auto* tour = DependencyManager::Get<GrandTourConfig>();
    // Level numbers start at 1 and the tour's index at 0, so number 3 asks for index 2. A number
    // below 1 is refused before the subtraction, and a missing tour ends in the same logged error.
    auto h = tour && number >= 1 ? tour->GetHash(type, number - 1) : std::nullopt;
    if (!h) Log::Errorf("The Grand Tour has no level {} for {}", number, ToString(type));
    return h;
}

// Accepts a type alone or a type and number joined by a colon. A type alone returns number 0,
// which a written number cannot be, so the caller can tell the two apart.
std::optional<std::pair<LevelType, int>> ParseLevelArgument(const std::string& text) {
    const auto colon = text.find(':');
    std::string typeText = text.substr(0, colon);
    auto type = ParseLevelType(typeText);
    // The spelling as given is tried first and lower case second. The unsigned char parameter
    // matters because std::tolower is undefined for negative values.
    if (!type) {
        std::string lower = typeText;
        std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
        type = ParseLevelType(lower);
    }
    if (!type) return std::nullopt;
    int number = 0;
    if (colon != std::string::npos) {
        try {
            std::size_t used = 0;
            number = std::stoi(text.substr(colon + 1), &used);
            // stoi stops at the first character it cannot use, so the count it consumed must cover
            // the rest of the text: after the colon, "12" uses 2 of 2, while "12a" uses 2 of 3 and
            // is refused. Text without a number, or too large for an int, throws and is refused
            // below.
            if (used != text.size() - colon - 1 || number < 1) return std::nullopt;
        } catch (const std::exception&) {
            return std::nullopt;
        }
    }
    return std::make_pair(*type, number);
}

void UseVehicleLevel(int level) {
    // The registered controller is removed first so that the fixed one takes its place under the
    // same interface.
    DependencyManager::Remove<IUpgradeController>();
    DependencyManager::Add<IUpgradeController>(std::make_unique<ImmediateFactory>(std::make_unique<FixedLevelUpgradeController>(level)));
}

// The order matters: services first, then the vehicle level and driver, then the level choice, and
// the scene last. A false return does not undo the earlier steps, so the chosen level and driver
// remain set.
bool OpenLevel(World& world, const LevelSessionOptions& options) {
    if (!DependencyManager::loader.instance) DependencyManager::Initialize();
    // A level of 0 or less leaves the registered upgrade controller in charge.
    if (options.vehicleLevel > 0) UseVehicleLevel(options.vehicleLevel);
    auto* loader = DependencyManager::Get<LevelLoader>();
    if (!loader) {
        Log::Error("OpenLevel: the game's services are missing");
        return false;
    }
    // Until the driver selection exists, the type's first driver (its lowest number: the
    // one every player starts with) takes the wheel.
    if (auto* drivers = DependencyManager::Get<DriversStorage>(); drivers && !drivers->GetDriver(options.type))
        if (auto* configs = DependencyManager::Get<ConfigManager>()) {
            // Lowest driver number among this type's configurations; on a tie the one found first
            // stays, because the comparison is strict. If the type has none, no driver is set and
            // opening goes on.
            const DriverConfig* first = nullptr;
            for (auto* d : configs->GetAllConfigs<DriverConfig>())
                if (d->type == options.type && (!first || d->driverNumber < first->driverNumber)) first = d;
            if (first) drivers->lastDrivers[options.type] = first;
        }
    loader->SetLevel(options.type, options.hash);
    // The urban car's files are checked before its level opens: no level with a broken dial.
    if (options.type == LevelType::Urban)
        if (auto* configs = DependencyManager::Get<ConfigManager>())
            if (auto problem = UrbanCar::UrbanContentProblem(*configs, UrbanCar::CurrentUrbanTourLevel())) {
                Log::Errorf("OpenLevel: the urban level cannot start: {}", *problem);
                return false;
            }
    const std::string scene = loader->SceneOf(options.type);
    if (scene.empty() || !world.LoadScene(scene)) {
        Log::Errorf("OpenLevel: no level scene for {}", ToString(options.type));
        return false;
    }
    return true;
}

// ---- recordings ----------------------------------------------------------------------------

namespace {
// Hexadecimal text holds the float exactly, so strtof in Parse gets the same bits back and a
// replay ticks with the recorded step lengths. Rounded decimals could shift them.
std::string HexFloat(float v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%a", double(v));
    return buf;
}
// One bit per input, from 0 to 15 in total: accelerating with a boost is 1 + 8 = 9. Parse takes
// the same bits apart, so the two must change together.
int Flags(const RecordedFrame& f) {
    return (f.drive.accelerate ? 1 : 0) | (f.drive.decelerate ? 2 : 0) | (f.tap ? 4 : 0) | (f.boost ? 8 : 0);
}
} // namespace

bool DriveRecording::Save(const std::filesystem::path& file, std::string* error) const {
    Json runs = Json::array();
    // Run-length packing: three frames with flags 1 and then one with flags 9, all of the same dt,
    // become two runs with counts 3 and 1. The frame times must be exactly equal to share a run.
    for (std::size_t i = 0; i < frames.size();) {
        std::size_t j = i + 1;
        while (j < frames.size() && frames[j].dt == frames[i].dt && Flags(frames[j]) == Flags(frames[i])) ++j;
        runs.push_back(Json::array({HexFloat(frames[i].dt), Flags(frames[i]), j - i}));
        i = j;
    }
    Json j{{"format", "vantorel-drive-1"}, {"type", std::string(ToString(type))}, {"hash", hash},
           {"vehicleLevel", vehicleLevel}, {"frameCount", frames.size()}, {"frames", runs}};
    if (!Paths::WriteFileAtomically(file, j.dump())) {
        if (error) *error = "cannot write " + file.string();
        return false;
    }
    return true;
}

std::optional<DriveRecording> DriveRecording::Load(const std::filesystem::path& file, std::string* error) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        if (error) *error = file.string() + ": cannot be opened";
        return std::nullopt;
    }
    std::stringstream ss;
    ss << in.rdbuf();
    auto r = Parse(ss.str(), error);
    // Parse sets the message on every failure, so there is text to put the file name in front of.
    if (!r && error) *error = file.string() + ": " + *error;
    return r;
}

std::optional<DriveRecording> DriveRecording::Parse(std::string_view text, std::string* error) {
    auto fail = [&](const std::string& why) -> std::optional<DriveRecording> {
        if (error) *error = why;
        return std::nullopt;
    };
    Json j;
    try {
        j = ParseJson(text, "recording");
    } catch (const JsonBindError& e) {
        return fail(e.what());
    }
    // Gives empty text for a missing key or a value that is not a string, so both end in the
    // ordinary failure messages below instead of an exception.
    auto text_of = [&](const char* key) { return j.contains(key) && j[key].is_string() ? j[key].get<std::string>() : std::string(); };
    if (!j.is_object() || text_of("format") != "vantorel-drive-1") return fail("not a drive recording");
    DriveRecording r;
    auto type = ParseLevelType(text_of("type"));
    if (!type) return fail("unknown level type");
    r.type = *type;
    if (!j.contains("hash") || !j["hash"].is_string()) return fail("no level hash");
    r.hash = j["hash"].get<std::string>();
    // A missing level becomes a null value, which fails the integer check. The reference keeps the
    // temporary alive until the function returns.
    const Json& level = j.contains("vehicleLevel") ? j["vehicleLevel"] : Json();
    if (!level.is_number_integer() || level.get<std::int64_t>() < 1 || level.get<std::int64_t>() > 1000)
        return fail("the vehicle level is not a whole number from 1 to 1000");
    r.vehicleLevel = level.get<int>();
    if (!j.contains("frames") || !j["frames"].is_array()) return fail("no frame list");
    // Each run is checked against what is left of the limit before its frames are made:
    // a few bytes may claim any count.
    double seconds = 0;
    for (const auto& run : j["frames"]) {
        if (!run.is_array() || run.size() != 3 || !run[0].is_string() || !run[1].is_number_integer() || !run[2].is_number_integer())
            return fail("a frame run is not [dt, flags, count]");
        const float dt = std::strtof(run[0].get_ref<const std::string&>().c_str(), nullptr);
        // Read as 64 bits so that a huge number reaches the range check below without being cut
        // down to a small, valid one.
        const std::int64_t flags = run[1].get<std::int64_t>();
        // An unsigned count above the signed range is turned into -1, which the check for count <
        // 1 then refuses.
        const std::int64_t count = run[2].is_number_unsigned() && run[2].get<std::uint64_t>() > std::uint64_t(INT64_MAX)
                                       ? -1
                                       : run[2].get<std::int64_t>();
        // Written as a negated range so that NaN is refused too. Text that is not a number gives 0
        // from strtof and fails here as well.
        if (!(dt > 0 && dt < 10) || flags < 0 || flags > 15 || count < 1) return fail("a frame run has bad values");
        // The subtraction cannot wrap, because earlier passes kept the frame total within
        // MAX_FRAMES. The time is summed in double: 100 frames of 0.02 s add about 2 s.
        if (std::uint64_t(count) > MAX_FRAMES - r.frames.size() || seconds + double(dt) * double(count) > MAX_SECONDS)
            return fail(fmt::format("the recording is longer than a level can last ({} s, {} frames at most)", MAX_SECONDS, MAX_FRAMES));
        seconds += double(dt) * double(count);
        r.frames.insert(r.frames.end(), std::size_t(count), RecordedFrame{dt, {bool(flags & 1), bool(flags & 2)}, bool(flags & 4), bool(flags & 8)});
    }
    // The count is optional, but if present it must match the unpacked frames, which reveals a run
    // that was lost or changed.
    if (j.contains("frameCount") &&
        !(j["frameCount"].is_number_integer() && j["frameCount"].get<std::int64_t>() == std::int64_t(r.frames.size())))
        return fail("frame count mismatch");
    return r;
}

// The hooks write into the newest frame, so BeginFrame has to run before the loop's tick. They
// capture this object and must be unsubscribed before it goes, which the destructor does.
DriveRecorder::DriveRecorder(FrameLoop& loop, DriveRecording& into) : _loop(loop), _rec(into) {
    _inputToken = loop.inputHooks.Subscribe([this] {
        if (_rec.frames.empty()) return;
        if (auto* input = DependencyManager::Get<InputListener>()) _rec.frames.back().drive = input->state();
    });
    // Marks that this frame has had a physics step; the boost handler below uses it to choose the
    // frame.
    _stepToken = loop.physicsHooks.Subscribe([this](float) { _stepped = true; });
    if (auto* input = DependencyManager::Get<InputListener>())
        _boostToken = input->Boosted.Subscribe([this] {
            // A boost raised before this frame's physics step belongs to this frame. One raised
            // after it, or before the first frame exists, waits for the next, whose step is the
            // first that can feel it.
            if (!_stepped && !_rec.frames.empty()) _rec.frames.back().boost = true;
            else _pendingBoost = true;
        });
    if (auto* machine = DependencyManager::Get<GameStateMachine>())
        _stateToken = machine->StateChanged.Subscribe([this](IGameState* s) {
            // Entering the countdown is stored as the player's tap, once per recording; later
            // countdowns are ignored.
            if (dynamic_cast<CountdownGameState*>(s) && !_tapped && !_rec.frames.empty()) {
                _rec.frames.back().tap = true;
                _tapped = true;
            }
        });
}

DriveRecorder::~DriveRecorder() {
    _loop.inputHooks.Unsubscribe(_inputToken);
    _loop.physicsHooks.Unsubscribe(_stepToken);
    // The services may have been shut down before the recorder, and then there is nothing left to
    // unsubscribe from.
    if (DependencyManager::loader.instance) {
        if (auto* machine = DependencyManager::Get<GameStateMachine>()) machine->StateChanged.Unsubscribe(_stateToken);
        if (auto* input = DependencyManager::Get<InputListener>()) input->Boosted.Unsubscribe(_boostToken);
    }
}

// Starts a frame with no buttons held and carries over a boost that came too late for the last
// one. The input hook fills in the buttons during the tick.
void DriveRecorder::BeginFrame(float dt) {
    _rec.frames.push_back({dt, {}, false, _pendingBoost});
    _pendingBoost = false;
    _stepped = false;
}

DriveReplayer::DriveReplayer(FrameLoop& loop, const DriveRecording& recording) : _loop(loop), _rec(recording) {
    _inputToken = loop.inputHooks.Subscribe([this] {
        // StepFrame moves _next on before it ticks, so the frame being played is _next - 1: the
        // first call makes _next 1 and the hook reads frame 0. A tick that comes before the first
        // StepFrame finds 0 and does nothing.
        if (_next == 0 || _next > _rec.frames.size()) return;
        const RecordedFrame& f = _rec.frames[_next - 1];
        if (auto* input = DependencyManager::Get<InputListener>()) {
            // The buttons are set before the boost is raised, so its handlers already see this
            // frame's input.
            input->SetDriveOverride(f.drive);
            if (f.boost) input->Boosted.Invoke();
        }
        if (f.tap)
            if (auto* machine = DependencyManager::Get<GameStateMachine>()) machine->SetTrigger(TriggerType::Tap);
    });
}

DriveReplayer::~DriveReplayer() { _loop.inputHooks.Unsubscribe(_inputToken); }

// Plays one recorded frame and returns true; after the last one it returns false without ticking,
// so it can be the condition of a loop.
bool DriveReplayer::StepFrame() {
    if (finished()) return false;
    const float dt = _rec.frames[_next].dt;
    ++_next;
    _loop.Tick(dt);
    return true;
}

} // namespace Vantorel
