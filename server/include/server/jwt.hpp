#pragma once
// Signed ID tokens (JWT, RS256): the server verifies platform logins against configured
// public keys; the local identity provider signs them.
#include "core/json.hpp"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Vantorel::Server {

struct JwtKey {
    std::string kid;
    std::string publicKeyPem;
};

struct JwtRules {
    std::string issuer;   // required "iss"
    std::string audience; // required "aud" (text or list holding it)
    long long leewaySeconds = 60;
};

struct VerifiedToken {
    std::string subject;
    Engine::Json claims;
};

class JwtVerifier {
public:
    JwtVerifier(std::vector<JwtKey> keys, JwtRules rules); // throws on an unreadable key
    ~JwtVerifier();
    // The verified claims, or the reason for refusing the token.
    std::optional<VerifiedToken> Verify(const std::string& token, long long now, std::string* reason) const;
    bool empty() const;

private:
    struct Impl;
    std::unique_ptr<Impl> _impl;
};

// Signs claims with an RSA private key (PEM). Throws on an unreadable key.
std::string SignJwtRs256(const Engine::Json& claims, const std::string& privateKeyPem, const std::string& kid);
// A fresh RSA key pair as PEM texts (private, public).
std::pair<std::string, std::string> GenerateRsaKeyPair(int bits = 2048);

} // namespace Vantorel::Server
