/*
 * Turns decibel settings into linear gains that move smoothly along a tree of groups. A change of
 * volume or mute sets a group's target through Retarget, Advance moves the current gain towards
 * it, and EffectiveGain multiplies the current gains from a group up to the root. Live mixers sit
 * in one registry guarded by a mutex, through which AdvanceAll steps their ramps. The tree comes
 * from JSON or from built-in defaults, and Main settles which of the two on its first call.
 */
#include "audio/audio_mixer.hpp"

#include "core/log.hpp"
#include "core/reflection.hpp"
#include "io/resources.hpp"

#include <algorithm>
#include <cmath>
#include <mutex>

namespace Vantorel::Engine {

namespace {
// The mutex and the list are allocated once and not freed, so a mixer destroyed during static
// destruction, such as the one Main() holds, can still unregister.
std::mutex& RegistryMutex() {
    static auto* m = new std::mutex;
    return *m;
}
std::vector<AudioMixer*>& Registry() {
    static auto* r = new std::vector<AudioMixer*>;
    return *r;
}
} // namespace

// 0 dB gives 1, -20 dB gives 0.1 and +20 dB gives 10. At -80 dB the result is exactly 0, not
// 0.0001, so the bottom of the range is true silence.
float DecibelsToGain(float decibels) {
    if (!(decibels > kAudioMinDecibels)) return 0.0f; // also NaN
    return std::pow(10.0f, std::min(decibels, kAudioMaxDecibels) / 20.0f);
}

// A gain of 0.5 gives about -6 dB. Zero, negative and NaN gains give the -80 dB floor, because the
// logarithm has no usable value there.
float GainToDecibels(float gain) {
    if (!(gain > 0.0f)) return kAudioMinDecibels;
    return std::clamp(20.0f * std::log10(gain), kAudioMinDecibels, kAudioMaxDecibels);
}

// ---- groups ----------------------------------------------------------------------------

AudioMixerGroup::AudioMixerGroup(AudioMixer& mixer, std::string name, AudioMixerGroup* parent)
    : _mixer(mixer), _name(std::move(name)), _parent(parent) {}

std::string AudioMixerGroup::path() const {
    return _parent ? _parent->path() + "/" + _name : _name;
}

void AudioMixerGroup::SetVolumeDb(float decibels) {
    // std::clamp would let NaN through, so it is turned into silence first.
    if (std::isnan(decibels)) decibels = kAudioMinDecibels;
    _volumeDb = std::clamp(decibels, kAudioMinDecibels, kAudioMaxDecibels);
    Retarget();
}

void AudioMixerGroup::SetMute(bool mute) {
    _mute = mute;
    Retarget();
}

// Muting changes the target and leaves _volumeDb alone, so unmuting returns to the stored volume.
// A volume set while muted leaves the target at 0 and takes effect on unmuting.
void AudioMixerGroup::Retarget() {
    const float target = _mute ? 0.0f : DecibelsToGain(_volumeDb);
    if (target == _target) return;
    _target = target;
    _rampFrom = _current; // a change in the middle of a ramp starts from where it is
    // With no ramp time the new gain holds at once, without waiting for Advance. FromJson relies
    // on this.
    if (_mixer.rampSeconds() <= 0) _current = _target;
}

void AudioMixerGroup::Advance(double seconds, double rampSeconds) {
    if (_current == _target) return;
    if (rampSeconds <= 0) {
        _current = _target;
        return;
    }
    // Linear in gain, the whole way from where the ramp started in rampSeconds.
    const double step = std::abs(double(_target) - _rampFrom) * seconds / rampSeconds;
    // Going from 1 to 0 with a 0.005 s ramp, a call for 0.001 s has a step of 0.2, so the gain
    // falls to 0.8, then 0.6, and so on.
    const double diff = double(_target) - _current;
    // Landing on the target itself prevents overshoot and lets ramping() compare the two floats
    // for equality.
    if (std::abs(diff) <= step + 1e-9) _current = _target;
    else _current = float(_current + (diff > 0 ? step : -step));
}

// Groups at 0.5 under a Master at 0.5 yield 0.25. Current gains are used rather than targets, so
// an ancestor's ramp or mute is heard here too.
float AudioMixerGroup::EffectiveGain() const {
    float g = _current;
    for (const AudioMixerGroup* p = _parent; p; p = p->_parent) g *= p->_current;
    return g;
}

// True at any depth below the ancestor, but false for the group itself, since the walk starts at
// the parent.
bool AudioMixerGroup::IsChildOf(const AudioMixerGroup& ancestor) const {
    for (const AudioMixerGroup* p = _parent; p; p = p->_parent)
        if (p == &ancestor) return true;
    return false;
}

// ---- mixer -----------------------------------------------------------------------------

AudioMixer::AudioMixer(std::string name) : _name(std::move(name)) {
    // Master must be the first entry: master() returns _groups.front().
    _groups.push_back(std::make_unique<AudioMixerGroup>(*this, "Master", nullptr));
    std::lock_guard lock(RegistryMutex());
    Registry().push_back(this);
}

AudioMixer::~AudioMixer() {
    ExpireRefs();
    std::lock_guard lock(RegistryMutex());
    // The members are destroyed after this body, so the groups still exist until the mixer has
    // left the list, and a running AdvanceAll holds this line back.
    std::erase(Registry(), this);
}

// The lock covers the copying alone. The returned pointers do not keep their mixers alive.
std::vector<AudioMixer*> AudioMixer::LiveMixers() {
    std::lock_guard lock(RegistryMutex());
    return Registry();
}

void AudioMixer::AdvanceAll(double seconds) {
    // Held for the whole loop so that no mixer can be destroyed in the middle of it. The mutex is
    // not recursive: nothing called from here may create or destroy a mixer.
    std::lock_guard lock(RegistryMutex());
    for (AudioMixer* m : Registry()) m->Advance(seconds);
}

bool AudioMixer::AnyRamping() {
    std::lock_guard lock(RegistryMutex());
    for (const AudioMixer* m : Registry())
        if (m->ramping()) return true;
    return false;
}

std::shared_ptr<AudioMixer> AudioMixer::CreateDefault() {
    auto mixer = std::make_shared<AudioMixer>("MainMixer");
    AudioMixerGroup& master = mixer->master();
    AudioMixerGroup& music = mixer->AddGroup("Music", master);
    AudioMixerGroup& sfx = mixer->AddGroup("SFX", master);
    // UI hangs below SFX, so "SoundVolume" scales interface sounds as well.
    AudioMixerGroup& ui = mixer->AddGroup("UI", sfx);
    mixer->ExposeParameter("MasterVolume", master);
    mixer->ExposeParameter("MusicVolume", music);
    mixer->ExposeParameter("SoundVolume", sfx);
    mixer->ExposeParameter("UIVolume", ui);
    return mixer;
}

namespace {
// Reads one group and then recurses into its children. A null parent marks the root, which reuses
// the Master made by the constructor instead of adding a group. The lines after each check count
// on ctx.Fail not returning.
void ReadGroup(const Json& j, AudioMixer& mixer, AudioMixerGroup* parent, BindContext& ctx) {
    if (!j.is_object()) ctx.Fail(std::string("expected a group object, got ") + JsonTypeName(j));
    if (!j.contains("name") || !j["name"].is_string() || j["name"].get<std::string>().empty())
        ctx.Fail("a group needs a name");
    const std::string name = j["name"].get<std::string>();
    AudioMixerGroup* group = nullptr;
    if (!parent) {
        if (name != "Master") ctx.Fail("the root group must be called Master, not '" + name + "'");
        group = &mixer.master();
    } else {
        group = &mixer.AddGroup(name, *parent);
    }
    if (j.contains("volume")) {
        if (!j["volume"].is_number()) ctx.Fail("group '" + name + "': volume must be a number of decibels");
        group->SetVolumeDb(j["volume"].get<float>());
    }
    if (j.contains("mute")) group->SetMute(j["mute"].get<bool>());
    if (j.contains("children")) {
        if (!j["children"].is_array()) ctx.Fail("group '" + name + "': children must be a list");
        for (const auto& c : j["children"]) ReadGroup(c, mixer, group, ctx);
    }
}
} // namespace

std::shared_ptr<AudioMixer> AudioMixer::FromJson(const Json& d) {
    BindContext ctx;
    if (!d.is_object()) ctx.Fail("a mixer description must be an object");
    auto mixer = std::make_shared<AudioMixer>(d.value("name", std::string("Mixer")));
    if (d.contains("rampMilliseconds")) mixer->SetRampSeconds(d["rampMilliseconds"].get<double>() / 1000.0);
    const double ramp = mixer->rampSeconds();
    // Without this, a group authored at -80 dB would start at gain 1 and fade out over the ramp.
    mixer->SetRampSeconds(0); // the authored levels hold from the start
    if (d.contains("groups")) ReadGroup(d["groups"], *mixer, nullptr, ctx);
    mixer->SetRampSeconds(ramp);
    // Parameters come after the groups because FindGroup has to see the finished tree.
    if (d.contains("exposedParameters")) {
        const Json& e = d["exposedParameters"];
        if (!e.is_object()) ctx.Fail("exposedParameters must map names to groups");
        for (auto it = e.begin(); it != e.end(); ++it) {
            if (!it.value().is_string()) ctx.Fail("parameter '" + it.key() + "' must name a group");
            AudioMixerGroup* g = mixer->FindGroup(it.value().get<std::string>());
            if (!g) ctx.Fail("parameter '" + it.key() + "' names no group: '" + it.value().get<std::string>() + "'");
            mixer->ExposeParameter(it.key(), *g);
        }
    }
    return mixer;
}

std::shared_ptr<AudioMixer> AudioMixer::Main() {
    // The static is initialised once, so later calls share this mixer and the resource is not read
    // again. An exception while parsing or building is logged and falls through to the default
    // tree.
    static std::shared_ptr<AudioMixer> main = [] {
        if (auto text = Resources::LoadText("Sounds/MainMixer", true)) {
            try {
                return FromJson(ParseJson(*text, "Sounds/MainMixer"));
            } catch (const std::exception& e) {
                Log::Errorf("Mixer Sounds/MainMixer could not be read, using the default groups: {}", e.what());
            }
        }
        return CreateDefault();
    }();
    return main;
}

// The parent must belong to this mixer, which owns the new group while the parent keeps a bare
// pointer. Groups are held by unique_ptr, so references stay valid when the vector grows.
AudioMixerGroup& AudioMixer::AddGroup(std::string name, AudioMixerGroup& parent) {
    _groups.push_back(std::make_unique<AudioMixerGroup>(*this, std::move(name), &parent));
    AudioMixerGroup& g = *_groups.back();
    parent._children.push_back(&g);
    return g;
}

// Names are tried before paths, and the group added first wins among equal names. A path such as
// "Master/SFX/UI" can reach a later namesake.
AudioMixerGroup* AudioMixer::FindGroup(std::string_view nameOrPath) const {
    for (auto& g : _groups)
        if (g->name() == nameOrPath) return g.get();
    for (auto& g : _groups)
        if (g->path() == nameOrPath) return g.get();
    return nullptr;
}

std::vector<AudioMixerGroup*> AudioMixer::groups() const {
    std::vector<AudioMixerGroup*> out;
    for (auto& g : _groups) out.push_back(g.get());
    return out;
}

void AudioMixer::ExposeParameter(std::string parameter, AudioMixerGroup& group) {
    // Exposing a name again redirects it to the new group.
    _exposed[std::move(parameter)] = Ref<AudioMixerGroup>(&group);
}

std::vector<std::string> AudioMixer::exposedParameters() const {
    std::vector<std::string> out;
    for (auto& [k, v] : _exposed) out.push_back(k);
    return out;
}

bool AudioMixer::SetFloat(std::string_view parameter, float decibels) {
    auto it = _exposed.find(parameter);
    // A parameter whose Ref is empty is treated like an unknown name.
    if (it == _exposed.end() || !it->second) {
        Log::Warningf("Mixer {} has no exposed parameter '{}'", _name, parameter);
        return false;
    }
    it->second->SetVolumeDb(decibels);
    return true;
}

std::optional<float> AudioMixer::GetFloat(std::string_view parameter) const {
    auto it = _exposed.find(parameter);
    if (it == _exposed.end() || !it->second) return std::nullopt;
    return it->second->volumeDb();
}

bool AudioMixer::ClearFloat(std::string_view parameter) {
    // This sets 0 dB, not the authored level: a group loaded at -6 dB ends up louder.
    return SetFloat(parameter, 0.0f);
}

void AudioMixer::Advance(double seconds) {
    for (auto& g : _groups) g->Advance(seconds, _rampSeconds);
}

bool AudioMixer::ramping() const {
    return std::any_of(_groups.begin(), _groups.end(), [](auto& g) { return g->ramping(); });
}

} // namespace Vantorel::Engine
