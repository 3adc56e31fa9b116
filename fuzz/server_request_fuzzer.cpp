// The server's request handling: routing, bodies and arguments of every micro-service,
// over a real SQLite store. An input is a request as text:
//
//   POST /script/balance?x=1
//   idempotency-key: abc
//
//   {"argument": ...}
//
// It is sent with the bearer of a session logged in by device at start (unless it names
// its own "authorization"). Whatever the request, the answer is never a 500: bad input is
// the client's fault and is answered as such.
#include "fuzz_support.hpp"

#include <server/backend.hpp>
#include <server/config.hpp>
#include <server/database.hpp>
#include <server/http_server.hpp>

#include <spdlog/spdlog.h>

#include <cctype>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>

using namespace Vantorel;
using namespace Vantorel::Server;
namespace fs = std::filesystem;

namespace {
// Declared before `backend`, so at exit the backend is destroyed first, while its database still
// exists.
std::unique_ptr<Database> db;
std::unique_ptr<Backend> backend;
std::string session;

// Used for the start-up logins. An empty `bearer` sends no authorization header.
HttpReply Send(const std::string& method, const std::string& target, const std::string& body, const std::string& bearer) {
    HttpRequest r;
    r.method = method;
    r.target = target;
    const auto q = target.find('?');
    r.path = target.substr(0, q);
    r.query = q == std::string::npos ? "" : target.substr(q + 1);
    r.body = body;
    r.remoteAddress = "127.0.0.1";
    if (!bearer.empty()) r.headers.emplace_back("authorization", "Bearer " + bearer);
    return backend->Handle(r);
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Fuzz::QuietLog();
    spdlog::set_level(spdlog::level::off);
    // The process id keeps parallel runs apart, and a file left by an earlier process with the
    // same id is removed first.
    const fs::path file = fs::temp_directory_path() / ("vantorel-fuzz-server-" + std::to_string(::getpid()) + ".db");
    std::error_code ec;
    fs::remove(file, ec);
    ServerConfig cfg = LoadConfig(DefaultConfigPath());
    cfg.accessLog = false;
    // The anonymous login below presents this token, so it must be set before the backend is built
    // from `cfg`.
    cfg.masterToken = "fuzz-master-token";
    cfg.versioning.manifest.clear();
    db = Database::Open("sqlite:" + file.string(), 1);
    Migrate(*db);
    // A constant clock keeps results from depending on when an input is run.
    backend = std::make_unique<Backend>(cfg, *db, [] { return 1'900'000'000LL; });
    const auto anonymous = Send("POST", "/user/session/anonymous/", "", cfg.masterToken);
    session = Engine::Json::parse(anonymous.body).value("session", "");
    Send("POST", "/user/device/auth", R"({"platform":"android","device_id":"fuzz-device"})", session);
    return 0;
}

// The database and session carry over between inputs, so an earlier request can affect a later
// one's answer.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Fuzz::QuietLog();
    const std::string text(Fuzz::Text(data, size));
    std::size_t at = 0;
    // Returns the next line without its ending. At the end of the text it returns an empty string,
    // which also stops the header loop.
    auto line = [&]() {
        const std::size_t end = text.find('\n', at);
        std::string l = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
        at = end == std::string::npos ? text.size() : end + 1;
        if (!l.empty() && l.back() == '\r') l.pop_back();
        return l;
    };
    const std::string first = line();
    const auto space = first.find(' ');
    HttpRequest r;
    r.method = first.substr(0, space);
    // Without a space the whole line is the method and the target becomes "/". Otherwise "POST
    // /script/balance?x=1" yields path "/script/balance" and query "x=1".
    r.target = space == std::string::npos ? "/" : first.substr(space + 1);
    const auto q = r.target.find('?');
    r.path = r.target.substr(0, q);
    r.query = q == std::string::npos ? "" : r.target.substr(q + 1);
    r.remoteAddress = "127.0.0.1";
    bool ownBearer = false;
    for (std::string h = line(); !h.empty(); h = line()) {
        const auto colon = h.find(':');
        std::string name = h.substr(0, colon);
        // Lower-casing lets the check below match any spelling of "Authorization"; the unsigned
        // char cast keeps bytes above 127 valid for tolower.
        for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        std::string value = colon == std::string::npos ? "" : h.substr(colon + 1);
        while (!value.empty() && value.front() == ' ') value.erase(0, 1);
        // Even an authorization header with no value counts, and keeps the session's bearer out.
        ownBearer = ownBearer || name == "authorization";
        r.headers.emplace_back(std::move(name), std::move(value));
    }
    if (!ownBearer && !session.empty()) r.headers.emplace_back("authorization", "Bearer " + session);
    // `at` never exceeds the text's size, so substr cannot throw; a request without a body gives
    // an empty one.
    r.body = text.substr(at);
    const HttpReply reply = backend->Handle(r);
    // 501 and 503 are accepted answers; any other status from 500 up is a finding.
    if (reply.status >= 500 && reply.status != 501 && reply.status != 503) Fuzz::Finding();
    return 0;
}
