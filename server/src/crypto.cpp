/*
 * Supplies random tokens and codes, text encodings, hashes and a comparison for secrets, with
 * OpenSSL doing the cryptographic work. RandomBytes is the single source of randomness: NewToken
 * and RandomText both draw from it, and its failure throws, so no caller goes on with weak bytes.
 * The functions keep no state between calls but the CRC table, which is built on first use.
 */
#include "server/crypto.hpp"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <stdexcept>

namespace Vantorel::Server {

// Zero bytes give an empty vector without asking the generator. The count is passed as an int, so
// `n` must fit in one.
std::vector<std::uint8_t> RandomBytes(std::size_t n) {
    std::vector<std::uint8_t> out(n);
    if (n && RAND_bytes(out.data(), static_cast<int>(n)) != 1) throw std::runtime_error("the random source failed");
    return out;
}

// 32 random bytes, which is 256 bits, written as 64 hex digits.
std::string NewToken() {
    auto b = RandomBytes(32);
    return HexEncode(b.data(), b.size());
}

// Draws each character with equal chance. The alphabet must hold 1 to 256 characters: an empty one
// would divide by zero.
std::string RandomText(std::size_t length, std::string_view alphabet) {
    std::string out;
    const unsigned n = static_cast<unsigned>(alphabet.size());
    // For 62 characters 256 % 62 is 8, so the limit is 248 and bytes 248 to 255 are dropped; kept,
    // they would make the first 8 characters more likely. With 32 characters the limit is 256 and
    // nothing is dropped.
    const unsigned limit = 256 - (256 % n); // reject bytes above the last full cycle
    while (out.size() < length) {
        // At least half of all byte values pass the limit, so twice the length is usually enough;
        // the outer loop draws again when it is not.
        for (auto b : RandomBytes(length * 2)) {
            if (b >= limit) continue;
            out.push_back(alphabet[b % n]);
            if (out.size() == length) break;
        }
    }
    return out;
}

// High half first, with leading zeros kept: the byte 0x0A becomes "0a", so the text is always
// twice as long as the data.
std::string HexEncode(const std::uint8_t* data, std::size_t n) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    out.reserve(n * 2);
    for (std::size_t i = 0; i < n; ++i) {
        out.push_back(digits[data[i] >> 4]);
        out.push_back(digits[data[i] & 15]);
    }
    return out;
}

std::string Sha256Hex(std::string_view data) {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (EVP_Digest(data.data(), data.size(), md, &len, EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("SHA-256 failed");
    return HexEncode(md, len);
}

// The URL alphabet without "=" padding, as JWT uses it. Three bytes become four characters, one
// leftover byte two and two leftover bytes three: "f" gives "Zg".
std::string Base64UrlEncode(std::string_view data) {
    static const char* t = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string out;
    std::size_t i = 0;
    auto u = [&](std::size_t k) { return static_cast<unsigned char>(data[k]); };
    // Written as i + 2 < size and not i < size - 2, which would wrap around for fewer than two
    // bytes.
    for (; i + 2 < data.size(); i += 3) {
        unsigned v = (u(i) << 16) | (u(i + 1) << 8) | u(i + 2);
        out += t[v >> 18]; out += t[(v >> 12) & 63]; out += t[(v >> 6) & 63]; out += t[v & 63];
    }
    if (data.size() - i == 1) {
        unsigned v = u(i) << 16;
        out += t[v >> 18]; out += t[(v >> 12) & 63];
    } else if (data.size() - i == 2) {
        unsigned v = (u(i) << 16) | (u(i + 1) << 8);
        out += t[v >> 18]; out += t[(v >> 12) & 63]; out += t[(v >> 6) & 63];
    }
    return out;
}

std::optional<std::string> Base64UrlDecode(std::string_view text) {
    auto val = [](char c) -> int {
        if (c >= 'A' && c <= 'Z') return c - 'A';
        if (c >= 'a' && c <= 'z') return c - 'a' + 26;
        if (c >= '0' && c <= '9') return c - '0' + 52;
        if (c == '-') return 62;
        if (c == '_') return 63;
        return -1;
    };
    while (!text.empty() && text.back() == '=') text.remove_suffix(1);
    // A single leftover character carries 6 bits, too few for a byte, so no encoder yields this
    // length.
    if (text.size() % 4 == 1) return std::nullopt;
    std::string out;
    unsigned acc = 0;
    int bits = 0;
    for (char c : text) {
        int v = val(c);
        if (v < 0) return std::nullopt;
        // Old bits run off the top of the unsigned value, which is harmless: fewer than 8 bits are
        // ever waiting. "Zg" brings 12 bits, of which 8 make "f" and the last 4 are dropped.
        acc = (acc << 6) | static_cast<unsigned>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<char>((acc >> bits) & 0xFF));
        }
    }
    return out;
}

std::uint32_t Crc32(std::string_view data) {
    // Built once, on the first call; the language makes this initialisation safe between threads.
    static const auto table = [] {
        std::vector<std::uint32_t> t(256);
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t c = i;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    // Starting from all ones makes leading zero bytes count. Empty data gives 0, as the final
    // inversion undoes the start value.
    std::uint32_t c = 0xFFFFFFFFu;
    for (unsigned char b : data) c = table[(c ^ b) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

bool ConstantTimeEquals(std::string_view a, std::string_view b) {
    // Hash both first so that the comparison's length does not depend on the secret.
    auto ha = Sha256Hex(a), hb = Sha256Hex(b);
    // Both digests are 64 characters long whatever the inputs were, so texts of different lengths
    // can be compared without a length check.
    return CRYPTO_memcmp(ha.data(), hb.data(), ha.size()) == 0;
}

} // namespace Vantorel::Server
