#pragma once
// AudioMixer: a tree of groups (Master at the root, Music, SFX... below it) with volume
// parameters in decibels exposed by name ("MusicVolume", "SoundVolume"). OpenAL has no
// buses, so a group is a gain: a source's final gain is its own volume times the gain
// of its group and of every group above it. Gain changes ramp linearly over
// `rampSeconds` of rendered sound, so that a volume change or a mute never clicks.
#include "core/json.hpp"
#include "core/object.hpp"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Vantorel::Engine {

class AudioMixer;

// Levels at or below this are silence.
inline constexpr float kAudioMinDecibels = -80.0f;
inline constexpr float kAudioMaxDecibels = 20.0f;
float DecibelsToGain(float decibels);
float GainToDecibels(float gain);

class AudioMixerGroup final : public Object {
public:
    AudioMixerGroup(AudioMixer& mixer, std::string name, AudioMixerGroup* parent);
    AudioMixerGroup(const AudioMixerGroup&) = delete;
    AudioMixerGroup& operator=(const AudioMixerGroup&) = delete;

    const std::string& name() const { return _name; }
    // "Master/SFX/UI"
    std::string path() const;
    AudioMixer& mixer() const { return _mixer; }
    AudioMixerGroup* parent() const { return _parent; }
    const std::vector<AudioMixerGroup*>& children() const { return _children; }

    // The group's own volume (the value it ramps towards), clamped to [-80, +20] dB.
    float volumeDb() const { return _volumeDb; }
    void SetVolumeDb(float decibels);
    bool mute() const { return _mute; }
    void SetMute(bool mute);

    // Gain of this group alone, as far as its ramp has got.
    float currentGain() const { return _current; }
    // This group's gain times every ancestor's: what a source routed here is scaled by.
    float EffectiveGain() const;
    bool ramping() const { return _current != _target; }
    bool IsChildOf(const AudioMixerGroup& ancestor) const;

private:
    friend class AudioMixer;
    void Retarget();
    void Advance(double seconds, double rampSeconds);

    AudioMixer& _mixer;
    std::string _name;
    AudioMixerGroup* _parent;
    std::vector<AudioMixerGroup*> _children;
    float _volumeDb = 0;
    bool _mute = false;
    float _current = 1, _target = 1, _rampFrom = 1;
};

class AudioMixer final : public Object {
public:
    // A mixer with a Master group only.
    explicit AudioMixer(std::string name = "Mixer");
    ~AudioMixer() override;
    AudioMixer(const AudioMixer&) = delete;
    AudioMixer& operator=(const AudioMixer&) = delete;

    // Master, with Music and SFX (UI below SFX) under it; exposed "MasterVolume",
    // "MusicVolume", "SoundVolume" (the SFX group) and "UIVolume".
    static std::shared_ptr<AudioMixer> CreateDefault();
    // {"name": "...", "rampMilliseconds": 5,
    //  "groups": {"name": "Master", "volume": 0, "children": [{"name": "Music"}, ...]},
    //  "exposedParameters": {"MusicVolume": "Music", ...}}
    // Throws JsonBindError on a malformed description.
    static std::shared_ptr<AudioMixer> FromJson(const Json& description);
    // The game's mixer: the resource "Sounds/MainMixer", or the default tree when that
    // is missing or broken (logged).
    static std::shared_ptr<AudioMixer> Main();

    const std::string& name() const { return _name; }
    AudioMixerGroup& master() const { return *_groups.front(); }
    AudioMixerGroup& AddGroup(std::string name, AudioMixerGroup& parent);
    // A group by name ("SFX") or by path from the root ("Master/SFX").
    AudioMixerGroup* FindGroup(std::string_view nameOrPath) const;
    std::vector<AudioMixerGroup*> groups() const;

    // An exposed parameter drives one group's volume in decibels.
    void ExposeParameter(std::string parameter, AudioMixerGroup& group);
    std::vector<std::string> exposedParameters() const;
    // False, with a warning, when no parameter has that name.
    bool SetFloat(std::string_view parameter, float decibels);
    // The value last set (the ramp's destination), or nothing for an unknown name.
    std::optional<float> GetFloat(std::string_view parameter) const;
    bool ClearFloat(std::string_view parameter); // back to 0 dB

    double rampSeconds() const { return _rampSeconds; }
    void SetRampSeconds(double s) { _rampSeconds = s < 0 ? 0 : s; }

    // Moves every ramp on by `seconds` of rendered sound (the device calls this).
    void Advance(double seconds);
    bool ramping() const;

    // Every live mixer, for the device to advance.
    static std::vector<AudioMixer*> LiveMixers();
    // The same without a copy of the list (the device calls these for every block it mixes).
    static void AdvanceAll(double seconds);
    static bool AnyRamping();

private:
    std::string _name;
    std::vector<std::unique_ptr<AudioMixerGroup>> _groups;
    std::map<std::string, Ref<AudioMixerGroup>, std::less<>> _exposed;
    double _rampSeconds = 0.005;
};

} // namespace Vantorel::Engine
