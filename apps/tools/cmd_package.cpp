// vantorel-tools package build: makes the content packages (characters, banners, presets)
// from assets/packages and the build's resources, reproducibly (the same bytes on every
// run), with the versioning service's manifest beside them:
//   vantorel-tools package build --out DIR [--for 0.9.0.1 ...] [--only characters]
// One JSON line per package ({"package", "file", "version", "crc", "bytes", "entries"}),
// then {"manifest": ...}. The application version defaults to StreamingAssets/Version.json's.
#include "tool_command.hpp"

#include <core/json.hpp>
#include <io/paths.hpp>
#include <package/package_build.hpp>

#include <fstream>
#include <iostream>

namespace {
using namespace Vantorel;
using namespace Vantorel::Tools;
namespace fs = std::filesystem;

struct {
    std::string assets, out;
    std::vector<std::string> forVersions, only;
} o;

// "major.minor.build.revision" of the packaged Version.json, or "" when it cannot be read.
std::string AppVersion(const fs::path& assets) {
    std::ifstream in(assets / "StreamingAssets" / "Version.json");
    if (!in) return {};
    try {
        auto j = Engine::Json::parse(in);
        return std::to_string(j.at("major").get<int>()) + "." + std::to_string(j.at("minor").get<int>()) + "." +
               std::to_string(j.at("build").get<int>()) + "." + std::to_string(j.at("revision").get<int>());
    } catch (const std::exception&) {
        return {};
    }
}

int Build() {
    const fs::path assets = o.assets.empty() ? Engine::Paths::AssetsRoot() : fs::path(o.assets);
    PackageBuildOptions b;
    b.sourcesDir = assets / "packages";
    b.resourcesDir = assets / "Resources";
    b.outDir = o.out;
    b.only = o.only;
    if (o.forVersions.empty()) {
        const std::string v = AppVersion(assets);
        if (v.empty()) {
            std::cerr << "package build: " << (assets / "StreamingAssets" / "Version.json").string()
                      << " cannot be read; name the application version with --for\n";
            return 2;
        }
        b.forVersions = {v};
    } else {
        b.forVersions = o.forVersions;
    }
    std::vector<BuiltPackage> built;
    std::string error;
    if (!BuildPackages(b, built, &error)) {
        std::cerr << "package build: " << error << "\n";
        return 1;
    }
    for (const auto& p : built)
        std::cout << Engine::Json{{"package", p.name}, {"file", p.file}, {"version", p.version}, {"crc", p.crc}, {"bytes", p.bytes},
                                  {"entries", p.entries}}
                         .dump()
                  << std::endl;
    std::cout << Engine::Json{{"manifest", (fs::path(o.out) / "manifest.json").string()}, {"for", b.forVersions}}.dump() << std::endl;
    return 0;
}

ToolCommandRegistration reg{
    "package", "Content packages: build (the characters, banners and presets packages and their manifest)",
    [](CLI::App& sub) {
        sub.require_subcommand(1);
        auto* build = sub.add_subcommand("build", "Builds every package of assets/packages into --out, with manifest.json");
        build->add_option("--out", o.out, "folder for the packages and manifest.json")->required();
        build->add_option("--assets", o.assets, "the assets folder (default: the build's)");
        build->add_option("--for", o.forVersions, "application versions to list the packages for (\"*\": any); default: Version.json's");
        build->add_option("--only", o.only, "build only these packages");
    },
    [] { return Build(); }};

} // namespace
