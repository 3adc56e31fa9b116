// What `vantorel` opens: the intro and then the garage (the main menu), or one level
// straight away, by Grand Tour number (--level forest:3) or by hash (--type forest --hash H),
// driven by the player or by a recorded run (--replay F). Frames come at the display's
// rate; the frame loop runs the physics on its fixed step.
#include "game_shell.hpp"

#include <backend/login_controller.hpp>
#include <content/asset_bundles_manager.hpp>
#include <core/log.hpp>
#include <foundation/service_container.hpp>
#include <level_flow/game_state_machine.hpp>
#include <level_flow/scene_loading.hpp>
#include <physics/physics_world.hpp>
#include <input_camera/input.hpp>
#include <progression/upgrade_interface.hpp>
#include <scene/world.hpp>
#include <session/autopilot.hpp>
#include <skills/skill_autopilot.hpp>
#include <skills/skill_run.hpp>
#include <skills/skills_controller.hpp>
#include <vehicles/vehicle_core.hpp>
#include <time/frame_loop.hpp>
#include <vehicles/level_session.hpp>
#if __has_include(<net/http_client.hpp>)
#include <net/http_client.hpp>
#define VANTOREL_GAME_HAS_NET 1
#endif

#include <algorithm>
#include <chrono>
#include <memory>

namespace Vantorel::Game {
namespace {

using namespace Vantorel::Engine;

// --autopilot: the level type's autopilot drives every vehicle the window spawns (the
// garage's PLAY as well as --level), taps the level into motion and fires the driver's
// skill, so a scripted window session can win levels. The player's input is overridden
// while a vehicle lives; back in the menus nothing is driven.
class WindowAutopilot {
public:
    explicit WindowAutopilot(FrameLoop& loop) : _loop(loop) {
        _spawnToken = Vehicle::VehicleSpawner::VehicleSpawned.Subscribe([this](SceneObject* v) {
            _vehicle.Reset(v);
            _pilot.reset();
            _skillPilot.reset();
        });
        _hookToken = _loop.inputHooks.Subscribe([this] { Drive(); });
    }
    ~WindowAutopilot() {
        Vehicle::VehicleSpawner::VehicleSpawned.Unsubscribe(_spawnToken);
        _loop.inputHooks.Unsubscribe(_hookToken);
    }

private:
    void Drive() {
        auto* input = DependencyManager::Get<InputListener>();
        SceneObject* vehicle = _vehicle.Get();
        if (!vehicle || !input) {
            if (_pilot && input) input->SetDriveOverride(std::nullopt); // the level ended: nothing held on
            _pilot.reset();
            _skillPilot.reset();
            return;
        }
        if (!_pilot) {
            auto* loader = DependencyManager::Get<LevelLoader>();
            if (!loader) return;
            const AutopilotContext context{PhysicsWorld::Of(_loop.world()), *vehicle, _tuning};
            _pilot = Autopilots::Make(loader->levelType, context);
            if (!_pilot) return;
            Log::Infof("vantorel: the autopilot drives the {} level", ToString(loader->levelType));
        }
        if (auto* machine = DependencyManager::Get<GameStateMachine>())
            if (auto* state = machine->currentState(); state && state->name() == "WaitForTapState") machine->SetTrigger(TriggerType::Tap);
        input->SetDriveOverride(_pilot->Decide());
        if (!_skills) {
            _skillPilot.reset();
            _skills.Reset(_loop.world().FindObjectOfType<Skills::SkillsController>());
        }
        if (auto* skills = _skills.Get()) {
            if (!_skillPilot) _skillPilot = std::make_unique<Skills::SkillAutopilot>(*skills);
            _skillPilot->Decide();
        }
    }

    FrameLoop& _loop;
    AutopilotTuning _tuning;
    Ref<SceneObject> _vehicle;
    Ref<Skills::SkillsController> _skills;
    std::unique_ptr<IAutopilot> _pilot;
    std::unique_ptr<Skills::SkillAutopilot> _skillPilot;
    Engine::SubscriptionToken _spawnToken = 0, _hookToken = 0;
};

// Everything a windowed level keeps for its run, released before the world is cleared.
struct LevelRun {
#ifdef VANTOREL_GAME_HAS_NET
    std::unique_ptr<ScopedSubscription<>> http;
#endif
    std::optional<DriveRecording> recording;
    std::unique_ptr<DriveReplayer> replayer;
    DriveRecording taken;
    std::unique_ptr<DriveRecorder> recorder;
    std::string recordFile;
    Engine::SubscriptionToken restartToken = 0;
    bool restarted = false; // the player restarted the level: the replay or recording ends
    std::unique_ptr<WindowAutopilot> autopilot;
    // The recording holds one attempt: it is saved when the level restarts or the window closes.
    void FinishRecording() {
        if (!recorder) return;
        recorder.reset();
        std::string error;
        if (taken.Save(recordFile, &error)) Log::Infof("vantorel: the run's input is saved in {} ({} frames)", recordFile, taken.frames.size());
        else Log::Errorf("vantorel: the run's input could not be saved: {}", error);
    }
    ~LevelRun() {
        RestartLevelButton::Restarting().Unsubscribe(restartToken);
        autopilot.reset();
        replayer.reset();
        FinishRecording();
        DependencyManager::Release();
    }
};

// Until the menus' loading screen stands before the level: the start waits (a few seconds
// at most) for the content packages, so the driver is the package's figure and not the
// placeholder; an offline first start goes on at once with the placeholder.
void WaitForPackages(FrameLoop& loop) {
#ifdef VANTOREL_GAME_HAS_NET
    auto* packages = DependencyManager::Get<AssetBundlesManager>();
    if (!packages) return;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // The wait must not move game time: a level's movers run on it, and a recorded run
    // (--record here, --replay here or in vantorel-sim) starts from game time as it was.
    Clock& clock = loop.world().clock();
    const Clock before = clock;
    while (!packages->finished() && std::chrono::steady_clock::now() < deadline &&
           !(packages->serverBundlesLoader && packages->serverBundlesLoader->waitingForRetry())) {
        Net::HttpClient::Shared().WaitAndPoll(0.01);
        loop.Tick(1.0f / 60.0f);
    }
    clock.time = before.time;
    clock.fixedTime = before.fixedTime;
    clock.fixedAccumulator = before.fixedAccumulator;
    clock.deltaTime = before.deltaTime;
    if (!packages->finished()) Log::Warning("vantorel: the content packages are not loaded yet; drivers wear the placeholder figure");
#endif
}

bool StartLevel(World& world, const GameArgs& args) {
    if (!args.scanImage.empty()) return StartCodeScan(world, args);
    if (!args.loop) {
        Log::Error("vantorel: the shell gave the level no frame loop");
        return false;
    }
    auto run = std::make_shared<LevelRun>();
    LevelSessionOptions options;
    if (!args.replay.empty()) {
        std::string error;
        run->recording = DriveRecording::Load(args.replay, &error);
        if (!run->recording) {
            Log::Errorf("vantorel: the recording cannot be played: {}", error);
            return false;
        }
        options.type = run->recording->type;
        options.hash = run->recording->hash;
        options.vehicleLevel = run->recording->vehicleLevel;
    } else if (!args.hash.empty()) {
        auto type = ParseLevelArgument(args.type.empty() ? std::string("forest") : args.type);
        if (!type || args.type.find(':') != std::string::npos) {
            Log::Errorf("vantorel: unknown level type '{}' (forest, water, urban, air)", args.type);
            return false;
        }
        options.type = type->first;
        options.hash = args.hash;
    }

    PhysicsWorld::Of(world).Attach(*args.loop);
    DependencyManager::Initialize();
#ifdef VANTOREL_GAME_HAS_NET
    run->http = Net::HttpClient::Shared().AttachTo(*args.loop);
#endif
    // The player's login (not silent): the account and the content packages follow it; a
    // first start shows the placeholder figure if the characters package is not in after
    // the wait.
    if (auto* login = DependencyManager::Get<Backend::ILoginController>()) login->Login(false);
    WaitForPackages(*args.loop);
    if (args.autopilot) {
        if (!args.replay.empty()) Log::Warning("vantorel: --autopilot is ignored with --replay");
        else run->autopilot = std::make_unique<WindowAutopilot>(*args.loop);
    }
    if (args.replay.empty() && args.hash.empty() && args.level.empty()) {
        // The game as a player starts it: the intro waits for the account's data, then the garage.
        if (!world.LoadScene("Intro")) {
            Log::Error("vantorel: the intro scene is missing");
            DependencyManager::Release();
            return false;
        }
        Log::Info("vantorel: the intro, then the garage");
        if (args.session) *args.session = run;
        return true;
    }
    if (args.replay.empty() && args.hash.empty()) {
        const std::string level = args.level;
        auto parsed = ParseLevelArgument(level);
        if (!parsed) {
            Log::Errorf("vantorel: --level wants TYPE:N (e.g. forest:1), not '{}'", level);
            DependencyManager::Release();
            return false;
        }
        options.type = parsed->first;
        auto hash = GrandTourHash(parsed->first, std::max(1, parsed->second));
        if (!hash) {
            DependencyManager::Release();
            return false;
        }
        options.hash = *hash;
    }
    if (!args.driver.empty()) {
        std::string error;
        if (!Skills::UseDriver(options.type, args.driver, &error)) {
            Log::Errorf("vantorel: --driver: {}", error);
            DependencyManager::Release();
            return false;
        }
    }
    if (!OpenLevel(world, options)) {
        DependencyManager::Release();
        return false;
    }
    Log::Infof("vantorel: {} level {}", ToString(options.type), options.hash);
    if (run->recording) {
        run->replayer = std::make_unique<DriveReplayer>(*args.loop, *run->recording);
        // The recorded frame times replace the display's: the run plays as it was recorded.
        if (args.stepFrame) {
            LevelRun* r = run.get();
            *args.stepFrame = [r](float) {
                if (r->restarted) r->replayer.reset();
                return r->replayer && r->replayer->StepFrame();
            };
        }
    }
    if (!args.record.empty() && args.stepFrame) {
        run->taken.type = options.type;
        run->taken.hash = options.hash;
        auto* upgrades = DependencyManager::Get<IUpgradeController>();
        run->taken.vehicleLevel = std::max(1, upgrades ? upgrades->GetVehicleLevel(options.type) : 1);
        run->recordFile = args.record;
        run->recorder = std::make_unique<DriveRecorder>(*args.loop, run->taken);
        LevelRun* r = run.get();
        FrameLoop* loop = args.loop;
        *args.stepFrame = [r, loop](float dt) {
            if (r->restarted) r->FinishRecording();
            if (!r->recorder) return false;
            r->recorder->BeginFrame(dt);
            loop->Tick(dt);
            return true;
        };
    }
    // A restart ends a replay (the player drives from there) and closes the recording; both
    // end at the next frame, outside the frame that restarted.
    {
        LevelRun* r = run.get();
        r->restartToken = RestartLevelButton::Restarting().Subscribe([r] {
            if (r->replayer) Log::Info("vantorel: the level restarts; the replay ends here");
            if (r->recorder) Log::Info("vantorel: the level restarts; the recording keeps the attempt before it");
            r->restarted = true;
        });
    }
    if (args.session) *args.session = run;
    return true;
}

GameStartRegistration registration{StartLevel};

} // namespace
} // namespace Vantorel::Game
