#pragma once
// AudioVoice: one OpenAL source on a device, with what the mixer needs to know about it
// (its volume, its group, its mute flag). AudioSource is made of voices: one for its clip
// and one per one-shot still sounding. The device pushes volume x group gain to OpenAL.
// A voice whose device has gone does nothing and reports itself stopped.
#include "core/object.hpp"

#include <memory>

namespace Vantorel::Engine {

class AudioClip;
class AudioDevice;
class AudioMixerGroup;

// What the filters of a source ask of OpenAL's EFX filter: the shelf gains at its
// reference frequencies (1 = no filtering).
struct AudioFilterGains {
    float gainHF = 1.0f; // low-pass
    float gainLF = 1.0f; // high-pass
    bool operator==(const AudioFilterGains&) const = default;
};

class AudioVoice {
public:
    explicit AudioVoice(AudioDevice& device);
    ~AudioVoice();
    AudioVoice(const AudioVoice&) = delete;
    AudioVoice& operator=(const AudioVoice&) = delete;

    // Setting the clip stops the voice.
    void SetClip(std::shared_ptr<AudioClip> clip);
    const std::shared_ptr<AudioClip>& clip() const { return _clip; }
    void SetLoop(bool loop);
    void SetVolume(float volume);
    float volume() const { return _volume; }
    void SetPitch(float pitch);
    void SetMute(bool mute);
    void SetGroup(AudioMixerGroup* group);
    AudioMixerGroup* group() const { return _group.Get(); }
    void SetFilter(const AudioFilterGains& gains);

    void Play();
    void Stop();
    void Pause();
    void UnPause();
    bool isPlaying() const;
    bool isPaused() const;
    // Playback position in seconds of the clip.
    float time() const;
    void SetTime(float seconds);

    // Volume x mute x group gain.
    float TargetGain() const;
    void PushGain();
    void Detach(); // the device is going away
    bool attached() const { return _device != nullptr; }

private:
    friend class AudioDevice; // moves the voice on in its clip when nobody listens
    AudioDevice* _device;
    unsigned _source = 0;
    unsigned _filter = 0;
    std::shared_ptr<AudioClip> _clip;
    Ref<AudioMixerGroup> _group;
    float _volume = 1.0f;
    bool _mute = false;
    float _pushedGain = -1.0f;
    AudioFilterGains _filterGains;
    float _pitch = 1.0f;
    bool _loop = false;
    // While nobody listens the device keeps the voice's place here, not in OpenAL (which
    // moves nothing it does not mix, and whose offsets stop at whole samples): OpenAL is
    // told the place only when something else is about to read or change it (Hand()).
    double _keptAt = 0;
    bool _kept = false;
    bool _playing = false; // as last told to OpenAL (which, mixing nothing, ends nothing itself)
    void Hand(); // gives the kept place to OpenAL and forgets it
};

} // namespace Vantorel::Engine
