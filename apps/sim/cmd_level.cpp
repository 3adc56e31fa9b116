// vantorel-sim level: plays one level headless and prints what happens as JSON lines.
// --probe moves a kinematic probe along the track (no vehicle), collecting what it touches;
// --autopilot drives the real vehicle with the autopilot registered for the level's type;
// --replay F plays a recorded run again frame by frame; --record F saves the run's input.
// The session (session/headless_session.hpp) does the playing; this reads the options and
// prints.
#include "sim_command.hpp"
#include "wav_out.hpp"

#include <audio/audio_device.hpp>
#include <audio/audio_mixer.hpp>
#include <core/json.hpp>
#include <foundation/service_container.hpp>
#include <level_flow/scene_loading.hpp>
#include <session/headless_session.hpp>
#include <session/level_probe.hpp>
#include <time/time.hpp>
#include <vehicles/level_session.hpp>
#include <vehicles/vehicle_interfaces.hpp>

#include <scene/scene_object.hpp>

#include <cmath>
#include <fstream>

#include <iostream>
#include <optional>

namespace {

using namespace Vantorel;
using Vantorel::Engine::Json;

// Zero or an empty string mostly means "not given", and Run passes such tuning values on only when
// they are set.
struct Options {
    std::string type = "forest";
    std::string hash;
    int level = 0;
    bool probe = false;
    bool autopilot = false;
    std::string replay, record;
    int vehicleLevel = 0;
    bool events = false;
    float pilotCruise = 0, pilotBridge = 0;
    std::string pilotShift;
    float speed = 12.0f;
    double maxSeconds = 300;
    double trace = 0; // seconds between pose lines; 0: none
    std::string audioOut; // WAV of the game's mix
    bool noMusic = false;
    std::string driver; // a DriverConfigs name, or none; empty: the type's first driver
} opts;

// Also handed to the session and the probe as their event callback, so their events and this
// command's own lines share one format and one stream.
void Print(const Json& j) { std::cout << Engine::JsonLine(j) << std::endl; }

// Clashing options are refused by CLI11 while parsing: --hash with --level, and --replay with
// --autopilot or --record. What depends on several options being present is left to Run.
void Configure(CLI::App& sub) {
    sub.add_option("--type", opts.type, "Level type: forest, water, urban, air (a replay takes its own)");
    auto* hash = sub.add_option("--hash", opts.hash, "The level hash, e.g. 2.5fc,1.3,3.1c");
    auto* level = sub.add_option("--level", opts.level, "Grand Tour level number of that type (from 1)")->check(CLI::PositiveNumber);
    hash->excludes(level);
    sub.add_flag("--probe", opts.probe, "Move a kinematic probe along the track (no vehicle)");
    auto* pilot = sub.add_flag("--autopilot", opts.autopilot, "Drive the real vehicle with the autopilot");
    auto* replay = sub.add_option("--replay", opts.replay, "Play a recorded run again (its level and vehicle level)");
    pilot->excludes(replay);
    sub.add_option("--record", opts.record, "Save the run's input to this file (with --autopilot)")->excludes(replay);
    // The check applies to a value given on the command line, so the default 0 can still mean that
    // no level was asked for.
    sub.add_option("--vehicle-level", opts.vehicleLevel, "Vehicle upgrade level (from 1)")->check(CLI::PositiveNumber);
    sub.add_option("--pilot-cruise", opts.pilotCruise, "Autopilot: cruising speed on the flat, m/s");
    sub.add_option("--pilot-bridge", opts.pilotBridge, "Autopilot: speed on plank bridges, m/s");
    sub.add_option("--pilot-shift", opts.pilotShift, "Urban autopilot: shift in the green (default), late (at the top) or never")
        ->check(CLI::IsMember({"green", "late", "never"}));
    sub.add_option("--driver", opts.driver, "Drive with this driver and their skill (a DriverConfigs name, or none)");
    sub.add_flag("--events", opts.events, "Print state changes and jumps as they happen");
    sub.add_option("--speed", opts.speed, "Probe speed, m/s")->check(CLI::PositiveNumber);
    sub.add_option("--audio-out", opts.audioOut, "Write the game's mix of the run (loopback device, 48 kHz stereo) to this WAV file");
    sub.add_flag("--no-music", opts.noMusic, "With --audio-out: the mix without the music (the vehicle's and the track's sounds alone)");
    sub.add_option("--max-seconds", opts.maxSeconds, "Give up after this much simulated time");
    sub.add_option("--trace", opts.trace, "Print the vehicle's pose every this many game seconds")->check(CLI::PositiveNumber);
}

int Run() {
    HeadlessSessionOptions o;
    std::optional<DriveRecording> recording;
    // A recording is looked at first and brings its own level, so the type, hash, level and driver
    // choices are not even read in this case.
    if (!opts.replay.empty()) {
        std::string error;
        recording = DriveRecording::Load(opts.replay, &error);
        if (!recording) {
            std::cerr << "level: the recording cannot be played: " << error << "\n";
            return 2;
        }
        o.driver = SessionDriver::Replay;
        // Only a pointer into the local recording, which therefore has to outlive the session; it
        // does, being declared earlier and so destroyed later.
        o.replay = &*recording;
    } else {
        auto type = ParseLevelType(opts.type);
        if (!type) {
            std::cerr << "level: unknown level type '" << opts.type << "' (forest, water, urban, air)\n";
            return 2;
        }
        // CLI11 has already refused both together, so here it is enough that one of them is given.
        if (opts.hash.empty() && opts.level == 0) {
            std::cerr << "level: give --hash H or --level N\n";
            return 2;
        }
        if (!opts.probe && !opts.autopilot) {
            std::cerr << "level: choose a driver: --probe, --autopilot or --replay F\n";
            return 2;
        }
        o.type = *type;
        o.hash = opts.hash;
        o.grandTourLevel = opts.level;
        o.vehicleLevel = opts.vehicleLevel;
        // None stands for the probe, which moves without a vehicle. If both flags are given, the
        // autopilot wins.
        o.driver = opts.autopilot ? SessionDriver::Autopilot : SessionDriver::None;
        // The probe checks the track with the car the upgrades give (a new player's: level 1).
        o.grandTourVehicleLevel = opts.autopilot;
        // With the probe there is no driving input to save, so --record is passed over.
        if (opts.autopilot && !opts.record.empty()) o.recordTo = opts.record;
    }
    o.driverName = opts.driver;
    // Entries are made only for values that were given, so a missing key leaves the autopilot its
    // own figure.
    if (opts.pilotCruise > 0) o.tuning["cruiseSpeed"] = opts.pilotCruise;
    if (opts.pilotBridge > 0) o.tuning["bridgeSpeed"] = opts.pilotBridge;
    // Tuning values are floats, so the style is passed as a number: green 0, late 1, never 2.
    if (!opts.pilotShift.empty()) o.tuning["shiftStyle"] = opts.pilotShift == "late" ? 1.0f : opts.pilotShift == "never" ? 2.0f : 0.0f;
    // State changes are printed on request, while the autopilot's own events are always printed.
    if (opts.events) o.events = Print;
    o.autopilotEvents = Print;
    if (opts.trace > 0) {
        o.trace = Print;
        o.traceSeconds = opts.trace;
    }

    // The mix of the run, rendered into memory at 48 kHz: made before the session so that
    // every sound of the level plays on it.
    constexpr int kAudioRate = 48000;
    // Declared before the session, so it is destroyed after it. It stays null without --audio-out,
    // and that later picks between the captured loop and a plain run.
    std::unique_ptr<Engine::AudioDevice> device;
    if (!opts.audioOut.empty()) {
        // The probe run returns further down before the capture loop, so it would never write the
        // file.
        if (o.driver == SessionDriver::None) {
            std::cerr << "level: --audio-out needs a driven run (--autopilot or --replay)\n";
            return 2;
        }
        // Finds out before a long run whether the file can be written. Append mode leaves the
        // content of an existing file alone; a missing file is created empty.
        if (std::ofstream probe(opts.audioOut, std::ios::binary | std::ios::app); !probe) {
            std::cerr << "level: cannot write " << opts.audioOut << "\n";
            return 2;
        }
        Engine::AudioDeviceOptions options;
        // The same rate goes to WriteStereoWav at the end; if the two differed, the file would
        // play at the wrong speed and pitch.
        options.sampleRate = kAudioRate;
        options.preferLoopback = true;
        device = Engine::AudioDevice::Open(options);
        device->SetCapture(true);
    }
    HeadlessSession session;
    // Bad input exits with 2 like the option checks above, any other failure to open with 1.
    if (!session.Open(o)) {
        std::cerr << "level: " << session.error() << "\n";
        return session.openError() == HeadlessSession::OpenError::BadInput ? 2 : 1;
    }
    if (o.driver == SessionDriver::None) {
        auto* loader = DependencyManager::Get<LevelLoader>();
        Print({{"event", "level"},
               {"type", ToString(session.type())},
               {"hash", session.hash()},
               {"scene", loader ? loader->SceneOf(session.type()) : std::string()}});
        LevelProbeOptions probe;
        probe.speed = opts.speed;
        probe.maxSeconds = opts.maxSeconds;
        // The probe prints its events through Print while it runs. Null means that it could not
        // start in this scene, and a result without a "result" text counts as not won.
        Json result = RunLevelProbe(session, probe, Print);
        if (result.is_null()) {
            std::cerr << "level: the level scene has no generator and chunk checker\n";
            return 1;
        }
        return result.value("result", std::string()) == "won" ? 0 : 1;
    }
    Print(session.LevelLine());
    if (device) {
        // The mix, frame by frame, with a line every half second: its loudness beside the speed.
        std::vector<float> all, window;
        double windowStart = 0;
        // Looked up at each call, and 0 when there is no vehicle or it has no camera target.
        auto speed = [&] {
            auto* v = session.vehicle();
            auto* t = v ? v->GetComponentInChildren<ICameraTarget>(true) : nullptr;
            return t ? t->currentSpeed() : 0.0f;
        };
        // The time limit is tested first, so no further frame is played once it is reached.
        while (session.seconds() < opts.maxSeconds && session.Step()) {
            // Not stored: the player's music setting stays as it was.
            if (opts.noMusic)
                if (auto mixer = Engine::AudioMixer::Main()) mixer->SetFloat("MusicVolume", Engine::kAudioMinDecibels);
            // Moves the device on by the frame just played, before its samples are taken; in
            // another order picture and sound would be a frame apart.
            device->AdvanceFrame(Engine::Time::frameCount(), Engine::Time::unscaledDeltaTime());
            std::vector<float> chunk = device->TakeCapture();
            window.insert(window.end(), chunk.begin(), chunk.end());
            // The small allowance catches sums of frame times that land just under 0.5 and would
            // otherwise wait one frame more. The end of the level closes a shorter last window.
            if (session.seconds() - windowStart >= 0.5 - 1e-9 || session.ended()) {
                double sum = 0;
                for (float x : window) sum += double(x) * x;
                // Root mean square over the samples of both channels. 0.5 gives 20 * log10(0.5) =
                // -6.02, printed as -6; silence has no logarithm and is printed as -200.
                const double rms = window.empty() ? 0 : std::sqrt(sum / double(window.size()));
                // The time is the start of the window, while the speed is the one at its end.
                Print({{"event", "audio"},
                       {"t", std::round(windowStart * 100) / 100},
                       {"rmsDb", rms > 0 ? std::round(20 * std::log10(rms) * 10) / 10 : -200.0},
                       {"speed", std::round(double(speed()) * 10) / 10}});
                all.insert(all.end(), window.begin(), window.end());
                window.clear();
                windowStart = session.seconds();
            }
            if (session.ended()) break;
        }
        // Keeps the part window left when the time limit or Step() ended the loop. After a normal
        // end the window has just been cleared, so nothing is added twice.
        all.insert(all.end(), window.begin(), window.end());
        if (!Sim::WriteStereoWav(opts.audioOut, all, kAudioRate)) {
            std::cerr << "level: cannot write " << opts.audioOut << "\n";
            return 1;
        }
    } else {
        session.Run(opts.maxSeconds);
    }
    // Called for both kinds of run. A recording that could not be saved is repeated on the error
    // stream but leaves the exit status to the result of the level.
    Json summary = session.Finish();
    if (summary.contains("recordError")) std::cerr << "level: " << summary["recordError"].get<std::string>() << "\n";
    Print(summary);
    // A loss and a run out of time both give 1.
    return session.won() ? 0 : 1;
}

Vantorel::Sim::SimCommandRegistration reg{"level", "Plays one level headless and prints what happens", Configure, Run};

} // namespace
