/*
 * Verifies and creates RS256 JSON Web Tokens with OpenSSL. The verifier parses its RSA public keys
 * once, at construction; each check then goes from the token's shape through algorithm and
 * signature to the claims, and stops at the first failure with a short reason. Signing builds the
 * same three base64url parts joined by dots, and parses the private key on every call. The key
 * generator returns PEM texts that the two key readers accept.
 */
#include "server/jwt.hpp"

#include "server/crypto.hpp"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <stdexcept>

namespace Vantorel::Server {
namespace {
struct PKeyFree { void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); } };
using PKey = std::unique_ptr<EVP_PKEY, PKeyFree>;

PKey ReadPublicKey(const std::string& pem) {
    // The BIO only views the memory of pem and does not copy it, so pem must stay unchanged until
    // BIO_free().
    BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    EVP_PKEY* k = PEM_read_bio_PUBKEY(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    if (!k || EVP_PKEY_base_id(k) != EVP_PKEY_RSA) {
        // Covers both failures, no key and a key of another type, since EVP_PKEY_free() accepts
        // null.
        EVP_PKEY_free(k);
        throw std::runtime_error("not an RSA public key in PEM form");
    }
    return PKey(k);
}
PKey ReadPrivateKey(const std::string& pem) {
    BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    // Expects an unencrypted key: without a callback or passphrase OpenSSL would prompt on the
    // terminal for an encrypted one.
    EVP_PKEY* k = PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    if (!k || EVP_PKEY_base_id(k) != EVP_PKEY_RSA) {
        EVP_PKEY_free(k);
        throw std::runtime_error("not an RSA private key in PEM form");
    }
    return PKey(k);
}
bool VerifyRs256(EVP_PKEY* key, std::string_view data, std::string_view sig) {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    // Compared with 1 because OpenSSL reports a mismatch as 0 and some errors as negative values,
    // which would count as true.
    bool ok = EVP_DigestVerifyInit(ctx, nullptr, EVP_sha256(), nullptr, key) == 1 &&
              EVP_DigestVerify(ctx, reinterpret_cast<const unsigned char*>(sig.data()), sig.size(),
                               reinterpret_cast<const unsigned char*>(data.data()), data.size()) == 1;
    EVP_MD_CTX_free(ctx);
    return ok;
}
} // namespace

struct JwtVerifier::Impl {
    // A list rather than a map: several keys may share a kid, and they are tried in the order
    // given.
    std::vector<std::pair<std::string, PKey>> keys;
    JwtRules rules;
};

JwtVerifier::JwtVerifier(std::vector<JwtKey> keys, JwtRules rules) : _impl(std::make_unique<Impl>()) {
    _impl->rules = std::move(rules);
    // One unreadable key throws, so no verifier exists with only part of its keys.
    for (auto& k : keys) _impl->keys.emplace_back(k.kid, ReadPublicKey(k.publicKeyPem));
}
JwtVerifier::~JwtVerifier() = default;
bool JwtVerifier::empty() const { return _impl->keys.empty(); }

// The time now is in seconds since the epoch, like the claims. The reason may be null and is
// written only on failure.
std::optional<VerifiedToken> JwtVerifier::Verify(const std::string& token, long long now, std::string* reason) const {
    auto fail = [&](const char* why) -> std::optional<VerifiedToken> {
        if (reason) *reason = why;
        return std::nullopt;
    };
    if (token.size() > 16384) return fail("token too long");
    auto d1 = token.find('.');
    // Exactly two dots are required. For "a.b.c" d1 is 1 and d2 is 3, giving "a", "b" and "c";
    // without a first dot d2 becomes npos as well, so one test covers both.
    auto d2 = d1 == std::string::npos ? d1 : token.find('.', d1 + 1);
    if (d2 == std::string::npos || token.find('.', d2 + 1) != std::string::npos) return fail("not a signed token");
    auto header = Base64UrlDecode(std::string_view(token).substr(0, d1));
    auto payload = Base64UrlDecode(std::string_view(token).substr(d1 + 1, d2 - d1 - 1));
    auto sig = Base64UrlDecode(std::string_view(token).substr(d2 + 1));
    if (!header || !payload || !sig) return fail("bad token encoding");
    Engine::Json h, p;
    try {
        h = Engine::Json::parse(*header);
        p = Engine::Json::parse(*payload);
    } catch (...) {
        return fail("bad token JSON");
    }
    // Valid JSON may also be an array or a number, and looking up a name in those would throw.
    if (!h.is_object() || !p.is_object()) return fail("bad token JSON");
    // Only RS256: refusing every other "alg" closes the "none" and HMAC-with-public-key holes.
    if (!h.contains("alg") || h["alg"] != "RS256") return fail("unsupported token algorithm");
    // A kid that is not a string counts as absent; then every key is tried until one fits.
    std::string kid = h.contains("kid") && h["kid"].is_string() ? h["kid"].get<std::string>() : "";
    // The signature covers the encoded text as received, including the dot between the parts, so
    // the JSON must not be serialized again for this.
    std::string_view signedPart = std::string_view(token).substr(0, d2);
    bool verified = false;
    for (auto& [k, key] : _impl->keys) {
        if (!kid.empty() && k != kid) continue;
        if (VerifyRs256(key.get(), signedPart, *sig)) { verified = true; break; }
    }
    if (!verified) return fail("bad token signature");
    const auto& r = _impl->rules;
    if (!p.contains("exp") || !p["exp"].is_number()) return fail("token without expiry");
    // With exp 1000 and a leeway of 60 the token passes up to 1060 and fails at 1061. For nbf 1000
    // it passes from 940 on; a missing or non-numeric nbf is ignored.
    if (p["exp"].get<double>() + r.leewaySeconds < static_cast<double>(now)) return fail("token expired");
    if (p.contains("nbf") && p["nbf"].is_number() && p["nbf"].get<double>() - r.leewaySeconds > static_cast<double>(now))
        return fail("token not yet valid");
    // An empty issuer or audience in the rules turns that check off.
    if (!r.issuer.empty() && (!p.contains("iss") || p["iss"] != r.issuer)) return fail("wrong token issuer");
    if (!r.audience.empty()) {
        bool ok = false;
        if (p.contains("aud")) {
            const auto& a = p["aud"];
            if (a.is_string()) ok = a == r.audience;
            else if (a.is_array())
                for (auto& e : a) ok = ok || (e.is_string() && e == r.audience);
        }
        if (!ok) return fail("wrong token audience");
    }
    if (!p.contains("sub") || !p["sub"].is_string() || p["sub"].get<std::string>().empty() ||
        p["sub"].get<std::string>().size() > 255)
        return fail("token without subject");
    return VerifiedToken{p["sub"].get<std::string>(), p};
}

// Signs the claims as given and adds none: without an exp, Verify() would refuse the result.
std::string SignJwtRs256(const Engine::Json& claims, const std::string& privateKeyPem, const std::string& kid) {
    auto key = ReadPrivateKey(privateKeyPem);
    Engine::Json h = {{"alg", "RS256"}, {"typ", "JWT"}};
    if (!kid.empty()) h["kid"] = kid;
    std::string signingInput = Base64UrlEncode(h.dump()) + "." + Base64UrlEncode(claims.dump());
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    std::size_t len = 0;
    std::string sig;
    bool ok = EVP_DigestSignInit(ctx, nullptr, EVP_sha256(), nullptr, key.get()) == 1 &&
              EVP_DigestSign(ctx, nullptr, &len, reinterpret_cast<const unsigned char*>(signingInput.data()),
                             signingInput.size()) == 1;
    if (ok) {
        sig.resize(len);
        ok = EVP_DigestSign(ctx, reinterpret_cast<unsigned char*>(sig.data()), &len,
                            reinterpret_cast<const unsigned char*>(signingInput.data()), signingInput.size()) == 1;
        sig.resize(len);
    }
    EVP_MD_CTX_free(ctx);
    if (!ok) throw std::runtime_error("signing failed");
    return signingInput + "." + Base64UrlEncode(sig);
}

// Returns the private key first, then the public one; the private PEM is not encrypted.
std::pair<std::string, std::string> GenerateRsaKeyPair(int bits) {
    EVP_PKEY* k = EVP_RSA_gen(static_cast<unsigned>(bits));
    if (!k) throw std::runtime_error("RSA key generation failed");
    PKey key(k);
    auto toText = [](BIO* bio) {
        char* data = nullptr;
        long n = BIO_get_mem_data(bio, &data);
        // Copied before BIO_free(), because the data belongs to the BIO.
        std::string s(data, static_cast<std::size_t>(n));
        BIO_free(bio);
        return s;
    };
    BIO* priv = BIO_new(BIO_s_mem());
    PEM_write_bio_PrivateKey(priv, key.get(), nullptr, nullptr, 0, nullptr, nullptr);
    BIO* pub = BIO_new(BIO_s_mem());
    PEM_write_bio_PUBKEY(pub, key.get());
    return {toText(priv), toText(pub)};
}

} // namespace Vantorel::Server
