/*
 * Keeps the catalogue of published packages and answers for their files. The constructor reads the
 * manifest and each package once, for its CRC; after that the entries do not change. List() picks
 * the entry for a game version from memory, while Serve() reads the file from disk on each request
 * and handles caching and partial downloads, with ParseByteRange() deciding which bytes to send.
 * The CRC in a listing is therefore that of the file as it was at construction.
 */
#include "server/versioning.hpp"

#include "server/crypto.hpp"

#include <charconv>
#include <fstream>
#include <sstream>

namespace Vantorel::Server {
namespace {

std::optional<std::string> ReadWhole(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Allows one path component of letters, digits, '.', '-' and '_', at most 200 long. With no
// separators and no "..", joining the name to _dir stays inside that directory; even "a..b" is
// refused.
bool PlainFileName(const std::string& n) {
    if (n.empty() || n.size() > 200 || n == "." || n == "..") return false;
    for (char c : n)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_')) return false;
    return n.find("..") == std::string::npos;
}

HttpReply Error(int status, int code, const std::string& msg) {
    HttpReply r;
    r.status = status;
    r.body = Engine::ToJson(Protocol::ErrorBody{code, msg}).dump();
    return r;
}

} // namespace

// Has three outcomes: nullopt means ignore the header and send the whole body, {size, size} means
// the range cannot be met, and anything else is a first and last byte, both included. For 1000
// bytes, "bytes=0-99" gives {0, 99}, "bytes=-100" gives {900, 999} and "bytes=1000-" gives {1000,
// 1000}.
std::optional<std::pair<std::uint64_t, std::uint64_t>> ParseByteRange(std::string_view h, std::uint64_t size) {
    const std::pair<std::uint64_t, std::uint64_t> unsatisfiable{size, size};
    if (h.rfind("bytes=", 0) != 0) return std::nullopt;
    h.remove_prefix(6);
    if (h.find(',') != std::string_view::npos) return std::nullopt; // several ranges: whole body
    auto dash = h.find('-');
    if (dash == std::string_view::npos) return std::nullopt;
    auto num = [](std::string_view s, std::uint64_t& out) {
        // from_chars stops at the first character that is not a digit, so the end is checked to
        // refuse "12x". An overflowing number sets ec, and an unsigned target takes no minus sign.
        auto r = std::from_chars(s.data(), s.data() + s.size(), out);
        return r.ec == std::errc() && r.ptr == s.data() + s.size() && !s.empty();
    };
    std::uint64_t a = 0, b = 0;
    std::string_view first = h.substr(0, dash), second = h.substr(dash + 1);
    if (first.empty()) { // suffix: the last N bytes
        if (!num(second, b)) return std::nullopt;
        if (b == 0 || size == 0) return unsatisfiable;
        // A suffix longer than the file means all of it: "bytes=-5000" of 1000 bytes gives {0,
        // 999}.
        return std::pair{size - std::min(b, size), size - 1};
    }
    if (!num(first, a)) return std::nullopt;
    // An empty file must not compute size - 1, which would wrap; the next check then finds it
    // unsatisfiable.
    if (second.empty()) b = size ? size - 1 : 0;
    else if (!num(second, b)) return std::nullopt;
    // Must come before the b < a check. For "bytes=1000-" of 1000 bytes b is 999, and the other
    // order would send the whole body instead of a 416. Past this line size is at least 1.
    if (a >= size) return unsatisfiable;
    if (b < a) return std::nullopt;
    return std::pair{a, std::min(b, size - 1)};
}

// No configured manifest, or none on disk yet, leaves an empty catalogue. A manifest that exists
// but is malformed, or names a missing package, throws, so the error shows at construction and not
// at a player's download.
PackageCatalogue::PackageCatalogue(const ServerConfig& cfg) {
    if (cfg.versioning.manifest.empty()) return;
    std::filesystem::path manifest(cfg.versioning.manifest);
    if (manifest.is_relative()) manifest = cfg.baseDir / manifest;
    _dir = cfg.versioning.filesDir.empty() ? manifest.parent_path() : std::filesystem::path(cfg.versioning.filesDir);
    if (_dir.is_relative()) _dir = cfg.baseDir / _dir;
    std::error_code ec;
    if (!std::filesystem::exists(manifest, ec)) return; // no packages published yet
    auto text = ReadWhole(manifest);
    if (!text) throw std::runtime_error(manifest.string() + ": cannot be read");
    auto j = Engine::ParseJson(*text, manifest.string());
    if (!j.is_object() || !j.contains("versions") || !j["versions"].is_array())
        throw std::runtime_error(manifest.string() + ": expected {\"versions\": [...]}");
    for (const auto& v : j["versions"]) {
        Entry e;
        // An entry without "for" counts as the wildcard, which List() uses when no exact version
        // matches.
        e.forVersion = v.value("for", "*");
        e.version = v.value("version", "");
        for (const auto& b : v.value("bundles", Engine::Json::array())) {
            Package p;
            p.bundleName = b.value("bundle_name", "");
            p.file = b.value("file", "");
            p.version = b.value("version", "");
            p.platform = b.value("platform", "android");
            p.updatedAt = b.value("updated_at", "");
            if (!PlainFileName(p.file)) throw std::runtime_error(manifest.string() + ": bad package file name '" + p.file + "'");
            auto bytes = ReadWhole(_dir / p.file);
            if (!bytes) throw std::runtime_error(manifest.string() + ": package file missing: " + (_dir / p.file).string());
            p.crc = Crc32(*bytes);
            e.packages.push_back(std::move(p));
        }
        _entries.push_back(std::move(e));
    }
}

// An exact version beats "*", wherever they stand in the manifest. Neither loop stops at a match,
// so among equals the last entry wins. With no match the response stays as constructed, without
// packages.
Protocol::BundlesDataResponse PackageCatalogue::List(const std::string& appVersion, const std::string& filesBaseUrl) const {
    const Entry* chosen = nullptr;
    for (const auto& e : _entries)
        if (e.forVersion == appVersion) chosen = &e;
    if (!chosen)
        for (const auto& e : _entries)
            if (e.forVersion == "*") chosen = &e;
    Protocol::BundlesDataResponse out;
    if (!chosen) return out;
    out.version = chosen->version;
    // The base and the name are joined as they are, so filesBaseUrl must end with a slash.
    for (const auto& p : chosen->packages)
        out.bundles.push_back({p.bundleName, p.version, filesBaseUrl + p.file, p.crc, p.updatedAt, p.platform});
    return out;
}

HttpReply PackageCatalogue::Serve(const HttpRequest& req, const std::string& name) const {
    // Only files that the manifest publishes, so no path reaches anything else.
    bool listed = false;
    for (const auto& e : _entries)
        for (const auto& p : e.packages) listed = listed || p.file == name;
    if (!listed || !PlainFileName(name)) return Error(404, 20010, "no such package file");
    auto bytes = ReadWhole(_dir / name);
    if (!bytes) return Error(404, 20010, "no such package file");
    // The tag is made from the content, so a replaced file gets a new one.
    const std::string etag = "\"" + Sha256Hex(*bytes).substr(0, 32) + "\"";
    HttpReply r;
    r.contentType = "application/octet-stream";
    r.headers = {{"ETag", etag}, {"Accept-Ranges", "bytes"}, {"Cache-Control", "public, max-age=300"}};
    // Decided before any range, so a client that has the current file gets a 304 without a body.
    // The comparison is of the whole header: a list of tags does not match and gets the file.
    if (const std::string* inm = req.Header("if-none-match"); inm && (*inm == etag || *inm == "*")) {
        r.status = 304;
        r.contentType.clear();
        return r;
    }
    const std::string* range = req.Header("range");
    const std::string* ifRange = req.Header("if-range");
    // An If-Range with another tag means the client's part comes from an older file; it gets the
    // whole new one, so the two are never joined.
    if (range && (!ifRange || *ifRange == etag)) {
        const auto size = static_cast<std::uint64_t>(bytes->size());
        if (auto span = ParseByteRange(*range, size)) {
            if (span->first >= size) {
                r.status = 416;
                r.headers.emplace_back("Content-Range", "bytes */" + std::to_string(size));
                return r;
            }
            r.status = 206;
            r.headers.emplace_back("Content-Range", "bytes " + std::to_string(span->first) + "-" +
                                                        std::to_string(span->second) + "/" + std::to_string(size));
            // Both ends are included, hence the + 1: 0-99 is 100 bytes.
            r.body = bytes->substr(span->first, span->second - span->first + 1);
            return r;
        }
    }
    r.body = std::move(*bytes);
    return r;
}

} // namespace Vantorel::Server
