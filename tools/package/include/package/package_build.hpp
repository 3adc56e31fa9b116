#pragma once
// Builds the content packages from their sources. Each folder of `sourcesDir`
// (assets/packages/NAME) holds a "package.json":
//   {"name": "characters", "version": "1.0.0",
//    "assets": {"PrefabAssetDatabase": "Databases/PrefabAssetDatabase", ...},
//    "fromResources": ["Databases/PrefabAssetDatabase.json", ...]}
// and the package's own files under their resource paths; "fromResources" files are
// taken from the build's resource folder. Each package is written as NAME-VERSION.pkg in
// `outDir`, byte for byte the same on every run, and "manifest.json" lists them for the
// versioning service under each application version of `forVersions`.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace Vantorel::Tools {

struct BuiltPackage {
    std::string name, version, file;
    std::uint32_t crc = 0;
    std::uint64_t bytes = 0;
    std::size_t entries = 0;
};

struct PackageBuildOptions {
    std::filesystem::path sourcesDir;   // assets/packages
    std::filesystem::path resourcesDir; // assets/Resources
    std::filesystem::path outDir;
    std::vector<std::string> forVersions{"*"}; // application versions the manifest lists them for
    std::vector<std::string> only;             // package names; empty: all
};

// False with the reason in `error` (a source that cannot be read, a bad name, a write fault).
bool BuildPackages(const PackageBuildOptions& options, std::vector<BuiltPackage>& built, std::string* error);

} // namespace Vantorel::Tools
