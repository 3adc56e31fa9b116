/*
 * Wraps one OpenAL source and keeps its gain, filter and position in step with the voice's
 * settings. Volume, mute and group feed TargetGain, and PushGain sends the result to OpenAL when
 * it differs from the last value sent. A position held in _keptAt overrides OpenAL's own until
 * Hand passes it on or another call drops it. OpenAL calls act on the current context, so methods
 * select the device's context first. Without a source, playback calls do nothing.
 */
#include "audio/audio_voice.hpp"

#include "audio/audio_clip.hpp"
#include "audio/audio_device.hpp"
#include "audio/audio_mixer.hpp"
#include "core/log.hpp"

#include <AL/al.h>
#include <AL/alext.h>
#include <AL/efx.h>

#include <algorithm>

namespace Vantorel::Engine {

AudioVoice::AudioVoice(AudioDevice& device) : _device(&device) {
    device.MakeContextCurrent();
    ALuint s = 0;
    alGenSources(1, &s);
    if (alGetError() != AL_NO_ERROR || !s) {
        // Out of OpenAL sources: this voice stays silent rather than failing its owner.
        Log::Warning("OpenAL has no more sources; a sound is dropped");
        _source = 0;
    } else {
        _source = s;
        // Heard without placement: straight to the left and right outputs.
        alSourcei(s, AL_SOURCE_RELATIVE, AL_TRUE);
        alSourcei(s, AL_DIRECT_CHANNELS_SOFT, AL_TRUE);
        alSourcef(s, AL_ROLLOFF_FACTOR, 0.0f);
        // OpenAL's default maximum of 1 would hold back boosted groups: one group at +20 dB asks
        // for a gain of 10. Stacked boosts are limited to 16 here.
        alSourcef(s, AL_MAX_GAIN, 16.0f);
        alSourcef(s, AL_GAIN, 0.0f);
        if (device.resampler() >= 0) alSourcei(s, AL_SOURCE_RESAMPLER_SOFT, device.resampler());
        // OpenAL holds an error until it is read. Reading it here keeps a refused optional setting
        // from being taken for a failure in a later check.
        alGetError();
        _pushedGain = 0.0f;
    }
    // Registered even without a source, matching the destructor, which unregisters whenever a
    // device is still attached.
    device.Register(this);
}

AudioVoice::~AudioVoice() {
    // After Detach there is nothing left to release through this voice.
    if (!_device) return;
    _device->Unregister(this);
    _device->MakeContextCurrent();
    if (_source) {
        ALuint s = _source;
        alSourceStop(s);
        alSourcei(s, AL_BUFFER, 0);
        alDeleteSources(1, &s);
    }
    if (_filter) {
        ALuint f = _filter;
        alDeleteFilters(1, &f);
    }
    alGetError();
}

// Forgets the handles without deleting them. The zero source turns the other methods into no-ops,
// and the null device tells AudioSource::Voice() to build a new voice.
void AudioVoice::Detach() {
    _source = 0;
    _filter = 0;
    _device = nullptr;
}

// Play and Pause call this before acting so that OpenAL works from the real position. SetClip,
// Stop and SetTime clear the flag instead, because they replace the position.
void AudioVoice::Hand() {
    if (!_kept) return;
    _kept = false;
    if (!_source || !_device || !_clip) return;
    _device->MakeContextCurrent();
    alSourcef(_source, AL_SEC_OFFSET, ALfloat(_keptAt));
    alGetError();
}

void AudioVoice::SetClip(std::shared_ptr<AudioClip> clip) {
    _kept = false;
    _playing = false;
    if (_source && _device) {
        _device->MakeContextCurrent();
        // OpenAL refuses to change the buffer of a playing or paused source, so it is stopped
        // first. Buffer 0 detaches the old one when there is no clip.
        alSourceStop(_source);
        const unsigned buffer = clip ? clip->BufferFor(*_device) : 0;
        alSourcei(_source, AL_BUFFER, ALint(buffer));
        alGetError();
    }
    // The old clip is let go after its buffer has left the source.
    _clip = std::move(clip);
}

void AudioVoice::SetLoop(bool loop) {
    if (!_source) return;
    _device->MakeContextCurrent();
    _loop = loop;
    alSourcei(_source, AL_LOOPING, loop ? AL_TRUE : AL_FALSE);
}

void AudioVoice::SetVolume(float volume) {
    _volume = std::clamp(volume, 0.0f, 1.0f);
    PushGain();
}

void AudioVoice::SetPitch(float pitch) {
    if (!_source) return;
    _device->MakeContextCurrent();
    _pitch = std::clamp(pitch, 0.01f, 8.0f);
    alSourcef(_source, AL_PITCH, _pitch);
}

void AudioVoice::SetMute(bool mute) {
    _mute = mute;
    PushGain();
}

void AudioVoice::SetGroup(AudioMixerGroup* group) {
    _group.Reset(group);
    PushGain();
}

// Only gains below 1 count as filtering: HF 0.3 with LF 1 gives a low-pass, and both below 1 give
// a band-pass. Unchanged gains return early.
void AudioVoice::SetFilter(const AudioFilterGains& gains) {
    if (!_source || gains == _filterGains) return;
    _filterGains = gains;
    _device->MakeContextCurrent();
    const bool lp = gains.gainHF < 1.0f, hp = gains.gainLF < 1.0f;
    if (!lp && !hp) {
        // Takes the filter off the source but keeps the filter object for later use.
        alSourcei(_source, AL_DIRECT_FILTER, AL_FILTER_NULL);
        alGetError();
        return;
    }
    if (!_filter) {
        ALuint f = 0;
        alGenFilters(1, &f);
        _filter = f;
    }
    // One filter per source path: a band-pass when both are wanted.
    if (lp && hp) {
        alFilteri(_filter, AL_FILTER_TYPE, AL_FILTER_BANDPASS);
        alFilterf(_filter, AL_BANDPASS_GAIN, 1.0f);
        alFilterf(_filter, AL_BANDPASS_GAINHF, gains.gainHF);
        alFilterf(_filter, AL_BANDPASS_GAINLF, gains.gainLF);
    } else if (lp) {
        alFilteri(_filter, AL_FILTER_TYPE, AL_FILTER_LOWPASS);
        alFilterf(_filter, AL_LOWPASS_GAIN, 1.0f);
        alFilterf(_filter, AL_LOWPASS_GAINHF, gains.gainHF);
    } else {
        alFilteri(_filter, AL_FILTER_TYPE, AL_FILTER_HIGHPASS);
        alFilterf(_filter, AL_HIGHPASS_GAIN, 1.0f);
        alFilterf(_filter, AL_HIGHPASS_GAINLF, gains.gainLF);
    }
    // The source copies the filter's values: set it again after every change.
    alSourcei(_source, AL_DIRECT_FILTER, ALint(_filter));
    if (ALenum err = alGetError(); err != AL_NO_ERROR) Log::Warningf("OpenAL refused a filter: error 0x{:x}", err);
}

void AudioVoice::Play() {
    if (!_source || !_clip) return;
    _device->MakeContextCurrent();
    // The gain is brought up to date before starting, so the first samples do not sound at an old
    // level.
    PushGain();
    Hand();
    alSourcePlay(_source);
    _playing = true;
}

void AudioVoice::Stop() {
    if (!_source) return;
    _kept = false;
    _playing = false;
    _device->MakeContextCurrent();
    alSourceStop(_source);
    // Rewinding returns the source to its initial state at position 0, neither playing nor paused.
    alSourceRewind(_source);
}

void AudioVoice::Pause() {
    if (!_source) return;
    Hand();
    _device->MakeContextCurrent();
    alSourcePause(_source);
    _playing = false;
}

void AudioVoice::UnPause() {
    // isPaused() is false without a source and also selects the context, so the call below needs
    // no checks of its own.
    if (isPaused()) {
        alSourcePlay(_source);
        _playing = true;
    }
}

// Asks OpenAL instead of trusting _playing, which stays true when a clip runs out by itself.
// AudioSource depends on this to find finished one-shots.
bool AudioVoice::isPlaying() const {
    if (!_source) return false;
    _device->MakeContextCurrent();
    ALint state = AL_STOPPED;
    alGetSourcei(_source, AL_SOURCE_STATE, &state);
    return state == AL_PLAYING;
}

bool AudioVoice::isPaused() const {
    if (!_source) return false;
    _device->MakeContextCurrent();
    ALint state = AL_STOPPED;
    alGetSourcei(_source, AL_SOURCE_STATE, &state);
    return state == AL_PAUSED;
}

float AudioVoice::time() const {
    if (!_source) return 0;
    // While a place is kept, OpenAL's own offset is out of date.
    if (_kept) return float(_keptAt);
    _device->MakeContextCurrent();
    ALfloat t = 0;
    alGetSourcef(_source, AL_SEC_OFFSET, &t);
    return t;
}

void AudioVoice::SetTime(float seconds) {
    if (!_source || !_clip) return;
    _kept = false;
    _device->MakeContextCurrent();
    // The inner max keeps the upper bound from falling below 0, which std::clamp does not allow.
    alSourcef(_source, AL_SEC_OFFSET, std::clamp(seconds, 0.0f, std::max(0.0f, _clip->length())));
    alGetError();
}

// Volume 0.5 in a group with an effective gain of 0.1 gives 0.05. Without a group the volume is
// used as it is.
float AudioVoice::TargetGain() const {
    if (_mute) return 0.0f;
    const AudioMixerGroup* g = _group.Get();
    return _volume * (g ? g->EffectiveGain() : 1.0f);
}

void AudioVoice::PushGain() {
    if (!_source) return;
    const float g = TargetGain();
    // Skips the OpenAL call when nothing changed. During a group's ramp the target differs from
    // call to call, so repeated pushes carry the ramp to the source.
    if (g == _pushedGain) return;
    _device->MakeContextCurrent();
    alSourcef(_source, AL_GAIN, g);
    _pushedGain = g;
}

} // namespace Vantorel::Engine
