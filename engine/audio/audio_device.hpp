#pragma once
// AudioDevice: the OpenAL Soft device and context that every voice plays on.
//
// Open() takes the system's default output; when there is none (no sound card, as on a
// build machine) it falls back to a loopback device (ALC_SOFT_loopback) that mixes into
// memory, so the game always starts. A loopback device renders only when asked: Render()
// mixes exactly the frames asked for (deterministic, independent of the clock: tests
// use it); Advance() renders the frames of some seconds of real time and drops them (or
// keeps them while capturing), so that sounds still end on time without a sound card.
//
// There is one current device per process. Current() opens the default one on first
// use; a device made by a test becomes current while it lives and gives the place back
// when destroyed.
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

namespace Vantorel::Engine {

class AudioVoice;

struct AudioDeviceOptions {
    int sampleRate = 48000;   // for the loopback device (a real device picks its own)
    // For a loopback device opened because there is no sound card (0: sampleRate). Nobody
    // hears it: a low rate keeps every sound's timing at a fraction of the mixing work.
    int fallbackSampleRate = 0;
    bool preferLoopback = false;
    // The process plays to nobody (the headless programs): the unheard loopback device at
    // once, without looking for a sound card.
    bool noOutput = false;
    // Advance() on a loopback device renders the elapsed time. Tests that call Render()
    // themselves turn it off, so that only their own calls move the sound on.
    bool advanceRendersLoopback = true;
};

class AudioDevice {
public:
    ~AudioDevice();
    AudioDevice(const AudioDevice&) = delete;
    AudioDevice& operator=(const AudioDevice&) = delete;

    // The default output, or a loopback device when it cannot be opened (logged). Never
    // null; throws only if OpenAL cannot make even a loopback device.
    static std::unique_ptr<AudioDevice> Open(const AudioDeviceOptions& options = {});
    // A loopback device, stereo float at `sampleRate`, that renders only when asked.
    static std::unique_ptr<AudioDevice> OpenLoopback(int sampleRate = 48000);

    static AudioDevice& Current();
    static bool HasCurrent();
    // For programs that play to nobody: the default device Current() opens is then the
    // unheard loopback, found without probing for a sound card. Before the first Current().
    static void SetNoSoundOutput(bool none = true);
    // Whether sound made now is heard: the current device's heard(); with none open yet,
    // true unless the process has no sound output.
    static bool soundIsHeard();
    // Makes this the current device (until it is destroyed or another is made current).
    void MakeCurrent();

    bool isLoopback() const { return _loopback; }
    // Someone hears what this device mixes: a real output, a loopback its owner renders,
    // or an unheard one while capturing.
    bool heard() const { return !_nobodyListens || _capture; }
    int sampleRate() const { return _sampleRate; }
    const std::string& deviceName() const { return _name; }
    std::uint64_t serial() const { return _serial; }

    // Loopback only: mixes `out.size() / 2` frames of interleaved stereo floats.
    // Ramps are advanced in small blocks so that a gain change is spread over the
    // mixer's ramp time whatever the size of the request.
    void Render(std::span<float> out);
    std::vector<float> Render(std::size_t frames);

    // Moves the sound on by `seconds` of real time: ramps and gains, and on a loopback
    // device (when allowed) the rendering of that time.
    void Advance(double seconds);
    // Advance() once per frame of the game: calling it again for the same frame number
    // does nothing. Sound components call it, so no frame hook is needed.
    void AdvanceFrame(std::uint64_t frame, double seconds);

    // While capturing, what Advance() renders is kept instead of dropped. On an unheard
    // device the voices playing silent stand-ins get their clips' samples from then on.
    void SetCapture(bool capture);
    bool capturing() const { return _capture; }
    std::vector<float> TakeCapture();

    // Frames rendered so far (loopback), for tests.
    std::uint64_t renderedFrames() const { return _renderedFrames; }
    std::size_t voiceCount() const { return _voices.size(); }
    // Pushes every voice's gain (volume x group gain) to OpenAL now.
    void UpdateGains();

    // Internal: OpenAL buffers of clips, owned by the device and freed with it.
    unsigned MakeBuffer(const float* stereoFrames, std::size_t frames, int frequency);
    void ReleaseBuffer(unsigned buffer);
    void MakeContextCurrent();
    int resampler() const { return _resampler; }

private:
    friend class AudioVoice;
    AudioDevice() = default;
    void Init(void* device, bool loopback, int sampleRate, bool advanceRenders);
    void RenderBlock(float* out, int frames);
    void AdvanceMixers(double seconds);
    void KeepTime(double seconds);
    void Register(AudioVoice* v);
    void Unregister(AudioVoice* v);

    void* _device = nullptr;  // ALCdevice*
    void* _context = nullptr; // ALCcontext*
    bool _loopback = false;
    bool _advanceRenders = true;
    // A loopback device opened for want of a sound card: nobody hears it, so unless it is
    // capturing, Advance() mixes nothing and only moves each playing voice on in its clip
    // (stopping those that reach the end), which is all the game reads of it.
    bool _nobodyListens = false;
    int _sampleRate = 48000;
    int _resampler = -1;
    std::string _name;
    std::uint64_t _serial = 0;
    std::vector<AudioVoice*> _voices;
    std::vector<unsigned> _buffers;
    std::uint64_t _lastFrame = ~std::uint64_t(0);
    double _carry = 0;
    std::uint64_t _renderedFrames = 0;
    bool _capture = false;
    std::vector<float> _captured;
    std::vector<float> _scratch;
    AudioDevice* _previous = nullptr;
};

} // namespace Vantorel::Engine
