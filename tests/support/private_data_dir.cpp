// Linked into every test and benchmark program: before main runs, the program gets a data
// folder of its own under the temporary folder ($VANTOREL_DATA_DIR), so that nothing it
// does (preferences, the device id, saved runs) reaches the user's real data folder, and
// two programs running side by side never share one. The folder goes when the program exits.
// Built with VANTOREL_GIVEN_DATA_DIR_WINS (the simulator), a folder named in
// $VANTOREL_DATA_DIR by whoever runs the program is used as it is.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include <unistd.h>

namespace {

struct PrivateDataDir {
    std::string path;
    pid_t owner = ::getpid();
    PrivateDataDir() {
#ifdef VANTOREL_GIVEN_DATA_DIR_WINS
        if (const char* given = std::getenv("VANTOREL_DATA_DIR"); given && *given) return;
#endif
        std::error_code ec;
        std::filesystem::path base = std::filesystem::temp_directory_path(ec);
        if (ec) base = "/tmp";
        std::string templ = (base / "vantorel-data-XXXXXX").string();
        if (!::mkdtemp(templ.data())) {
            std::perror("cannot create a private data folder");
            std::abort(); // running on would write into the user's own folder
        }
        path = templ;
        ::setenv("VANTOREL_DATA_DIR", path.c_str(), 1);
    }
    ~PrivateDataDir() {
        if (path.empty() || ::getpid() != owner) return; // a forked child leaves its parent's folder alone
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
};

PrivateDataDir gPrivateDataDir;

} // namespace
