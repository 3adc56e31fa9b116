#pragma once
// A small local identity provider: RSA keys, RS256 ID tokens for the desktop sign-in and
// the tests, and a loopback HTTP endpoint that hands tokens out.
#include <string>

namespace Vantorel::Tools {

struct IdpClaims {
    std::string subject;
    std::string issuer = "vantorel-idp";
    std::string audience = "vantorel-desktop";
    long long ttlSeconds = 3600;
    std::string kid = "local-1";
};

// Writes a new key pair (private key file readable by the owner only). Throws on failure.
void IdpKeygen(const std::string& privatePath, const std::string& publicPath);
// A signed ID token for `claims` at time `now`.
std::string IdpSign(const std::string& privateKeyPem, const IdpClaims& claims, long long now);
// Serves GET /token?sub=NAME -> {"token"} and GET /keys -> {"keys": [{kid, publicKeyPem}]} on
// 127.0.0.1:port until SIGINT/SIGTERM. Prints {"event":"listening","port":P} first.
int IdpServe(unsigned short port, const std::string& privateKeyPem, const std::string& publicKeyPem, IdpClaims defaults);

std::string ReadTextFile(const std::string& path); // throws with the path on failure

} // namespace Vantorel::Tools
