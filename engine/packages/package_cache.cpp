/*
 * Serves a package from a local folder when a stored file passes its checks, and downloads it
 * otherwise. Fetch() returns a handle that is either finished at once or filled in later by the
 * HTTP callback through Finish(). Both paths check the CRC first and then open the bytes with
 * ContentPackage::FromBytes(). A download goes to a side file, is read back and checked, and is
 * then renamed to its final name, after which other versions of that address are deleted.
 */
#include "packages/package_cache.hpp"

#include "core/log.hpp"
#include "io/paths.hpp"
#include "net/http_client.hpp"

#include <fmt/format.h>

#include <fstream>
#include <sstream>

namespace Vantorel::Engine {

namespace fs = std::filesystem;

namespace {

// FNV-1a, 64 bits: a stable file name for an address.
std::uint64_t Fnv1a(std::string_view text) {
    std::uint64_t h = 1469598103934665603ull;
    for (unsigned char c : text) {
        h ^= c;
        h *= 1099511628211ull;
    }
    return h;
}

std::optional<std::string> ReadFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

class Download : public PackageDownload {
public:
    bool done() const override { return _done; }
    // A finished download reports 1, a failed one included; a handle served from the store has no
    // transfer at all.
    float progress() const override {
        if (_done) return 1.0f;
        return _transfer ? _transfer->progress() : 0.0f;
    }
    const PackageResult& result() const override { return _result; }

    void Finish(PackageResult r) {
        _result = std::move(r);
        _done = true;
    }
    Net::HttpTransferHandle _transfer;

private:
    bool _done = false;
    PackageResult _result;
};

} // namespace

PackageDownloadCache::PackageDownloadCache(fs::path folder, Net::HttpClient& client) : _folder(std::move(folder)), _client(client) {}

fs::path PackageDownloadCache::DefaultFolder() { return Paths::UserDataDir() / "package_cache"; }

namespace {
// The address without its origin ("http://host:port"): a backend that moves to another
// port (the embedded one takes a free port every start) still finds what it served
// before. The checksum, not the name, decides whether a stored file is used.
std::string_view AddressPath(std::string_view url) {
    const auto scheme = url.find("://");
    if (scheme == std::string_view::npos) return url;
    const auto path = url.find('/', scheme + 3);
    return path == std::string_view::npos ? std::string_view("/") : url.substr(path);
}
} // namespace

// The hash is padded to 16 hex digits; the clean-up in Fetch() relies on that fixed width.
fs::path PackageDownloadCache::FileOf(const std::string& url, std::uint32_t version) const {
    return _folder / fmt::format("{:016x}-{}.pkg", Fnv1a(AddressPath(url)), version);
}

std::unique_ptr<PackageDownload> PackageDownloadCache::Fetch(const PackageRequest& request) {
    auto download = std::make_unique<Download>();
    const fs::path file = FileOf(request.url, request.version);
    std::error_code ec;
    if (fs::is_regular_file(file, ec)) {
        auto bytes = ReadFile(file);
        std::string why;
        // The CRC is tested while the bytes are still here; FromBytes() then takes them over and
        // fills why itself if it refuses them.
        if (bytes && PackageCrc32(*bytes) == request.crc) {
            if (auto package = ContentPackage::FromBytes(std::move(*bytes), &why)) {
                download->Finish({package, PackageError::None, "", true});
                return download;
            }
        } else {
            why = "the stored file's checksum is not the one asked for";
        }
        Log::Warningf("Package cache: {} is not usable ({}); it is deleted and downloaded again", file.filename().string(), why);
        fs::remove(file, ec);
    }

    Net::HttpRequest http;
    http.url = request.url;
    // A package is larger than a backend answer: it may take longer than the default.
    http.timeouts = Net::HttpTimeouts{10.0, 120.0};
    // The callback gets a plain pointer, which relies on the transfer being cancelled when the
    // handle is dropped. Everything else is copied and the counter is shared, so the callback does
    // not depend on this cache object or on the request.
    Download* target = download.get();
    const fs::path folder = _folder;
    const std::string url = request.url;
    const std::uint32_t version = request.version, crc = request.crc;
    std::shared_ptr<int> failed = _failedChecks;
    download->_transfer = _client.Send(std::move(http), [target, folder, file, url, version, crc, failed](const Net::HttpResult& r) {
        if (r.outcome != Net::HttpOutcome::Completed) {
            target->Finish({nullptr, PackageError::Network, fmt::format("{}: {}", url, r.error.empty() ? "no answer" : r.error)});
            return;
        }
        if (r.status < 200 || r.status >= 300) {
            target->Finish({nullptr, PackageError::Http, fmt::format("{}: HTTP {}", url, r.status)});
            return;
        }
        std::error_code ec;
        fs::create_directories(folder, ec);
        // The bytes land beside their final name and are checked there; a file that fails
        // is deleted and never used.
        const fs::path part = file.string() + ".part";
        {
            std::ofstream out(part, std::ios::binary | std::ios::trunc);
            out.write(r.body.data(), static_cast<std::streamsize>(r.body.size()));
            if (!out.flush()) {
                fs::remove(part, ec);
                target->Finish({nullptr, PackageError::Http, fmt::format("{}: cannot store the download in {}", url, folder.string())});
                return;
            }
        }
        // Checks what the disk gives back, not just what arrived: size, then CRC, then the package
        // itself. The block above has closed the stream by now.
        auto stored = ReadFile(part);
        std::string why;
        std::shared_ptr<ContentPackage> package;
        if (!stored || stored->size() != r.body.size()) why = "the stored download cannot be read back";
        else if (const std::uint32_t got = PackageCrc32(*stored); got != crc)
            why = fmt::format("checksum mismatch (expected {}, got {})", crc, got);
        else package = ContentPackage::FromBytes(std::move(*stored), &why);
        if (!package) {
            fs::remove(part, ec);
            // Counts only refused content; a lost connection, an HTTP error or a failed write
            // returned earlier.
            ++*failed;
            target->Finish({nullptr, PackageError::Http, fmt::format("{}: the download is refused: {}", url, why)});
            return;
        }
        // A failed rename loses only the stored copy: the package is already in memory and is
        // still delivered.
        fs::rename(part, file, ec);
        if (ec) fs::remove(part, ec);
        // Older versions of the same address are of no more use.
        const std::string prefix = file.filename().string().substr(0, 17); // hash and "-"
        for (const auto& entry : fs::directory_iterator(folder, ec)) {
            const std::string n = entry.path().filename().string();
            // With version 3 just stored, the file with the same hash ending in "-2.pkg" goes and
            // the one ending in "-3.pkg" stays.
            if (n.rfind(prefix, 0) == 0 && entry.path() != file) fs::remove(entry.path(), ec);
        }
        (void)version;
        // Comes last, so done() turns true only after the work on the folder.
        target->Finish({package, PackageError::None, "", false});
    });
    return download;
}

} // namespace Vantorel::Engine
