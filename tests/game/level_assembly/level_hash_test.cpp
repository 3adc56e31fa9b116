#include "track_fixture.hpp"

#include <core/log.hpp>

#include <regex>

using namespace Vantorel;
using namespace Vantorel::Engine;

namespace {
class HashTest : public Testing::TrackTest {
protected:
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
    struct Case {
        const char* simple;
        const char* error;
    } cases[] = {{"2x", "Invalid simple hash"},
                 {"1,7", "Invalid simple hash"},
                 {"", "Invalid simple hash"},
                 {"1,c", "Invalid simple hash"},
                 {"1f", "There's no specified chunks in the pool"}};
    for (const auto& c : cases) {
        LogCapture capture;
        EXPECT_EQ(Draw(c.simple), "") << c.simple;
        EXPECT_TRUE(capture.Contains(LogLevel::Error, c.error)) << c.simple;
    }
}
