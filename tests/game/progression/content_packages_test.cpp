// Content packages against a real vantorel-server hosting the packages the package tool
// builds from the repository's sources: the list per application version, downloads
// through the cache, the stored list for offline starts, checksum and archive faults
// with their retry, and the menu's banners and presets.
#include "progression_fixture.hpp"

#include <content/application_version.hpp>
#include <content/asset_bundles_manager.hpp>
#include <content/menu_content.hpp>
#include <foundation/events/app_events.hpp>
#include <front_end/popups.hpp>
#include <io/paths.hpp>
#include <package/package_build.hpp>
#include <packages/content_package.hpp>
#include <packages/package_cache.hpp>

#include <zip.h>

#include <fstream>
#include <random>

namespace Vantorel::Testing {
namespace {

namespace fs = std::filesystem;

// Returns the raw bytes: binary mode keeps them exact, which the byte-for-byte package comparisons
// need. A file that cannot be opened gives an empty string and no error.
std::string ReadAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// A zip written entry by entry with libzip, names as given (the hostile ones too).
std::string MakeZip(const std::vector<std::pair<std::string, std::string>>& entries) {
    // The process id keeps test processes that run side by side apart. Within one process each
    // call uses the same path, so the file has to be gone before the next call.
    const fs::path file = fs::temp_directory_path() / ("vantorel_zip_" + std::to_string(getpid()) + ".zip");
    // ZIP_EXCL makes zip_open fail on an existing file, so a leftover from an aborted run with the
    // same process id is cleared first.
    fs::remove(file);
    int err = 0;
    zip_t* za = zip_open(file.c_str(), ZIP_CREATE | ZIP_EXCL, &err);
    for (const auto& [name, bytes] : entries) {
        // The final 0 tells libzip not to free the buffer. It reads the bytes only when the
        // archive is closed, so the strings in entries must stay alive until then.
        zip_source_t* src = zip_source_buffer(za, bytes.data(), bytes.size(), 0);
        zip_file_add(za, name.c_str(), src, ZIP_FL_ENC_UTF_8);
    }
    // libzip writes the file here; reading it any earlier would find no archive.
    zip_close(za);
    std::string out = ReadAll(file);
    fs::remove(file);
    return out;
}

// A minimal manifest that is accepted when nothing else is wrong, so a refusal in a case that uses
// it comes from the other entries. Its name, "evil", is what a later test looks for among the
// loaded bundles.
const std::string kManifest = R"({"format": "vantorel-package", "formatVersion": 1, "name": "evil", "version": "1.0.0"})";

TEST(AssetBundleVersion, PartsAreClampedAndWeighted) {
    struct Case {
        const char* text;
        std::uint32_t value;
    } cases[] = {
        {"1.2.3", 1u * 100000000 + 2u * 1000000 + 3u * 1000},
        {"41.99.999.999", 41u * 100000000 + 99u * 1000000 + 999u * 1000 + 999},
        {"50.0.0.0", 41u * 100000000},
        {"2.5", 2u * 100000000 + 5u * 1000000},
        {"1.100.1000.5000", 1u * 100000000 + 99u * 1000000 + 999u * 1000 + 999},
        {"99999999999999999999.0", 41u * 100000000}, // past any integer: the limit
        {"", 0},
        {"x.3", 3u * 1000000}, // a part that is not a number counts 0
        {"1.2.3.4.5", 1u * 100000000 + 2u * 1000000 + 3u * 1000 + 4}, // a fifth part is not read
    };
    for (const auto& c : cases) EXPECT_EQ(GetVersion(std::string(c.text)), c.value) << c.text;
}

TEST(ContentPackageFormat, HostileOrBrokenArchivesAreRefused) {
    // Opening a sound archive from the same helper first shows that MakeZip's output is
    // acceptable, so the refusals below are due to what each case changes.
    const std::string good = MakeZip({{"package.json", kManifest}, {"Prefabs/A.json", "{}"}});
    ASSERT_TRUE(Engine::ContentPackage::FromBytes(good)) << "the well-formed archive must open";
    struct Case {
        const char* what;
        std::string bytes;
        const char* reason;
    } cases[] = {
        {"parent folder", MakeZip({{"package.json", kManifest}, {"../evil.json", "{}"}}), "leaves"},
        {"nested parent", MakeZip({{"package.json", kManifest}, {"Prefabs/../../evil.json", "{}"}}), "leaves"},
        {"absolute path", MakeZip({{"package.json", kManifest}, {"/tmp/evil.json", "{}"}}), "leaves"},
        {"backslash", MakeZip({{"package.json", kManifest}, {"..\\evil.json", "{}"}}), "leaves"},
        {"drive letter", MakeZip({{"package.json", kManifest}, {"C:/evil.json", "{}"}}), "leaves"},
        {"truncated", good.substr(0, good.size() / 2), "truncated"},
        {"not a zip", std::string(200, 'x'), "not a package"},
        {"no manifest", MakeZip({{"Prefabs/A.json", "{}"}}), "package.json"},
        {"foreign manifest", MakeZip({{"package.json", R"({"format": "other"})"}}), "not a Vantorel package"},
        {"asset without file", MakeZip({{"package.json", R"({"format": "vantorel-package", "formatVersion": 1, "name": "n",
                                                           "assets": {"X": "Missing"}})"}}),
         "lacks"},
    };
    // The reason is checked as well as the refusal, so a case that is turned down on other grounds
    // fails. That also separates half an archive ("truncated") from bytes that were never one
    // ("not a package").
    for (const auto& c : cases) {
        std::string error;
        EXPECT_FALSE(Engine::ContentPackage::FromBytes(c.bytes, &error)) << c.what;
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.what << ": " << error;
    }
    // A damaged byte inside an entry's data fails its CRC.
    std::mt19937 noise(3);
    // Random bytes do not compress, so the entry keeps about its 4000 bytes in the archive and
    // gives the flipped byte a wide target. The fixed seed makes the archive content the same on
    // each run.
    std::string data(4000, '\0');
    for (char& ch : data) ch = static_cast<char>(noise());
    std::string flipped = MakeZip({{"package.json", kManifest}, {"Prefabs/A.bytes", data}});
    // The first match is the name in the first entry's header. The name (12 bytes), the manifest
    // (86 at most) and the next entry's header and name (45) together stay under 200, so this
    // offset lands in the noise and not in a header.
    const auto at = flipped.find("package.json") + 200;
    // XOR with a nonzero value is sure to change the byte, whatever it was.
    flipped[at] = static_cast<char>(flipped[at] ^ 0x5A);
    EXPECT_FALSE(Engine::ContentPackage::FromBytes(flipped));
}

TEST(ContentPackageFormat, TheWriterIsReproducibleAndRefusesUnsafeNames) {
    const fs::path dir = fs::temp_directory_path() / ("vantorel_pkgw_" + std::to_string(getpid()));
    fs::create_directories(dir);
    // The asset "A" maps to a path without extension, while the file list holds "Prefabs/A.json".
    // Has("Prefabs/A") below therefore shows that lookups work without the extension.
    Engine::ContentPackageSource src{"t", "1.0", {{"A", "Prefabs/A"}}, {{"Prefabs/A.json", "{\"x\": 1}"}, {"B.txt", "b"}}};
    ASSERT_TRUE(Engine::WriteContentPackage(src, dir / "a.pkg"));
    ASSERT_TRUE(Engine::WriteContentPackage(src, dir / "b.pkg"));
    // Equal bytes from two writes mean that nothing in the archive depends on the run. The
    // checksums compared in the tool's own test rely on the same property.
    EXPECT_EQ(ReadAll(dir / "a.pkg"), ReadAll(dir / "b.pkg"));
    auto p = Engine::ContentPackage::Open(dir / "a.pkg");
    ASSERT_TRUE(p);
    EXPECT_EQ(p->name(), "t");
    ASSERT_TRUE(p->AssetPath("A"));
    EXPECT_TRUE(p->Has("Prefabs/A"));
    // The same source was written successfully above, so this one added name is what causes the
    // refusal.
    src.files["../x"] = "";
    std::string error;
    EXPECT_FALSE(Engine::WriteContentPackage(src, dir / "c.pkg", &error));
    // A refused write must leave no file under the target name, where it could be taken for a
    // finished package.
    EXPECT_FALSE(fs::exists(dir / "c.pkg"));
    fs::remove_all(dir);
}

// Builds the packages anew for each test into a folder of its own, so a test may damage or extend
// what is published without affecting the next. Tests that need the backend call StartServer
// before the game starts and logs in; the others leave the server unstarted.
class ContentPackagesTest : public ProgressionTest {
protected:
    void SetUp() override {
        ProgressionTest::SetUp();
        pkgDir = prefsDir / "published";
        cacheDir = prefsDir / "cache";
        // The folder is a static setting that outlives the game and the fixture, which is why
        // TearDown clears it again.
        AssetBundlesManager::CacheFolder() = cacheDir;
        Tools::PackageBuildOptions o;
        o.sourcesDir = Engine::Paths::AssetsRoot() / "packages";
        o.resourcesDir = Engine::Paths::ResourcesRoot();
        o.outDir = pkgDir;
        o.forVersions = {ApplicationVersion().GetFullVersionString()};
        std::string error;
        ASSERT_TRUE(Tools::BuildPackages(o, built, &error)) << error;
        // The counts of bundles, downloads and cached files in the tests below rest on these three
        // packages.
        ASSERT_EQ(built.size(), 3u);
    }
    // The game is torn down before the server it may be talking to. Stop also runs for tests that
    // started no server, and a second time after the offline test has stopped it.
    void TearDown() override {
        AssetBundlesManager::CacheFolder().clear();
        ProgressionTest::TearDown();
        server.Stop();
    }
    // The backend with the published folder as its package store.
    void StartServer() {
        // Starts from the fixture's server configuration and replaces just the "versioning"
        // section, written to a copy in the test's own folder.
        std::ifstream in(ServerConfigFile());
        Json cfg = Json::parse(in);
        cfg["versioning"] = {{"manifest", (pkgDir / "manifest.json").string()}, {"filesDir", pkgDir.string()}, {"publicBaseUrl", ""}};
        const fs::path file = prefsDir / "server.json";
        // The temporary stream closes at the end of this statement, so the file is complete before
        // the server reads it.
        std::ofstream(file) << cfg.dump(2);
        // Port 0 lets the system pick a free port, so parallel runs do not collide. The line that
        // Start returns is JSON and carries the port actually chosen.
        const std::string line = server.Start({VANTOREL_SERVER_BIN, "--port", "0", "--db", "sqlite:" + (prefsDir / "s.sqlite").string(),
                                               "--config", file.string(), "--first-run"});
        ASSERT_FALSE(line.empty()) << "the server did not start";
        // The address is known only after the server has reported its port, so this has to follow
        // Start.
        UsePattern("http://127.0.0.1:" + std::to_string(Json::parse(line).at("port").get<int>()) + "/{0}");
    }
    // Looked up on each call and not kept, so a test can use the same expression before and after
    // RestartGame.
    AssetBundlesManager& packages() { return *DependencyManager::Get<AssetBundlesManager>(); }
    PopupManager* popups() { return DependencyManager::Get<PopupManager>(); }
    // With the error code overload a missing cache folder yields an empty list where the plain one
    // would throw. Leftovers such as ".part" files are included, so the counts in the tests notice
    // them.
    std::vector<fs::path> CachedFiles() {
        std::vector<fs::path> out;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(cacheDir, ec)) out.push_back(e.path());
        return out;
    }
    // An unknown name gives an empty path, which then fails to open in the test that asked for it.
    fs::path FileOf(const std::string& name) {
        for (const auto& b : built)
            if (b.name == name) return pkgDir / b.file;
        return {};
    }

    fs::path pkgDir, cacheDir;
    std::vector<Tools::BuiltPackage> built;
    ChildProcess server;
};

// This second build names no application versions, unlike the one in SetUp, so equal bytes also
// show that the version list does not enter the packages. Results are compared by index, so the
// order must repeat too.
TEST_F(ContentPackagesTest, TheToolBuildsTheSameBytesEveryRun) {
    Tools::PackageBuildOptions o;
    o.sourcesDir = Engine::Paths::AssetsRoot() / "packages";
    o.resourcesDir = Engine::Paths::ResourcesRoot();
    o.outDir = prefsDir / "again";
    std::vector<Tools::BuiltPackage> again;
    ASSERT_TRUE(Tools::BuildPackages(o, again, nullptr));
    ASSERT_EQ(again.size(), built.size());
    for (std::size_t i = 0; i < built.size(); ++i) {
        EXPECT_EQ(again[i].crc, built[i].crc) << built[i].name;
        EXPECT_EQ(ReadAll(o.outDir / again[i].file), ReadAll(pkgDir / built[i].file)) << built[i].name;
    }
    // Every figure a driver file asks for is in the characters package.
    auto characters = Engine::ContentPackage::Open(FileOf("characters"));
    ASSERT_TRUE(characters);
    for (const auto& f : fs::directory_iterator(Engine::Paths::ResourcesRoot() / "Configs" / "DriverConfigs")) {
        const Json d = Json::parse(ReadAll(f.path()));
        // A driver file without "driverPrefab" is looked up as "?", so it fails here with its path
        // and is not passed over.
        EXPECT_TRUE(characters->Has("Prefabs/Drivers/" + d.value("driverPrefab", std::string("?")))) << f.path();
    }
}

TEST_F(ContentPackagesTest, AFreshStartDownloadsThePackagesAndAnOfflineStartLoadsThemFromTheCache) {
    StartServer();
    StartGame();
    // Before the package: the build's stand-in wears the placeholder figure.
    auto* before = DependencyManager::Get<PrefabAssetDatabase>();
    ASSERT_TRUE(before && before->GetAssetByName("DriverScout"));
    EXPECT_EQ(*before->GetAssetByName("DriverScout"), AssetBundlesManager::PLACEHOLDER_FIGURE);
    EXPECT_FALSE(packages().finished());

    ASSERT_TRUE(LoginNow()) << Exchanges();
    ASSERT_TRUE(PumpUntil([&] { return packages().finished(); })) << packages().serverBundlesLoader->lastError << Exchanges();
    EXPECT_EQ(packages().bundles.size(), 3u);
    // One request per package: a repeated download would raise the count even though the bundles
    // looked right.
    EXPECT_EQ(Count("/versioning/files/"), 3) << Exchanges();
    EXPECT_FLOAT_EQ(packages().GetProgress(), 1.0f);
    auto* db = DependencyManager::Get<PrefabAssetDatabase>();
    ASSERT_TRUE(db && db->GetAssetByName("DriverScout"));
    // The same asset name now leads to the package's figure in place of the placeholder seen
    // before the login.
    EXPECT_EQ(*db->GetAssetByName("DriverScout"), "Prefabs/Drivers/DriverScout");
    EXPECT_TRUE(Engine::Resources::Load<Engine::ObjectTemplate>("Prefabs/Drivers/DriverScout")) << "the figure comes from the package";
    EXPECT_TRUE(DependencyManager::Get<MenuPresetSelector>());
    EXPECT_TRUE(DependencyManager::Get<UpgradeStagesStorage>());
    EXPECT_EQ(CachedFiles().size(), 3u);
    // The offline half below depends on this stored list, as no server is left to ask which
    // packages belong to this version.
    const Json stored = Json::parse(PlayerPreferencesExtended::GetString(ServerBundlesLoader::KEY));
    ASSERT_EQ(stored.size(), 3u);

    // Offline: the server is gone; the stored list loads every package from the cache.
    server.Stop();
    RestartGame();
    // Cleared after the restart and before the login, so the download count below covers the
    // offline start alone.
    log.clear();
    // No successful login can be awaited with the server stopped; the test waits for the packages
    // instead.
    login().Login(false);
    ASSERT_TRUE(PumpUntil([&] { return packages().finished(); }, 30)) << packages().serverBundlesLoader->lastError << Exchanges();
    EXPECT_EQ(packages().bundles.size(), 3u);
    EXPECT_EQ(Count("/versioning/files/"), 0) << "nothing is downloaded again" << Exchanges();
    // The zero download count shows that nothing was fetched; this shows where each package did
    // come from.
    for (const auto& c : packages().serverBundlesLoader->containers) EXPECT_TRUE(c->request && c->request->result().fromCache);
}

// Runs that never log in read a folder of built packages: the drivers wear their own
// figures; a damaged file there is refused (the good one stays), and with no folder the
// placeholder stands in.
TEST_F(ContentPackagesTest, ARunWithoutLoginTakesTheBuiltPackagesAndRefusesDamagedOnes) {
    const fs::path local = prefsDir / "local";
    fs::create_directories(local);
    // Only the package files are copied, not manifest.json, so the folder has to be usable by its
    // packages alone.
    for (const auto& b : built) fs::copy_file(pkgDir / b.file, local / b.file);
    const std::string characters = ReadAll(FileOf("characters"));
    // The damaged copy has its own file name, so it lies beside the good characters package and
    // does not overwrite it. Half a zip has lost the directory at its end and cannot be opened.
    std::ofstream(local / "characters-9.0.0.pkg", std::ios::binary) << characters.substr(0, characters.size() / 2);
    std::ofstream(local / "evil-1.0.0.pkg", std::ios::binary) << MakeZip({{"package.json", kManifest}, {"../escape.json", "{}"}});
    struct Case {
        const char* what;
        fs::path folder;
        std::string figure;
    } cases[] = {
        {"built packages", local, "Prefabs/Drivers/DriverScout"},
        {"no such folder", prefsDir / "none", AssetBundlesManager::PLACEHOLDER_FIGURE},
    };
    bool started = false;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Set before the start, because without a login the start is the moment when the folder is
        // read.
        AssetBundlesManager::LocalPackagesFolder() = c.folder;
        started ? RestartGame() : StartGame();
        started = true;
        auto* db = DependencyManager::Get<PrefabAssetDatabase>();
        ASSERT_TRUE(db && db->GetAssetByName("DriverScout"));
        EXPECT_EQ(*db->GetAssetByName("DriverScout"), c.figure);
        EXPECT_TRUE(Engine::Resources::Load<Engine::ObjectTemplate>(c.figure));
        EXPECT_EQ(packages().bundles.count("evil"), 0u);
        EXPECT_EQ(Count("/versioning/"), 0) << "nothing is asked of a server" << Exchanges();
    }
    // A static setting like the cache folder; left in place, it would carry over into later tests
    // of this process.
    AssetBundlesManager::LocalPackagesFolder().clear();
    EXPECT_FALSE(fs::exists(local / "escape.json"));
    // "../escape.json" taken from the local folder would land here, one level up.
    EXPECT_FALSE(fs::exists(prefsDir / "escape.json"));
}

TEST_F(ContentPackagesTest, AnApplicationVersionWithoutPackagesFinishesAtOnceWithAnEmptyList) {
    StartServer();
    StartGame();
    const fs::path version = prefsDir / "Version.json";
    std::ofstream(version) << R"({"environment": "t", "major": 7, "minor": 7, "build": 7, "revision": 7, "bundlesDownloadPath": ""})";
    DependencyManager::Replace<ApplicationVersion>(std::make_unique<ImmediateFactory>(std::make_unique<ApplicationVersion>(version)));
    ASSERT_TRUE(LoginNow()) << Exchanges();
    ASSERT_TRUE(PumpUntil([&] { return packages().finished(); }));
    EXPECT_TRUE(packages().bundles.empty());
    // An empty list is stored as "[]", so the next start can tell "no packages" from a list that
    // was never stored.
    EXPECT_EQ(PlayerPreferencesExtended::GetString(ServerBundlesLoader::KEY), "[]");
    EXPECT_EQ(Count("/versioning/latest/bundles?for=7.7.7.7"), 1) << Exchanges();
}

// A package the server lists but serves wrong: refused, deleted, counted, the popup by
// error kind shown; closing it logs in again, and with the file mended the retry loads.
TEST_F(ContentPackagesTest, AFailedDownloadIsRefusedShownAndRetried) {
    const fs::path characters = FileOf("characters");
    // Kept in memory so that the published file can be put back for the retry and for the next
    // case.
    const std::string original = ReadAll(characters);
    // The first case drops one byte and appends another, so the length stays right and a size
    // check would not notice. The second shortens the file, and the third makes the server answer
    // with an error.
    struct Case {
        const char* what;
        std::function<void()> damage;
    } cases[] = {
        {"checksum mismatch", [&] { std::ofstream(characters, std::ios::binary | std::ios::trunc) << original.substr(0, 100) + original.substr(101) + "x"; }},
        {"truncated", [&] { std::ofstream(characters, std::ios::binary | std::ios::trunc) << original.substr(0, original.size() / 2); }},
        {"missing (HTTP 404)", [&] { fs::remove(characters); }},
    };
    // Started once for the three cases. The file is damaged and mended while the server runs, so
    // downloads have to reflect what is on disk at the time.
    StartServer();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Without the stored list and the cached files, the game must download again; otherwise a
        // good copy from the previous case would hide the damage.
        PlayerPreferencesExtended::DeleteAll();
        fs::remove_all(cacheDir);
        RestartGame();
        c.damage();
        const int failedBefore = 0;
        ASSERT_TRUE(LoginNow()) << Exchanges();
        ASSERT_TRUE(PumpUntil([&] { return packages().serverBundlesLoader->failedDownloads > failedBefore; }));
        ASSERT_TRUE(PumpUntil([&] { return packages().bundles.size() == 2; })); // the other two arrive
        EXPECT_FALSE(packages().finished());
        // The three kinds of damage are expected under the same failure kind, a checksum mismatch
        // included.
        EXPECT_EQ(packages().serverBundlesLoader->lastFailure, ServerBundlesLoader::Failure::Http);
        for (const auto& f : CachedFiles())
            EXPECT_FALSE(fs::file_size(f) == 0 || f.extension() == ".part") << "nothing of the bad download stays: " << f;
        // Exactly the two sound packages: the refused one must not remain, or a later start could
        // take it from the cache.
        EXPECT_EQ(CachedFiles().size(), 2u);
        ASSERT_TRUE(popups() && popups()->current()) << "the download-failed popup is shown";
        EXPECT_EQ(popups()->current()->sceneObject().name(), "AssetBundleDownloadFailedPopup");

        // The player closes the popup: a new login and fetch; the file is mended meanwhile.
        std::ofstream(characters, std::ios::binary | std::ios::trunc) << original;
        // From here the log holds just the retry, so the counts below are not mixed with the
        // failed attempt.
        log.clear();
        popups()->Close(popups()->current());
        ASSERT_TRUE(PumpUntil([&] { return packages().finished(); })) << packages().serverBundlesLoader->lastError << Exchanges();
        EXPECT_EQ(packages().bundles.size(), 3u);
        EXPECT_GE(Count("/user/"), 1) << "the retry logs in again" << Exchanges();
        EXPECT_EQ(Count("/versioning/files/characters"), 1) << Exchanges();
    }
}

TEST_F(ContentPackagesTest, AHostileArchiveIsNeverWrittenOutsideTheCache) {
    // A package whose entries climb out of its folder, published with a valid checksum.
    const std::string evil = MakeZip({{"package.json", kManifest}, {"../../escaped.json", "{}"}, {"/tmp/escaped_abs.json", "{}"}});
    std::ofstream(pkgDir / "evil-1.0.0.pkg", std::ios::binary) << evil;
    Json manifest = Json::parse(ReadAll(pkgDir / "manifest.json"));
    // Added to the first version entry, the one SetUp had built for the running version, and
    // before the server starts. The server then lists four packages.
    manifest["versions"][0]["bundles"].push_back({{"bundle_name", "evil"}, {"file", "evil-1.0.0.pkg"}, {"version", "1.0.0"}});
    std::ofstream(pkgDir / "manifest.json") << manifest.dump();
    StartServer();
    StartGame();
    ASSERT_TRUE(LoginNow()) << Exchanges();
    // Waits for both outcomes, one refusal and three loaded packages, so the checks below do not
    // run while a download is still under way.
    ASSERT_TRUE(PumpUntil([&] { return packages().serverBundlesLoader->failedDownloads > 0 && packages().bundles.size() == 3; }));
    EXPECT_FALSE(packages().finished());
    // "leaves" is the reason ContentPackage gives for an entry that climbs out of its folder, so
    // the refusal came from examining the archive.
    EXPECT_NE(packages().serverBundlesLoader->lastError.find("leaves"), std::string::npos) << packages().serverBundlesLoader->lastError;
    EXPECT_EQ(CachedFiles().size(), 3u) << "the hostile file is deleted";
    // Where "../../escaped.json" would end up if it were unpacked relative to the cache folder.
    EXPECT_FALSE(fs::exists(cacheDir.parent_path().parent_path() / "escaped.json"));
    EXPECT_FALSE(fs::exists("/tmp/escaped_abs.json"));
}

TEST_F(ContentPackagesTest, BannersRotateAndTheNextStartShowsTheFirstAfterTheLast) {
    std::mt19937 random(7);
    // Absent: a random index within the list, stored.
    auto first = MenuBannersLoader::NextBanner(3, random);
    ASSERT_TRUE(first);
    EXPECT_GE(*first, 0);
    EXPECT_LT(*first, 3);
    EXPECT_EQ(PlayerPreferencesExtended::GetInt(MenuBannersLoader::LAST_BANNER), *first);
    // The next index is the stored one plus one, and past the end it is 0: 2 of 3 gives 0, 0 gives
    // 1. A stored 5, left from a longer list, also gives 0, and a single banner follows itself.
    struct Case {
        int stored, count, next;
    } cases[] = {{2, 3, 0}, {0, 3, 1}, {1, 3, 2}, {5, 3, 0}, {0, 1, 0}};
    for (const auto& c : cases) {
        PlayerPreferencesExtended::SetInt(MenuBannersLoader::LAST_BANNER, c.stored);
        EXPECT_EQ(MenuBannersLoader::NextBanner(c.count, random), c.next) << c.stored << " of " << c.count;
        EXPECT_EQ(PlayerPreferencesExtended::GetInt(MenuBannersLoader::LAST_BANNER), c.next);
    }
    // With no banners there is no index to return, so callers must check the result before using
    // it.
    EXPECT_FALSE(MenuBannersLoader::NextBanner(0, random));

    // In the game: "LastBanner" 2 of the three banners shows the first after the app loaded
    // and the delay, with its design event.
    StartGame();
    PlayerPreferencesExtended::SetInt(MenuBannersLoader::LAST_BANNER, 2);
    std::vector<std::string> events;
    auto token = Analytics::DesignEvents().Subscribe([&](const std::string& e) { events.push_back(e); });
    DependencyManager::Get<GlobalEventSystem>()->CallEvent(EventSystem::AppLoadedEvent{});
    clock->Step();
    EXPECT_TRUE(events.empty()) << "the banner waits for its delay";
    // Sixty steps are enough to outlast the delay, while the single step above is not.
    for (int i = 0; i < 60; ++i) clock->Step();
    Analytics::DesignEvents().Unsubscribe(token);
    // Comparing the whole list also catches a banner that is reported twice.
    ASSERT_EQ(events, std::vector<std::string>{"Banner:MainScreen:welcome"});
    EXPECT_EQ(PlayerPreferencesExtended::GetInt(MenuBannersLoader::LAST_BANNER), 0);
    ASSERT_TRUE(popups() && popups()->current());
    EXPECT_EQ(popups()->current()->sceneObject().name(), "WelcomeBanner");
}

TEST_F(ContentPackagesTest, TheBannerWaitsForAPopupThePlayerOpenedFirst) {
    StartGame();
    PlayerPreferencesExtended::SetInt(MenuBannersLoader::LAST_BANNER, 2);
    std::vector<std::string> events;
    auto token = Analytics::DesignEvents().Subscribe([&](const std::string& e) { events.push_back(e); });
    ASSERT_TRUE(popups() && popups()->Show(DependencyManager::Get<PopupCollection>()->settingsPopup));
    Popup* settings = popups()->current();
    DependencyManager::Get<GlobalEventSystem>()->CallEvent(EventSystem::AppLoadedEvent{});
    // Five times the steps that sufficed in the previous test, so the delay is long over and the
    // open popup is what holds the banner back.
    for (int i = 0; i < 300; ++i) clock->Step();
    EXPECT_TRUE(events.empty());
    // One view means the banner was not stacked behind the settings popup either.
    EXPECT_EQ(popups()->views.size(), 1u);
    EXPECT_EQ(popups()->current(), settings);
    popups()->Close();
    // Three steps are enough after the close, so the banner shows promptly.
    for (int i = 0; i < 3; ++i) clock->Step();
    Analytics::DesignEvents().Unsubscribe(token);
    EXPECT_EQ(events, std::vector<std::string>{"Banner:MainScreen:welcome"});
    ASSERT_TRUE(popups()->current());
    EXPECT_EQ(popups()->current()->sceneObject().name(), "WelcomeBanner");
}

TEST_F(ContentPackagesTest, APresetFollowsTheLastPlayedDriversType) {
    StartServer();
    StartGame();
    ASSERT_TRUE(LoginNow()) << Exchanges();
    // The preset selector is expected once the packages have loaded, so the test waits for them
    // before asking for it.
    ASSERT_TRUE(PumpUntil([&] { return packages().finished(); })) << Exchanges();
    auto* selector = DependencyManager::Get<MenuPresetSelector>();
    ASSERT_TRUE(selector);
    ASSERT_EQ(selector->presets.size(), 4u);
    struct Case {
        const char* lastType;
        bool keepWater;
        bool spawns;
    } cases[] = {{"Urban", true, true}, {"Water", false, false}, {"", true, true}};
    // "Urban" has a preset and gets it. "Water" has its preset removed and must spawn nothing, not
    // some other preset. An empty type still spawns one, but which one is left open, so the name
    // check skips that case.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lastType);
        PlayerPreferencesExtended::SetString(DriversStorage::LAST_TYPE, c.lastType);
        // A copy, because the selector is shared by the cases and the Water case removes entries
        // from it.
        auto saved = selector->presets;
        if (!c.keepWater)
            std::erase_if(selector->presets, [](const MenuObjectsPreset& p) { return p.type == LevelType::Water; });
        auto& menu = world->CreateObject("Menu");
        auto& loader = menu.AddComponent<MenuPresetLoader>();
        // The loader does its work during this step, so the last type and the preset list must be
        // set before it.
        clock->Step();
        EXPECT_EQ(loader.spawned() != nullptr, c.spawns);
        if (loader.spawned() && *c.lastType) {
            EXPECT_EQ(loader.spawned()->name(), std::string(c.lastType) + "Preset");
        }
        if (loader.spawned()) {
            EXPECT_GT(loader.spawned()->childCount(), 3u) << "the preset's decor is there";
        }
        // Removes this case's menu at once, so the next case begins without it.
        world->DestroyImmediate(menu);
        selector->presets = saved;
    }
}

} // namespace
} // namespace Vantorel::Testing
