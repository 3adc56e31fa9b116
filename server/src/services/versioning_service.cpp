// The "versioning" micro-service: which content packages a game version should have, and
// the package files themselves.
#include "server/versioning.hpp"
#include "services/router.hpp"

#include <algorithm>
#include <cctype>

namespace Vantorel::Server::Services {
namespace {

// Checks only the characters and the length, not that the host exists. Brackets and colons are
// allowed so that an IPv6 literal with a port, such as "[::1]:8080", passes. An empty address
// fails, and Bundles() then uses the bind address.
bool IsSafeHost(const std::string& h) {
    if (h.empty() || h.size() > 255) return false;
    return std::all_of(h.begin(), h.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == ':' || c == '[' || c == ']';
    });
}

// Decodes one query value: "1%2E0" gives "1.0" and '+' gives a space. An escape that is cut short
// or not hex is copied as it stands, so "1%2" stays "1%2" and std::stoi never sees a bad digit.
std::string PercentDecode(std::string_view s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size() && std::isxdigit(static_cast<unsigned char>(s[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(s[i + 2]))) {
            out.push_back(static_cast<char>(std::stoi(std::string(s.substr(i + 1, 2)), nullptr, 16)));
            i += 2;
        } else {
            out.push_back(s[i] == '+' ? ' ' : s[i]);
        }
    }
    return out;
}

class VersioningService {
public:
    // The catalogue reads the manifest here, once, so a malformed manifest throws while the
    // service is being built.
    explicit VersioningService(ServiceCore& core) : _core(core), _packages(core.cfg) {}

    HttpReply Bundles(const HttpRequest& req) {
        auto s = _core.UserFor(req);
        std::string version;
        for (std::string_view q(req.query); !q.empty();) {
            auto amp = q.find('&');
            auto part = q.substr(0, amp);
            if (part.rfind("for=", 0) == 0) version = PercentDecode(part.substr(4));
            // Without this break the loop would not end: npos + 1 wraps to 0 and remove_prefix(0)
            // removes nothing. If "for=" is repeated, the last one wins.
            if (amp == std::string_view::npos) break;
            q.remove_prefix(amp + 1);
        }
        CheckText(version, 64, "version");
        // The configured public address; else the address this request arrived on (the
        // socket's, not the Host header, which the caller writes).
        std::string base = _core.cfg.versioning.publicBaseUrl;
        if (base.empty()) {
            std::string h = IsSafeHost(req.localAddress) ? req.localAddress : _core.cfg.bindAddress;
            base = "http://" + h + "/{0}";
        }
        HttpReply r = Ok(_packages.List(version, P::FormatServiceAddress(base, P::Services::Versioning) + "/files/"));
        r.logUser = s.user;
        return r;
    }

    HttpReply File(const HttpRequest& req, const std::string& name) { return _packages.Serve(req, name); }

private:
    ServiceCore& _core;
    PackageCatalogue _packages;
};

} // namespace

void BindVersioningService(ServiceCore& core, Router& router) {
    // Both handlers hold the shared pointer, so the service lives as long as either of them. It
    // keeps only a reference to the core, which must outlive them.
    auto s = std::make_shared<VersioningService>(core);
    router.Bind(P::Endpoints::Bundles, Lane::Read, [s](const HttpRequest& r, const std::string&) { return s->Bundles(r); });
    router.Bind(P::Endpoints::PackageFile, Lane::None, [s](const HttpRequest& r, const std::string& name) { return s->File(r, name); });
}

} // namespace Vantorel::Server::Services
