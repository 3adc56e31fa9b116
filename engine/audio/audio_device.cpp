#include "audio/audio_device.hpp"

#include "audio/audio_clip.hpp"
#include "audio/audio_mixer.hpp"
#include "audio/audio_voice.hpp"
#include "core/log.hpp"

#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <stdexcept>

namespace Vantorel::Engine {

namespace {
// Blocks of rendering: small while a ramp runs (OpenAL moves a gain linearly across one
// render call, so small blocks make our ramp the one that is heard), large otherwise.
constexpr int kRampBlockFrames = 16;
constexpr int kQuietBlockFrames = 1024;

std::mutex& DevMutex() {
    static auto* m = new std::mutex;
    return *m;
}
std::map<std::uint64_t, AudioDevice*>& LiveDevices() {
    static auto* m = new std::map<std::uint64_t, AudioDevice*>;
    return *m;
}
AudioDevice*& CurrentPtr() {
    static AudioDevice* current = nullptr;
    return current;
}
std::unique_ptr<AudioDevice>& DefaultDevice() {
    static std::unique_ptr<AudioDevice> d;
    return d;
}
std::atomic<bool>& NoSoundOutput() {
    static std::atomic<bool> none{false};
    return none;
}
std::uint64_t NextSerial() {
    static std::uint64_t s = 0;
    return ++s;
}

// The best resampler OpenAL Soft offers up to the 12-point band-limited sinc: engine
// loops are pitched up a lot and linear interpolation would alias audibly.
int PickResampler() {
    const ALint count = alGetInteger(AL_NUM_RESAMPLERS_SOFT);
    int best = -1;
    for (ALint i = 0; i < count; ++i) {
        const char* n = alGetStringiSOFT(AL_RESAMPLER_NAME_SOFT, i);
        if (!n) continue;
        std::string name(n);
        if (name.find("11th") != std::string::npos || name.find("12") != std::string::npos) return i;
        if (name == "Cubic") best = i;
    }
    alGetError();
    return best;
}
} // namespace

std::unique_ptr<AudioDevice> AudioDevice::Open(const AudioDeviceOptions& options) {
    if (!options.preferLoopback && !options.noOutput) {
        if (ALCdevice* dev = alcOpenDevice(nullptr)) {
            std::unique_ptr<AudioDevice> d(new AudioDevice());
            d->Init(dev, false, 0, options.advanceRendersLoopback);
            if (d->_context) {
                d->MakeCurrent();
                return d;
            }
            Log::Warning("The sound device opened but gave no context; sound goes to a loopback device");
        } else {
            Log::Warning("No sound device could be opened; sound is mixed into memory (loopback device)");
        }
    }
    // With no output wanted, OpenAL need not load its system backends (PulseAudio's
    // library and what it pulls in) just to find them unused: a loopback device needs none.
    if (options.noOutput) setenv("ALSOFT_DRIVERS", "null", 0);
    const int rate = !options.preferLoopback && options.fallbackSampleRate > 0 ? options.fallbackSampleRate : options.sampleRate;
    std::unique_ptr<AudioDevice> d = OpenLoopback(rate);
    d->_advanceRenders = options.advanceRendersLoopback;
    d->_nobodyListens = !options.preferLoopback;
    return d;
}

std::unique_ptr<AudioDevice> AudioDevice::OpenLoopback(int sampleRate) {
    ALCdevice* dev = alcLoopbackOpenDeviceSOFT(nullptr);
    if (!dev) throw std::runtime_error("OpenAL could not open a loopback device");
    std::unique_ptr<AudioDevice> d(new AudioDevice());
    d->Init(dev, true, sampleRate, false);
    if (!d->_context) throw std::runtime_error("OpenAL loopback device refused stereo float output");
    d->MakeCurrent();
    return d;
}

void AudioDevice::Init(void* device, bool loopback, int sampleRate, bool advanceRenders) {
    _device = device;
    _loopback = loopback;
    _advanceRenders = advanceRenders;
    auto* dev = static_cast<ALCdevice*>(device);
    std::vector<ALCint> attrs;
    if (loopback) {
        _sampleRate = sampleRate;
        attrs = {ALC_FORMAT_CHANNELS_SOFT, ALC_STEREO_SOFT, ALC_FORMAT_TYPE_SOFT, ALC_FLOAT_SOFT,
                 ALC_FREQUENCY, sampleRate};
    }
    // Many one-shots at once; no headphone processing; no limiter in memory, so that what
    // we mix is what comes out (a real device keeps OpenAL's limiter against overload).
    attrs.insert(attrs.end(), {ALC_MONO_SOURCES, 16, ALC_STEREO_SOURCES, 240, ALC_HRTF_SOFT, ALC_FALSE});
    if (loopback) attrs.insert(attrs.end(), {ALC_OUTPUT_LIMITER_SOFT, ALC_FALSE});
    attrs.push_back(0);
    ALCcontext* ctx = alcCreateContext(dev, attrs.data());
    _context = ctx;
    if (!ctx) return;
    if (!loopback) {
        ALCint freq = 0;
        alcGetIntegerv(dev, ALC_FREQUENCY, 1, &freq);
        _sampleRate = freq > 0 ? freq : 48000;
    }
    const ALCchar* name = alcGetString(dev, ALC_DEVICE_SPECIFIER);
    _name = loopback ? "loopback" : (name ? name : "default");
    alcMakeContextCurrent(ctx);
    // Sounds are not placed: no distance or doppler effects on anything.
    alDistanceModel(AL_NONE);
    _resampler = PickResampler();
    _serial = NextSerial();
    std::lock_guard lock(DevMutex());
    LiveDevices()[_serial] = this;
}

AudioDevice::~AudioDevice() {
    MakeContextCurrent();
    for (AudioVoice* v : _voices) v->Detach();
    _voices.clear();
    if (!_buffers.empty()) alDeleteBuffers(ALsizei(_buffers.size()), _buffers.data());
    {
        std::lock_guard lock(DevMutex());
        LiveDevices().erase(_serial);
        if (CurrentPtr() == this) {
            AudioDevice* prev = _previous;
            // Only hand back to a device that still lives.
            bool prevAlive = false;
            for (auto& [s, d] : LiveDevices())
                if (d == prev) prevAlive = true;
            CurrentPtr() = prevAlive ? prev : nullptr;
        }
    }
    alcMakeContextCurrent(nullptr);
    if (_context) alcDestroyContext(static_cast<ALCcontext*>(_context));
    if (_device) alcCloseDevice(static_cast<ALCdevice*>(_device));
    if (CurrentPtr()) CurrentPtr()->MakeContextCurrent();
}

AudioDevice& AudioDevice::Current() {
    {
        std::lock_guard lock(DevMutex());
        if (CurrentPtr()) return *CurrentPtr();
    }
    if (!DefaultDevice()) {
        AudioClip::RegisterResourceLoader();
        AudioDeviceOptions options;
        options.preferLoopback = std::getenv("VANTOREL_AUDIO_LOOPBACK") != nullptr;
        options.fallbackSampleRate = 8000; // no sound card: the mix only keeps time
        options.noOutput = NoSoundOutput();
        DefaultDevice() = Open(options);
    }
    DefaultDevice()->MakeCurrent();
    return *DefaultDevice();
}

void AudioDevice::SetNoSoundOutput(bool none) { NoSoundOutput() = none; }

bool AudioDevice::soundIsHeard() {
    std::lock_guard lock(DevMutex());
    if (CurrentPtr()) return CurrentPtr()->heard();
    return !NoSoundOutput();
}

bool AudioDevice::HasCurrent() {
    std::lock_guard lock(DevMutex());
    return CurrentPtr() != nullptr;
}

void AudioDevice::MakeCurrent() {
    {
        std::lock_guard lock(DevMutex());
        if (CurrentPtr() != this) {
            _previous = CurrentPtr();
            CurrentPtr() = this;
        }
    }
    MakeContextCurrent();
}

void AudioDevice::MakeContextCurrent() {
    if (_context && alcGetCurrentContext() != _context) alcMakeContextCurrent(static_cast<ALCcontext*>(_context));
}

void AudioDevice::Register(AudioVoice* v) { _voices.push_back(v); }
void AudioDevice::Unregister(AudioVoice* v) { std::erase(_voices, v); }

unsigned AudioDevice::MakeBuffer(const float* stereoFrames, std::size_t frames, int frequency) {
    MakeContextCurrent();
    ALuint b = 0;
    alGenBuffers(1, &b);
    alBufferData(b, AL_FORMAT_STEREO_FLOAT32, stereoFrames, ALsizei(frames * 2 * sizeof(float)), frequency);
    if (ALenum err = alGetError(); err != AL_NO_ERROR) {
        Log::Errorf("OpenAL refused a sound buffer ({} frames at {} Hz): error 0x{:x}", frames, frequency, err);
        if (b) alDeleteBuffers(1, &b);
        return 0;
    }
    _buffers.push_back(b);
    return b;
}

void AudioDevice::ReleaseBuffer(unsigned buffer) {
    if (!buffer) return;
    MakeContextCurrent();
    ALuint b = buffer;
    alDeleteBuffers(1, &b);
    alGetError();
    std::erase(_buffers, buffer);
}

void AudioDevice::UpdateGains() {
    // Most frames no gain changes: OpenAL is then not asked to batch anything.
    bool changed = false;
    for (AudioVoice* v : _voices)
        if (v->_source && v->TargetGain() != v->_pushedGain) {
            changed = true;
            break;
        }
    if (!changed) return;
    MakeContextCurrent();
    alDeferUpdatesSOFT();
    for (AudioVoice* v : _voices) v->PushGain();
    alProcessUpdatesSOFT();
}

void AudioDevice::AdvanceMixers(double seconds) {
    AudioMixer::AdvanceAll(seconds);
}

void AudioDevice::KeepTime(double seconds) {
    MakeContextCurrent();
    for (AudioVoice* v : _voices) {
        const ALuint source = v->_source;
        if (!source || !v->_clip || !v->_playing) continue;
        if (!v->_kept) { // its place since something else set it
            ALfloat at = 0;
            alGetSourcef(source, AL_SEC_OFFSET, &at);
            v->_keptAt = at;
            v->_kept = true;
        }
        const double length = v->_clip->length();
        double t = v->_keptAt + seconds * double(v->_pitch);
        if (t >= length) {
            if (!v->_loop || !(length > 0)) {
                alSourceStop(source); // at its end, as a mixed one would be
                v->_kept = false;
                v->_playing = false;
                continue;
            }
            t = std::fmod(t, length);
        }
        v->_keptAt = t;
    }
    alGetError();
}

void AudioDevice::RenderBlock(float* out, int frames) {
    alcRenderSamplesSOFT(static_cast<ALCdevice*>(_device), out, frames);
    _renderedFrames += std::uint64_t(frames);
}

void AudioDevice::Render(std::span<float> out) {
    if (!_loopback) throw std::logic_error("AudioDevice::Render needs a loopback device");
    MakeContextCurrent();
    std::size_t frames = out.size() / 2;
    float* p = out.data();
    UpdateGains();
    while (frames > 0) {
        const bool ramping = AudioMixer::AnyRamping();
        const int block = int(std::min<std::size_t>(frames, ramping ? kRampBlockFrames : kQuietBlockFrames));
        if (ramping) {
            // The gains pushed now are reached at the end of this block.
            AdvanceMixers(double(block) / _sampleRate);
            UpdateGains();
        }
        RenderBlock(p, block);
        p += std::size_t(block) * 2;
        frames -= std::size_t(block);
    }
}

std::vector<float> AudioDevice::Render(std::size_t frames) {
    std::vector<float> out(frames * 2);
    Render(out);
    return out;
}

void AudioDevice::Advance(double seconds) {
    if (!(seconds > 0)) {
        UpdateGains();
        return;
    }
    if (_loopback) {
        if (!_advanceRenders) { // the owner renders; only its Render calls move time on
            UpdateGains();
            return;
        }
        if (_nobodyListens && !_capture) {
            KeepTime(seconds);
            AdvanceMixers(seconds);
            UpdateGains();
            return;
        }
        _carry += seconds * _sampleRate;
        const auto frames = std::size_t(std::floor(_carry));
        _carry -= double(frames);
        if (frames == 0) return;
        if (_capture) {
            const std::size_t at = _captured.size();
            _captured.resize(at + frames * 2);
            Render(std::span<float>(_captured.data() + at, frames * 2));
        } else {
            _scratch.resize(frames * 2);
            Render(_scratch);
        }
        return;
    }
    // A real device mixes on its own thread; OpenAL spreads each gain change over its
    // next mixing period, and our ramp keeps the change itself gradual.
    AdvanceMixers(seconds);
    UpdateGains();
}

void AudioDevice::AdvanceFrame(std::uint64_t frame, double seconds) {
    if (frame == _lastFrame) return;
    _lastFrame = frame;
    Advance(seconds);
}

void AudioDevice::SetCapture(bool capture) {
    const bool wasHeard = heard();
    _capture = capture;
    if (wasHeard && !heard()) {
        // Unheard from now on: the voices' places are kept here again, from what OpenAL
        // (which ended what it mixed to the end) says now.
        MakeContextCurrent();
        for (AudioVoice* v : _voices) {
            ALint state = AL_STOPPED;
            if (v->_source) alGetSourcei(v->_source, AL_SOURCE_STATE, &state);
            v->_playing = state == AL_PLAYING;
            v->_kept = false;
        }
        alGetError();
        return;
    }
    if (wasHeard || !heard()) return;
    // Heard from now on: the voices holding a clip's silent stand-in take its samples,
    // where they were and as they were. All let go of the stand-in first, so it can go.
    struct Held {
        AudioVoice* voice;
        std::shared_ptr<AudioClip> clip;
        bool playing, paused;
        float at;
    };
    std::vector<Held> held;
    for (AudioVoice* v : _voices)
        if (v->clip() && v->clip()->standsInOn(*this)) held.push_back({v, v->clip(), v->isPlaying(), v->isPaused(), v->time()});
    for (Held& h : held) h.voice->SetClip(nullptr);
    for (Held& h : held) {
        h.voice->SetClip(h.clip);
        h.voice->SetTime(h.at);
        if (h.playing || h.paused) h.voice->Play();
        if (h.paused) h.voice->Pause();
    }
}

std::vector<float> AudioDevice::TakeCapture() {
    std::vector<float> out;
    out.swap(_captured);
    return out;
}

} // namespace Vantorel::Engine
