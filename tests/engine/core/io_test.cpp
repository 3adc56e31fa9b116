/*
 * Checks reading resources by name and keeping preferences on disk. Each preference test writes a
 * file in a temporary folder of its own, then opens a fresh PreferenceStore on it, so values can
 * only come from the file. Damaged files are written by hand: the store must start empty, warn,
 * and keep the bad text beside the original under a ".corrupt" name.
 */
#include <core/log.hpp>
#include <io/paths.hpp>
#include <io/preferences.hpp>
#include <io/resources.hpp>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <vector>

using namespace Vantorel::Engine;
namespace fs = std::filesystem;

namespace {
// Returns an empty folder. The process id in its name keeps test processes running at the same
// time apart, and a second call with the same name wipes what the first one left.
fs::path TempDir(const std::string& name) {
    fs::path d = fs::temp_directory_path() / ("vantorel_io_" + name + "_" + std::to_string(::getpid()));
    fs::remove_all(d);
    fs::create_directories(d);
    static std::vector<fs::path> made;
    // Registers the clean-up once, on the first call. The vector already exists by then, so the
    // exit handler runs before the vector is destroyed.
    if (made.empty())
        std::atexit([] {
            // The overload taking an error code does not throw on a file system error, which
            // matters because an exception leaving an exit handler ends the program.
            std::error_code ec;
            for (const auto& p : made) fs::remove_all(p, ec);
        });
    made.push_back(d);
    return d;
}
} // namespace

TEST(Resources, TextAndStableFolderListing) {
    setenv("VANTOREL_ASSETS", VANTOREL_TEST_DATA_DIR, 1);
    // Names come back sorted, without extension and relative to the resource root, in the form
    // LoadText accepts.
    EXPECT_EQ(Resources::List("Configs/Folder"),
              (std::vector<std::string>{"Configs/Folder/a", "Configs/Folder/b", "Configs/Folder/c"}));
    ASSERT_TRUE(Resources::LoadText("Configs/Folder/c"));
    EXPECT_EQ(*Resources::LoadText("Configs/Folder/c"), "hello\n");
    LogCapture capture;
    EXPECT_FALSE(Resources::LoadText("Configs/Nothing"));
    EXPECT_TRUE(capture.Contains(LogLevel::Error, "Configs/Nothing"));
    EXPECT_FALSE(Resources::LoadText("../../etc/passwd")); // never leaves the resource folder
}

TEST(Preferences, PersistAcrossStoresAndKindsStaySeparate) {
    const fs::path file = TempDir("persist") / "prefs.json";
    {
        PreferenceStore s(file);
        s.SetInt("Coins", 120);
        s.SetFloat("MusicVolume", 0.5f);
        s.SetString("LastType", "Forest");
        EXPECT_TRUE(s.Store());
    }
    PreferenceStore s(file);
    EXPECT_EQ(s.GetInt("Coins"), 120);
    EXPECT_FLOAT_EQ(s.GetFloat("MusicVolume"), 0.5f);
    EXPECT_EQ(s.GetString("LastType"), "Forest");
    EXPECT_EQ(s.GetInt("LastType", -1), -1); // another kind reads as the default
    s.DeleteKey("Coins");
    EXPECT_FALSE(s.HasKey("Coins"));
}

TEST(Preferences, TornFileLoadsEmptyAndIsKeptAside) {
    const fs::path dir = TempDir("torn");
    const fs::path file = dir / "prefs.json";
    {
        PreferenceStore s(file);
        s.SetInt("Coins", 5);
        s.Store();
    }
    // Cut the file in the middle, as a crash during a non-atomic write would.
    std::string whole;
    {
        std::ifstream in(file);
        whole.assign(std::istreambuf_iterator<char>(in), {});
    }
    {
        std::ofstream out(file, std::ios::trunc);
        out << whole.substr(0, whole.size() / 2);
    }
    LogCapture capture;
    PreferenceStore s(file);
    EXPECT_FALSE(s.HasKey("Coins"));
    EXPECT_TRUE(capture.Contains(LogLevel::Warning, "damaged"));
    EXPECT_TRUE(fs::exists(dir / "prefs.json.corrupt"));
    // Saving must work again after the damage, and must write prefs.json without touching the copy
    // set aside.
    s.SetInt("Coins", 1);
    EXPECT_TRUE(s.Store());
    std::ifstream kept(dir / "prefs.json.corrupt");
    std::string keptText((std::istreambuf_iterator<char>(kept)), {});
    EXPECT_EQ(keptText, whole.substr(0, whole.size() / 2)); // the bad file was not overwritten
}

TEST(Preferences, ValuesTheirKindCannotHoldAreADamagedFile) {
    // Each text is well-formed JSON in its syntax but has a value or kind tag that does not fit.
    // 4294967297 is 2^32 + 1 and would turn into 1 if cut to 32 bits; 2.5 would lose its fraction.
    const char* cases[] = {
        R"({"version":1,"values":{"Coins":{"t":"i","v":1e999}}})",
        R"({"version":1,"values":{"Coins":{"t":"i","v":4294967297}}})",
        R"({"version":1,"values":{"Coins":{"t":"i","v":1e10}}})",
        R"({"version":1,"values":{"Coins":{"t":"i","v":2.5}}})",
        R"({"version":1,"values":{"Volume":{"t":"f","v":1e300}}})",
        R"({"version":1,"values":{"Name":{"t":"s","v":5}}})",
        R"({"version":1,"values":{"Name":{"t":7,"v":"x"}}})",
    };
    for (const char* text : cases) {
        SCOPED_TRACE(text);
        const fs::path dir = TempDir("kinds");
        const fs::path file = dir / "prefs.json";
        fs::remove(dir / "prefs.json.corrupt");
        std::ofstream(file, std::ios::trunc) << text;
        LogCapture capture;
        PreferenceStore s(file);
        EXPECT_FALSE(s.HasKey("Coins") || s.HasKey("Volume") || s.HasKey("Name"));
        EXPECT_TRUE(capture.Contains(LogLevel::Warning, "damaged"));
        std::ifstream kept(dir / "prefs.json.corrupt");
        EXPECT_EQ(std::string((std::istreambuf_iterator<char>(kept)), {}), text);
    }
}

TEST(Preferences, AtomicWriteLeavesNoTemporaryFiles) {
    const fs::path dir = TempDir("atomic");
    ASSERT_TRUE(Paths::WriteFileAtomically(dir / "x.json", "{}"));
    // The second write goes over an existing file, so replacing is covered as well as creating.
    ASSERT_TRUE(Paths::WriteFileAtomically(dir / "x.json", "{\"a\":1}"));
    int files = 0;
    for (auto& e : fs::directory_iterator(dir)) {
        (void)e;
        ++files;
    }
    EXPECT_EQ(files, 1);
}
