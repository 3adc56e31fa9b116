// Mixing through OpenAL Soft's loopback device: what is rendered is what a player hears.
#include "audio_test_util.hpp"

#include <audio/audio_device.hpp>
#include <audio/audio_filters.hpp>
#include <audio/audio_mixer.hpp>
#include <audio/audio_source.hpp>
#include <audio/audio_voice.hpp>
#include <core/log.hpp>
#include <io/resources.hpp>
#include <scene/world.hpp>
#include <time/frame_loop.hpp>

#include <gtest/gtest.h>

#include <cmath>

using namespace Vantorel::Engine;
using namespace Vantorel::Engine::Testing;

namespace {
class AudioRenderTest : public ::testing::Test {
protected:
    void SetUp() override { world.MakeCurrent(); }

    AudioSource& MakeSource(std::shared_ptr<AudioClip> clip, const char* group = "SFX", bool loop = false) {
        SceneObject& obj = world.CreateObject("Speaker");
        auto& s = obj.AddComponent<AudioSource>();
        s.SetPlayOnAwake(false);
        s.SetClip(std::move(clip));
        s.SetLoop(loop);
        s.SetOutputAudioMixerGroup(group ? mixer->FindGroup(group) : nullptr);
        return s;
    }

    std::unique_ptr<AudioDevice> device = AudioDevice::OpenLoopback(kRate);
    std::shared_ptr<AudioMixer> mixer = AudioMixer::CreateDefault();
    World world;
    FrameLoop loop{world};
};
} // namespace

TEST_F(AudioRenderTest, SourceThroughAGroupAtMinusSixDecibelsHasTheExpectedLevel) {
    AudioSource& s = MakeSource(ToneClip(1000, 0.5f, kRate), "SFX", true);
    ASSERT_TRUE(mixer->SetFloat("SoundVolume", -6.0f));
    s.Play();
    device->Render(kRate / 10); // past the ramp
    const auto out = device->Render(kRate / 2);
    const double expected = 0.5 / std::sqrt(2.0) * std::pow(10.0, -6.0 / 20.0);
    EXPECT_NEAR(Db(Rms(Left(out))), Db(expected), 0.1);
    // Both ears alike: every game sound is heard without placement.
    std::vector<float> right(out.size() / 2);
    for (std::size_t i = 0; i < right.size(); ++i) right[i] = out[2 * i + 1];
    EXPECT_NEAR(Db(Rms(right)), Db(expected), 0.1);
}

TEST_F(AudioRenderTest, MonoClipsPlayAtTheirOwnLevelInBothEars) {
    AudioSource& s = MakeSource(ToneClip(440, 0.5f, kRate, 1), nullptr, true);
    s.Play();
    const auto out = device->Render(kRate / 2);
    EXPECT_NEAR(Db(Rms(Left(out))), Db(0.5 / std::sqrt(2.0)), 0.1);
    EXPECT_FLOAT_EQ(out[1000], out[1001]);
}

TEST_F(AudioRenderTest, PitchTwoHalvesTheDuration) {
    for (float pitch : {1.0f, 2.0f, 0.5f}) {
        AudioSource& s = MakeSource(ToneClip(300, 0.5f, kRate / 2));
        s.SetPitch(pitch);
        s.Play();
        const auto out = Left(device->Render(kRate * 2));
        const double seconds = double(SoundingLength(out)) / kRate;
        EXPECT_NEAR(seconds, 0.5 / pitch, 0.002) << "pitch " << pitch;
        EXPECT_FALSE(s.isPlaying()) << "pitch " << pitch;
        world.DestroyImmediate(s.sceneObject());
    }
}

TEST_F(AudioRenderTest, LoopingSourceWrapsWithoutAGap) {
    // 100 whole periods: a seamless loop of it is one unbroken sine.
    AudioSource& s = MakeSource(ToneClip(1000, 0.5f, 4800), nullptr, true);
    s.Play();
    const auto out = Left(device->Render(4800 * 3 + 100));
    float worst = 0;
    for (std::size_t i = 0; i < out.size(); ++i) {
        const float ideal = 0.5f * float(std::sin(2 * std::numbers::pi * 1000.0 * double(i) / kRate));
        worst = std::max(worst, std::abs(out[i] - ideal));
    }
    EXPECT_LT(worst, 1e-3f);
    EXPECT_TRUE(s.isPlaying());
    EXPECT_LT(s.time(), 4800.0f / kRate); // the position wrapped too
}

TEST_F(AudioRenderTest, TwoOneShotsMixAndLeaveTheClipAlone) {
    AudioSource& s = MakeSource(nullptr);
    s.PlayOneShot(ConstantClip(0.25f, 4800));
    s.PlayOneShot(ConstantClip(0.125f, 2400));
    EXPECT_EQ(s.oneShotCount(), 2u);
    EXPECT_TRUE(s.isPlaying());
    const auto out = Left(device->Render(4800 + 480));
    EXPECT_NEAR(out[1000], 0.375f, 1e-5);  // both
    EXPECT_NEAR(out[3600], 0.25f, 1e-5);   // the longer one alone
    EXPECT_NEAR(out[5000], 0.0f, 1e-6);    // both over
    EXPECT_FALSE(s.isPlaying());
    EXPECT_EQ(s.clip(), nullptr);
    loop.Tick(1.0f / 60); // finished one-shots are let go
    EXPECT_EQ(s.oneShotCount(), 0u);
}

TEST_F(AudioRenderTest, MutingAGroupSilencesItsSourcesAndItsChildrens) {
    struct Case {
        const char* name;
        const char* sourceGroup;
        std::function<void(AudioMixer&)> silence;
    };
    const Case cases[] = {
        {"mute SFX, source in UI", "UI", [](AudioMixer& m) { m.FindGroup("SFX")->SetMute(true); }},
        {"SoundVolume at -80 dB", "SFX", [](AudioMixer& m) { m.SetFloat("SoundVolume", -80); }},
        {"mute Master, source in Music", "Music", [](AudioMixer& m) { m.master().SetMute(true); }},
    };
    for (const Case& c : cases) {
        mixer = AudioMixer::CreateDefault();
        AudioSource& s = MakeSource(ToneClip(500, 0.5f, kRate), c.sourceGroup, true);
        AudioSource& other = MakeSource(ToneClip(500, 0.5f, kRate), c.sourceGroup == std::string("Music") ? nullptr : "Music", true);
        other.SetVolume(0); // only `s` is measured; `other` shows nothing else is touched below
        s.Play();
        EXPECT_GT(Rms(Left(device->Render(4800))), 0.3) << c.name;
        c.silence(*mixer);
        device->Render(4800);
        EXPECT_EQ(MaxAbs(device->Render(4800)), 0.0f) << c.name;
        EXPECT_TRUE(s.isPlaying()) << c.name; // muted, not stopped
        world.DestroyImmediate(s.sceneObject());
        world.DestroyImmediate(other.sceneObject());
    }
}

TEST_F(AudioRenderTest, GroupVolumeChangeIsRampedWhateverTheRenderSize) {
    const float level = 0.5f;
    for (double ramp : {0.005, 0.0}) {
        mixer = AudioMixer::CreateDefault();
        mixer->SetRampSeconds(ramp);
        AudioSource& s = MakeSource(ConstantClip(level, kRate), "SFX", true);
        s.Play();
        device->Render(2048);
        mixer->SetFloat("SoundVolume", -40);
        std::vector<float> out;
        for (int block = 0; block < 200; ++block) { // renders of 7 frames, as a tiny audio period would
            const auto part = Left(device->Render(7));
            out.insert(out.end(), part.begin(), part.end());
        }
        const float drop = level * (1 - DecibelsToGain(-40));
        if (ramp > 0) {
            const float allowed = drop / float(ramp * kRate);
            EXPECT_LE(MaxStep(out), allowed * 1.05f);
            EXPECT_NEAR(out.back(), level * DecibelsToGain(-40), 1e-5); // and it got there
            const auto reached = std::find_if(out.begin(), out.end(), [&](float v) { return v <= level * DecibelsToGain(-40) + 1e-5f; });
            EXPECT_NEAR(double(reached - out.begin()) / kRate, ramp, 0.001);
        } else {
            // Without our ramp the step is spread over one render call only: the check
            // above would fail, so it does measure something.
            EXPECT_GT(MaxStep(out), drop / 7 * 0.9f);
        }
        world.DestroyImmediate(s.sceneObject());
    }
}

TEST_F(AudioRenderTest, FiltersFollowTheirCutoff) {
    struct Case {
        float toneHz;
        bool lowPass;
        float cutoff;
        double minDropDb, maxDropDb;
    };
    const Case cases[] = {
        {8000, true, 500, 12, 60},   // a dark low-pass takes the highs away
        {100, true, 500, 0, 1},      // and leaves the lows
        {8000, true, 22000, 0, 0.5}, // wide open: nothing
        {100, false, 2500, 10, 60},  // a high high-pass thins the lows
        {8000, false, 2500, 0, 1},
        {100, false, 10, 0, 0.5},
    };
    for (const Case& c : cases) {
        AudioSource& s = MakeSource(ToneClip(c.toneHz, 0.5f, kRate), nullptr, true);
        if (c.lowPass) s.sceneObject().AddComponent<AudioLowPassFilter>().SetCutoffFrequency(c.cutoff);
        else s.sceneObject().AddComponent<AudioHighPassFilter>().SetCutoffFrequency(c.cutoff);
        s.Play();
        device->Render(4800);
        const double drop = Db(0.5 / std::sqrt(2.0)) - Db(Rms(Left(device->Render(kRate / 4))));
        EXPECT_GE(drop, c.minDropDb) << c.toneHz << " Hz, cutoff " << c.cutoff;
        EXPECT_LE(drop, c.maxDropDb) << c.toneHz << " Hz, cutoff " << c.cutoff;
        world.DestroyImmediate(s.sceneObject());
    }
}

TEST_F(AudioRenderTest, RenderingIsDeterministic) {
    auto renderOnce = [&] {
        auto dev = AudioDevice::OpenLoopback(kRate);
        AudioSource& s = MakeSource(ToneClip(777, 0.3f, 12000, 1, 44100), "Music", true);
        s.SetPitch(1.37f);
        s.sceneObject().AddComponent<AudioLowPassFilter>().SetCutoffFrequency(3000);
        s.Play();
        auto out = dev->Render(20000);
        world.DestroyImmediate(s.sceneObject());
        return out;
    };
    EXPECT_EQ(renderOnce(), renderOnce());
}

TEST(AudioDeviceFallback, NoSoundCardStillGivesADeviceThatPlays) {
    LogCapture capture;
    auto device = AudioDevice::Open(); // on a machine without a sound card: the loopback device
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(&AudioDevice::Current(), device.get());
    if (!device->isLoopback()) GTEST_SKIP() << "this machine has a sound device: " << device->deviceName();
    EXPECT_TRUE(capture.Contains(LogLevel::Warning, "No sound device"));
    // Time passing renders the loopback device, so sounds end on time without a sound card.
    AudioVoice voice(*device);
    voice.SetClip(ConstantClip(0.5f, 4800));
    voice.Play();
    EXPECT_TRUE(voice.isPlaying());
    device->SetCapture(true);
    for (int frame = 0; frame < 7; ++frame) device->AdvanceFrame(std::uint64_t(frame), 1.0 / 60);
    device->AdvanceFrame(6, 1.0 / 60); // the same frame twice moves nothing
    EXPECT_FALSE(voice.isPlaying());
    const auto captured = device->TakeCapture();
    EXPECT_NEAR(double(captured.size()), 2.0 * 5600, 4.0);
    EXPECT_NEAR(Left(captured)[100], 0.5f, 1e-5);
}

namespace {

// A sound loaded while nobody hears reads only its header: playing it on the unheard
// device keeps its time without ever decoding it; capturing (someone listens from then
// on) gives the playing voice its real samples where it was; asked for its samples, it
// decodes them exactly as a clip decoded at load. Loaded while heard, it decodes at once.
TEST(AudioDeviceFallback, WhatNobodyHearsIsNeverDecoded) {
    const std::string path = "Sounds/Engines/forest_idle"; // a 0.46 s loop, 48 kHz mono
    const auto file = Resources::Locate(path + ".wav");
    ASSERT_TRUE(file.has_value());
    const auto reference = AudioClip::LoadFile(*file);
    ASSERT_FALSE(reference->loadFailed());
    {
        auto heard = AudioDevice::OpenLoopback();
        EXPECT_TRUE(AudioClip::LoadResource(path)->decoded());
    }
    auto device = AudioDevice::Open();
    if (!device->isLoopback()) GTEST_SKIP() << "this machine has a sound device: " << device->deviceName();
    ASSERT_FALSE(device->heard());
    auto lazy = AudioClip::LoadResource(path);
    ASSERT_NE(lazy, nullptr);
    EXPECT_FALSE(lazy->decoded());
    EXPECT_EQ(lazy->samples(), reference->samples());
    EXPECT_EQ(lazy->channels(), reference->channels());
    EXPECT_EQ(lazy->frequency(), reference->frequency());

    std::uint64_t frame = 0;
    auto advance = [&](int frames) {
        for (int i = 0; i < frames; ++i) device->AdvanceFrame(frame++, 1.0 / 60);
    };
    AudioVoice once(*device);
    once.SetClip(lazy);
    once.Play();
    const int framesToEnd = int(std::ceil(reference->length() * 60));
    advance(framesToEnd - 1);
    EXPECT_TRUE(once.isPlaying());
    EXPECT_NEAR(once.time(), double(framesToEnd - 1) / 60, 0.005);
    advance(1);
    EXPECT_FALSE(once.isPlaying()) << "ends on time";
    EXPECT_FALSE(lazy->decoded());
    EXPECT_EQ(device->renderedFrames(), 0u);

    auto listened = AudioClip::LoadResource(path);
    AudioVoice looping(*device);
    looping.SetClip(listened);
    looping.SetLoop(true);
    looping.Play();
    advance(12); // 0.2 s in
    EXPECT_FALSE(listened->decoded());
    device->SetCapture(true);
    EXPECT_TRUE(listened->decoded());
    EXPECT_TRUE(looping.isPlaying());
    EXPECT_NEAR(looping.time(), 0.2, 0.005) << "where it was";
    advance(3);
    const auto captured = device->TakeCapture();
    ASSERT_FALSE(captured.empty());
    EXPECT_GT(MaxAbs(captured), 0.5f * MaxAbs(reference->data())) << "the real samples, heard";

    EXPECT_EQ(lazy->data(), reference->data());
    EXPECT_TRUE(lazy->decoded());
    EXPECT_FALSE(lazy->loadFailed());
}

// Without a sound card and with nothing captured, nobody hears the loopback device: time
// passing mixes nothing, yet each sound still ends on time, a looping one wraps round, a
// paused one keeps its place, and a slower pitch lasts longer.
TEST(AudioDeviceFallback, UnheardDeviceMixesNothingAndSoundsStillEndOnTime) {
    auto device = AudioDevice::Open();
    if (!device->isLoopback()) GTEST_SKIP() << "this machine has a sound device: " << device->deviceName();
    AudioVoice once(*device), slow(*device), looping(*device), paused(*device);
    for (AudioVoice* v : {&once, &slow, &looping, &paused}) v->SetClip(ConstantClip(0.5f, 4800)); // 0.1 s at 48 kHz
    slow.SetPitch(0.5f);
    looping.SetLoop(true);
    for (AudioVoice* v : {&once, &slow, &looping, &paused}) v->Play();
    std::uint64_t frame = 0;
    auto advance = [&](int frames) {
        for (int i = 0; i < frames; ++i) device->AdvanceFrame(frame++, 1.0 / 60);
    };
    advance(3); // 0.05 s
    paused.Pause();
    EXPECT_NEAR(once.time(), 0.05f, 0.005f);
    EXPECT_NEAR(slow.time(), 0.025f, 0.005f);
    advance(4); // 0.1167 s
    EXPECT_FALSE(once.isPlaying());
    EXPECT_TRUE(slow.isPlaying());
    EXPECT_TRUE(looping.isPlaying());
    EXPECT_NEAR(looping.time(), 0.0167f, 0.005f) << "round again";
    EXPECT_TRUE(paused.isPaused());
    EXPECT_NEAR(paused.time(), 0.05f, 0.005f);
    advance(6); // 0.2167 s
    EXPECT_FALSE(slow.isPlaying());
    EXPECT_TRUE(looping.isPlaying());
    // Taken up again, the paused one goes on from its place; a place set is where time
    // goes on from; a stopped one starts again from the top.
    paused.UnPause();
    advance(2);
    EXPECT_NEAR(paused.time(), 0.0833f, 0.005f);
    looping.SetTime(0.09f);
    EXPECT_NEAR(looping.time(), 0.09f, 0.002f);
    advance(1);
    EXPECT_NEAR(looping.time(), 0.0067f, 0.005f) << "round again from the place set";
    once.Play();
    advance(1);
    EXPECT_TRUE(once.isPlaying());
    EXPECT_NEAR(once.time(), 0.0167f, 0.005f);
    EXPECT_EQ(device->renderedFrames(), 0u);
}

} // namespace
