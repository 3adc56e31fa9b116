// vantorel-sim statemachine: runs a level's state machine on the headless clock with
// scripted triggers and prints one JSON line per state change.
#include "sim_command.hpp"

#include <core/json.hpp>
#include <core/log.hpp>
#include <foundation/service_container.hpp>
#include <level_flow/game_state_machine.hpp>
#include <scene/world.hpp>
#include <time/frame_loop.hpp>
#include <time/time.hpp>

#include <cmath>
#include <iostream>
#include <optional>

namespace {

using namespace Vantorel;
using namespace Vantorel::Engine;

// An empty optional means that its trigger is never raised. The trigger times are in real seconds,
// not game seconds.
struct Options {
    double tapAt = 0.5;
    std::optional<double> wonAt, lostAt, pauseAt, unpauseAt;
    double frameTime = 1.0 / 60.0;
    double maxSeconds = 60.0;
    std::string type = "forest";
} opts;

// Ends with endl, which flushes, so a program reading the pipe gets each event as it happens.
void PrintLine(const Json& j) { std::cout << j.dump() << std::endl; }

// Returns 0 when the level ends won or lost, 1 when neither is reached in time or the machine is
// missing, and 2 for bad options.
int RunStateMachine(const Options& o) {
    // The command line already excludes this pair, but the check also covers callers that fill in
    // Options themselves, as the demo does.
    if (o.wonAt && o.lostAt) {
        std::cerr << "statemachine: give --won-at or --lost-at, not both\n";
        return 2;
    }
    auto type = ParseLevelType(o.type);
    if (!type) {
        std::cerr << "statemachine: unknown level type '" << o.type << "' (forest, water, urban, air)\n";
        return 2;
    }
    // With a frame time of 0 the clock would never reach maxSeconds and the loop below would not
    // end.
    if (o.frameTime <= 0 || o.frameTime > 0.5) {
        std::cerr << "statemachine: --frame-time must be in (0, 0.5]\n";
        return 2;
    }
    if ((o.pauseAt.has_value()) != (o.unpauseAt.has_value())) {
        std::cerr << "statemachine: --pause-at and --unpause-at go together\n";
        return 2;
    }

    World world;
    world.MakeCurrent();
    FrameLoop loop(world);
    DependencyManager::Initialize();
    auto* machine = DependencyManager::Get<GameStateMachine>();
    if (!machine) {
        std::cerr << "statemachine: no GameStateMachine registered\n";
        return 1;
    }
    // A state change is printed with the clock as it stood at the change, and the time
    // scale once the new state has started (so a stopped game shows 0).
    std::vector<Json> changes;
    // The lines are held back here because the time scale is filled in later, by flush.
    machine->StateChanged.Subscribe([&](IGameState* s) {
        changes.push_back({{"event", "state"},
                           {"state", s->name()},
                           {"frame", Time::frameCount()},
                           {"gameTime", std::round(Time::time() * 1000) / 1000},
                           {"realTime", std::round(Time::unscaledTime() * 1000) / 1000}});
    });
    // Changes made within one frame all get the time scale as it stands at the frame's end.
    // Clearing the list keeps a change from being printed twice.
    auto flush = [&] {
        for (auto& c : changes) {
            c["timeScale"] = Time::timeScale();
            PrintLine(c);
        }
        changes.clear();
    };
    loop.endOfFrameHooks.Subscribe(flush);

    // One planned trigger; done makes it fire a single time, though its moment stays in the past
    // on every later frame.
    struct Scripted {
        std::optional<double> at;
        TriggerType trigger;
        const char* name;
        bool done = false;
    };
    // When several are due in the same frame they are raised in this order, so a Tap goes ahead of
    // a Won.
    std::vector<Scripted> script{{o.tapAt, TriggerType::Tap, "Tap"},
                                 {o.wonAt, TriggerType::Won, "Won"},
                                 {o.lostAt, TriggerType::Lost, "Lost"},
                                 {o.pauseAt, TriggerType::Pause, "Pause"},
                                 {o.unpauseAt, TriggerType::Unpause, "Unpause"}};
    // Triggers are raised with the frame's input, before the machine looks at them.
    loop.inputHooks.Subscribe([&] {
        // Compared with unscaled time, since game time stands still at a time scale of 0 and a
        // planned Unpause would then never come due. The tolerance absorbs rounding, so a tap at
        // 0.5 s isn't put off by a frame.
        for (auto& s : script)
            if (s.at && !s.done && Time::unscaledTime() + 1e-9 >= *s.at) {
                s.done = true;
                machine->SetTrigger(s.trigger);
                PrintLine({{"event", "trigger"},
                           {"trigger", s.name},
                           {"realTime", std::round(Time::unscaledTime() * 1000) / 1000},
                           {"gameTime", std::round(Time::time() * 1000) / 1000}});
            }
    });

    machine->Run(*type);
    // Prints the changes made by Run itself right away, before any frame has ended.
    flush();
    HeadlessClock clock(loop, static_cast<float>(o.frameTime));
    // Negative means that no final state has been seen yet.
    double settledAt = -1;
    while (Time::unscaledTime() < o.maxSeconds) {
        clock.Step();
        IGameState* s = machine->currentState();
        // Casting a null state gives null, so having no current state counts as not final.
        const bool final = dynamic_cast<WinGameState*>(s) || dynamic_cast<LostGameState*>(s);
        // Kept from the first final frame only: a win seen at 5.0 s ends the loop at about 6.0 s.
        if (final && settledAt < 0) settledAt = Time::unscaledTime();
        // Run one more second past the end to show that game time stays stopped.
        if (final && Time::unscaledTime() - settledAt >= 1.0) break;
    }
    // Read afresh, because the loop's own pointer is out of scope and with maxSeconds at 0 the
    // loop doesn't run at all.
    IGameState* s = machine->currentState();
    const std::string result = dynamic_cast<WinGameState*>(s) ? "won" : dynamic_cast<LostGameState*>(s) ? "lost" : "none";
    PrintLine({{"result", result},
               {"state", s ? s->name() : "none"},
               {"gameTime", std::round(Time::time() * 1000) / 1000},
               {"realTime", std::round(Time::unscaledTime() * 1000) / 1000},
               {"timeScale", Time::timeScale()}});
    // Comes after the summary, which still reads the machine's state; the result is a string of
    // its own and outlives the release.
    DependencyManager::Release();
    return result == "none" ? 1 : 0;
}

// Binds the options to opts. Negative trigger times, and a won time given with a lost time, are
// refused while parsing, whereas the frame time and level type are checked in RunStateMachine.
void Configure(CLI::App& sub) {
    sub.add_option("--tap-at", opts.tapAt, "Real time of the tap (s)")->check(CLI::NonNegativeNumber);
    auto* won = sub.add_option("--won-at", opts.wonAt, "Real time of the Won trigger (s)")->check(CLI::NonNegativeNumber);
    auto* lost = sub.add_option("--lost-at", opts.lostAt, "Real time of the Lost trigger (s)")->check(CLI::NonNegativeNumber);
    won->excludes(lost);
    sub.add_option("--pause-at", opts.pauseAt, "Real time of a Pause trigger (s)")->check(CLI::NonNegativeNumber);
    sub.add_option("--unpause-at", opts.unpauseAt, "Real time of the Unpause trigger (s)")->check(CLI::NonNegativeNumber);
    sub.add_option("--frame-time", opts.frameTime, "Seconds per headless frame (default 1/60)");
    sub.add_option("--type", opts.type, "Level type: forest, water, urban, air");
    sub.add_option("--max-seconds", opts.maxSeconds, "Stop after this much real time");
}

Vantorel::Sim::SimCommandRegistration reg{"statemachine",
                                          "Runs a level's state machine on the headless clock with scripted triggers",
                                          Configure, [] {
                                              // Checked here because RunStateMachine accepts
                                              // neither being set and would play until maxSeconds,
                                              // then report none.
                                              if (!opts.wonAt && !opts.lostAt) {
                                                  std::cerr << "statemachine: give --won-at S or --lost-at S\n";
                                                  return 2;
                                              }
                                              return RunStateMachine(opts);
                                          }};

// The demo until a window exists: tap at 0.5 s, win at 5 s.
Vantorel::Sim::SimCommandRegistration demo{"statemachine-demo", "A level's state machine from tap to win", [](CLI::App&) {},
                                           [] {
                                               // Starts from fresh defaults and leaves opts alone.
                                               // The --demo flag in main finds this command by its
                                               // name, so renaming it would break the flag.
                                               Options o;
                                               o.wonAt = 5.0;
                                               return RunStateMachine(o);
                                           }};

} // namespace
