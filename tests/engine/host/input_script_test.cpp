/*
 * Checks the small text language that scripts input: how steps are parsed and refused, and which
 * action, position and screenshots fall on which frame. Script parses a text into an InputScript,
 * and At(frame) is then asked for single frames, so no window or event loop is needed.
 */
#include "host/input_script.hpp"

#include <SDL.h>
#include <gtest/gtest.h>

namespace Vantorel::Engine {
namespace {

using Action = ScriptFrame::Action;

InputScript Script(const std::string& text) {
    std::string error;
    auto steps = ParseInputScript(text, &error);
    EXPECT_TRUE(steps) << error;
    // A parse failure has already failed the test above; the empty script lets it run on without
    // reading an empty optional.
    return InputScript(steps ? *steps : std::vector<ScriptStep>{});
}

TEST(InputScript, RefusesBadStepsWithTheirLine) {
    const struct {
        const char* text;
        // A fragment the error must contain: the number of the bad step, the word at fault, or the
        // expected form.
        const char* says;
    } cases[] = {
        {"tap 10", "step 1"},
        {"wait 5\ntap -3,4", "step 2"},
        {"wait 0", "positive"},
        {"drag 1,1 2,2 0", "drag X1,Y1"},
        {"key NoSuchKey", "NoSuchKey"},
        {"jump 3", "unknown step"},
        {"shot", "shot FILE"},
        {"tap 1,2,3", "tap X,Y"},
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_FALSE(ParseInputScript(c.text, &error)) << c.text;
        EXPECT_NE(error.find(c.says), std::string::npos) << c.text << ": " << error;
    }
}

TEST(InputScript, StepsFollowEachOtherOnTheTimeline) {
    InputScript s = Script("tap 100,50; # a comment\n\nwait 5; shot a.png; key Escape; shot b.png");
    // The tap covers frames 0 to 19, the wait 20 to 24 and the key 25 to 44. Shots and comments
    // take no frames, so the script is done at 45.
    EXPECT_EQ(s.length(), 20 + 5 + 20);
    EXPECT_EQ(s.At(0).action, Action::Press);
    EXPECT_EQ(s.At(0).at, glm::ivec2(100, 50));
    EXPECT_EQ(s.At(1).action, Action::None);
    EXPECT_EQ(s.At(2).action, Action::Release);
    // A shot is the last frame of the wait, before the key goes down.
    EXPECT_EQ(s.At(24).shots, std::vector<std::filesystem::path>{"a.png"});
    EXPECT_TRUE(s.At(25).shots.empty());
    EXPECT_EQ(s.At(25).action, Action::KeyDown);
    EXPECT_EQ(s.At(25).key, int(SDLK_ESCAPE));
    EXPECT_EQ(s.At(27).action, Action::KeyUp);
    EXPECT_EQ(s.At(44).shots, std::vector<std::filesystem::path>{"b.png"});
    EXPECT_FALSE(s.At(44).done);
    EXPECT_TRUE(s.At(45).done);
    EXPECT_EQ(Script("shot only.png").At(0).shots.size(), 1u);
    EXPECT_TRUE(Script("shot only.png").At(1).done);
}

TEST(InputScript, ADragMovesEvenlyAndReleasesAtItsEnd) {
    InputScript s = Script("drag 0,100 400,100 4");
    // A press on frame 0, four moves, a release on frame 5, then idle frames up to 13.
    EXPECT_EQ(s.length(), 4 + 10);
    EXPECT_EQ(s.At(0).action, Action::Press);
    EXPECT_EQ(s.At(0).at, glm::ivec2(0, 100));
    for (int i = 1; i <= 4; ++i) {
        EXPECT_EQ(s.At(i).action, Action::Move);
        EXPECT_EQ(s.At(i).at, glm::ivec2(100 * i, 100));
    }
    EXPECT_EQ(s.At(5).action, Action::Release);
    EXPECT_EQ(s.At(5).at, glm::ivec2(400, 100));
    EXPECT_EQ(s.At(6).action, Action::None);
}

} // namespace
} // namespace Vantorel::Engine
