// The mixer alone: group tree, exposed parameters, ramps. No device needed.
#include <audio/audio_mixer.hpp>
#include <core/log.hpp>
#include <core/reflection.hpp>

#include <gtest/gtest.h>

using namespace Vantorel::Engine;

TEST(AudioMixer, DecibelConversionsAndTheirEnds) {
    struct Case {
        float db;
        float gain;
    };
    // -6.0206 dB is 10^(-0.30103), or 0.5. Gain stops at 10, so 40 dB gives the same as 20 dB, and
    // from -80 dB down it is 0.
    for (Case c : {Case{0, 1.0f}, {-6.0206f, 0.5f}, {-20, 0.1f}, {20, 10.0f}, {40, 10.0f}, {-80, 0.0f}, {-200, 0.0f}}) {
        EXPECT_NEAR(DecibelsToGain(c.db), c.gain, 1e-4) << c.db;
    }
    // NaN must turn into silence instead of spreading into the gains.
    EXPECT_EQ(DecibelsToGain(std::nanf("")), 0.0f);
    EXPECT_NEAR(GainToDecibels(0.5f), -6.0206f, 1e-3);
    // The logarithm of 0 is minus infinity, so the result is held at the floor.
    EXPECT_EQ(GainToDecibels(0.0f), kAudioMinDecibels);
}

TEST(AudioMixer, DefaultTreeExposesTheGameParameters) {
    auto mixer = AudioMixer::CreateDefault();
    AudioMixerGroup* music = mixer->FindGroup("Music");
    // FindGroup takes a full path from the root as well as a bare name.
    AudioMixerGroup* ui = mixer->FindGroup("Master/SFX/UI");
    ASSERT_NE(music, nullptr);
    ASSERT_NE(ui, nullptr);
    EXPECT_EQ(ui->parent(), mixer->FindGroup("SFX"));
    // Holds for indirect ancestors too: SFX lies between UI and the master.
    EXPECT_TRUE(ui->IsChildOf(mixer->master()));
    for (const char* p : {"MasterVolume", "MusicVolume", "SoundVolume", "UIVolume"}) EXPECT_TRUE(mixer->GetFloat(p).has_value()) << p;

    EXPECT_TRUE(mixer->SetFloat("MusicVolume", -12.5f));
    EXPECT_FLOAT_EQ(*mixer->GetFloat("MusicVolume"), -12.5f); // the value set, not the ramp's progress
    EXPECT_FLOAT_EQ(music->volumeDb(), -12.5f);
    // Values below the floor are accepted but clamped, and the getter returns the clamped value.
    EXPECT_TRUE(mixer->SetFloat("SoundVolume", -500));
    EXPECT_FLOAT_EQ(*mixer->GetFloat("SoundVolume"), kAudioMinDecibels);

    LogCapture capture;
    EXPECT_FALSE(mixer->SetFloat("Nope", 0));
    EXPECT_FALSE(mixer->GetFloat("Nope").has_value());
    EXPECT_TRUE(capture.Contains(LogLevel::Warning, "'Nope'"));
}

TEST(AudioMixer, GainRampsLinearlyAndReachesEveryChild) {
    auto mixer = AudioMixer::CreateDefault();
    // A 10 ms ramp makes the two 5 ms steps below land exactly on its middle and its end.
    mixer->SetRampSeconds(0.010);
    AudioMixerGroup& ui = *mixer->FindGroup("UI");
    mixer->SetFloat("SoundVolume", -6.0206f); // SFX, the parent of UI
    EXPECT_TRUE(mixer->ramping());
    EXPECT_FLOAT_EQ(ui.EffectiveGain(), 1.0f); // nothing has been rendered yet
    mixer->Advance(0.005);
    // Halfway from 1 to 0.5 in gain is 0.75; a ramp linear in decibels would give about 0.71.
    EXPECT_NEAR(ui.EffectiveGain(), 0.75f, 1e-4);
    mixer->Advance(0.005);
    EXPECT_NEAR(ui.EffectiveGain(), 0.5f, 1e-4);
    EXPECT_FALSE(mixer->ramping());

    // A new change in the middle of a ramp carries on from where the gain is.
    mixer->SetFloat("MasterVolume", -80);
    // 4 of 10 ms towards 0 leaves the master at 1 - 0.4 = 0.6, and turning back must start there
    // without a jump.
    mixer->Advance(0.004);
    mixer->SetFloat("MasterVolume", 0);
    const float mid = mixer->master().currentGain();
    EXPECT_NEAR(mid, 0.6f, 1e-4);
    mixer->Advance(0.001);
    EXPECT_GT(mixer->master().currentGain(), mid);
    // Far longer than the ramp, so the gain must stop at its target. UI then has master 1 times
    // SFX 0.5 times its own 1.
    mixer->Advance(1.0);
    EXPECT_FLOAT_EQ(ui.EffectiveGain(), 0.5f);

    // Muting SFX must bring UI below it to exactly 0 and leave its sibling Music untouched.
    mixer->FindGroup("SFX")->SetMute(true);
    mixer->Advance(1.0);
    EXPECT_EQ(ui.EffectiveGain(), 0.0f);
    EXPECT_FLOAT_EQ(mixer->FindGroup("Music")->EffectiveGain(), 1.0f);
}

TEST(AudioMixer, ReadsItsTreeFromJsonAndRejectsBadOnes) {
    auto mixer = AudioMixer::FromJson(ParseJson(R"({
        "name": "Test", "rampMilliseconds": 8,
        "groups": {"name": "Master", "children": [
            {"name": "Music", "volume": -3},
            {"name": "SFX", "children": [{"name": "Engines", "volume": -10}]}]},
        "exposedParameters": {"MusicVolume": "Music", "EngineVolume": "Master/SFX/Engines"}})"));
    EXPECT_EQ(mixer->name(), "Test");
    EXPECT_DOUBLE_EQ(mixer->rampSeconds(), 0.008);
    EXPECT_FLOAT_EQ(*mixer->GetFloat("EngineVolume"), -10);
    // Authored levels hold from the start: no ramp up from 0 dB.
    EXPECT_NEAR(mixer->FindGroup("Engines")->EffectiveGain(), DecibelsToGain(-10), 1e-6);
    // A ramp still running here would mean the authored volumes were applied as changes.
    EXPECT_FALSE(mixer->ramping());

    // In order: a root not called Master, a child without a name, a parameter pointing at an
    // absent group, and a volume that is not a number. Each must throw instead of yielding a
    // partly built mixer.
    for (const char* bad : {R"({"groups": {"name": "Root"}})", R"({"groups": {"name": "Master", "children": [{"volume": 1}]}})",
                            R"({"exposedParameters": {"X": "Missing"}})", R"({"groups": {"name": "Master", "volume": "loud"}})"}) {
        EXPECT_THROW(AudioMixer::FromJson(ParseJson(bad)), JsonBindError) << bad;
    }
}

TEST(AudioMixer, TheGameMixerComesFromItsResource) {
    LogCapture capture;
    auto mixer = AudioMixer::Main();
    EXPECT_EQ(capture.Count(LogLevel::Error), 0u);
    EXPECT_NE(mixer->FindGroup("Master/SFX/Vehicles"), nullptr); // only the resource has it
    for (const char* p : {"MusicVolume", "SoundVolume"}) {
        // Stops the test before the next line dereferences an empty optional.
        ASSERT_TRUE(mixer->GetFloat(p).has_value()) << p;
        // Main() hands out one shared mixer, so a volume left changed by another test in the same
        // process would show up here.
        EXPECT_FLOAT_EQ(*mixer->GetFloat(p), 0.0f) << p;
    }
    EXPECT_EQ(mixer, AudioMixer::Main());
}
