/*
 * Checks how short level descriptions such as "1,2f,2cf" become unique hashes such as
 * "1.3,2.4f,2.4cf", and how such hashes are parsed and split again. The fixture runs a generator
 * against the track catalogue with a seeded random source. The plain tests call the parsing,
 * splitting and token-matching functions directly, including with overlong, overflowing and
 * non-ASCII text. Bad input has to come back as an empty result, with an error where one is
 * reported, and not as an exception.
 */
#include "track_fixture.hpp"

#include <core/log.hpp>

#include <regex>

using namespace Vantorel;
using namespace Vantorel::Engine;

namespace {
class HashTest : public Testing::TrackTest {
protected:
    // Each call builds a new generator, so a refused description cannot return a hash left from an
    // earlier draw. The random source is shared and moves on, which lets repeated calls pick
    // different chunks.
    std::string Draw(const std::string& simple) {
        LevelHashGenerator gen;
        gen.simpleHash = simple;
        gen.levelType = LevelType::Forest;
        gen.random = &rng;
        gen.GenerateUniqueHash(*catalogueRef);
        return gen.uniqueHash();
    }
    std::mt19937 rng{1234};
};
} // namespace

TEST(LevelHash, ParseToPickUpAndSlots) {
    struct Case {
        const char* text;
        PickUpType expected;
    } cases[] = {{"f", PickUpType::Fuel}, {"C", PickUpType::Coin}, {"fc", PickUpType::Coin | PickUpType::Fuel},
                 {"cf", PickUpType::Coin | PickUpType::Fuel}, {"", PickUpType::None}, {"x", PickUpType::None}};
    for (const auto& c : cases) EXPECT_EQ(ChunksList::ParseToPickUp(c.text), c.expected) << c.text;

    auto s = ParseHashSlot("2.5fc");
    ASSERT_TRUE(s);
    EXPECT_EQ(s->difficulty, 2);
    EXPECT_EQ(s->chunkNumber, 5);
    EXPECT_TRUE(s->coins && s->fuel);
    auto t = ParseHashSlot("3.1c.junk9");
    ASSERT_TRUE(t);
    EXPECT_EQ(t->chunkNumber, 1); // after a second "." nothing counts
    for (const char* bad : {"", "2", "x.1", "2.c", ".3"}) EXPECT_FALSE(ParseHashSlot(bad)) << bad;
    auto upper = ParseHashSlot("1.2C");
    ASSERT_TRUE(upper);
    EXPECT_FALSE(upper->coins); // only lower-case letters count in a unique hash
}

TEST_F(HashTest, DrawsOneSlotPerTokenAmongTheRightChunks) {
    for (int round = 0; round < 30; ++round) {
        const std::string h = Draw("1,2f,2cf");
        std::smatch m;
        // Difficulty 2 has chunks 1 to 4, of which 3 and 4 carry fuel and 2 and 4 carry coins. So
        // "2f" may give 2.3f or 2.4f, while "2cf" can only give 2.4cf.
        ASSERT_TRUE(std::regex_match(h, m, std::regex(R"(1\.([123]),2\.([34])f,2\.4cf)"))) << h;
    }
    std::set<std::string> coinChunks, all;
    for (int round = 0; round < 60; ++round) {
        coinChunks.insert(Draw("2c"));
        all.insert(Draw("2"));
    }
    EXPECT_EQ(coinChunks, (std::set<std::string>{"2.2c", "2.4c"}));
    EXPECT_EQ(all.size(), 4u);
    EXPECT_EQ(Draw("2FC"), "2.4FC"); // letters kept as written
}

TEST_F(HashTest, InvalidTokensGiveAnEmptyHashAndTheError) {
    // One bad token empties the whole hash, even after a good one. "1,c" has allowed letters but
    // no difficulty, and "1f" is well formed but no chunk of difficulty 1 has fuel, hence its
    // different error.
    struct Case {
        const char* simple;
        const char* error;
    } cases[] = {{"2x", "Invalid simple hash"},
                 {"1,7", "Invalid simple hash"},
                 {"", "Invalid simple hash"},
                 {"1,c", "Invalid simple hash"},
                 {"1f", "There's no specified chunks in the pool"}};
    for (const auto& c : cases) {
        // A new capture for each case keeps an earlier case's message from satisfying this check.
        LogCapture capture;
        EXPECT_EQ(Draw(c.simple), "") << c.simple;
        EXPECT_TRUE(capture.Contains(LogLevel::Error, c.error)) << c.simple;
    }
}

TEST(LevelHash, SplitHashCapsTheSlotCount) {
    // Slots are commas plus one and may be empty, so "" counts as 1 and ",," as 3. MAX_HASH_SLOTS
    // - 1 commas therefore reach the limit exactly, and one more comma is refused.
    struct Case {
        std::string hash;
        std::size_t slots; // 0: refused
    } cases[] = {
        {"", 1}, {"1.1", 1}, {"1.1,", 2}, {",,", 3},
        {std::string(MAX_HASH_SLOTS - 1, ','), MAX_HASH_SLOTS},
        {std::string(MAX_HASH_SLOTS, ','), 0},
        {[] {
             std::string h = "1.1";
             for (int i = 1; i < 100000; ++i) h += ",1.1";
             return h;
         }(),
         0},
    };
    for (const auto& c : cases) {
        std::string why;
        const auto slots = SplitHash(c.hash, &why);
        if (c.slots == 0) {
            EXPECT_FALSE(slots) << c.hash.size();
            EXPECT_NE(why.find("a level has at most 1000"), std::string::npos) << why;
        } else {
            ASSERT_TRUE(slots) << why;
            EXPECT_EQ(slots->size(), c.slots);
        }
    }
}

TEST(LevelHash, HostileSlotsAreRefusedWithoutThrowing) {
    for (const std::string& bad : {std::string(50000, '1') + ".1", std::string("99999999999.1"), std::string("1.99999999999"),
                                   std::string("\xff.1"), std::string("-.1"), std::string("1.\xc3")})
        EXPECT_FALSE(ParseHashSlot(bad)) << bad.substr(0, 20);
    // The whole text must be a number that fits an int: a sign needs digits after it, and
    // 2147483648, one above the maximum, gives no value.
    struct Case {
        const char* text;
        std::optional<int> value;
    } cases[] = {{"12", 12}, {"+3", 3}, {"-2", -2}, {"2147483647", 2147483647}, {"2147483648", std::nullopt},
                 {"99999999999", std::nullopt}, {"", std::nullopt}, {"-", std::nullopt}, {"+", std::nullopt}, {"1x", std::nullopt}};
    for (const auto& c : cases) EXPECT_EQ(ChunksList::ParseToDifficulty(c.text), c.value) << c.text;
}

TEST(LevelHash, SimpleTokenMatcherAgreesWithThePattern) {
    // Every token of up to five characters over the pattern's alphabet and two strangers,
    // checked against the pattern itself.
    const std::regex pattern("^[0-9]*f?c?(cf)?$", std::regex::icase);
    const std::string alphabet = "1cfCFx";
    std::vector<std::string> tokens{""};
    // Each pass extends only the tokens of the previous length, held between from and to: first
    // index 0, then 1 to 6. Five passes over six letters give 9331 tokens with the empty one.
    for (std::size_t len = 0, from = 0; len < 5; ++len) {
        const std::size_t to = tokens.size();
        for (std::size_t i = from; i < to; ++i)
            for (char ch : alphabet) tokens.push_back(tokens[i] + ch);
        from = to;
    }
    for (const auto& t : tokens) EXPECT_EQ(IsValidSimpleToken(t), std::regex_match(t, pattern)) << t;
    EXPECT_TRUE(IsValidSimpleToken(std::string(50000, '7') + "cf")); // no stack for a long token
}

TEST_F(HashTest, HostileSimpleHashesAreRefusedWithTheError) {
    std::string manyTokens = "1";
    for (int i = 1; i < 100000; ++i) manyTokens += ",1";
    // The literal with \xfe is split in two because the "2f" after it would otherwise be read as
    // part of the hex escape.
    struct Case {
        std::string simple;
        const char* error;
    } cases[] = {{"99999999999", "Invalid simple hash"},
                 {std::string(50000, '1'), "Invalid simple hash"},
                 {"1c,\xff\xfe" "2f", "Invalid simple hash"},
                 {manyTokens, "a level has at most 1000"}};
    for (const auto& c : cases) {
        LogCapture capture;
        EXPECT_EQ(Draw(c.simple), "") << c.simple.substr(0, 20);
        EXPECT_TRUE(capture.Contains(LogLevel::Error, c.error)) << c.simple.substr(0, 20);
    }
}
