// vantorel-sim music: plays a level type's music through the loopback device with the
// game's mixer, HUD and popups, wins the level at a given time so that the win popup
// ducks the music, and writes what the mix rendered as a WAV file (for sox or a listen).
// One JSON line per 0.25 s window (RMS of the mix, the music channel's level) and a
// summary last.
#include "sim_command.hpp"

#include <audio/audio_device.hpp>
#include <audio_localization/volume.hpp>
#include <core/json.hpp>
#include <core/log.hpp>
#include <foundation/service_container.hpp>
#include <front_end/hud/level_hud.hpp>
#include <front_end/popups.hpp>
#include <level_flow/game_state_machine.hpp>
#include <scene/world.hpp>
#include <time/frame_loop.hpp>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <iostream>

namespace {

using namespace Vantorel;
using namespace Vantorel::Engine;

// Command-line values with their defaults; the registration at the end of the file binds the
// options to opts, and RunMusic gets it after parsing. An empty out means no WAV is written.
struct Options {
    std::string type = "forest";
    double winAt = 3.0;
    double seconds = 8.0;
    std::string out;
    bool muteSound = false; // the sound channel muted: the mix is the music alone
} opts;

// Shifts the bytes out lowest first, so the file comes out the same on a host of either byte
// order. For example 48000 (0xBB80) in 4 bytes becomes 80 BB 00 00.
void WriteLe(std::ofstream& f, std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) f.put(char((v >> (8 * i)) & 0xFF));
}

// Takes interleaved left/right floats and returns false when the file can't be opened or the
// stream has failed by the end. The sizes go into the header first, so the whole sample vector
// must be ready.
bool WriteWav(const std::string& path, const std::vector<float>& stereo, int rate) {
    std::ofstream f(path, std::ios::binary);
    if (!f) return false;
    // The vector counts single samples, not left/right pairs: one second at 48000 Hz is 96000
    // floats, hence 192000 bytes.
    const std::uint32_t data = std::uint32_t(stereo.size() * 2);
    f.write("RIFF", 4);
    // The RIFF size leaves out its own 8-byte chunk header: 4 for WAVE, 24 for the fmt chunk and 8
    // for the data chunk's header make 36.
    WriteLe(f, 36 + data, 4);
    f.write("WAVEfmt ", 8);
    WriteLe(f, 16, 4);
    WriteLe(f, 1, 2); // PCM
    WriteLe(f, 2, 2);
    WriteLe(f, std::uint32_t(rate), 4);
    // Bytes per second: 2 channels of 2 bytes are 4 bytes a frame, so 48000 Hz gives 192000.
    WriteLe(f, std::uint32_t(rate * 4), 4);
    WriteLe(f, 4, 2);
    WriteLe(f, 16, 2);
    f.write("data", 4);
    WriteLe(f, data, 4);
    // Clamping comes before scaling because a mix can go past full scale, and 1.2 would otherwise
    // not fit 16 bits. The casts through int16 and uint16 keep the two's complement bits, so -1 is
    // written as FF FF.
    for (float s : stereo) WriteLe(f, std::uint32_t(std::uint16_t(std::int16_t(std::lround(std::clamp(s, -1.0f, 1.0f) * 32767.0f)))), 2);
    return bool(f);
}

// Returns 2 for bad options, 1 when services are missing or the WAV can't be written, and 0
// otherwise.
int RunMusic(const Options& o) {
    auto type = ParseLevelType(o.type);
    if (!type) {
        std::cerr << "music: unknown level type '" << o.type << "' (forest, water, urban, air)\n";
        return 2;
    }
    // The ranges are tested in negated form so that NaN, which fails every comparison, is refused
    // too.
    if (!(o.seconds > 0 && o.seconds <= 120) || !(o.winAt >= 0)) {
        std::cerr << "music: --seconds must be in (0, 120] and --win-at 0 or more\n";
        return 2;
    }
    constexpr int kRate = 48000;
    AudioDeviceOptions deviceOptions;
    deviceOptions.sampleRate = kRate;
    deviceOptions.preferLoopback = true;
    auto device = AudioDevice::Open(deviceOptions);
    device->SetCapture(true);

    World world;
    world.MakeCurrent();
    FrameLoop loop(world);
    HeadlessClock clock(loop, 1.0f / 60.0f);
    DependencyManager::Initialize();
    auto* machine = DependencyManager::Get<GameStateMachine>();
    auto* music = DependencyManager::Get<MusicVolumeHandler>();
    if (!machine || !music) {
        std::cerr << "music: the game's services are missing\n";
        return 1;
    }
    // ChangeVolumeStatus takes no wanted state, so it is called only while the channel is not
    // muted yet.
    if (o.muteSound)
        if (auto* sound = DependencyManager::Get<SoundVolumeHandler>(); sound && !sound->volumeMuted()) sound->ChangeVolumeStatus();
    world.CreateObject("HUD").AddComponent<LevelHudLoader>();
    machine->Run(*type);
    // Straight into play: the music runs from the level's start.
    machine->SetState(std::make_unique<PlayGameState>(*machine));

    const double window = 0.25;
    double t = 0, windowStart = 0;
    std::size_t taken = 0;
    bool won = false;
    std::vector<float> all;
    // The small tolerance keeps rounding in the summed frame times from adding one frame too many
    // at the end.
    while (t < o.seconds - 1e-9) {
        // Raised before the step so that this frame already sees it, and only once. A winAt at or
        // past the end of the run means the level isn't won.
        if (!won && t >= o.winAt) {
            machine->SetTrigger(TriggerType::Won);
            won = true;
        }
        clock.Step();
        t += clock.frameTime();
        // At 60 frames a second a window closes after 15 steps.
        if (t - windowStart >= window - 1e-9) {
            // Each chunk is appended to all below, so this relies on a take handing over only what
            // was rendered since the last one.
            std::vector<float> chunk = device->TakeCapture();
            double sum = 0;
            for (float s : chunk) sum += double(s) * s;
            // Taken over both channels together; an empty chunk counts as silence instead of
            // dividing by zero.
            const double rms = chunk.empty() ? 0 : std::sqrt(sum / double(chunk.size()));
            auto* popups = DependencyManager::Get<PopupManager>();
            // Each line is stamped with the window's start. An rms of 0.1 prints as -20 dB;
            // silence prints as -200 because its logarithm would be minus infinity, which JSON
            // can't express.
            std::cout << Json{{"t", std::round(windowStart * 100) / 100},
                              {"rms", std::round(rms * 10000) / 10000},
                              {"rmsDb", rms > 0 ? std::round(20 * std::log10(rms) * 10) / 10 : -200.0},
                              {"musicLevel", std::round(music->GetVolumeLevel() * 1000) / 1000},
                              {"popup", popups && popups->current() ? popups->current()->sceneObject().name() : std::string()}}
                             .dump()
                      << std::endl;
            all.insert(all.end(), chunk.begin(), chunk.end());
            // Counts left/right pairs, so that dividing by kRate in the summary gives seconds of
            // audio.
            taken += chunk.size() / 2;
            windowStart = t;
        }
    }
    if (!o.out.empty() && !WriteWav(o.out, all, kRate)) {
        std::cerr << "music: cannot write " << o.out << "\n";
        return 1;
    }
    std::cout << Json{{"result", "done"}, {"seconds", double(taken) / kRate}, {"wonAt", o.winAt}, {"wav", o.out}}.dump() << std::endl;
    DependencyManager::Release();
    world.Clear();
    return 0;
}

// Built before main runs, which is how the command gets into the list that main turns into
// subcommands.
Vantorel::Sim::SimCommandRegistration reg{
    "music", "Plays a level type's music, wins the level (the win popup ducks it) and writes the mix as a WAV",
    [](CLI::App& sub) {
        sub.add_option("--type", opts.type, "Level type (forest, water, urban, air)");
        sub.add_option("--win-at", opts.winAt, "Seconds into the level when it is won");
        sub.add_option("--seconds", opts.seconds, "Seconds rendered");
        sub.add_option("--out", opts.out, "The WAV file to write");
        sub.add_flag("--mute-sound", opts.muteSound, "Mute the sound-effect channel (the win jingle): the music alone");
    },
    [] { return RunMusic(opts); }};

} // namespace
