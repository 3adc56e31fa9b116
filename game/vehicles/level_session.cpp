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
#include <io/paths.hpp>
#include <scene/world.hpp>
#include <time/frame_loop.hpp>

#include <algorithm>
#include <cctype>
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
    int maxLevel() const override { return _level; }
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
    auto h = tour && number >= 1 ? tour->GetHash(type, number - 1) : std::nullopt;
    if (!h) Log::Errorf("The Grand Tour has no level {} for {}", number, ToString(type));
    return h;
}

std::optional<std::pair<LevelType, int>> ParseLevelArgument(const std::string& text) {
    const auto colon = text.find(':');
    std::string typeText = text.substr(0, colon);
    auto type = ParseLevelType(typeText);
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
            if (used != text.size() - colon - 1 || number < 1) return std::nullopt;
        } catch (const std::exception&) {
            return std::nullopt;
        }
    }
    return std::make_pair(*type, number);
}

void UseVehicleLevel(int level) {
    DependencyManager::Remove<IUpgradeController>();
    DependencyManager::Add<IUpgradeController>(std::make_unique<ImmediateFactory>(std::make_unique<FixedLevelUpgradeController>(level)));
}

bool OpenLevel(World& world, const LevelSessionOptions& options) {
    if (!DependencyManager::loader.instance) DependencyManager::Initialize();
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
std::string HexFloat(float v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%a", double(v));
    return buf;
}
int Flags(const RecordedFrame& f) {
    return (f.drive.accelerate ? 1 : 0) | (f.drive.decelerate ? 2 : 0) | (f.tap ? 4 : 0) | (f.boost ? 8 : 0);
}
} // namespace

bool DriveRecording::Save(const std::filesystem::path& file, std::string* error) const {
    Json runs = Json::array();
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
    auto fail = [&](const std::string& why) -> std::optional<DriveRecording> {
        if (error) *error = file.string() + ": " + why;
        return std::nullopt;
    };
    std::ifstream in(file, std::ios::binary);
    if (!in) return fail("cannot be opened");
    std::stringstream ss;
    ss << in.rdbuf();
    try {
        Json j = Json::parse(ss.str());
        if (j.value("format", std::string()) != "vantorel-drive-1") return fail("not a drive recording");
        DriveRecording r;
        auto type = ParseLevelType(j.at("type").get<std::string>());
        if (!type) return fail("unknown level type");
        r.type = *type;
        r.hash = j.at("hash").get<std::string>();
        r.vehicleLevel = j.at("vehicleLevel").get<int>();
        if (r.vehicleLevel < 1) return fail("vehicle level below 1");
        for (const auto& run : j.at("frames")) {
            if (!run.is_array() || run.size() != 3) return fail("a frame run is not [dt, flags, count]");
            const float dt = std::strtof(run[0].get<std::string>().c_str(), nullptr);
            const int flags = run[1].get<int>();
            const auto count = run[2].get<std::int64_t>();
            if (!(dt > 0 && dt < 10) || flags < 0 || flags > 15 || count < 1 || count > 10'000'000)
                return fail("a frame run has bad values");
            for (std::int64_t k = 0; k < count; ++k)
                r.frames.push_back({dt, {bool(flags & 1), bool(flags & 2)}, bool(flags & 4), bool(flags & 8)});
        }
        if (j.contains("frameCount") && j["frameCount"].get<std::size_t>() != r.frames.size()) return fail("frame count mismatch");
        return r;
    } catch (const std::exception& e) {
        return fail(e.what());
    }
}

DriveRecorder::DriveRecorder(FrameLoop& loop, DriveRecording& into) : _loop(loop), _rec(into) {
    _inputToken = loop.inputHooks.Subscribe([this] {
        if (_rec.frames.empty()) return;
        if (auto* input = DependencyManager::Get<InputListener>()) _rec.frames.back().drive = input->state();
    });
    _stepToken = loop.physicsHooks.Subscribe([this](float) { _stepped = true; });
    if (auto* input = DependencyManager::Get<InputListener>())
        _boostToken = input->Boosted.Subscribe([this] {
            if (!_stepped && !_rec.frames.empty()) _rec.frames.back().boost = true;
            else _pendingBoost = true;
        });
    if (auto* machine = DependencyManager::Get<GameStateMachine>())
        _stateToken = machine->StateChanged.Subscribe([this](IGameState* s) {
            if (dynamic_cast<CountdownGameState*>(s) && !_tapped && !_rec.frames.empty()) {
                _rec.frames.back().tap = true;
                _tapped = true;
            }
        });
}

DriveRecorder::~DriveRecorder() {
    _loop.inputHooks.Unsubscribe(_inputToken);
    _loop.physicsHooks.Unsubscribe(_stepToken);
    if (DependencyManager::loader.instance) {
        if (auto* machine = DependencyManager::Get<GameStateMachine>()) machine->StateChanged.Unsubscribe(_stateToken);
        if (auto* input = DependencyManager::Get<InputListener>()) input->Boosted.Unsubscribe(_boostToken);
    }
}

void DriveRecorder::BeginFrame(float dt) {
    _rec.frames.push_back({dt, {}, false, _pendingBoost});
    _pendingBoost = false;
    _stepped = false;
}

DriveReplayer::DriveReplayer(FrameLoop& loop, const DriveRecording& recording) : _loop(loop), _rec(recording) {
    _inputToken = loop.inputHooks.Subscribe([this] {
        if (_next == 0 || _next > _rec.frames.size()) return;
        const RecordedFrame& f = _rec.frames[_next - 1];
        if (auto* input = DependencyManager::Get<InputListener>()) {
            input->SetDriveOverride(f.drive);
            if (f.boost) input->Boosted.Invoke();
        }
        if (f.tap)
            if (auto* machine = DependencyManager::Get<GameStateMachine>()) machine->SetTrigger(TriggerType::Tap);
    });
}

DriveReplayer::~DriveReplayer() { _loop.inputHooks.Unsubscribe(_inputToken); }

bool DriveReplayer::StepFrame() {
    if (finished()) return false;
    const float dt = _rec.frames[_next].dt;
    ++_next;
    _loop.Tick(dt);
    return true;
}

} // namespace Vantorel
