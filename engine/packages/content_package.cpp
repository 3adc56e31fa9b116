/*
 * Reads a zip package fully into memory and writes one back out. Open() loads the file and hands
 * its bytes to FromBytes(), which checks the entries, collects their contents in a map, then
 * checks the manifest against that map; the first problem ends the load with a null result and a
 * reason. Lookups afterwards go through File() and Find() on that map and no longer touch the
 * archive. WriteContentPackage() applies the same entry name check, builds the manifest itself and
 * puts the finished file in place by a rename.
 */
#include "packages/content_package.hpp"

#include <zip.h>
#include <zlib.h>

#include <ctime>
#include <fstream>
#include <sstream>

namespace Vantorel::Engine {

namespace {

void SetError(std::string* error, std::string text) {
    if (error) *error = std::move(text);
}

// libzip's archive, closed (discarding changes) when it goes.
struct Archive {
    zip_t* za = nullptr;
    ~Archive() {
        if (za) zip_discard(za);
    }
};

// Made inside the entry loop, so it is closed before the Archive declared outside the loop, on
// early returns as well.
struct ZipFile {
    zip_file_t* f = nullptr;
    ~ZipFile() {
        if (f) zip_fclose(f);
    }
};

std::string ZipErrorText(zip_error_t* e) { return zip_error_strerror(e); }

} // namespace

// Walks the parts between slashes and refuses an empty, "." or ".." part, so "a//b" and "a/../b"
// both fail.
bool IsSafePackageEntry(std::string_view entry) {
    if (entry.empty() || entry.size() > 255) return false;
    if (entry.front() == '/') return false;
    for (unsigned char c : entry)
        if (c < 0x20 || c == 0x7F || c == '\\' || c == ':') return false;
    std::size_t start = 0;
    // The <= lets the loop see the empty part after a trailing slash: for "a/" start becomes 2,
    // equal to the size, and the empty rest is refused.
    while (start <= entry.size()) {
        std::size_t slash = entry.find('/', start);
        std::string_view part = entry.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
        if (part.empty() || part == "." || part == "..") return false;
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    return true;
}

std::uint32_t PackageCrc32(std::string_view bytes) {
    uLong crc = crc32(0L, Z_NULL, 0);
    // zlib takes the length as uInt: feed large inputs in pieces.
    while (!bytes.empty()) {
        const std::size_t n = std::min<std::size_t>(bytes.size(), 1u << 30);
        crc = crc32(crc, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(n));
        bytes.remove_prefix(n);
    }
    return static_cast<std::uint32_t>(crc);
}

std::shared_ptr<ContentPackage> ContentPackage::Open(const std::filesystem::path& file, std::string* error) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        SetError(error, "cannot read " + file.string());
        return nullptr;
    }
    std::ostringstream s;
    s << in.rdbuf();
    return FromBytes(s.str(), error);
}

// bytes is held by value because libzip reads from this buffer without copying it (the 0 says it
// does not own it); the parameter outlives the local Archive.
std::shared_ptr<ContentPackage> ContentPackage::FromBytes(std::string bytes, std::string* error) {
    zip_error_t zerr;
    zip_error_init(&zerr);
    zip_source_t* src = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &zerr);
    if (!src) {
        SetError(error, "not a package: " + ZipErrorText(&zerr));
        zip_error_fini(&zerr);
        return nullptr;
    }
    Archive archive;
    archive.za = zip_open_from_source(src, ZIP_RDONLY | ZIP_CHECKCONS, &zerr);
    if (!archive.za) {
        // The archive takes over the source only when the open succeeds, so here it must be freed
        // by hand.
        zip_source_free(src);
        SetError(error, "not a package (truncated or not a zip archive): " + ZipErrorText(&zerr));
        zip_error_fini(&zerr);
        return nullptr;
    }
    zip_error_fini(&zerr);

    const zip_int64_t count = zip_get_num_entries(archive.za, 0);
    if (count < 0 || static_cast<std::uint64_t>(count) > MAX_ENTRIES) {
        SetError(error, "a package holds at most " + std::to_string(MAX_ENTRIES) + " entries");
        return nullptr;
    }
    auto package = std::shared_ptr<ContentPackage>(new ContentPackage());
    std::uint64_t total = 0;
    std::optional<std::string> manifest;
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(archive.za, static_cast<zip_uint64_t>(i), 0, &st) != 0 || !(st.valid & ZIP_STAT_NAME) ||
            !(st.valid & ZIP_STAT_SIZE)) {
            SetError(error, "entry " + std::to_string(i) + " cannot be read");
            return nullptr;
        }
        const std::string entry = st.name;
        if (!entry.empty() && entry.back() == '/') continue; // a folder entry holds nothing
        if (!IsSafePackageEntry(entry)) {
            SetError(error, "entry path leaves the package's folder: '" + entry + "'");
            return nullptr;
        }
        // The first test keeps the sum from wrapping: a declared size near the 64-bit maximum is
        // refused before it is added, and total itself stays within the limit. Both run before the
        // content buffer is allocated, so a huge declared size costs no memory.
        if (st.size > MAX_TOTAL_BYTES || total + st.size > MAX_TOTAL_BYTES) {
            SetError(error, "a package holds at most " + std::to_string(MAX_TOTAL_BYTES >> 20) + " MiB");
            return nullptr;
        }
        total += st.size;
        ZipFile zf;
        zf.f = zip_fopen_index(archive.za, static_cast<zip_uint64_t>(i), 0);
        if (!zf.f) {
            SetError(error, "entry '" + entry + "' cannot be opened: " + zip_strerror(archive.za));
            return nullptr;
        }
        std::string content(static_cast<std::size_t>(st.size), '\0');
        zip_int64_t got = content.empty() ? 0 : zip_fread(zf.f, content.data(), content.size());
        // One more read reaches the end, where libzip checks the entry's CRC.
        char extra;
        zip_int64_t more = zip_fread(zf.f, &extra, 1);
        // Fewer bytes than declared, bytes left over, or a CRC fault (a negative result) all count
        // as damage.
        if (got != static_cast<zip_int64_t>(content.size()) || more != 0) {
            SetError(error, "entry '" + entry + "' is damaged: " + zip_file_strerror(zf.f));
            return nullptr;
        }
        // The manifest stays out of _files, so File() and Files() do not show it and no asset can
        // name it.
        if (entry == MANIFEST) manifest = std::move(content);
        else if (!package->_files.emplace(entry, std::move(content)).second) {
            SetError(error, "entry '" + entry + "' appears twice");
            return nullptr;
        }
    }
    if (!manifest) {
        SetError(error, std::string("no ") + MANIFEST + " in the package");
        return nullptr;
    }
    // Runs after the loop because the asset check needs the full file map. The JSON library's own
    // exceptions, such as a type error for a "version" that is a number, are caught here too and
    // become the reason.
    try {
        Json j = ParseJson(*manifest, MANIFEST);
        if (!j.is_object() || j.value("format", "") != FORMAT) throw std::runtime_error("not a Vantorel package");
        if (!j.contains("formatVersion") || !j["formatVersion"].is_number_integer() || j["formatVersion"].get<int>() != FORMAT_VERSION)
            throw std::runtime_error("format version " + std::to_string(FORMAT_VERSION) + " is the one this game reads");
        if (!j.contains("name") || !j["name"].is_string() || j["name"].get<std::string>().empty())
            throw std::runtime_error("\"name\" must be a text");
        package->_name = j["name"].get<std::string>();
        package->_version = j.value("version", "");
        if (j.contains("assets")) {
            if (!j["assets"].is_object()) throw std::runtime_error("\"assets\" must be an object");
            for (const auto& [asset, path] : j["assets"].items()) {
                if (!path.is_string()) throw std::runtime_error("asset '" + asset + "' must name a path");
                const std::string p = path.get<std::string>();
                // Find() tries the extensions, so "Databases/PrefabAssetDatabase" is satisfied by
                // the entry with ".json" added.
                if (!package->Find(p)) throw std::runtime_error("asset '" + asset + "' names a file the package lacks: " + p);
                package->_assets.emplace(asset, p);
            }
        }
    } catch (const std::exception& e) {
        SetError(error, std::string(MANIFEST) + ": " + e.what());
        return nullptr;
    }
    return package;
}

const std::string* ContentPackage::AssetPath(std::string_view assetName) const {
    auto it = _assets.find(assetName);
    return it == _assets.end() ? nullptr : &it->second;
}

const std::string* ContentPackage::File(std::string_view entry) const {
    auto it = _files.find(entry);
    return it == _files.end() ? nullptr : &it->second;
}

std::vector<std::string> ContentPackage::Files() const {
    std::vector<std::string> out;
    for (const auto& [k, v] : _files) out.push_back(k);
    return out;
}

// The exact name wins, then the extensions in this order: with both "a.json" and "a.txt" stored,
// "a" gives the first. The pointer leads into _files and is valid as long as the package.
const std::string* ContentPackage::Find(std::string_view resourcePath) const {
    for (const char* ext : {"", ".json", ".txt", ".bytes"}) {
        std::string entry(resourcePath);
        entry += ext;
        if (const std::string* f = File(entry)) return f;
    }
    return nullptr;
}

// Copies the bytes out. A missing file gives nullopt, an empty one an empty vector, so callers can
// tell them apart.
std::optional<std::vector<std::uint8_t>> ContentPackage::Read(std::string_view resourcePath) const {
    const std::string* f = Find(resourcePath);
    if (!f) return std::nullopt;
    return std::vector<std::uint8_t>(f->begin(), f->end());
}

bool ContentPackage::Has(std::string_view resourcePath) const { return Find(resourcePath) != nullptr; }

// Checks the names before it touches the disk, then writes to a temporary file; a failure once the
// archive is open removes that file and leaves an existing target as it was.
bool WriteContentPackage(const ContentPackageSource& source, const std::filesystem::path& file, std::string* error) {
    if (source.name.empty()) {
        SetError(error, "a package needs a name");
        return false;
    }
    for (const auto& [entry, bytes] : source.files)
        if (!IsSafePackageEntry(entry) || entry == ContentPackage::MANIFEST) {
            SetError(error, "unsafe entry name '" + entry + "'");
            return false;
        }
    Json manifest = {{"format", ContentPackage::FORMAT},
                     {"formatVersion", ContentPackage::FORMAT_VERSION},
                     {"name", source.name},
                     {"version", source.version},
                     {"assets", Json::object()}};
    for (const auto& [asset, path] : source.assets) manifest["assets"][asset] = path;
    // Every entry, in name order (the manifest first), with its bytes kept alive until close.
    std::vector<std::pair<std::string, std::string>> entries;
    entries.emplace_back(ContentPackage::MANIFEST, manifest.dump(1) + "\n");
    // libzip reads these buffers in zip_close(), not when they are added, so the vector is filled
    // completely before the first pointer is taken and not changed after.
    for (const auto& [entry, bytes] : source.files) entries.emplace_back(entry, bytes);

    std::error_code ec;
    if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path(), ec);
    const std::filesystem::path temp = file.string() + ".writing";
    // ZIP_EXCL fails on an existing file, so a leftover from an interrupted write has to go first.
    std::filesystem::remove(temp, ec);
    int zerr = 0;
    zip_t* za = zip_open(temp.c_str(), ZIP_CREATE | ZIP_EXCL, &zerr);
    if (!za) {
        zip_error_t e;
        zip_error_init_with_code(&e, zerr);
        SetError(error, "cannot create " + temp.string() + ": " + ZipErrorText(&e));
        zip_error_fini(&e);
        return false;
    }
    // 1 January 2000, 00:00 as every entry's stamp. Zip stamps are local times, so the
    // moment is made from the local calendar: the stamp is the same in every time zone.
    std::tm day{};
    day.tm_year = 100;
    day.tm_mon = 0;
    day.tm_mday = 1;
    day.tm_isdst = -1;
    const time_t kStamp = std::mktime(&day);
    for (const auto& [entry, bytes] : entries) {
        zip_source_t* src = zip_source_buffer(za, bytes.data(), bytes.size(), 0);
        zip_int64_t idx = src ? zip_file_add(za, entry.c_str(), src, ZIP_FL_ENC_UTF_8) : -1;
        if (idx < 0) {
            // A successful zip_file_add hands the source to the archive; after a failure it is
            // still ours to free.
            if (src) zip_source_free(src);
            SetError(error, "cannot add '" + entry + "': " + zip_strerror(za));
            zip_discard(za);
            std::filesystem::remove(temp, ec);
            return false;
        }
        const auto i = static_cast<zip_uint64_t>(idx);
        if (zip_set_file_compression(za, i, ZIP_CM_DEFLATE, 9) != 0 || zip_file_set_mtime(za, i, kStamp, 0) != 0 ||
            zip_file_set_external_attributes(za, i, 0, ZIP_OPSYS_UNIX, 0100644u << 16) != 0) {
            SetError(error, "cannot set up '" + entry + "': " + zip_strerror(za));
            zip_discard(za);
            std::filesystem::remove(temp, ec);
            return false;
        }
    }
    // The actual compressing and writing happens here. A failed close leaves the archive open, so
    // it still has to be discarded.
    if (zip_close(za) != 0) {
        SetError(error, "cannot write " + temp.string() + ": " + zip_strerror(za));
        zip_discard(za);
        std::filesystem::remove(temp, ec);
        return false;
    }
    // The temporary file lies in the target's own folder, so the move stays on one file system and
    // replaces an older package in one step.
    std::filesystem::rename(temp, file, ec);
    if (ec) {
        SetError(error, "cannot move the package into place: " + ec.message());
        std::filesystem::remove(temp, ec);
        return false;
    }
    return true;
}

} // namespace Vantorel::Engine
