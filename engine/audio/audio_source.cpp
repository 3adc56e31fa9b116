/*
 * Plays a clip and overlapping one-shots by driving one voice for each. The component's own fields
 * hold the settings: setters store a value and pass it to the voices that exist, while a new voice
 * gets them through ApplyTo. The clip and its voice are created on first need. Awake finds the
 * mixer group, OnEnable may start playback, Update discards finished one-shots and moves the
 * device on, and OnDisable stops everything.
 */
#include "audio/audio_source.hpp"

#include "audio/audio_clip.hpp"
#include "audio/audio_device.hpp"
#include "audio/audio_filters.hpp"
#include "audio/audio_mixer.hpp"
#include "scene/scene_object.hpp"
#include "scene/template.hpp"
#include "time/time.hpp"

#include <algorithm>

namespace Vantorel::Engine {

// Every sound component registers here: this file is linked whenever any of them is used.
VANTOREL_COMPONENT(AudioSource);
VANTOREL_COMPONENT(AudioLowPassFilter);
VANTOREL_COMPONENT(AudioHighPassFilter);
namespace {
// The constant exists for its initialiser, which registers the clip loader during static
// initialisation.
const bool kClipLoader = [] {
    AudioClip::RegisterResourceLoader();
    return true;
}();
} // namespace

// The fields are bound to the members directly, not through the setters, so Awake clamps volume
// and pitch and turns the group name into a group.
void AudioSource::Describe(Fields<AudioSource>& f) {
    f.Field("clip", &AudioSource::_clipRef);
    f.Field("loop", &AudioSource::_loop);
    f.Field("volume", &AudioSource::_volume);
    f.Field("pitch", &AudioSource::_pitch);
    f.Field("playOnAwake", &AudioSource::_playOnAwake);
    f.Field("mute", &AudioSource::_mute);
    f.Field("outputAudioMixerGroup", &AudioSource::_groupName);
}

AudioSource::AudioSource() = default;
AudioSource::~AudioSource() = default;

const std::shared_ptr<AudioClip>& AudioSource::clip() const {
    if (!_clipResolved) {
        auto* self = const_cast<AudioSource*>(this);
        // Marked before loading, so a reference that yields nothing is not tried again on each
        // call. SetClip marks it too, which keeps a clip set to null from being replaced by the
        // template's.
        self->_clipResolved = true;
        if (!_clip && !_clipRef.empty()) self->_clip = _clipRef.Get();
    }
    return _clip;
}

AudioVoice& AudioSource::Voice() {
    if (_voice && !_voice->attached()) _voice.reset(); // its device went: start again on the current one
    if (!_voice) {
        _voice = std::make_unique<AudioVoice>(AudioDevice::Current());
        ApplyTo(*_voice, false);
        _voice->SetClip(clip());
    }
    return *_voice;
}

// Volume is left to the callers, since one-shots scale it. One-shots do not loop, otherwise they
// would not end and ReapOneShots would keep them.
void AudioSource::ApplyTo(AudioVoice& v, bool forOneShot) const {
    v.SetLoop(forOneShot ? false : _loop);
    v.SetPitch(_pitch);
    v.SetMute(_mute);
    v.SetGroup(_group.Get());
    v.SetFilter(CurrentFilterGains());
}

AudioFilterGains AudioSource::CurrentFilterGains() const {
    AudioFilterGains g;
    // Before awakening, the neutral gains of 1 are returned without looking for filter components.
    if (!awakened()) return g;
    if (auto* lp = GetComponent<AudioLowPassFilter>()) g.gainHF = lp->shelfGain();
    if (auto* hp = GetComponent<AudioHighPassFilter>()) g.gainLF = hp->shelfGain();
    return g;
}

void AudioSource::RefreshFilters() {
    const AudioFilterGains g = CurrentFilterGains();
    if (_voice) _voice->SetFilter(g);
    for (auto& o : _oneShots) o.voice->SetFilter(g);
}

void AudioSource::SetClip(std::shared_ptr<AudioClip> clip) {
    _clipResolved = true;
    _clip = std::move(clip);
    // A start position chosen for the previous clip does not carry over.
    _pendingTime = 0;
    if (_voice) _voice->SetClip(_clip);
}

void AudioSource::SetLoop(bool loop) {
    _loop = loop;
    if (_voice) _voice->SetLoop(loop);
}

void AudioSource::SetVolume(float volume) {
    _volume = std::clamp(volume, 0.0f, 1.0f);
    if (_voice) _voice->SetVolume(_volume);
    // With a source volume of 0.5, a one-shot started at scale 0.5 plays at 0.25.
    for (auto& o : _oneShots) o.voice->SetVolume(_volume * o.volumeScale);
}

void AudioSource::SetPitch(float pitch) {
    _pitch = std::clamp(pitch, 0.01f, 8.0f);
    if (_voice) _voice->SetPitch(_pitch);
    for (auto& o : _oneShots) o.voice->SetPitch(_pitch);
}

void AudioSource::SetMute(bool mute) {
    _mute = mute;
    if (_voice) _voice->SetMute(mute);
    for (auto& o : _oneShots) o.voice->SetMute(mute);
}

void AudioSource::SetOutputAudioMixerGroup(AudioMixerGroup* group) {
    _group.Reset(group);
    if (_voice) _voice->SetGroup(group);
    for (auto& o : _oneShots) o.voice->SetGroup(group);
}

// The order matters: SetClip and Stop both discard the voice's position, so the pending time is
// applied after them. That time is used once: after SetTime(2) on a stopped source, the first Play
// starts at 2 s and the next at 0.
void AudioSource::Play() {
    AudioVoice& v = Voice();
    if (v.clip() != clip()) v.SetClip(clip());
    v.SetVolume(_volume);
    if (v.isPlaying() || v.isPaused()) v.Stop(); // Play restarts, as it does everywhere
    if (_pendingTime > 0) v.SetTime(_pendingTime);
    _pendingTime = 0;
    v.Play();
}

void AudioSource::Stop() {
    if (_voice) _voice->Stop();
    // Destroying the one-shot voices silences them. The clip's voice is kept for the next Play.
    _oneShots.clear();
    _pendingTime = 0;
}

void AudioSource::Pause() {
    if (_voice) _voice->Pause();
    for (auto& o : _oneShots) o.voice->Pause();
}

void AudioSource::UnPause() {
    if (_voice) _voice->UnPause();
    for (auto& o : _oneShots) o.voice->UnPause();
}

bool AudioSource::isPlaying() const {
    if (_voice && _voice->isPlaying()) return true;
    return std::any_of(_oneShots.begin(), _oneShots.end(), [](const OneShot& o) { return o.voice->isPlaying(); });
}

float AudioSource::time() const {
    if (_voice && (_voice->isPlaying() || _voice->isPaused())) return _voice->time();
    return _pendingTime;
}

// Without a clip the length is 0, so the position becomes 0. With a 3 s clip, 5 is cut to 3.
void AudioSource::SetTime(float seconds) {
    const float len = clip() ? clip()->length() : 0.0f;
    seconds = std::clamp(seconds, 0.0f, len);
    if (_voice && (_voice->isPlaying() || _voice->isPaused())) _voice->SetTime(seconds);
    else _pendingTime = seconds;
}

void AudioSource::PlayOneShot(std::shared_ptr<AudioClip> oneShot, float volumeScale) {
    if (!oneShot) return;
    // Finished voices go first, giving their OpenAL sources back before another is requested.
    ReapOneShots();
    OneShot o{std::make_unique<AudioVoice>(AudioDevice::Current()), std::clamp(volumeScale, 0.0f, 1.0f)};
    ApplyTo(*o.voice, true);
    o.voice->SetClip(std::move(oneShot));
    o.voice->SetVolume(_volume * o.volumeScale);
    o.voice->Play();
    _oneShots.push_back(std::move(o));
}

// Paused one-shots are kept so that UnPause can resume them.
void AudioSource::ReapOneShots() {
    std::erase_if(_oneShots, [](const OneShot& o) { return !o.voice->isPlaying() && !o.voice->isPaused(); });
}

void AudioSource::Awake() {
    // A group already set in code wins over the template's name. If the name is not found, the
    // source plays unscaled.
    if (!_group && !_groupName.empty()) {
        auto mixer = AudioMixer::Main();
        if (AudioMixerGroup* g = mixer->FindGroup(_groupName)) _group.Reset(g);
        else Log::Warningf("AudioSource on {}: the mixer has no group '{}'", sceneObject().name(), _groupName);
    }
    _volume = std::clamp(_volume, 0.0f, 1.0f);
    _pitch = std::clamp(_pitch, 0.01f, 8.0f);
}

void AudioSource::OnEnable() {
    // The clip check avoids creating a voice, and with it an OpenAL source, for a source with
    // nothing to play.
    if (_playOnAwake && clip()) Play();
}

void AudioSource::OnDisable() { Stop(); }

void AudioSource::OnDestroy() {
    _oneShots.clear();
    _voice.reset();
}

void AudioSource::Update() {
    // Reaping here releases finished voices even if no further one-shot is played.
    ReapOneShots();
    // Moves the sound on once per frame (ramps, and the loopback device's rendering).
    AudioDevice::Current().AdvanceFrame(Time::frameCount(), Time::unscaledDeltaTime());
}

} // namespace Vantorel::Engine
