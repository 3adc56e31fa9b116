/*
 * Creates RSA key files, signs ID tokens and hands them out over HTTP. A token request copies the
 * default claims, sets the requested name as subject and goes through IdpSign with the current
 * time. IdpServe holds its calling thread until a stop signal arrives while the server answers in
 * the background, so the signals have to be blocked before the server starts.
 */
#include "tools_backend/idp.hpp"

#include "server/http_server.hpp"
#include "server/jwt.hpp"

#include <nlohmann/json.hpp>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>

namespace Vantorel::Tools {

std::string ReadTextFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error(path + ": cannot be read");
    std::ostringstream s;
    // An empty file puts `s` in a failed state because nothing was inserted, but str() still
    // returns an empty string, so only a failed open throws.
    s << in.rdbuf();
    return s.str();
}

void IdpKeygen(const std::string& privatePath, const std::string& publicPath) {
    auto [priv, pub] = Server::GenerateRsaKeyPair(2048);
    {
        // The enclosing block closes this stream, so the key is flushed to disk before the
        // permissions are set.
        std::ofstream out(privatePath, std::ios::binary | std::ios::trunc);
        if (!out) throw std::runtime_error(privatePath + ": cannot be written");
        out << priv;
    }
    std::filesystem::permissions(privatePath, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::replace);
    std::ofstream out(publicPath, std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error(publicPath + ": cannot be written");
    out << pub;
}

std::string IdpSign(const std::string& privateKeyPem, const IdpClaims& c, long long now) {
    // Both times are in seconds: with `now` 1000000 and the default lifetime of 3600, "exp" is
    // 1003600.
    nlohmann::ordered_json claims = {{"iss", c.issuer}, {"aud", c.audience}, {"sub", c.subject},
                                     {"iat", now},      {"exp", now + c.ttlSeconds}};
    return Server::SignJwtRs256(claims, privateKeyPem, c.kid);
}

int IdpServe(unsigned short port, const std::string& privateKeyPem, const std::string& publicKeyPem, IdpClaims defaults) {
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGINT);
    sigaddset(&stop, SIGTERM);
    // A blocked signal stays pending for sigwait instead of ending the process. New threads
    // inherit the mask, so this must come before the server starts its own.
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);
    Server::HttpSettings hs;
    hs.port = port;
    hs.threads = 1;
    hs.accessLog = false;
    Server::HttpServer http(hs, [&](const Server::HttpRequest& r) {
        Server::HttpReply out;
        if (r.method == "GET" && r.path == "/keys") {
            out.body = nlohmann::json{{"keys", {{{"kid", defaults.kid}, {"publicKeyPem", publicKeyPem}}}}}.dump();
            return out;
        }
        if (r.method == "GET" && r.path == "/token") {
            std::string sub;
            std::string_view q(r.query);
            // `sub` must be the first parameter, otherwise it stays empty and is refused below.
            // For "sub=ann&x=1" the '&' is at 7, so 7 - 4 = 3 characters are taken. Nothing is
            // percent-decoded, and a '%' fails the character check.
            if (q.rfind("sub=", 0) == 0) sub = std::string(q.substr(4, q.find('&') == std::string_view::npos ? std::string_view::npos : q.find('&') - 4));
            bool ok = !sub.empty() && sub.size() <= 128;
            // The cast matters because isalnum is undefined for negative char values, which bytes
            // above 127 can be.
            for (char ch : sub) ok = ok && (std::isalnum(static_cast<unsigned char>(ch)) || ch == '-' || ch == '_' || ch == '.');
            if (!ok) {
                out.status = 400;
                out.body = R"({"code":400,"error":"sub must be letters, digits, '-', '_' or '.'"})";
                return out;
            }
            // Works on a copy, so one request's subject never leaks into `defaults`.
            IdpClaims c = defaults;
            c.subject = sub;
            auto now = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
            out.body = nlohmann::json{{"token", IdpSign(privateKeyPem, c, now)}}.dump();
            return out;
        }
        out.status = 404;
        out.body = R"({"code":404,"error":"GET /token?sub=NAME or GET /keys"})";
        return out;
    });
    unsigned short bound = http.Start();
    // endl flushes, so a parent process reading through a pipe sees the port at once.
    std::cout << nlohmann::json{{"event", "listening"}, {"port", bound}}.dump() << std::endl;
    int sig = 0;
    sigwait(&stop, &sig);
    http.Stop();
    return 0;
}

} // namespace Vantorel::Tools
