// vantorel-tools idp keygen|sign|serve: the local identity provider of the desktop sign-in.
#include "tool_command.hpp"
#include "tools_backend/idp.hpp"

#include <nlohmann/json.hpp>

#include <chrono>
#include <iostream>

namespace {
using namespace Vantorel::Tools;

// Makes RSA key pairs, signs ID tokens and serves them locally, one job per subcommand. The
// configure lambda binds all three subcommands to the shared o, and the run lambda asks which one
// was parsed and passes the matching fields to IdpKeygen, IdpSign or IdpServe. Exactly one
// subcommand is accepted per run, so sign and serve can share the key and the claims without
// overwriting each other's values.
struct {
    std::string privatePath = "idp-private.pem", publicPath = "idp-public.pem", key, publicKey;
    IdpClaims claims;
    int port = 0;
    CLI::App *keygen = nullptr, *sign = nullptr, *serve = nullptr;
} o;

// Called for both sign and serve so their claim options stay alike. The subject is left out: sign
// adds it as a required --sub, while serve's route takes it as sub in the request.
void AddClaims(CLI::App* c) {
    c->add_option("--iss", o.claims.issuer, "issuer")->capture_default_str();
    c->add_option("--aud", o.claims.audience, "audience (the server's platformLogin.audience)")->capture_default_str();
    c->add_option("--ttl", o.claims.ttlSeconds, "seconds until the token expires")->capture_default_str();
    c->add_option("--kid", o.claims.kid, "key id in the token header")->capture_default_str();
}

// Whole seconds since the Unix epoch, with the fraction dropped. It needs the system clock, since
// a steady clock has no fixed epoch to date a token from.
long long Now() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

ToolCommandRegistration reg{
    "idp", "Local identity provider: RSA keys and RS256 ID tokens for the platform login",
    [](CLI::App& sub) {
        sub.require_subcommand(1);
        o.keygen = sub.add_subcommand("keygen", "Writes a new RSA key pair (PEM)");
        o.keygen->add_option("--private", o.privatePath, "private key file")->capture_default_str();
        o.keygen->add_option("--public", o.publicPath, "public key file (goes into the server's platformLogin.keys)")->capture_default_str();
        o.sign = sub.add_subcommand("sign", "Prints a signed ID token");
        o.sign->add_option("--key", o.key, "private key file")->required();
        o.sign->add_option("--sub", o.claims.subject, "the player's account id")->required();
        AddClaims(o.sign);
        o.serve = sub.add_subcommand("serve", "Serves GET /token?sub=NAME and GET /keys on 127.0.0.1");
        o.serve->add_option("--port", o.port, "port (0: any free port)")->capture_default_str();
        o.serve->add_option("--key", o.key, "private key file")->required();
        o.serve->add_option("--public", o.publicKey, "public key file")->required();
        AddClaims(o.serve);
    },
    []() -> int {
        // main calls the run lambda outside its own try, so an exception not caught here would end
        // the program without an exit code of its own choosing.
        try {
            if (o.keygen->parsed()) {
                IdpKeygen(o.privatePath, o.publicPath);
                // keygen has no --kid option, so the kid printed is the default from IdpClaims,
                // the same one sign uses unless told otherwise.
                std::cout << nlohmann::json{{"private", o.privatePath}, {"public", o.publicPath}, {"kid", o.claims.kid}}.dump() << "\n";
                return 0;
            }
            if (o.sign->parsed()) {
                std::cout << nlohmann::json{{"token", IdpSign(ReadTextFile(o.key), o.claims, Now())}}.dump() << "\n";
                return 0;
            }
            if (o.serve->parsed()) {
                // Checked before the cast, which would wrap: 65536 would become 0 and quietly mean
                // any free port.
                if (o.port < 0 || o.port > 65535) {
                    std::cerr << "idp serve: --port must be 0..65535\n";
                    return 2;
                }
                return IdpServe(static_cast<unsigned short>(o.port), ReadTextFile(o.key), ReadTextFile(o.publicKey), o.claims);
            }
        } catch (const std::exception& e) {
            std::cerr << "idp: " << e.what() << "\n";
            return 1;
        }
        return 2;
    }};
} // namespace
