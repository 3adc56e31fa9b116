// Drive recordings read back whole, and hostile ones are refused before they cost memory.
#include <vehicles/level_session.hpp>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

using namespace Vantorel;

// The frames hold the buttons with periods 7 and 5, so both (i = 0), each alone (i = 5 and i = 7)
// and neither (i = 1) occur, and a single tap sits at i = 2.
TEST(DriveRecording, SavesAndLoadsEveryFrame) {
    DriveRecording r;
    r.type = LevelType::Water;
    r.hash = "1.1c,2.3f";
    r.vehicleLevel = 4;
    for (int i = 0; i < 50; ++i) r.frames.push_back({1.0f / 60, {i % 7 == 0, i % 5 == 0}, i == 2});
    const auto file = std::filesystem::path(::testing::TempDir()) / "drive.json";
    ASSERT_TRUE(r.Save(file));
    std::string why;
    auto back = DriveRecording::Load(file, &why);
    ASSERT_TRUE(back) << why;
    EXPECT_EQ(back->type, LevelType::Water);
    EXPECT_EQ(back->hash, r.hash);
    EXPECT_EQ(back->vehicleLevel, 4);
    ASSERT_EQ(back->frames.size(), r.frames.size());
    for (std::size_t i = 0; i < r.frames.size(); ++i) {
        // Compared exactly on purpose: 1.0f / 60 has no short decimal form, so a file that rounded
        // dt would fail here, and a replay fed a slightly different dt could drift from the
        // recorded run.
        EXPECT_EQ(back->frames[i].dt, r.frames[i].dt);
        EXPECT_EQ(back->frames[i].drive.accelerate, r.frames[i].drive.accelerate);
        EXPECT_EQ(back->frames[i].tap, r.frames[i].tap);
    }
}

TEST(DriveRecording, HostileFilesAreRefusedWithTheReason) {
    // The object is left open after the comma; each case adds its own frames and closes the brace.
    const std::string head = R"({"format":"vantorel-drive-1","type":"Forest","hash":"1.1","vehicleLevel":1,)";
    // A frames entry is [dt as hex float text, flags, repeat count]. The count multiplies the
    // time: 0x1p+0 is 1 s, so a count of 1801 asks for 1801 s and is refused for its length,
    // though the text is tiny.
    struct Case {
        std::string text;
        const char* why;
    } cases[] = {
        // 144 bytes claiming twenty million frames (285 MB once expanded).
        {head + R"("frames":[["0x1.111112p-6",1,10000000],["0x1.111112p-6",1,10000000]]})", "longer than a level can last"},
        {head + R"("frames":[["0x1p+0",1,1801]]})", "longer than a level can last"},
        {head + R"("frames":[["0x1.111112p-6",1,9223372036854775807]]})", "longer than a level can last"},
        {head + R"("frames":[["0x1.111112p-6",1,18446744073709551615]]})", "bad values"},
        {head + R"("frames":[["0x1.111112p-6",1,1e999]]})", "recording"},
        {head + R"("frames":[["0x1.111112p-6",1,1e10]]})", "not [dt, flags, count]"},
        {head + R"("frames":[["0x1.111112p-6",1,0]]})", "bad values"},
        {head + R"("frames":[["0x1.111112p-6",16,1]]})", "bad values"},
        {head + R"("frames":[["nan",1,1]]})", "bad values"},
        {head + R"("frames":[[0.016,1,1]]})", "not [dt, flags, count]"},
        {head + R"("frameCount":2,"frames":[["0x1.111112p-6",1,1]]})", "frame count mismatch"},
        {R"({"format":"vantorel-drive-1","type":"Forest","hash":"1.1","vehicleLevel":4294967297,"frames":[]})", "vehicle level"},
        {R"({"format":"vantorel-drive-1","type":"Forest","hash":"1.1","vehicleLevel":1e10,"frames":[]})", "vehicle level"},
        {R"({"format":"vantorel-drive-1","type":"Moon","hash":"1.1","vehicleLevel":1,"frames":[]})", "unknown level type"},
        {R"({"format":"vantorel-drive-1","type":"Forest","hash":5,"vehicleLevel":1,"frames":[]})", "no level hash"},
        {R"([1,2,3])", "not a drive recording"},
        {"", "recording"},
    };
    // The reason must match as well as the refusal, otherwise a case could pass by failing on some
    // other field.
    for (const auto& c : cases) {
        std::string why;
        EXPECT_FALSE(DriveRecording::Parse(c.text, &why)) << c.text;
        EXPECT_NE(why.find(c.why), std::string::npos) << c.text << ": " << why;
    }
    std::string why;
    // The counts 2 and 1 expand to three frames, which is what frameCount must equal. Flags 5 sets
    // the bits 1 and 4, and one of them has to come back as the tap.
    auto ok = DriveRecording::Parse(head + R"("frameCount":3,"frames":[["0x1.111112p-6",5,2],["0x1.111112p-6",0,1]]})", &why);
    ASSERT_TRUE(ok) << why;
    EXPECT_EQ(ok->frames.size(), 3u);
    EXPECT_TRUE(ok->frames[0].tap);
}
