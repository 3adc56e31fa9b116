/*
 * Finds, reads and caches resources by path. A read checks the path, asks the mounted sources from
 * newest to oldest, then falls back to a file under the resource root. Text and template loading
 * are built on that byte read, and a resource that is missing or does not parse comes back as an
 * empty result. The mounts, cache and loader table are process-wide and share one mutex, which is
 * not held while bytes are read.
 */
#include "io/resources.hpp"

#include "io/paths.hpp"
#include "scene/template.hpp"

#include <algorithm>
#include <fstream>
#include <sstream>

namespace Vantorel::Engine {

namespace fs = std::filesystem;

// Built on first use, so code running during static initialisation elsewhere already finds a live
// map. The key includes the type, so one path can be cached as two types without a wrong cast.
std::map<Resources::Key, std::shared_ptr<void>>& Resources::Cache() {
    static std::map<Key, std::shared_ptr<void>> c;
    return c;
}
std::map<std::type_index, std::function<std::shared_ptr<void>(std::string_view)>>& Resources::Loaders() {
    static std::map<std::type_index, std::function<std::shared_ptr<void>(std::string_view)>> l;
    return l;
}
// Recursive because Exists() calls a source's Has() under the lock, and that source may call back
// into Resources on the same thread.
std::recursive_mutex& Resources::Mutex() {
    static std::recursive_mutex m;
    return m;
}
std::vector<std::shared_ptr<const IResourceSource>>& Resources::Mounts() {
    static std::vector<std::shared_ptr<const IResourceSource>> m;
    return m;
}
void Resources::Mount(std::shared_ptr<const IResourceSource> source) {
    // Dropping null here lets the loops over the mounts dereference every entry unchecked.
    if (!source) return;
    std::lock_guard lock(Mutex());
    Mounts().push_back(std::move(source));
}
void Resources::Unmount(const IResourceSource* source) {
    std::lock_guard lock(Mutex());
    auto& m = Mounts();
    // Removes every entry with this pointer, so a source mounted twice goes in one call.
    m.erase(std::remove_if(m.begin(), m.end(), [source](const auto& s) { return s.get() == source; }), m.end());
}
void Resources::ClearCache() {
    std::lock_guard lock(Mutex());
    Cache().clear();
}

namespace {
bool SafePath(std::string_view path) {
    // Resource paths stay inside the resource folder.
    if (path.empty() || path.front() == '/') return false;
    // Compared part by part: "a/../b" is refused, while "a..b" is an ordinary name.
    fs::path p(path);
    for (const auto& part : p)
        if (part == "..") return false;
    return true;
}
} // namespace

std::optional<fs::path> Resources::Locate(std::string_view path) {
    if (!SafePath(path)) return std::nullopt;
    const fs::path base = Paths::ResourcesRoot() / fs::path(path);
    // The order decides between files that share a name: the exact path wins, then .json before
    // .txt. The extension is appended, not replaced, so "level.1" is tried as "level.1.json".
    for (const char* ext : {"", ".json", ".txt", ".bytes"}) {
        fs::path candidate = base;
        if (*ext) candidate += ext;
        std::error_code ec;
        if (fs::is_regular_file(candidate, ec)) return candidate;
    }
    return std::nullopt;
}

bool Resources::Exists(std::string_view path) {
    if (!SafePath(path)) return false;
    {
        std::lock_guard lock(Mutex());
        for (const auto& m : Mounts())
            if (m->Has(path)) return true;
    }
    return Locate(path).has_value();
}

std::optional<std::vector<std::uint8_t>> Resources::LoadBytes(std::string_view path, bool quiet) {
    if (SafePath(path)) {
        // Working on a copy lets Read() run without the lock, and the shared pointers keep a
        // source alive if it is unmounted meanwhile.
        std::vector<std::shared_ptr<const IResourceSource>> mounts;
        {
            std::lock_guard lock(Mutex());
            mounts = Mounts();
        }
        for (auto it = mounts.rbegin(); it != mounts.rend(); ++it)
            if (auto bytes = (*it)->Read(path)) return bytes;
    }
    auto file = Locate(path);
    if (!file) {
        if (!quiet) Log::Errorf("Resource not found: {}", path);
        return std::nullopt;
    }
    std::ifstream in(*file, std::ios::binary);
    if (!in) {
        if (!quiet) Log::Errorf("Resource cannot be read: {}", path);
        return std::nullopt;
    }
    // Read whole: the level start reads some hundred files, byte-by-byte iterators were a
    // visible part of it.
    std::error_code ec;
    const auto size = fs::file_size(*file, ec);
    std::vector<std::uint8_t> bytes;
    if (!ec) {
        bytes.resize(static_cast<std::size_t>(size));
        in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        // Trims to what was really read: if the size said 100 and only 60 bytes came, 60 remain,
        // without trailing zeros.
        bytes.resize(static_cast<std::size_t>(in.gcount()));
    }
    // A file that grew meanwhile (or whose size is not known) is read to its end.
    if (ec || in.peek() != std::ifstream::traits_type::eof()) {
        in.clear();
        bytes.insert(bytes.end(), std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return bytes;
}

std::optional<std::string> Resources::LoadText(std::string_view path, bool quiet) {
    auto bytes = LoadBytes(path, quiet);
    if (!bytes) return std::nullopt;
    return std::string(bytes->begin(), bytes->end());
}

std::vector<std::string> Resources::List(std::string_view folder) {
    std::vector<std::string> out;
    if (!SafePath(folder)) return out;
    const fs::path dir = Paths::ResourcesRoot() / fs::path(folder);
    std::error_code ec;
    if (!fs::is_directory(dir, ec)) return out;
    for (const auto& entry : fs::directory_iterator(dir, ec)) {
        if (!entry.is_regular_file()) continue;
        // stem() drops the last extension, so "a.json" and "a.txt" both give the same path. The
        // sort below brings such twins together, which unique() needs to remove them.
        out.push_back(std::string(folder) + "/" + entry.path().stem().string());
    }
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

std::shared_ptr<ObjectTemplate> Resources::LoadTemplate(std::string_view path) {
    auto text = LoadText(path);
    if (!text) return nullptr;
    try {
        return std::make_shared<ObjectTemplate>(std::string(path), ParseJson(*text, path));
    } catch (const std::exception& e) {
        Log::Errorf("Template {} could not be read: {}", path, e.what());
        return nullptr;
    }
}

} // namespace Vantorel::Engine
