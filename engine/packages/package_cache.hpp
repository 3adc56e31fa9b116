#pragma once
// PackageDownloadCache: versioned, checksummed downloads of content packages with a
// local store, so a package is fetched once per version and an offline start still has
// it. One file per (address, version) in the cache folder, named by a hash of the
// address's path and the version (the address never becomes a path); a stored file is used only when its CRC-32 is the
// one asked for and it opens as a package. Anything else is deleted, and a download
// whose bytes fail the check is deleted and reported as a failed download, never used.
//
//   auto dl = cache.Fetch({url, version, crc});
//   ... each frame: dl->done(), dl->progress() ...
//   dl->result().package  (or .error: Network / Http, .message)
#include "packages/content_package.hpp"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

namespace Vantorel::Engine::Net {
class HttpClient;
}

namespace Vantorel::Engine {

struct PackageRequest {
    std::string url;
    std::uint32_t version = 0;
    std::uint32_t crc = 0;
};

enum class PackageError {
    None,
    Network, // no answer (no connection, time-out, transport fault)
    Http,    // an answer that is not the package: an HTTP error, a checksum mismatch, a damaged package
};

struct PackageResult {
    std::shared_ptr<ContentPackage> package;
    PackageError error = PackageError::None;
    std::string message;
    bool fromCache = false;
};

class PackageDownload {
public:
    virtual ~PackageDownload() = default;
    virtual bool done() const = 0;
    virtual float progress() const = 0; // 0..1
    virtual const PackageResult& result() const = 0;
};

class PackageDownloadCache {
public:
    // `client`: the HTTP client downloads go through (polled by the frame loop).
    PackageDownloadCache(std::filesystem::path folder, Net::HttpClient& client);
    // The user's data folder's "package_cache".
    static std::filesystem::path DefaultFolder();

    // From the store when it holds that version with that checksum (done at once), else
    // downloaded. Dropping the handle cancels the download.
    std::unique_ptr<PackageDownload> Fetch(const PackageRequest& request);

    const std::filesystem::path& folder() const { return _folder; }
    // The stored file of an address and version (whether or not it exists).
    std::filesystem::path FileOf(const std::string& url, std::uint32_t version) const;
    // Downloads whose bytes failed the checks, since this cache was made.
    int failedChecks() const { return *_failedChecks; }

private:
    std::filesystem::path _folder;
    Net::HttpClient& _client;
    std::shared_ptr<int> _failedChecks = std::make_shared<int>(0);
};

} // namespace Vantorel::Engine
