// The preferences file: whatever lies on disk, the store starts (empty when the file is
// damaged, which is then kept aside) and reads back what it kept.
#include "fuzz_support.hpp"

#include <io/preferences.hpp>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

using namespace Vantorel;
namespace fs = std::filesystem;

namespace {
fs::path file;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Fuzz::QuietLog();
    file = fs::temp_directory_path() / ("vantorel-fuzz-prefs-" + std::to_string(::getpid()) + ".json");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Fuzz::QuietLog();
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
    }
    {
        Engine::PreferenceStore store(file);
        (void)store.GetInt("LAST_PLAYED");
        (void)store.GetFloat("MusicVolume");
        (void)store.GetString("SESSION");
    }
    std::error_code ec;
    fs::remove(file, ec);
    fs::remove(fs::path(file.string() + ".corrupt"), ec);
    return 0;
}
