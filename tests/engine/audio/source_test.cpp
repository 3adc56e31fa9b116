// AudioSource as a component: templates, the life cycle, and its controls.
#include "audio_test_util.hpp"

#include <audio/audio_device.hpp>
#include <audio/audio_filters.hpp>
#include <audio/audio_mixer.hpp>
#include <audio/audio_source.hpp>
#include <core/log.hpp>
#include <io/resources.hpp>
#include <scene/template.hpp>
#include <scene/world.hpp>
#include <time/frame_loop.hpp>

#include <gtest/gtest.h>

using namespace Vantorel::Engine;
using namespace Vantorel::Engine::Testing;

namespace {
// Sample i of this clip is i / frames: where it plays from shows in the output.
std::shared_ptr<AudioClip> RampClip(std::size_t frames) {
    std::vector<float> d(frames * 2);
    for (std::size_t i = 0; i < frames; ++i) d[2 * i] = d[2 * i + 1] = float(i) / float(frames);
    return AudioClip::FromSamples("ramp", std::move(d), 2, kRate);
}

class AudioSourceTest : public ::testing::Test {
protected:
    void SetUp() override { world.MakeCurrent(); }
    // Where in the ramp clip the output is, in seconds. OpenAL fades a start from a
    // position other than the beginning in over one render call, so look past that.
    float PlaysAt() {
        device->Render(64);
        return device->Render(1)[0] - 64.0f / kRate;
    }
    AudioSource& Make(std::shared_ptr<AudioClip> clip) {
        auto& s = world.CreateObject("Speaker").AddComponent<AudioSource>();
        s.SetPlayOnAwake(false);
        s.SetClip(std::move(clip));
        return s;
    }
    std::unique_ptr<AudioDevice> device = AudioDevice::OpenLoopback(kRate);
    World world;
    FrameLoop loop{world};
};
} // namespace

TEST_F(AudioSourceTest, TemplateFieldsAndPlayOnAwake) {
    SceneObject* obj = Instantiate(ParseJson(R"({"name": "Radio", "components": [
        {"type": "AudioSource", "fields": {"clip": "Sounds/coin", "loop": true, "volume": 0.5, "pitch": 1.5,
                                          "outputAudioMixerGroup": "Music"}},
        {"type": "AudioLowPassFilter", "fields": {"cutoffFrequency": 1000}}]})"));
    ASSERT_NE(obj, nullptr);
    auto* s = obj->GetComponent<AudioSource>();
    ASSERT_NE(s, nullptr);
    ASSERT_NE(s->clip(), nullptr);
    EXPECT_FALSE(s->clip()->loadFailed());
    EXPECT_TRUE(s->loop());
    EXPECT_FLOAT_EQ(s->volume(), 0.5f);
    EXPECT_FLOAT_EQ(s->pitch(), 1.5f);
    EXPECT_EQ(s->outputAudioMixerGroup(), AudioMixer::Main()->FindGroup("Music"));
    EXPECT_TRUE(s->isPlaying()); // played on awake
    EXPECT_NEAR(obj->GetComponent<AudioLowPassFilter>()->shelfGain(), LowPassShelfGain(1000), 1e-6);
    EXPECT_GT(Rms(device->Render(4800)), 0.001);

    obj->SetActive(false); // disabling stops
    EXPECT_FALSE(s->isPlaying());
    obj->SetActive(true); // and enabling plays again
    EXPECT_TRUE(s->isPlaying());

    LogCapture capture;
    Instantiate(ParseJson(R"({"name": "Lost", "components": [{"type": "AudioSource", "fields": {"outputAudioMixerGroup": "Nowhere"}}]})"));
    EXPECT_TRUE(capture.Contains(LogLevel::Warning, "'Nowhere'"));
}

TEST_F(AudioSourceTest, PauseKeepsThePlaceAndTimeSetsIt) {
    AudioSource& s = Make(RampClip(kRate));
    s.Play();
    device->Render(kRate / 4);
    s.Pause();
    EXPECT_FALSE(s.isPlaying());
    EXPECT_NEAR(s.time(), 0.25f, 0.002f);
    EXPECT_EQ(MaxAbs(device->Render(kRate / 4)), 0.0f);
    EXPECT_NEAR(s.time(), 0.25f, 0.002f);
    s.UnPause();
    EXPECT_NEAR(PlaysAt(), 0.25f, 0.002f);

    s.Stop();
    EXPECT_FALSE(s.isPlaying());
    EXPECT_FLOAT_EQ(s.time(), 0.0f);
    s.SetTime(0.75f); // while stopped: the next Play starts there
    EXPECT_FLOAT_EQ(s.time(), 0.75f);
    s.Play();
    EXPECT_NEAR(PlaysAt(), 0.75f, 0.002f);
    s.SetTime(0.5f); // while playing: it jumps
    EXPECT_NEAR(PlaysAt(), 0.5f, 0.002f);
    s.Play(); // Play on a playing source starts over
    EXPECT_NEAR(PlaysAt(), 0.0f, 0.002f);
    s.SetTime(99); // clamped to the clip
    EXPECT_LE(s.time(), 1.0f);
}

TEST_F(AudioSourceTest, VolumeMuteAndPitchReachOneShotsToo) {
    AudioSource& s = Make(nullptr);
    s.SetVolume(0.5f);
    s.PlayOneShot(ConstantClip(0.8f, kRate), 0.5f);
    EXPECT_NEAR(device->Render(1)[0], 0.2f, 1e-5);
    s.SetMute(true);
    device->Render(2048);
    EXPECT_EQ(device->Render(1)[0], 0.0f);
    s.SetMute(false);
    s.SetVolume(2.0f); // clamped
    EXPECT_FLOAT_EQ(s.volume(), 1.0f);
    device->Render(2048);
    EXPECT_NEAR(device->Render(1)[0], 0.4f, 1e-5);
    s.Stop();
    EXPECT_EQ(s.oneShotCount(), 0u);
    EXPECT_FALSE(s.isPlaying());
    s.PlayOneShot(nullptr); // nothing to play: nothing happens
    EXPECT_FALSE(s.isPlaying());
}

TEST_F(AudioSourceTest, SourcesOutliveTheirDeviceQuietly) {
    const std::size_t before = device->voiceCount();
    {
        auto other = AudioDevice::OpenLoopback(kRate);
        AudioSource& s = Make(ConstantClip(0.5f, kRate));
        s.Play();
        EXPECT_TRUE(s.isPlaying());
        other.reset(); // the device goes first
        EXPECT_FALSE(s.isPlaying());
        s.Play(); // on the current device again
        EXPECT_TRUE(s.isPlaying());
        s.PlayOneShot(ConstantClip(0.1f, 100));
        EXPECT_EQ(s.oneShotCount(), 1u);
        world.DestroyImmediate(s.sceneObject());
    }
    EXPECT_EQ(device->voiceCount(), before);
    EXPECT_EQ(&AudioDevice::Current(), device.get()); // handed back
}
