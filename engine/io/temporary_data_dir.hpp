#pragma once
// A fresh data folder under the temporary folder, named in $VANTOREL_DATA_DIR for this
// process and the programs it starts, and removed when the object goes (only by the process
// that made it: a forked child leaves its parent's folder alone). Header-only, so that the
// test support object and the programs share it without a library between them.
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include <unistd.h>

namespace Vantorel::Engine {

class TemporaryDataDir {
public:
    // Makes the folder; false (and nothing set) when the temporary folder refuses it.
    bool Make() {
        std::error_code ec;
        std::filesystem::path base = std::filesystem::temp_directory_path(ec);
        if (ec) base = "/tmp";
        std::string templ = (base / "vantorel-data-XXXXXX").string();
        if (!::mkdtemp(templ.data())) return false;
        _path = templ;
        _owner = ::getpid();
        ::setenv("VANTOREL_DATA_DIR", _path.c_str(), 1);
        return true;
    }
    static bool Given() {
        const char* given = std::getenv("VANTOREL_DATA_DIR");
        return given && *given;
    }
    ~TemporaryDataDir() {
        if (_path.empty() || ::getpid() != _owner) return;
        std::error_code ec;
        std::filesystem::remove_all(_path, ec);
    }

private:
    std::string _path;
    pid_t _owner = 0;
};

} // namespace Vantorel::Engine
