#pragma once
// ContentPackage: a loadable package of the game's own content. On disk it is a zip
// archive (libzip) with one entry "package.json" and the content files under their
// resource paths, exactly as they stand in the build's resource folder:
//
//   package.json                      {"format": "vantorel-package", "formatVersion": 1,
//                                      "name": "characters", "version": "1.0.0",
//                                      "assets": {"PrefabAssetDatabase": "Databases/PrefabAssetDatabase", ...}}
//   Prefabs/Drivers/DriverScout.json  a template, as in assets/Resources
//   Databases/PrefabAssetDatabase.json
//
// "assets" names the package's top-level assets (what the content-package factories ask
// for by name). Opening a package reads and checks every entry into memory: nothing of
// a package is ever written out file by file, so no entry name reaches the disk. A
// package that is not a readable zip, whose entry CRCs or sizes do not match, that holds
// an entry path leaving its folder (".." parts, absolute paths, backslashes, drive
// letters), holds too much, or lacks a valid package.json is refused with a reason.
#include "io/resources.hpp"

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Vantorel::Engine {

class ContentPackage : public IResourceSource {
public:
    static constexpr const char* MANIFEST = "package.json";
    static constexpr const char* FORMAT = "vantorel-package";
    static constexpr int FORMAT_VERSION = 1;
    static constexpr std::size_t MAX_ENTRIES = 4096;
    static constexpr std::uint64_t MAX_TOTAL_BYTES = 64ull << 20; // uncompressed

    // The package in these bytes, or nothing with the reason in `error`.
    static std::shared_ptr<ContentPackage> FromBytes(std::string bytes, std::string* error = nullptr);
    static std::shared_ptr<ContentPackage> Open(const std::filesystem::path& file, std::string* error = nullptr);

    const std::string& name() const { return _name; }
    const std::string& version() const { return _version; }
    // The resource path of a named asset, or nothing.
    const std::string* AssetPath(std::string_view assetName) const;
    const std::map<std::string, std::string, std::less<>>& assets() const { return _assets; }
    // A file by its entry name ("Prefabs/Drivers/DriverScout.json"), or nothing.
    const std::string* File(std::string_view entry) const;
    // Entry names, sorted (package.json left out).
    std::vector<std::string> Files() const;

    // IResourceSource: a resource path as the resource folder reads it (the path itself
    // or with ".json", ".txt", ".bytes").
    std::optional<std::vector<std::uint8_t>> Read(std::string_view resourcePath) const override;
    bool Has(std::string_view resourcePath) const override;

    // A typed asset of the package by name (described records read from JSON), not cached.
    template <class T>
    std::shared_ptr<T> LoadAsset(std::string_view assetName) const {
        const std::string* path = AssetPath(assetName);
        if (!path) return nullptr;
        auto bytes = Read(*path);
        if (!bytes) return nullptr;
        try {
            auto asset = std::make_shared<T>();
            BindContext ctx;
            ReadJson(ParseJson(std::string(bytes->begin(), bytes->end()), *path), *asset, ctx);
            return asset;
        } catch (const std::exception& e) {
            Log::Errorf("Content package {}: asset {} could not be read: {}", _name, assetName, e.what());
            return nullptr;
        }
    }

private:
    const std::string* Find(std::string_view resourcePath) const;
    std::string _name, _version;
    std::map<std::string, std::string, std::less<>> _assets;
    std::map<std::string, std::string, std::less<>> _files;
};

// An entry name a package may hold: relative, "/"-separated, no empty, "." or ".." parts,
// no backslash, colon or control character, at most 255 bytes.
bool IsSafePackageEntry(std::string_view entry);

// What a package is made of, for writing.
struct ContentPackageSource {
    std::string name, version;
    std::map<std::string, std::string> assets; // asset name -> resource path
    std::map<std::string, std::string> files;  // entry name -> bytes
};

// Writes the package as a zip whose bytes depend only on `source`: entries in name order,
// deflate level 9, a fixed time stamp and attributes, no extra fields. False (with the
// reason) for an unsafe entry name or a write fault.
bool WriteContentPackage(const ContentPackageSource& source, const std::filesystem::path& file, std::string* error = nullptr);

// CRC-32 (the zip/PNG polynomial), as the versioning service publishes it.
std::uint32_t PackageCrc32(std::string_view bytes);

} // namespace Vantorel::Engine
