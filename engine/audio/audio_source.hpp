#pragma once
// AudioSource: plays a clip on the scene object it sits on. Every game sound is heard
// without placement (the camera looks at the track side-on), so a source plays at the
// same level in both ears.
//
// Fields (templates): "clip" (resource path), "loop", "volume" (0..1), "pitch" (1 = as
// recorded; 2 plays twice as fast and an octave up, by resampling), "playOnAwake",
// "mute", "outputAudioMixerGroup" (a group of the main mixer by name or path, "SFX").
//
// Play on awake starts the clip each time the source is enabled; disabling stops it.
// PlayOneShot overlaps as many clips as asked, through the same group, pitch and filters,
// without touching the source's own clip. isPlaying is true while the clip or a one-shot
// sounds. Low-pass and high-pass filter components on the same object filter it.
#include "audio/audio_voice.hpp"
#include "core/reflection.hpp"
#include "io/resources.hpp"
#include "scene/component.hpp"

#include <memory>
#include <string>
#include <vector>

namespace Vantorel::Engine {

class AudioClip;
class AudioDevice;
class AudioMixerGroup;

class AudioSource : public Component {
public:
    AudioSource();
    ~AudioSource() override;

    const std::shared_ptr<AudioClip>& clip() const;
    // Stops the source and sets its clip (nothing = no clip).
    void SetClip(std::shared_ptr<AudioClip> clip);
    bool loop() const { return _loop; }
    void SetLoop(bool loop);
    float volume() const { return _volume; }
    void SetVolume(float volume); // clamped to 0..1
    float pitch() const { return _pitch; }
    void SetPitch(float pitch); // clamped to [0.01, 8]
    bool mute() const { return _mute; }
    void SetMute(bool mute);
    bool playOnAwake() const { return _playOnAwake; }
    void SetPlayOnAwake(bool p) { _playOnAwake = p; }
    // The mixer group the source outputs to (nothing = straight out, unscaled).
    AudioMixerGroup* outputAudioMixerGroup() const { return _group.Get(); }
    void SetOutputAudioMixerGroup(AudioMixerGroup* group);

    void Play();
    void Stop();    // the clip and every one-shot
    void Pause();   // the clip and every one-shot; UnPause resumes, Play starts over
    void UnPause();
    bool isPlaying() const;
    // Position in the clip, seconds; setting it while stopped starts there next time.
    float time() const;
    void SetTime(float seconds);
    void PlayOneShot(std::shared_ptr<AudioClip> clip, float volumeScale = 1.0f);
    std::size_t oneShotCount() const { return _oneShots.size(); }

    // The filters on this object tell the source when they change.
    void RefreshFilters();

    void Awake() override;
    void OnEnable() override;
    void OnDisable() override;
    void OnDestroy() override;
    void Update() override;

    static void Describe(Fields<AudioSource>& f);

private:
    AudioVoice& Voice();
    void ApplyTo(AudioVoice& v, bool forOneShot) const;
    void ReapOneShots();
    AudioFilterGains CurrentFilterGains() const;

    AssetRef<AudioClip> _clipRef;
    bool _loop = false;
    float _volume = 1.0f;
    float _pitch = 1.0f;
    bool _playOnAwake = true;
    bool _mute = false;
    std::string _groupName;
    Ref<AudioMixerGroup> _group;
    std::shared_ptr<AudioClip> _clip;
    bool _clipResolved = false;
    std::unique_ptr<AudioVoice> _voice;
    float _pendingTime = 0;
    struct OneShot {
        std::unique_ptr<AudioVoice> voice;
        float volumeScale;
    };
    std::vector<OneShot> _oneShots;
};

} // namespace Vantorel::Engine
