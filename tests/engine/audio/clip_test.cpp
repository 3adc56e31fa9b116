// Clips from files: the formats the game ships, broken files, and the game's own sounds.
#include "audio_test_util.hpp"

#include <audio/audio_clip.hpp>
#include <core/log.hpp>
#include <core/reflection.hpp>
#include <io/resources.hpp>

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <set>

#include <unistd.h>

using namespace Vantorel::Engine;
using namespace Vantorel::Engine::Testing;
namespace fs = std::filesystem;

namespace {
class AudioClipFiles : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test runs going on at the same time out of each other's files.
        dir = fs::temp_directory_path() / ("vantorel-audio-" + std::to_string(::getpid()));
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    // Writes a sine of 0.05 radians per frame, at 0.5 on the first channel and -0.25 on the
    // others, so swapped channels or a lost sign show up in the samples. The path comes back even
    // when opening fails.
    fs::path Write(const std::string& name, int format, int channels, int rate, std::size_t frames) {
        const fs::path p = dir / name;
        SF_INFO info{};
        info.samplerate = rate;
        info.channels = channels;
        info.format = format;
        SNDFILE* f = sf_open(p.c_str(), SFM_WRITE, &info);
        // EXPECT rather than ASSERT, because ASSERT needs a function returning void. With no
        // handle to ask, sf_strerror(nullptr) gives the reason for the failed open.
        EXPECT_NE(f, nullptr) << sf_strerror(nullptr);
        if (!f) return p;
        std::vector<float> d(frames * std::size_t(channels));
        for (std::size_t i = 0; i < frames; ++i)
            for (int c = 0; c < channels; ++c) d[i * std::size_t(channels) + std::size_t(c)] = (c ? -0.25f : 0.5f) * float(std::sin(0.05 * double(i)));
        sf_writef_float(f, d.data(), sf_count_t(frames));
        // Closing completes the header and flushes the data, so it must come before a test reads
        // the file or cuts it short.
        sf_close(f);
        return p;
    }
    fs::path dir;
};
} // namespace

TEST_F(AudioClipFiles, ReadsWavAndOggMonoAndStereo) {
    struct Case {
        const char* file;
        int format;
        int channels;
        int rate;
        float tolerance; // lossy formats come back close, not equal
    };
    // The tolerances follow the sample format: a 16-bit step is 1/32768, about 3e-5, which fits
    // within 1e-4.
    const Case cases[] = {
        {"pcm16_mono.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 22050, 1e-4f},
        {"float_stereo.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2, 48000, 1e-7f},
        {"pcm24_stereo.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 2, 44100, 1e-6f},
        {"vorbis_stereo.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 2, 44100, 0.05f},
        {"vorbis_mono.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 1, 32000, 0.05f},
    };
    for (const Case& c : cases) {
        // A fresh capture for each file keeps one file's errors out of the next one's count.
        LogCapture capture;
        auto clip = AudioClip::LoadFile(Write(c.file, c.format, c.channels, c.rate, 9000));
        ASSERT_NE(clip, nullptr);
        EXPECT_FALSE(clip->loadFailed()) << c.file;
        EXPECT_EQ(capture.Count(LogLevel::Error), 0u) << c.file;
        EXPECT_EQ(clip->channels(), c.channels) << c.file;
        EXPECT_EQ(clip->frequency(), c.rate) << c.file;
        // samples() counts frames, not values: a stereo clip here holds 18000 floats.
        EXPECT_EQ(clip->samples(), 9000u) << c.file;
        EXPECT_NEAR(clip->length(), 9000.0f / c.rate, 1e-6) << c.file;
        // Frame 1234 lies at 61.7 radians, where the sine is about -0.905. The first channel
        // should read about -0.453 and the second about 0.226, both far larger than the loosest
        // tolerance.
        const std::size_t i = 1234;
        EXPECT_NEAR(clip->data()[i * std::size_t(c.channels)], 0.5f * std::sin(0.05 * double(i)), c.tolerance) << c.file;
        if (c.channels == 2) EXPECT_NEAR(clip->data()[i * 2 + 1], -0.25f * std::sin(0.05 * double(i)), c.tolerance) << c.file;
    }
}

// Each bad file must still yield a clip object, marked as failed, filled with silence and reported
// by its path, so callers never get null from LoadFile here.
TEST_F(AudioClipFiles, BrokenFilesAreNamedAndPlayAsSilence) {
    const fs::path wav = Write("cut.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 22050, 20000);
    // The header still announces 20000 frames, but only about half of their bytes remain.
    fs::resize_file(wav, fs::file_size(wav) / 2);
    const fs::path ogg = Write("cut.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 2, 44100, 60000);
    fs::resize_file(ogg, fs::file_size(ogg) * 2 / 3);
    const fs::path tiny = Write("tiny.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 1, 44100, 20000);
    // Sixty bytes end within the Vorbis headers, before any audio packet.
    fs::resize_file(tiny, 60);
    const fs::path text = dir / "notes.wav";
    std::ofstream(text) << "this is not a sound";
    const fs::path empty = dir / "empty.ogg";
    // The temporary stream is closed at once and leaves a file of zero bytes.
    std::ofstream{empty};
    // This one is intact; its six channels alone must get it refused.
    const fs::path surround = Write("surround.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 6, 48000, 100);

    for (const fs::path& p : {wav, ogg, tiny, text, empty, surround, dir / "missing.wav"}) {
        LogCapture capture;
        auto clip = AudioClip::LoadFile(p);
        ASSERT_NE(clip, nullptr) << p;
        EXPECT_TRUE(clip->loadFailed()) << p;
        EXPECT_TRUE(capture.Contains(LogLevel::Error, p.string())) << p;
        // Needed for the next check to mean anything, since MaxAbs of an empty clip is 0 too.
        EXPECT_GT(clip->samples(), 0u);
        EXPECT_EQ(MaxAbs(clip->data()), 0.0f) << p;
    }
}

// The game's sounds as shipped under assets/Resources.
TEST(GameSounds, EveryDatabaseEntryLoadsAsARealSound) {
    auto text = Resources::LoadText("Databases/AudioAssetDatabase");
    ASSERT_TRUE(text.has_value());
    const Json db = ParseJson(*text, "AudioAssetDatabase");
    ASSERT_TRUE(db["assets"].is_array());
    std::set<std::string> names;
    for (const Json& entry : db["assets"]) {
        const std::string name = entry["assetName"].get<std::string>();
        const std::string path = entry["value"].get<std::string>();
        // insert() reports false in second when the name is already in the set.
        EXPECT_TRUE(names.insert(name).second) << "duplicate name " << name;
        LogCapture capture;
        auto clip = Resources::Load<AudioClip>(path);
        ASSERT_NE(clip, nullptr) << name << " -> " << path;
        EXPECT_FALSE(clip->loadFailed()) << path;
        EXPECT_EQ(capture.Count(LogLevel::Error), 0u) << path;
        EXPECT_GT(clip->length(), 0.03f) << path;
        const float peak = MaxAbs(clip->data());
        // A peak of 0.1 is -20 dB relative to full scale.
        EXPECT_GT(peak, 0.1f) << path << " is nearly silent";
        EXPECT_LE(peak, 1.0f) << path << " clips";
    }
    // These names must be present with exactly this spelling; the database may hold more.
    for (const char* wanted : {"Coin", "FuelPickUp", "FuelFlash", "UIClick", "PopupOpen", "PopupClose", "Win", "Loss", "ZoneTooSoon",
                               "ZoneGood", "ZonePerfect", "LevelUp", "BrakeSqueal", "LandingThud", "MusicMenu", "MusicForest",
                               "MusicWater", "MusicUrban", "MusicAir", "AircraftEngine"})
        EXPECT_TRUE(names.count(wanted)) << wanted;
    // Compares the returned pointers, not the samples, so both loads must give the same object.
    EXPECT_EQ(Resources::Load<AudioClip>("Sounds/coin"), Resources::Load<AudioClip>("Sounds/coin")); // cached
}

TEST(GameSounds, EngineLoopsAndMusicWrapSeamlessly) {
    // A loop's last frame must lead into its first as smoothly as its frames lead into
    // each other, or the wrap is heard as a click every cycle.
    std::vector<std::string> loops;
    for (const char* v : {"forest", "urban", "boat"})
        for (const char* l : {"idle", "low", "high"}) loops.push_back(std::string("Sounds/Engines/") + v + "_" + l);
    loops.push_back("Sounds/Engines/aircraft");
    for (const char* m : {"menu", "forest", "water", "urban", "air"}) loops.push_back(std::string("Sounds/Music/") + m);
    for (const std::string& path : loops) {
        auto clip = Resources::Load<AudioClip>(path);
        ASSERT_NE(clip, nullptr) << path;
        // A failed clip is pure silence and would pass the wrap check below without testing
        // anything.
        ASSERT_FALSE(clip->loadFailed()) << path;
        const int ch = clip->channels();
        const auto& d = clip->data();
        float inner = 0;
        // Stepping back by the channel count compares a sample with its own channel's previous
        // frame. The largest step over all channels becomes the yardstick.
        for (std::size_t i = std::size_t(ch); i < d.size(); ++i) inner = std::max(inner, std::abs(d[i] - d[i - std::size_t(ch)]));
        for (int c = 0; c < ch; ++c) {
            // With two channels and eight values, channel 1 compares d[1] with d[7].
            const float wrap = std::abs(d[std::size_t(c)] - d[d.size() - std::size_t(ch) + std::size_t(c)]);
            // An inner step of 0.02 allows a wrap of 0.04; the fixed 0.01 leaves room for very
            // smooth loops.
            EXPECT_LE(wrap, inner * 1.5f + 0.01f) << path << " channel " << c;
        }
    }
}

// Unlike LoadFile, which returns a silent clip for a missing file, Load returns null for an
// unknown resource, and the log must name it.
TEST(GameSounds, MissingResourceIsNamed) {
    LogCapture capture;
    EXPECT_EQ(Resources::Load<AudioClip>("Sounds/no_such_sound"), nullptr);
    EXPECT_TRUE(capture.Contains(LogLevel::Error, "Sounds/no_such_sound"));
}

namespace {
// A FLAC file of nothing but its STREAMINFO block: the header's word on rate, channels
// and length, and no audio at all.
std::vector<std::uint8_t> FlacHeader(std::uint64_t rate, int channels, std::uint64_t frames) {
    // The 34 is the block's length: the 10 bytes after it here, 8 packed bytes and 16 zeros.
    // Change one part and the sum must still agree.
    std::vector<std::uint8_t> b = {'f', 'L', 'a', 'C', 0x80, 0, 0, 34, 0x10, 0x00, 0x10, 0x00, 0, 0, 0, 0, 0, 0};
    // Frames fill the low 36 bits and the rate starts at bit 44, so frames must stay below 2^36 or
    // they spill into the fields above. Channels and bits per sample are stored less one, hence 15
    // for 16 bits.
    const std::uint64_t packed = (rate << 44) | (std::uint64_t(channels - 1) << 41) | (std::uint64_t(15) << 36) | frames;
    // FLAC stores numbers with the highest byte first.
    for (int i = 7; i >= 0; --i) b.push_back(std::uint8_t(packed >> (8 * i)));
    b.resize(b.size() + 16, 0); // MD5
    return b;
}
} // namespace

// The odd chunk size plus its 8-byte header and one padding byte makes exactly 2^32. The FLAC
// cases claim 2^31 stereo frames, 16 GiB as floats, and 576,000,000 frames at a rate below the
// limit, so that one must fail on length.
TEST(AudioClipHostile, HeadersThatLieAreRefusedQuickly) {
    // "RIFF" "WAVE" and one chunk claiming 0xFFFFFFF7 bytes: in 32 bits the walk's step
    // came to 0 and never ended.
    const std::vector<std::uint8_t> wav = {'R', 'I', 'F', 'F', 12, 0, 0, 0, 'W', 'A', 'V', 'E', 'j', 'u', 'n', 'k', 0xF7, 0xFF, 0xFF, 0xFF};
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        // A piece of the expected error, which ties each refusal to its own check rather than to
        // just any failure.
        const char* why;
    } cases[] = {
        {"wrapping chunk size", wav, "no complete data chunk"},
        {"16 GiB at 655350 Hz", FlacHeader(655350, 2, std::uint64_t(1) << 31), "above the 384000 Hz"},
        {"an hour at 192 kHz", FlacHeader(192000, 2, std::uint64_t(192000) * 3000), "too long"},
    };
    for (const auto& c : cases) {
        LogCapture capture;
        auto clip = AudioClip::Decode(c.name, c.bytes);
        ASSERT_TRUE(clip) << c.name;
        EXPECT_TRUE(clip->loadFailed()) << c.name;
        // Even the clip returned after a refusal must stay within the size limit.
        EXPECT_LE(clip->data().size(), AudioClip::MAX_SAMPLES) << c.name;
        EXPECT_TRUE(capture.Contains(LogLevel::Error, c.why)) << c.name;
    }
}
