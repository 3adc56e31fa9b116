#pragma once
// Content package lists per application version, from a manifest, and the package files
// themselves (ETag, conditional and range requests).
//
// Manifest:
//   {"versions": [{"for": "0.1.0.0", "version": "3",
//                  "bundles": [{"bundle_name": "characters", "file": "characters.pkg",
//                               "version": "1.0.0", "platform": "android", "updated_at": "..."}]},
//                 {"for": "*", ...}]}
// An application version takes the entry written for it, else the "*" entry, else nothing.
#include "protocol/records.hpp"
#include "server/config.hpp"
#include "server/http_server.hpp"

#include <filesystem>
#include <mutex>

namespace Vantorel::Server {

class PackageCatalogue {
public:
    // Throws std::runtime_error for a manifest that exists but cannot be read, or that
    // names a file that is not there.
    explicit PackageCatalogue(const ServerConfig& cfg);
    Protocol::BundlesDataResponse List(const std::string& appVersion, const std::string& filesBaseUrl) const;
    HttpReply Serve(const HttpRequest& req, const std::string& name) const;

private:
    struct Package {
        std::string bundleName, file, version, platform, updatedAt;
        std::uint32_t crc = 0;
    };
    struct Entry {
        std::string forVersion, version;
        std::vector<Package> packages;
    };
    std::vector<Entry> _entries;
    std::filesystem::path _dir;
};

// Parses a "Range: bytes=..." value for a body of `size` bytes. nullopt: serve the whole
// body; {size, size}: unsatisfiable; else the first and last byte.
std::optional<std::pair<std::uint64_t, std::uint64_t>> ParseByteRange(std::string_view header, std::uint64_t size);

} // namespace Vantorel::Server
