#pragma once
// AudioClip: decoded sound, mono or stereo, from WAV (16/24-bit or float PCM), Ogg
// Vorbis or FLAC through libsndfile. The samples stay in memory as floats; each device
// makes its own OpenAL buffer from them on first use.
//
// A truncated or unsupported file never throws: it logs an error naming the file and
// gives a silent clip (loadFailed() true), so a broken sound only goes quiet.
// Resources::Load<AudioClip>("Sounds/coin") finds "Sounds/coin.wav", ".ogg" or ".flac".
//
// A clip loaded while nobody hears the sound (no output, or an unheard loopback device:
// see AudioDevice::soundIsHeard) reads only the file's header at load and decodes its
// samples when they are first wanted (its first play, data(), loadFailed()); on such a
// device it is never decoded at all, as a voice there only keeps time. Loaded while
// sound is heard, it is decoded at load, as before.
#include "core/object.hpp"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace Vantorel::Engine {

class AudioDevice;

class AudioClip final : public Object {
public:
    // `interleaved` holds frames * channels samples; channels is 1 or 2.
    AudioClip(std::string name, std::vector<float> interleaved, int channels, int frequency);
    ~AudioClip() override;
    AudioClip(const AudioClip&) = delete;
    AudioClip& operator=(const AudioClip&) = delete;

    static std::shared_ptr<AudioClip> FromSamples(std::string name, std::vector<float> interleaved, int channels, int frequency);
    // A short silent mono clip; what a broken file turns into.
    static std::shared_ptr<AudioClip> Silent(std::string name);
    static std::shared_ptr<AudioClip> LoadFile(const std::filesystem::path& file);
    // Decodes an encoded file held in memory; `name` is used in messages.
    // A file whose header claims more than MAX_SAMPLES samples (ten minutes of 48 kHz
    // stereo) or a rate above MAX_FREQUENCY is refused before anything is decoded.
    static std::shared_ptr<AudioClip> Decode(std::string name, std::span<const std::uint8_t> bytes);
    static constexpr std::uint64_t MAX_SAMPLES = std::uint64_t(48000) * 2 * 600;
    static constexpr int MAX_FREQUENCY = 384000;
    // A resource path without extension; nothing (logged) when no such file exists.
    static std::shared_ptr<AudioClip> LoadResource(std::string_view path);
    // Makes Resources::Load<AudioClip> use LoadResource (done by the audio library itself;
    // calling it again is harmless).
    static void RegisterResourceLoader();

    const std::string& name() const { return _name; }
    int channels() const { return _channels; }
    int frequency() const { return _frequency; }
    std::size_t samples() const { return _frames; } // frames per channel
    float length() const { return _frequency > 0 ? float(double(_frames) / _frequency) : 0.0f; }
    // The samples; a clip loaded undecoded decodes them here (a file found damaged then
    // turns silent, keeping the length its header gave).
    const std::vector<float>& data() const;
    bool loadFailed() const;
    // Whether the samples are in memory yet (a clip loaded while nobody hears may wait).
    bool decoded() const;

    // The OpenAL buffer of this clip on `device` (made on first call). Always stereo: a
    // mono clip is duplicated to both sides so that it plays at its own level, as every
    // game sound here is heard without placement.
    unsigned BufferFor(AudioDevice& device) const;
    // Whether this clip's buffer on `device` is the silent stand-in of an undecoded clip.
    bool standsInOn(const AudioDevice& device) const;

private:
    static std::shared_ptr<AudioClip> Open(std::string name, std::span<const std::uint8_t> bytes, bool decodeNow);
    void EnsureDecoded() const;

    std::string _name;
    mutable std::vector<float> _data;
    int _channels;
    int _frequency;
    std::size_t _frames;
    mutable bool _failed = false;
    // The encoded file of a clip whose samples are not decoded yet (empty once they are).
    mutable std::vector<std::uint8_t> _encoded;
    mutable std::once_flag _decodeOnce;
    mutable std::atomic<bool> _pending{false};
    mutable std::uint64_t _bufferDevice = 0; // serial of the device that owns _buffer
    mutable unsigned _buffer = 0;
    mutable bool _bufferStandIn = false; // the silent buffer of an undecoded clip on an unheard device
};

} // namespace Vantorel::Engine
