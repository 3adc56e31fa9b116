/*
 * Finds the asset and user data folders from the environment with fallbacks, and replaces files in
 * one step. The folders are looked up afresh on each call, so a changed environment variable takes
 * effect at once.
 */
#include "io/paths.hpp"

#include "core/log.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <random>

namespace Vantorel::Engine::Paths {

namespace fs = std::filesystem;

fs::path AssetsRoot() {
    // The variable is taken as it is, without checking that the folder exists; an empty one counts
    // as unset.
    if (const char* env = std::getenv("VANTOREL_ASSETS"); env && *env) return fs::path(env);
#ifdef VANTOREL_DEFAULT_ASSETS_DIR
    if (fs::exists(VANTOREL_DEFAULT_ASSETS_DIR)) return fs::path(VANTOREL_DEFAULT_ASSETS_DIR);
#endif
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        // Climbs from the executable's folder towards the root: for /opt/game/bin/app it tries
        // /opt/game/bin, /opt/game, then /opt. The root itself is not tried.
        for (fs::path p = exe.parent_path(); !p.empty() && p != p.root_path(); p = p.parent_path())
            if (fs::exists(p / "assets" / "Resources")) return p / "assets";
    }
    // Last resort, relative to the working directory.
    return fs::path("assets");
}

fs::path ResourcesRoot() { return AssetsRoot() / "Resources"; }
fs::path StreamingAssetsRoot() { return AssetsRoot() / "StreamingAssets"; }

fs::path UserDataDir() {
    fs::path dir;
    if (const char* env = std::getenv("VANTOREL_DATA_DIR"); env && *env) dir = env;
    else if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) dir = fs::path(xdg) / "vantorel";
    else if (const char* home = std::getenv("HOME"); home && *home) dir = fs::path(home) / ".local" / "share" / "vantorel";
    else dir = fs::temp_directory_path() / "vantorel";
    std::error_code ec;
    fs::create_directories(dir, ec);
    // A failure is only logged and the path still returned, so a later write there reports its own
    // error.
    if (ec) Log::Errorf("Cannot create the data folder {}: {}", dir.string(), ec.message());
    return dir;
}

bool WriteFileAtomically(const fs::path& file, std::string_view bytes, std::string* error) {
    auto fail = [&](const std::string& what) {
        if (error) *error = what + ": " + std::strerror(errno);
        return false;
    };
    std::error_code ec;
    // An error here is not checked, because opening the temporary file then fails and reports it.
    if (file.has_parent_path()) fs::create_directories(file.parent_path(), ec);
    std::random_device rd;
    // Beside the target, because rename cannot cross file systems.
    const fs::path tmp = file.string() + ".tmp" + std::to_string(rd() % 1000000);
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return fail("cannot create " + tmp.string());
    const char* p = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            // A signal interrupted the call before any byte was written; try again.
            if (errno == EINTR) continue;
            ::close(fd);
            ::unlink(tmp.c_str());
            return fail("cannot write " + tmp.string());
        }
        // write may take only part of the data: if 4096 of 10000 bytes went out, the loop goes on
        // with the remaining 5904.
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    // The data has to reach the disk before the rename, or a crash could leave the new name on an
    // incomplete file.
    if (::fsync(fd) != 0) {
        ::close(fd);
        ::unlink(tmp.c_str());
        return fail("cannot flush " + tmp.string());
    }
    ::close(fd);
    if (::rename(tmp.c_str(), file.c_str()) != 0) {
        ::unlink(tmp.c_str());
        return fail("cannot replace " + file.string());
    }
    const fs::path dir = file.has_parent_path() ? file.parent_path() : fs::path(".");
    // Makes the rename itself durable. The file is already replaced by now, so a failure here does
    // not change the result.
    int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return true;
}

} // namespace Vantorel::Engine::Paths
