#include "audio/audio_clip.hpp"

#include "audio/audio_device.hpp"
#include "core/log.hpp"
#include "io/resources.hpp"

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>

namespace Vantorel::Engine {

namespace {

// libsndfile reads from memory through these.
struct MemoryFile {
    std::span<const std::uint8_t> bytes;
    sf_count_t pos = 0;
};
sf_count_t MemLength(void* user) { return sf_count_t(static_cast<MemoryFile*>(user)->bytes.size()); }
sf_count_t MemSeek(sf_count_t offset, int whence, void* user) {
    auto* m = static_cast<MemoryFile*>(user);
    sf_count_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? m->pos : sf_count_t(m->bytes.size());
    m->pos = std::clamp<sf_count_t>(base + offset, 0, sf_count_t(m->bytes.size()));
    return m->pos;
}
sf_count_t MemRead(void* ptr, sf_count_t count, void* user) {
    auto* m = static_cast<MemoryFile*>(user);
    const sf_count_t n = std::min<sf_count_t>(count, sf_count_t(m->bytes.size()) - m->pos);
    if (n <= 0) return 0;
    std::memcpy(ptr, m->bytes.data() + m->pos, std::size_t(n));
    m->pos += n;
    return n;
}
sf_count_t MemWrite(const void*, sf_count_t, void*) { return 0; }
sf_count_t MemTell(void* user) { return static_cast<MemoryFile*>(user)->pos; }

bool StartsWith(std::span<const std::uint8_t> b, const char* magic, std::size_t at = 0) {
    const std::size_t n = std::strlen(magic);
    return b.size() >= at + n && std::memcmp(b.data() + at, magic, n) == 0;
}
std::uint32_t Le32(const std::uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (std::uint32_t(p[3]) << 24); }

// libsndfile quietly plays what is there of a cut-off WAV or Ogg file; we want to hear
// about it. Returns a reason when the file is shorter than it says.
std::string TruncationOf(std::span<const std::uint8_t> b) {
    if (StartsWith(b, "RIFF") && StartsWith(b, "WAVE", 8)) {
        // In 64 bits: a chunk claiming 0xFFFFFFF7 bytes steps past the end, never to 0.
        // Each step is at least the 8-byte header, so the walk always ends.
        std::uint64_t at = 12;
        while (at + 8 <= b.size()) {
            const std::uint64_t size = Le32(b.data() + at + 4);
            if (StartsWith(b, "data", std::size_t(at))) {
                if (at + 8 + size > b.size())
                    return fmt::format("its data should be {} bytes, the file holds {}", size, b.size() - at - 8);
                return {};
            }
            at += 8 + size + (size & 1);
        }
        return "it has no complete data chunk";
    }
    if (StartsWith(b, "OggS")) {
        // Walk the pages: each must be whole, and the last must end the stream.
        std::size_t at = 0;
        bool ended = false;
        while (at < b.size()) {
            if (!StartsWith(b, "OggS", at) || at + 27 > b.size()) return "an Ogg page is cut off";
            const std::uint8_t flags = b[at + 5];
            const std::size_t segments = b[at + 26];
            if (at + 27 + segments > b.size()) return "an Ogg page is cut off";
            std::size_t body = 0;
            for (std::size_t i = 0; i < segments; ++i) body += b[at + 27 + i];
            if (at + 27 + segments + body > b.size()) return "an Ogg page is cut off";
            ended = (flags & 0x04) != 0;
            at += 27 + segments + body;
        }
        if (!ended) return "the Ogg stream does not end";
    }
    return {};
}

} // namespace

AudioClip::AudioClip(std::string name, std::vector<float> interleaved, int channels, int frequency)
    : _name(std::move(name)), _data(std::move(interleaved)), _channels(std::clamp(channels, 1, 2)),
      _frequency(frequency > 0 ? frequency : 48000), _frames(_data.size() / std::size_t(_channels)) {
    _data.resize(_frames * std::size_t(_channels));
}

AudioClip::~AudioClip() {
    if (!_buffer) return;
    // The device may have gone already (its buffers went with it).
    if (AudioDevice::HasCurrent() && AudioDevice::Current().serial() == _bufferDevice) AudioDevice::Current().ReleaseBuffer(_buffer);
}

std::shared_ptr<AudioClip> AudioClip::FromSamples(std::string name, std::vector<float> interleaved, int channels, int frequency) {
    return std::make_shared<AudioClip>(std::move(name), std::move(interleaved), channels, frequency);
}

std::shared_ptr<AudioClip> AudioClip::Silent(std::string name) {
    auto clip = FromSamples(std::move(name), std::vector<float>(4800, 0.0f), 1, 48000);
    clip->_failed = true;
    return clip;
}

namespace {

// An encoded file opened through libsndfile from memory.
struct SoundFile {
    MemoryFile mem;
    SF_VIRTUAL_IO io{MemLength, MemSeek, MemRead, MemWrite, MemTell};
    SF_INFO info{};
    SNDFILE* f = nullptr;
    explicit SoundFile(std::span<const std::uint8_t> bytes) : mem{bytes, 0} {}
    ~SoundFile() {
        if (f) sf_close(f);
    }
    SoundFile(const SoundFile&) = delete;
    SoundFile& operator=(const SoundFile&) = delete;
};

// Opens the file and checks what its header says; false (logged) when it cannot play.
bool OpenChecked(const std::string& name, std::span<const std::uint8_t> bytes, SoundFile& file) {
    if (std::string why = TruncationOf(bytes); !why.empty()) {
        Log::Errorf("Sound {} is truncated ({}); it plays as silence", name, why);
        return false;
    }
    file.f = sf_open_virtual(&file.io, SFM_READ, &file.info, &file.mem);
    const SF_INFO& info = file.info;
    if (!file.f) {
        Log::Errorf("Sound {} cannot be read: {}; it plays as silence", name, sf_strerror(nullptr));
        return false;
    }
    if (info.channels < 1 || info.channels > 2) {
        Log::Errorf("Sound {} has {} channels; only mono and stereo are played; it plays as silence", name, info.channels);
        return false;
    }
    if (info.frames <= 0 || info.samplerate <= 0) {
        Log::Errorf("Sound {} holds no usable samples; it plays as silence", name);
        return false;
    }
    if (info.samplerate > AudioClip::MAX_FREQUENCY) {
        Log::Errorf("Sound {} is sampled at {} Hz, above the {} Hz a clip may have; it plays as silence", name, info.samplerate,
                    AudioClip::MAX_FREQUENCY);
        return false;
    }
    // The header's length is the file's word, not a fact: it is held against an absolute
    // limit, and the samples are read a block at a time, so memory follows what decodes.
    if (std::uint64_t(info.frames) * std::uint64_t(info.channels) > AudioClip::MAX_SAMPLES) {
        Log::Errorf("Sound {} is too long ({} frames at {} Hz; a clip holds at most {} samples); it plays as silence", name,
                    info.frames, info.samplerate, AudioClip::MAX_SAMPLES);
        return false;
    }
    return true;
}

// Decodes every sample of an opened file; false (logged) when it is damaged.
bool DecodeAll(const std::string& name, SoundFile& file, std::vector<float>& data) {
    const SF_INFO& info = file.info;
    constexpr sf_count_t block = 16384;
    sf_count_t got = 0;
    while (got < info.frames) {
        const sf_count_t want = std::min(block, info.frames - got);
        data.resize(std::size_t(got + want) * std::size_t(info.channels));
        const sf_count_t n = sf_readf_float(file.f, data.data() + std::size_t(got) * std::size_t(info.channels), want);
        if (n <= 0) break;
        got += n;
        if (n < want) break;
    }
    data.resize(std::size_t(got) * std::size_t(info.channels));
    if (got != info.frames || sf_error(file.f) != SF_ERR_NO_ERROR) {
        Log::Errorf("Sound {} is damaged ({} of {} frames decoded: {}); it plays as silence", name, got, info.frames,
                    sf_strerror(file.f));
        return false;
    }
    return true;
}

} // namespace

std::shared_ptr<AudioClip> AudioClip::Decode(std::string name, std::span<const std::uint8_t> bytes) {
    return Open(std::move(name), bytes, true);
}

std::shared_ptr<AudioClip> AudioClip::Open(std::string name, std::span<const std::uint8_t> bytes, bool decodeNow) {
    SoundFile file(bytes);
    if (!OpenChecked(name, bytes, file)) return Silent(std::move(name));
    if (!decodeNow) {
        auto clip = FromSamples(std::move(name), {}, file.info.channels, file.info.samplerate);
        clip->_frames = std::size_t(file.info.frames);
        clip->_encoded.assign(bytes.begin(), bytes.end());
        clip->_pending.store(true, std::memory_order_release);
        return clip;
    }
    std::vector<float> data;
    if (!DecodeAll(name, file, data)) return Silent(std::move(name));
    return FromSamples(std::move(name), std::move(data), file.info.channels, file.info.samplerate);
}

void AudioClip::EnsureDecoded() const {
    if (!_pending.load(std::memory_order_acquire)) return;
    std::call_once(_decodeOnce, [this] {
        SoundFile file(_encoded);
        std::vector<float> data;
        // The header was read at load; a file that fails now keeps that length, silent.
        if (OpenChecked(_name, _encoded, file) && DecodeAll(_name, file, data) && file.info.channels == _channels &&
            std::size_t(file.info.frames) == _frames) {
            _data = std::move(data);
        } else {
            _failed = true;
            _data.assign(_frames * std::size_t(_channels), 0.0f);
        }
        std::vector<std::uint8_t>().swap(_encoded);
        _pending.store(false, std::memory_order_release);
    });
}

const std::vector<float>& AudioClip::data() const {
    EnsureDecoded();
    return _data;
}

bool AudioClip::loadFailed() const {
    EnsureDecoded();
    return _failed;
}

bool AudioClip::decoded() const { return !_pending.load(std::memory_order_acquire); }

std::shared_ptr<AudioClip> AudioClip::LoadFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        Log::Errorf("Sound {} cannot be opened; it plays as silence", file.string());
        return Silent(file.string());
    }
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return Decode(file.string(), bytes);
}

std::shared_ptr<AudioClip> AudioClip::LoadResource(std::string_view path) {
    for (const char* ext : {"", ".wav", ".ogg", ".flac"}) {
        const std::string candidate = std::string(path) + ext;
        auto file = Resources::Locate(candidate);
        if (!file || std::filesystem::is_directory(*file)) continue;
        auto bytes = Resources::LoadBytes(candidate);
        if (!bytes) continue;
        // Nobody hears it: the header now, the samples when (if ever) they are wanted.
        return Open(std::string(path), *bytes, AudioDevice::soundIsHeard());
    }
    Log::Errorf("Sound {} was not found (looked for .wav, .ogg and .flac)", path);
    return nullptr;
}

void AudioClip::RegisterResourceLoader() {
    static std::once_flag once;
    std::call_once(once, [] { Resources::RegisterLoader<AudioClip>([](std::string_view p) { return LoadResource(p); }); });
}

namespace {
const bool kLoaderRegistered = [] {
    AudioClip::RegisterResourceLoader();
    return true;
}();
} // namespace

unsigned AudioClip::BufferFor(AudioDevice& device) const {
    if (_buffer && _bufferDevice == device.serial() && !(_bufferStandIn && device.heard())) return _buffer;
    if (_buffer && _bufferDevice == device.serial()) device.ReleaseBuffer(_buffer); // a stand-in, now heard
    // A buffer left on an older device went with that device.
    _bufferStandIn = false;
    if (!decoded() && !device.heard()) {
        // Nobody hears this device: a voice on it only keeps time, so a silent buffer as
        // long as the clip (at a low rate) stands in, and the file is never decoded.
        constexpr int kStandInRate = 1000;
        const auto frames = std::size_t(std::ceil(double(_frames) * kStandInRate / _frequency));
        const std::vector<float> silence(std::max<std::size_t>(frames, 1) * 2, 0.0f);
        _buffer = device.MakeBuffer(silence.data(), silence.size() / 2, kStandInRate);
        _bufferDevice = device.serial();
        _bufferStandIn = true;
        return _buffer;
    }
    EnsureDecoded();
    std::vector<float> stereo;
    const float* frames = _data.data();
    if (_channels == 1) {
        stereo.resize(_frames * 2);
        for (std::size_t i = 0; i < _frames; ++i) stereo[2 * i] = stereo[2 * i + 1] = _data[i];
        frames = stereo.data();
    }
    _buffer = _frames ? device.MakeBuffer(frames, _frames, _frequency) : 0;
    _bufferDevice = device.serial();
    return _buffer;
}

bool AudioClip::standsInOn(const AudioDevice& device) const {
    return _buffer && _bufferStandIn && _bufferDevice == device.serial();
}

} // namespace Vantorel::Engine
