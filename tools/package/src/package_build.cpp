/*
 * Turns each source folder into one package file, then writes the manifest that lists them.
 * BuildPackages finds the folders, hands them in sorted order to BuildOne, and collects the
 * results the manifest is made from. BuildOne reads and checks the description, gathers the files
 * in memory, writes the package and reads it back before it reports success. Errors travel as a
 * false result with the text left by Fail, and the first one ends the run, so the manifest is
 * replaced only after every chosen package has been built.
 */
#include "package/package_build.hpp"

#include <core/json.hpp>
#include <packages/content_package.hpp>

#include <algorithm>
#include <fstream>
#include <sstream>

namespace Vantorel::Tools {

namespace fs = std::filesystem;
using Engine::Json;

namespace {

// An empty file gives an empty string and true: inserting an empty stream buffer sets the fail bit
// on `s`, which does not decide the result.
bool ReadWhole(const fs::path& p, std::string& out) {
    std::ifstream in(p, std::ios::binary);
    if (!in) return false;
    std::ostringstream s;
    s << in.rdbuf();
    out = s.str();
    return true;
}

bool Fail(std::string* error, std::string text) {
    if (error) *error = std::move(text);
    return false;
}

// The name becomes part of the output file name, so separators and dots are refused. The cast
// matters because std::isalnum is undefined for negative char values.
bool PlainName(const std::string& n) {
    if (n.empty() || n.size() > 64) return false;
    return std::all_of(n.begin(), n.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_'; });
}

// Counts parts by their dots, so "1.0.0" has three. The loop alone would let "1..2" or ".5"
// through, which is why the ends and doubled dots are checked apart.
bool VersionText(const std::string& v) {
    if (v.empty() || v.size() > 40) return false;
    int parts = 1;
    for (char c : v) {
        if (c == '.') ++parts;
        else if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    }
    return parts <= 4 && v.front() != '.' && v.back() != '.' && v.find("..") == std::string::npos;
}

// Entry name of a file below `root`, "/"-separated.
std::string EntryOf(const fs::path& root, const fs::path& file) { return fs::relative(file, root).generic_string(); }

bool BuildOne(const fs::path& dir, const PackageBuildOptions& o, BuiltPackage& out, std::string* error) {
    std::string text;
    const fs::path desc = dir / "package.json";
    if (!ReadWhole(desc, text)) return Fail(error, desc.string() + ": cannot be read");
    Json j;
    try {
        j = Engine::ParseJson(text, desc.string());
    } catch (const std::exception& e) {
        return Fail(error, e.what());
    }
    Engine::ContentPackageSource src;
    // A missing key becomes an empty string here and is then refused by the checks below.
    src.name = j.value("name", "");
    src.version = j.value("version", "");
    if (!PlainName(src.name)) return Fail(error, desc.string() + ": \"name\" must be letters, digits, '-' or '_'");
    if (!VersionText(src.version)) return Fail(error, desc.string() + ": \"version\" must be up to four numbers separated by '.'");
    const Json assets = j.value("assets", Json::object());
    if (!assets.is_object()) return Fail(error, desc.string() + ": \"assets\" must be an object");
    for (const auto& [asset, path] : assets.items()) {
        if (!path.is_string()) return Fail(error, desc.string() + ": asset " + asset + " must name a path");
        src.assets[asset] = path.get<std::string>();
    }
    // The package's own files: everything in its folder but the description, in name order.
    std::vector<fs::path> files;
    for (const auto& e : fs::recursive_directory_iterator(dir))
        if (e.is_regular_file() && e.path() != desc) files.push_back(e.path());
    // Directory iteration has no promised order, so without the sort the order of reading and
    // adding could differ between machines.
    std::sort(files.begin(), files.end());
    for (const auto& f : files) {
        std::string bytes;
        if (!ReadWhole(f, bytes)) return Fail(error, f.string() + ": cannot be read");
        src.files[EntryOf(dir, f)] = std::move(bytes);
    }
    const Json fromResources = j.value("fromResources", Json::array());
    for (const auto& r : fromResources) {
        if (!r.is_string()) return Fail(error, desc.string() + ": \"fromResources\" holds paths");
        const std::string entry = r.get<std::string>();
        // Checked before the path is joined, because operator/ drops resourcesDir altogether when
        // its right side is absolute.
        if (!Engine::IsSafePackageEntry(entry)) return Fail(error, desc.string() + ": unsafe resource path '" + entry + "'");
        std::string bytes;
        if (!ReadWhole(o.resourcesDir / entry, bytes)) return Fail(error, (o.resourcesDir / entry).string() + ": cannot be read");
        if (src.files.count(entry)) return Fail(error, desc.string() + ": '" + entry + "' is both the package's own and a resource");
        src.files[entry] = std::move(bytes);
    }
    out.name = src.name;
    out.version = src.version;
    out.file = src.name + "-" + src.version + ".pkg";
    out.entries = src.files.size() + 1;
    const fs::path target = o.outDir / out.file;
    if (!Engine::WriteContentPackage(src, target, error)) return false;
    std::string written;
    ReadWhole(target, written);
    // What the game will open must open: check the written package as the game does.
    std::string why;
    auto check = Engine::ContentPackage::FromBytes(written, &why);
    if (!check) return Fail(error, target.string() + ": the written package does not open: " + why);
    for (const auto& [asset, path] : src.assets)
        if (!check->AssetPath(asset)) return Fail(error, target.string() + ": asset " + asset + " is missing");
    // Both figures come from the bytes read back, so they describe the file on disk and not the
    // data in memory.
    out.crc = Engine::PackageCrc32(written);
    out.bytes = written.size();
    return true;
}

} // namespace

bool BuildPackages(const PackageBuildOptions& o, std::vector<BuiltPackage>& built, std::string* error) {
    std::error_code ec;
    if (!fs::is_directory(o.sourcesDir, ec)) return Fail(error, o.sourcesDir.string() + ": no package sources there");
    std::vector<fs::path> dirs;
    for (const auto& e : fs::directory_iterator(o.sourcesDir))
        if (e.is_directory() && fs::exists(e.path() / "package.json")) dirs.push_back(e.path());
    std::sort(dirs.begin(), dirs.end());
    fs::create_directories(o.outDir, ec);
    for (const auto& d : dirs) {
        // Compared with the folder's name, not with the "name" in its package.json.
        if (!o.only.empty() && std::find(o.only.begin(), o.only.end(), d.filename().string()) == o.only.end()) continue;
        BuiltPackage p;
        // On a failure `built` keeps the packages finished before it, and their files stay in
        // outDir.
        if (!BuildOne(d, o, p, error)) return false;
        built.push_back(p);
    }
    // Only the counts are compared, so `built` has to be empty on entry and `only` must not repeat
    // a name.
    if (!o.only.empty() && built.size() != o.only.size()) return Fail(error, "a package named by --only has no source folder");
    // The versioning service's manifest: the same list for every version asked for.
    Json bundles = Json::array();
    for (const auto& p : built)
        bundles.push_back({{"bundle_name", p.name}, {"file", p.file}, {"version", p.version}, {"platform", "desktop"}, {"updated_at", ""}});
    Json versions = Json::array();
    for (const auto& v : o.forVersions) versions.push_back({{"for", v}, {"version", "1"}, {"bundles", bundles}});
    const std::string manifest = Json{{"versions", versions}}.dump(2) + "\n";
    // Written beside the target and renamed over it, so a failed write leaves the previous
    // manifest as it was.
    const fs::path file = o.outDir / "manifest.json", temp = o.outDir / "manifest.json.writing";
    {
        // The inner scope closes the stream before the rename.
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out << manifest;
        if (!out.flush()) return Fail(error, temp.string() + ": cannot be written");
    }
    fs::rename(temp, file, ec);
    if (ec) return Fail(error, file.string() + ": " + ec.message());
    return true;
}

} // namespace Vantorel::Tools
