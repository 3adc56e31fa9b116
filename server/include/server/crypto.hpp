#pragma once
// Small cryptographic helpers over OpenSSL: random tokens, hashes, encodings.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Vantorel::Server {

// Bytes from the operating system's CSPRNG (OpenSSL RAND_bytes); throws when it fails.
std::vector<std::uint8_t> RandomBytes(std::size_t n);
// A 256-bit random token as 64 lower-case hex digits.
std::string NewToken();
// Random text of `length` characters drawn from `alphabet` without modulo bias.
std::string RandomText(std::size_t length, std::string_view alphabet);

std::string Sha256Hex(std::string_view data);
std::string HexEncode(const std::uint8_t* data, std::size_t n);
std::string Base64UrlEncode(std::string_view data);
std::optional<std::string> Base64UrlDecode(std::string_view text);
std::uint32_t Crc32(std::string_view data);

// Compares secrets without leaking where they differ through timing.
bool ConstantTimeEquals(std::string_view a, std::string_view b);

} // namespace Vantorel::Server
