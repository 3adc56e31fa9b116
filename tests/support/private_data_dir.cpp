// Linked into every test and benchmark program: before main runs, the program gets a data
// folder of its own under the temporary folder ($VANTOREL_DATA_DIR), so that nothing it
// does (preferences, the device id, saved runs) reaches the user's real data folder, and
// two programs running side by side never share one. The folder goes when the program exits.
// Built with VANTOREL_GIVEN_DATA_DIR_WINS (the simulator), a folder named in
// $VANTOREL_DATA_DIR by whoever runs the program is used as it is.
#include "../../engine/io/temporary_data_dir.hpp"

#include <cstdio>
#include <cstdlib>

namespace {

struct PrivateDataDir {
    Vantorel::Engine::TemporaryDataDir dir;
    PrivateDataDir() {
#ifdef VANTOREL_GIVEN_DATA_DIR_WINS
        if (Vantorel::Engine::TemporaryDataDir::Given()) return;
#endif
        if (!dir.Make()) {
            std::perror("cannot create a private data folder");
            std::abort(); // running on would write into the user's own folder
        }
    }
};

PrivateDataDir gPrivateDataDir;

} // namespace
