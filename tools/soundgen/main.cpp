// soundgen: makes every sound of the game from the recipes in sounds.cpp and writes them
// under a Resources folder, with the audio asset database that names them.
//
//   soundgen --out assets/Resources [--only Coin] [--list]
//
// The same build writes the same bytes every time (seeded noise, no clock, and the Ogg
// stream serial numbers fixed).
#include "sounds.hpp"

#include <nlohmann/json.hpp>
#include <sndfile.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

using namespace Vantorel::SoundGen;
namespace fs = std::filesystem;

namespace {

// ---- Ogg pages: a fixed stream serial number, so the files do not change between runs ----

std::uint32_t OggCrc(const std::uint8_t* data, std::size_t n) {
    // Table-driven CRC as Ogg defines it: highest bit first, starting from zero, with no final
    // inversion. table[1] doubles as the "built" flag, because entry 0 is zero even when computed,
    // while entry 1 comes out as 0x04C11DB7.
    static std::uint32_t table[256] = {};
    if (!table[1])
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t r = i << 24;
            for (int k = 0; k < 8; ++k) r = (r & 0x80000000u) ? (r << 1) ^ 0x04C11DB7u : (r << 1);
            table[i] = r;
        }
    std::uint32_t crc = 0;
    for (std::size_t i = 0; i < n; ++i) crc = (crc << 8) ^ table[((crc >> 24) & 0xFF) ^ data[i]];
    return crc;
}

// Walks the file page by page, rewriting the serial number and then the checksum that covers it.
// The fields sit at fixed offsets in the 27-byte header: serial at 14, checksum at 22, segment
// count at 26. A wrong page mark or a page running past the end returns false before anything is
// written back.
bool FixOggSerial(const fs::path& file, std::uint32_t serial) {
    std::ifstream in(file, std::ios::binary);
    std::vector<std::uint8_t> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    in.close();
    std::size_t at = 0;
    while (at + 27 <= b.size()) {
        if (std::memcmp(b.data() + at, "OggS", 4) != 0) return false;
        const std::size_t segments = b[at + 26];
        std::size_t body = 0;
        // The segment table holds one length byte per segment: two segments of 255 and 10 give a
        // body of 265 and a page of 27 + 2 + 265 = 294 bytes.
        for (std::size_t i = 0; i < segments; ++i) body += b[at + 27 + i];
        const std::size_t len = 27 + segments + body;
        if (at + len > b.size()) return false;
        for (int i = 0; i < 4; ++i) b[at + 14 + std::size_t(i)] = std::uint8_t(serial >> (8 * i));
        // The checksum is defined over the page with its own field zeroed, so the field is cleared
        // after the serial is set and before OggCrc runs.
        std::memset(b.data() + at + 22, 0, 4);
        const std::uint32_t crc = OggCrc(b.data() + at, len);
        for (int i = 0; i < 4; ++i) b[at + 22 + std::size_t(i)] = std::uint8_t(crc >> (8 * i));
        at += len;
    }
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
    return bool(out);
}

bool WriteSound(const SoundRecipe& r, const Buffer& buf, const fs::path& file, std::uint32_t serial) {
    fs::create_directories(file.parent_path());
    SF_INFO info{};
    info.samplerate = buf.rate;
    info.channels = buf.channels;
    info.format = r.encoding == Encoding::Wav16 ? (SF_FORMAT_WAV | SF_FORMAT_PCM_16) : (SF_FORMAT_OGG | SF_FORMAT_VORBIS);
    SNDFILE* f = sf_open(file.c_str(), SFM_WRITE, &info);
    if (!f) {
        std::cerr << "soundgen: cannot write " << file << ": " << sf_strerror(nullptr) << "\n";
        return false;
    }
    // libsndfile takes the quality only before the first samples are written.
    if (r.encoding == Encoding::Vorbis) {
        double quality = 0.35;
        sf_command(f, SFC_SET_VBR_ENCODING_QUALITY, &quality, sizeof quality);
    }
    // Clamped in a copy because libsndfile does not clip floats by default when it converts to 16
    // bits, so a value above 1 could wrap round.
    std::vector<float> clipped(buf.data);
    for (float& v : clipped) v = std::clamp(v, -1.0f, 1.0f);
    const auto frames = sf_count_t(buf.frames());
    const bool ok = sf_writef_float(f, clipped.data(), frames) == frames;
    // Closing writes out the last pages, so it must come before FixOggSerial reads the file.
    sf_close(f);
    if (ok && r.encoding == Encoding::Vorbis && !FixOggSerial(file, serial)) {
        std::cerr << "soundgen: " << file << " is not a well-formed Ogg file\n";
        return false;
    }
    return ok;
}

} // namespace

int main(int argc, char** argv) {
    fs::path out;
    std::string only;
    bool list = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // An option that lacks its value fails the `i + 1 < argc` test and ends up reported as
        // unknown.
        if (a == "--out" && i + 1 < argc) out = argv[++i];
        else if (a == "--only" && i + 1 < argc) only = argv[++i];
        else if (a == "--list") list = true;
        else if (a == "--help" || a == "-h") {
            std::cout << "usage: soundgen --out <Resources folder> [--only <asset name>] [--list]\n"
                         "Writes the game's sounds under <out>/Sounds and the database <out>/Databases/AudioAssetDatabase.json.\n";
            return 0;
        } else {
            std::cerr << "soundgen: unknown argument '" << a << "'\nusage: soundgen --out <Resources folder> [--only <asset name>] [--list]\n";
            return 2;
        }
    }
    // Only recipes come back here; nothing is synthesised until make() is called, so --list
    // renders no audio.
    const auto sounds = AllSounds();
    if (list) {
        for (const auto& s : sounds) std::cout << s.assetName << "\t" << s.path << "\n";
        return 0;
    }
    if (out.empty()) {
        std::cerr << "soundgen: --out is required\nusage: soundgen --out <Resources folder> [--only <asset name>] [--list]\n";
        return 2;
    }
    nlohmann::ordered_json db;
    db["assets"] = nlohmann::ordered_json::array();
    std::uint32_t serial = 0x56414E00; // "VAN" and a counter
    int failures = 0;
    for (const auto& s : sounds) {
        // Advanced before the --only filter, so a sound gets the same serial whether it is made
        // alone or with the rest.
        ++serial;
        db["assets"].push_back({{"assetName", s.assetName}, {"value", s.path}});
        if (!only.empty() && s.assetName != only) continue;
        const Buffer buf = s.make();
        const fs::path file = out / (s.path + (s.encoding == Encoding::Wav16 ? ".wav" : ".ogg"));
        // A failed sound does not stop the others; it only turns the exit code into 1.
        if (!WriteSound(s, buf, file, serial)) {
            ++failures;
            continue;
        }
        // The floor keeps log10 away from zero: total silence prints as -180.0 dB.
        const double peakDb = 20 * std::log10(std::max(1e-9f, buf.Peak()));
        const double rmsDb = 20 * std::log10(std::max(1e-9, buf.Rms()));
        std::printf("{\"sound\": \"%s\", \"file\": \"%s\", \"seconds\": %.3f, \"peakDb\": %.1f, \"rmsDb\": %.1f}\n", s.assetName.c_str(),
                    file.string().c_str(), buf.seconds(), peakDb, rmsDb);
    }
    // Names that share a sound with another entry.
    for (const auto& [name, path] : {std::pair{"QrRedeemed", "Sounds/upgrade"}, std::pair{"QrClaimed", "Sounds/zone_perfect"}})
        db["assets"].push_back({{"assetName", name}, {"value", path}});
    // A run with --only leaves an existing database alone.
    if (only.empty()) {
        fs::create_directories(out / "Databases");
        std::ofstream(out / "Databases" / "AudioAssetDatabase.json") << db.dump(2) << "\n";
    }
    return failures ? 1 : 0;
}
