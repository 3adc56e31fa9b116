// The reward rules, the configuration loader and small helpers.
#include "server/backend.hpp"
#include "server/config.hpp"
#include "server/crypto.hpp"
#include "server/jwt.hpp"
#include "server/rules.hpp"
#include "server/versioning.hpp"

#include <gtest/gtest.h>

#include <fstream>

using namespace Vantorel::Server;
using Vantorel::Engine::Json;

namespace {
// Stage 1 ends at level 5 and pays 200, stage 2 ends at level 10 and pays 400. A level's reward
// sits at index level - 1 of its track's list: forest level 3 pays 30. Forest has 7 entries, fewer
// than the 10 levels, and two tracks have no list, so the tables below also cover levels without
// an entry.
ServerConfig Tables() {
    ServerConfig cfg;
    cfg.maxCoinsPerLevel = 100;
    cfg.stages = {{5, 200}, {10, 400}};
    cfg.levels = {{"forest", {10, 20, 30, 40, 50, 60, 70}}, {"water", {1, 2, 3}}};
    return cfg;
}
// `stage` counts the completed stages, and `levels` holds the last completed level of each of the
// four tracks.
Progress At(int stage, std::array<int, 4> levels) { return Progress{stage, levels}; }
} // namespace

TEST(Rules, LevelReportsTable) {
    auto cfg = Tables();
    // `track` is an index: 0 is forest, 1 is water, and 2 has no list in Tables(). `coins` is what
    // the client reports and `paidCoins` what it is granted, so 5000 becomes 100 under the cap.
    struct Case {
        const char* what;
        Progress p;
        int track, level, coins;
        bool completed;
        bool accepted, advances;
        int reward, paidCoins;
    } cases[] = {
        {"next level pays its entry", At(0, {0, 0, 0, 0}), 0, 1, 12, true, true, true, 10, 12},
        {"third level pays the third entry", At(0, {2, 0, 0, 0}), 0, 3, 0, true, true, true, 30, 0},
        {"a loss pays coins only", At(0, {2, 0, 0, 0}), 0, 3, 7, false, true, false, 0, 7},
        {"coins are capped", At(0, {0, 0, 0, 0}), 0, 1, 5000, true, true, true, 10, 100},
        {"skipping is refused", At(0, {0, 0, 0, 0}), 0, 2, 0, true, false, false, 0, 0},
        {"replaying an old level is refused", At(0, {3, 0, 0, 0}), 0, 2, 0, true, false, false, 0, 0},
        {"beyond the stage is refused", At(0, {5, 0, 0, 0}), 0, 6, 0, true, false, false, 0, 0},
        {"the stage's last level repeats and pays the next entry", At(0, {5, 0, 0, 0}), 0, 5, 0, true, true, false, 60, 0},
        {"after the stage, the next stage opens", At(1, {5, 0, 0, 0}), 0, 6, 0, true, true, true, 60, 0},
        {"the last entry of a list is never paid", At(0, {0, 2, 0, 0}), 1, 3, 0, true, true, true, 0, 0},
        {"a track without rewards pays coins", At(0, {0, 0, 0, 0}), 2, 1, 4, true, true, true, 0, 4},
        {"after the last stage its last level repeats", At(2, {10, 10, 10, 10}), 0, 10, 0, true, true, false, 0, 0},
    };
    // The open stage sets the highest level allowed: with forest at 5, level 6 is refused at stage
    // 0, whose end is 5, and accepted at stage 1, whose end is 10. Repeating level 5 at stage 0
    // pays 60, the entry of level 6, but does not advance. Level 10 after the last stage repeats
    // as well and pays 0, being past the 7 entries.
    for (const auto& c : cases) {
        auto v = JudgeLevel(cfg, c.p, c.track, c.level, c.coins, c.completed);
        EXPECT_EQ(v.accepted, c.accepted) << c.what << ": " << v.reason;
        // A refusal must carry a reason. Its other fields are not compared, so the zeros in the
        // refused rows are fillers.
        if (!v.accepted) {
            EXPECT_FALSE(v.reason.empty()) << c.what;
            continue;
        }
        EXPECT_EQ(v.advances, c.advances) << c.what;
        EXPECT_EQ(v.reward, c.reward) << c.what;
        EXPECT_EQ(v.coins, c.paidCoins) << c.what;
    }
}

TEST(Rules, StageReportsTable) {
    auto cfg = Tables();
    // `stage` is the number the client reports, counted from 1, while the progress holds the
    // stages already completed. A report is therefore accepted when it is that count plus one and
    // the four tracks have reached the stage's end: count 1 with the tracks at 10 allows stage 2
    // and pays 400.
    struct Case {
        const char* what;
        Progress p;
        int stage;
        bool accepted;
        int reward;
    } cases[] = {
        {"all four at the stage's end", At(0, {5, 5, 5, 5}), 1, true, 200},
        {"one track behind", At(0, {5, 5, 4, 5}), 1, false, 0},
        {"not the next stage", At(0, {5, 5, 5, 5}), 2, false, 0},
        {"already completed", At(1, {5, 5, 5, 5}), 1, false, 0},
        {"second stage", At(1, {10, 10, 10, 10}), 2, true, 400},
        {"past the last stage", At(2, {10, 10, 10, 10}), 3, false, 0},
    };
    for (const auto& c : cases) {
        auto v = JudgeStage(cfg, c.p, c.stage);
        EXPECT_EQ(v.accepted, c.accepted) << c.what;
        if (v.accepted) {
            EXPECT_EQ(v.reward, c.reward) << c.what;
        }
    }
}

TEST(Config, ReadsTheGamesTableFilesInTheirOwnForm) {
    auto dir = std::filesystem::path(VANTOREL_TEST_DATA_DIR) / "game_configs";
    // Starting from filled tables shows that reading replaces them: the second stage was level 10
    // for 400 and becomes level 8 for 350, and the two level lists become four.
    ServerConfig cfg = Tables();
    ReadGameTables(cfg, dir);
    // An ASSERT, because the next lines index into the vector and must not run if it is shorter.
    // The same holds for the levels.
    ASSERT_EQ(cfg.stages.size(), 2u);
    EXPECT_EQ(cfg.stages[1].level, 8);
    EXPECT_EQ(cfg.stages[1].reward, 350);
    ASSERT_EQ(cfg.levels.size(), 4u);
    EXPECT_EQ(cfg.levels[0].levelType, "Forest");
    EXPECT_EQ(cfg.levels[3].levelType, "Air"); // written as the number 3
    EXPECT_EQ(cfg.upgrades.maxLevel, 3);
    EXPECT_EQ(cfg.UpgradeCosts(), (std::vector<int>{250, 250, 250})); // one number for every level
    EXPECT_EQ(cfg.DriverTrack("zimbo_boat_7"), "water");
}

TEST(Config, DefaultFileIsValidAndBadValuesAreNamed) {
    auto cfg = LoadConfig(DefaultConfigPath());
    EXPECT_TRUE(cfg.Validate().empty());
    EXPECT_EQ(cfg.UpgradeCosts().size(), static_cast<std::size_t>(cfg.upgrades.maxLevel));
    // Three separate mistakes: a token that is too short, stage levels that fall from 5 to 3, and
    // a starter driver for a track that does not exist. Three messages are expected, so validation
    // has to go on after the first one it finds.
    cfg.masterToken = "short";
    cfg.stages = {{5, 1}, {3, 1}};
    cfg.starterDrivers["moon"] = "zimbo_x";
    auto bad = cfg.Validate();
    EXPECT_EQ(bad.size(), 3u);
    EXPECT_THROW(LoadConfig("/nonexistent/config.json"), std::runtime_error);
    auto broken = std::filesystem::temp_directory_path() / "vantorel-broken-config.json";
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before LoadConfig opens it. The JSON breaks off after a comma.
    std::ofstream(broken) << "{\"threads\": 4,";
    try {
        LoadConfig(broken);
        ADD_FAILURE() << "a broken file was accepted";
    } catch (const std::runtime_error& e) {
        // The message must name the file, so that whoever starts the server can tell which one is
        // broken.
        EXPECT_NE(std::string(e.what()).find("vantorel-broken-config.json"), std::string::npos) << e.what();
    }
}

TEST(Config, MasterTokenComesFromTheEnvironmentFirst) {
    setenv("VANTOREL_MASTER_TOKEN", "from-the-environment-0123", 1);
    auto cfg = LoadConfig(DefaultConfigPath());
    // The environment is shared by the whole test process; left set, the variable would change
    // what later LoadConfig calls return.
    unsetenv("VANTOREL_MASTER_TOKEN");
    EXPECT_EQ(cfg.masterToken, "from-the-environment-0123");
}

TEST(Config, PlatformKeyCanBeNamedInTheEnvironment) {
    auto [priv, pub] = GenerateRsaKeyPair(2048);
    auto file = std::filesystem::temp_directory_path() / "vantorel-env-key.pem";
    std::ofstream(file) << pub;
    setenv("VANTOREL_PLATFORM_PUBLIC_KEY", file.c_str(), 1);
    auto cfg = LoadConfig(DefaultConfigPath());
    unsetenv("VANTOREL_PLATFORM_PUBLIC_KEY");
    // Calling back() on an empty vector is undefined, so the test has to stop here if no key was
    // loaded. The checks look at the last key, which leaves room for keys from the configuration
    // ahead of it.
    ASSERT_FALSE(cfg.platformLogin.keys.empty());
    EXPECT_EQ(cfg.platformLogin.keys.back().kid, "local-1");
    EXPECT_EQ(cfg.platformLogin.keys.back().publicKeyPem, pub);
}

TEST(Helpers, ByteRanges) {
    using R = std::optional<std::pair<std::uint64_t, std::uint64_t>>;
    // A result holds the first and last byte, both included: of 100 bytes, "90-" and "-10" both
    // give 90 to 99, and an end of 500 is cut to 99. A first byte equal to the size marks a range
    // that is well formed but starts past the end, which keeps it apart from nullopt, the result
    // for a reversed, multiple, non-byte or unreadable range.
    struct Case {
        const char* header;
        std::uint64_t size;
        R expected;
    } cases[] = {
        {"bytes=0-9", 100, std::pair<std::uint64_t, std::uint64_t>{0, 9}},
        {"bytes=90-", 100, std::pair<std::uint64_t, std::uint64_t>{90, 99}},
        {"bytes=-10", 100, std::pair<std::uint64_t, std::uint64_t>{90, 99}},
        {"bytes=50-500", 100, std::pair<std::uint64_t, std::uint64_t>{50, 99}},
        {"bytes=100-", 100, std::pair<std::uint64_t, std::uint64_t>{100, 100}}, // unsatisfiable
        {"bytes=9-3", 100, std::nullopt},
        {"bytes=0-1,5-6", 100, std::nullopt},
        {"items=0-1", 100, std::nullopt},
        {"bytes=x-1", 100, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(ParseByteRange(c.header, c.size), c.expected) << c.header;
}

TEST(Helpers, EncodingsAndHashes) {
    // Lengths 0 to 6 cover each remainder modulo 3, where the encoding of the tail differs. The
    // last string is given its length because its leading zero byte would otherwise end it.
    for (std::string s : std::vector<std::string>{"", "f", "fo", "foo", "foob", "fooba", "foobar", std::string("\0\xff\x10", 3)})
        EXPECT_EQ(Base64UrlDecode(Base64UrlEncode(s)), s);
    // One character carries six bits, too few for a byte, so no input encodes to this length.
    EXPECT_EQ(Base64UrlDecode("a"), std::nullopt);
    EXPECT_EQ(Base64UrlDecode("ab$d"), std::nullopt);
    // The standard check value of CRC-32 for these nine digits.
    EXPECT_EQ(Crc32("123456789"), 0xCBF43926u);
    EXPECT_EQ(Sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // Case and hyphens do not count, so a code matches however it was typed. A space is not
    // skipped in this way: the next line expects an empty result for it.
    EXPECT_EQ(CodeHash("abcd-efgh"), CodeHash("ABCDEFGH"));
    EXPECT_EQ(CodeHash("AB CD"), "");
    EXPECT_EQ(CodeHash(""), "");
    auto a = NewToken(), b = NewToken();
    EXPECT_EQ(a.size(), 64u);
    EXPECT_NE(a, b);
}

TEST(Jwt, SignedTokensVerifyAndForgeriesDoNot) {
    auto [priv, pub] = GenerateRsaKeyPair(2048);
    auto [otherPriv, otherPub] = GenerateRsaKeyPair(2048);
    // The verifier knows one key, "k1", and expects this issuer and audience with a leeway of 30
    // seconds.
    JwtVerifier v({{"k1", pub}}, {"iss", "aud", 30});
    Json claims = {{"iss", "iss"}, {"aud", "aud"}, {"sub", "p1"}, {"exp", 1000}};
    std::string why;
    // The current time is passed in, so expiry is tested without a clock. With `exp` at 1000 and
    // the leeway of 30, 1020 still passes and 1031 does not.
    auto ok = v.Verify(SignJwtRs256(claims, priv, "k1"), 900, &why);
    ASSERT_TRUE(ok) << why;
    EXPECT_EQ(ok->subject, "p1");
    EXPECT_TRUE(v.Verify(SignJwtRs256(claims, priv, "k1"), 1020, &why)); // within the leeway
    EXPECT_FALSE(v.Verify(SignJwtRs256(claims, priv, "k1"), 1031, &why));
    // The token claims the known key id but is signed with the other private key, so the signature
    // check must fail. The next line is the reverse: a good signature under an id the verifier
    // does not have.
    EXPECT_FALSE(v.Verify(SignJwtRs256(claims, otherPriv, "k1"), 900, &why));
    EXPECT_FALSE(v.Verify(SignJwtRs256(claims, priv, "unknown-kid"), 900, &why));
    Json list = claims;
    // A JWT audience may be a list; it is enough that the expected one is among its entries.
    list["aud"] = Json::array({"x", "aud"});
    EXPECT_TRUE(v.Verify(SignJwtRs256(list, priv, "k1"), 900, &why));
    // An unusable key already fails in the constructor, so it shows up when the verifier is set up
    // and not at the first token.
    EXPECT_THROW(JwtVerifier({{"k", "not a key"}}, {}), std::runtime_error);
}
