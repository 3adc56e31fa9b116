// Content package lists and the package files: ETag, conditional and range requests.
#include "support.hpp"

#include <fstream>

#include "server/crypto.hpp"
#include "server/versioning.hpp"

using namespace Vantorel::Server;
using namespace Vantorel::Server::Test;
using Vantorel::Engine::Json;

namespace {
// Gives each test a running SQLite server with one published package, characters-1.pkg, and a
// logged-in device session. secret.txt lies in the same folder but is absent from the manifest, so
// tests can tell published from merely present.
class Versioning : public ::testing::Test {
protected:
    void SetUp() override {
        dir = TempPath("packages");
        std::filesystem::create_directories(dir);
        // 17 bytes of header line, 1000 of filler and 3 of END make 1020, the size behind the
        // range checks.
        content = std::string("VANTOREL-PACKAGE\n") + std::string(1000, 'z') + "END";
        std::ofstream(dir + "/characters-1.pkg", std::ios::binary) << content;
        std::ofstream(dir + "/secret.txt") << "not published";
        Json manifest = {{"versions",
                          {{{"for", "0.1.0.0"}, {"version", "7"},
                            {"bundles", {{{"bundle_name", "characters"}, {"file", "characters-1.pkg"}, {"version", "1.2.0"}}}}},
                           {{"for", "*"}, {"version", "1"}, {"bundles", Json::array()}}}}};
        // The temporary stream closes at the end of the statement, so the manifest is complete on
        // disk before the server starts with it.
        std::ofstream(dir + "/manifest.json") << manifest.dump();
        auto cfg = TestConfig();
        cfg.versioning.manifest = dir + "/manifest.json";
        std::string why;
        ASSERT_TRUE(h.Start("sqlite", &why, cfg)) << why;
        session = h.LoginDevice("device-versioning");
    }
    Harness h;
    std::string dir, content, session;
};
} // namespace

// The Host header was copied into the download addresses: whoever sent the request chose
// where the game would fetch its packages from.
TEST_F(Versioning, DownloadAddressesIgnoreTheHostHeader) {
    // Call applies these headers after its own, so this Host really replaces the loopback one.
    auto a = h.Get("/versioning/latest/bundles?for=0.1.0.0", session, {{"Host", "evil.example:80"}});
    ASSERT_EQ(a.status, 200) << a.raw;
    ASSERT_EQ(a.body["bundles"].size(), 1u);
    const std::string url = a.body["bundles"][0].value("url", a.body["bundles"][0].value("download_url", a.raw));
    // Searching the raw text covers the whole body, whichever field an address might appear in.
    EXPECT_EQ(a.raw.find("evil.example"), std::string::npos) << a.raw;
    EXPECT_NE(a.raw.find("127.0.0.1:" + std::to_string(h.port())), std::string::npos) << a.raw;
}

TEST_F(Versioning, ListsThePackagesOfTheApplicationVersion) {
    auto a = h.Get("/versioning/latest/bundles?for=0.1.0.0", session);
    ASSERT_EQ(a.status, 200) << a.raw;
    EXPECT_EQ(a.body["version"], "7");
    ASSERT_EQ(a.body["bundles"].size(), 1u);
    const auto& b = a.body["bundles"][0];
    EXPECT_EQ(b["bundle_name"], "characters");
    EXPECT_EQ(b["version"], "1.2.0");
    // The listed checksum has to match the 1020 bytes written in SetUp, since the manifest itself
    // gives none.
    EXPECT_EQ(b["crc"].get<std::uint32_t>(), Crc32(content));
    EXPECT_EQ(b["download_url"], "http://127.0.0.1:" + std::to_string(h.port()) + "/versioning/files/characters-1.pkg");
    // Another version takes the "*" entry; the list needs a user.
    EXPECT_EQ(h.Get("/versioning/latest/bundles?for=9.9.9.9", session).body["version"], "1");
    EXPECT_EQ(h.Get("/versioning/latest/bundles", session).body["bundles"].size(), 0u);
    // A fresh anonymous session has no user yet, unlike the one from LoginDevice, hence 401.
    EXPECT_EQ(h.Get("/versioning/latest/bundles", h.NewSession()).status, 401);
}

// Uses Call directly, without a session: package files are served without an Authorization header.
TEST_F(Versioning, ServesFilesWithETagAndRanges) {
    const std::string url = "/versioning/files/characters-1.pkg";
    auto full = Call(h.port(), "GET", url);
    ASSERT_EQ(full.status, 200);
    EXPECT_EQ(full.raw, content);
    std::string etag = full.headers["etag"];
    // Fatal, because the conditional requests below send this value back.
    ASSERT_FALSE(etag.empty());
    EXPECT_EQ(full.headers["accept-ranges"], "bytes");

    EXPECT_EQ(Call(h.port(), "GET", url, "", {{"If-None-Match", etag}}).status, 304);
    // Range ends are inclusive: 0-15 is 16 bytes, which stops just before the newline.
    auto part = Call(h.port(), "GET", url, "", {{"Range", "bytes=0-15"}});
    EXPECT_EQ(part.status, 206);
    EXPECT_EQ(part.raw, "VANTOREL-PACKAGE");
    EXPECT_EQ(part.headers["content-range"], "bytes 0-15/" + std::to_string(content.size()));
    // A suffix range counts from the end, so -3 means the last three bytes, 1017 to 1019.
    auto tail = Call(h.port(), "GET", url, "", {{"Range", "bytes=-3"}});
    EXPECT_EQ(tail.raw, "END");
    // Resumes after the 17-byte header line; the matching ETag lets the server send just the
    // remaining 1003 bytes.
    auto resume = Call(h.port(), "GET", url, "", {{"Range", "bytes=17-"}, {"If-Range", etag}});
    EXPECT_EQ(resume.status, 206);
    EXPECT_EQ(resume.raw, content.substr(17));
    // A changed file (other ETag) makes If-Range send the whole body.
    EXPECT_EQ(Call(h.port(), "GET", url, "", {{"Range", "bytes=17-"}, {"If-Range", "\"old\""}}).status, 200);
    auto beyond = Call(h.port(), "GET", url, "", {{"Range", "bytes=99999-"}});
    EXPECT_EQ(beyond.status, 416);
    EXPECT_EQ(beyond.headers["content-range"], "bytes */" + std::to_string(content.size()));
    // The length must be that of the full file even though no body follows.
    auto head = Call(h.port(), "HEAD", url);
    EXPECT_EQ(head.status, 200);
    EXPECT_EQ(head.headers["content-length"], std::to_string(content.size()));
}

// Covers a file beside the package, the manifest itself, parent-folder paths written plainly and
// percent-encoded (%2e%2e%2f is ../), and an empty name. Call sends the target unchanged, so the
// dots reach the server.
TEST_F(Versioning, OnlyPublishedFilesAreServed) {
    for (const char* path : {"/versioning/files/secret.txt", "/versioning/files/../../etc/passwd", "/versioning/files/manifest.json",
                             "/versioning/files/%2e%2e%2fsecret.txt", "/versioning/files/"})
        EXPECT_EQ(Call(h.port(), "GET", path).status, 404) << path;
}

// Builds the catalogue directly, with no server. missing.pkg is deliberately not created, and the
// constructor must throw a runtime_error whose text names it, so that whoever starts the server
// learns which file to look for.
TEST(VersioningManifest, BrokenManifestStopsTheStartWithItsName) {
    auto dir = TempPath("broken-packages");
    std::filesystem::create_directories(dir);
    std::ofstream(dir + "/manifest.json") << R"({"versions": [{"for": "*", "bundles": [{"file": "missing.pkg"}]}]})";
    auto cfg = TestConfig();
    cfg.versioning.manifest = dir + "/manifest.json";
    try {
        PackageCatalogue catalogue(cfg);
        // Reached only if the constructor returned normally; without this line the test would then
        // pass without checking anything.
        ADD_FAILURE() << "a manifest naming a missing file was accepted";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("missing.pkg"), std::string::npos);
    }
}
