// The level HUD template with the real state machine: the tap overlay, the countdown's
// number, the driving buttons while playing, the coin counter and the end popups.
#include "test_world.hpp"

#include <core/log.hpp>
#include <foundation/config_manager.hpp>
#include <front_end/hud/level_hud.hpp>
#include <front_end/popups.hpp>
#include <level_flow/game_state_machine.hpp>
#include <level_flow/game_state_machine_config.hpp>
#include <scene/scene_object.hpp>
#include <scene/template.hpp>
#include <track/level_coin_storage.hpp>
#include <ui/canvas.hpp>
#include <ui/image.hpp>
#include <ui/rect_transform.hpp>
#include <ui/text.hpp>

using namespace Vantorel;
using namespace Vantorel::Engine;

namespace {

TEST(LevelHudLabels, CountdownAndEnds) {
    struct Case {
        float seconds;
        const char* label;
    } cases[] = {{3.0f, "3"}, {2.99f, "3"}, {2.0f, "2"}, {1.5f, "2"}, {0.01f, "1"}, {0.0f, "GO!"}, {-0.5f, "GO!"}};
    for (const Case& c : cases) EXPECT_EQ(LevelHud::CountdownLabel(c.seconds), c.label) << c.seconds;
}

// Brings up the real services and one HUD on a live state machine. The pointers are fetched anew
// in each SetUp, which lets a test call TearDown and SetUp itself to start on a fresh level.
class LevelHudTest : public Testing::GameTest {
protected:
    void SetUp() override {
        GameTest::SetUp();
        DependencyManager::Initialize();
        machine = DependencyManager::Get<GameStateMachine>();
        ASSERT_NE(machine, nullptr);
        auto* c = DependencyManager::Get<ConfigManager>()->GetConfig<GameStateMachineConfig>();
        ASSERT_NE(c, nullptr);
        // The times are fixed here so that the waits in the tests hold whatever the loaded config
        // says: 3 s of countdown and 0.5 s between the end trigger and the result.
        c->secondsToStart = 3;
        c->winDelay = 0.5f;
        c->loseDelay = 0.5f;
        {
            // The capture lives only in this block, so the count covers errors logged while the
            // HUD is being made and nothing before it.
            LogCapture log;
            SceneObject& holder = world->CreateObject("HUD");
            // The holder is active, so the loader wakes inside AddComponent and the HUD can be
            // read below without a step.
            loader = &holder.AddComponent<LevelHudLoader>();
            EXPECT_EQ(log.Count(LogLevel::Error), 0u);
        }
        ASSERT_NE(loader->hud(), nullptr);
        hud = loader->hud()->GetComponent<LevelHud>();
        ASSERT_NE(hud, nullptr);
    }
    // The path is relative to the HUD's root, with a slash between parent and child, as in
    // Coins/Count.
    SceneObject& Child(const std::string& path) {
        SceneObject* o = loader->hud()->Find(path);
        EXPECT_NE(o, nullptr) << path;
        return *o;
    }
    std::string TextOf(const std::string& path) { return Child(path).GetComponent<UI::Text>()->text; }
    // Sends the trigger from the loop's input hooks, so it arrives during a frame and not between
    // frames. The hook is removed after one step; left in place, it would send a tap on every
    // later frame.
    void Tap() {
        auto token = std::make_shared<SubscriptionToken>();
        *token = loop->inputHooks.Subscribe([this] { machine->SetTrigger(TriggerType::Tap); });
        clock->Step();
        loop->inputHooks.Unsubscribe(*token);
    }
    GameStateMachine* machine = nullptr;
    LevelHudLoader* loader = nullptr;
    LevelHud* hud = nullptr;
};

// An air level's HUD has no brake: the loader leaves it out, and playing never brings it
// back; a path the HUD lacks is a warning, nothing more.
TEST_F(LevelHudTest, ALevelLeavesOutWhatItHasNoUseFor) {
    // The HUD made in SetUp has to go first, or two of them would follow the same state machine.
    world->DestroyImmediate(*loader->hud()); // one HUD in the level
    SceneObject& holder = world->CreateObject("Air HUD");
    // The holder is inactive while leaveOut is filled. On an active object the loader would wake
    // in AddComponent and build the HUD with the list still empty.
    holder.SetActive(false);
    auto& air = holder.AddComponent<LevelHudLoader>();
    air.leaveOut = {"Decelerate", "No Such Button"};
    {
        LogCapture log;
        holder.SetActive(true);
        // The single warning belongs to No Such Button; leaving out Decelerate, which the template
        // has, logs none.
        EXPECT_EQ(log.Count(LogLevel::Warning), 1u);
    }
    ASSERT_NE(air.hud(), nullptr);
    EXPECT_EQ(air.hud()->Find("Decelerate"), nullptr);
    EXPECT_NE(air.hud()->Find("Accelerate"), nullptr);
    machine->Run(LevelType::Air);
    Tap();
    // Half a second more than the 3 s countdown, so the machine is in play when the buttons are
    // checked. Play switches Accelerate on and has to cope with the missing Decelerate.
    clock->Run(3.5);
    ASSERT_TRUE(dynamic_cast<PlayGameState*>(machine->currentState()));
    EXPECT_TRUE(air.hud()->Find("Accelerate")->activeSelf());
    EXPECT_EQ(air.hud()->Find("Decelerate"), nullptr);
}

// Goes through the whole run twice, once for each end, because a level that has been won can't be
// played on to a loss.
TEST_F(LevelHudTest, TapCountdownPlayAndTheEndPopups) {
    for (TriggerType end : {TriggerType::Won, TriggerType::Lost}) {
        SCOPED_TRACE(end == TriggerType::Won ? "won" : "lost");
        // The first round closed with TearDown, so this builds the world, the machine and the HUD
        // again.
        if (end == TriggerType::Lost) SetUp(); // a fresh level
        machine->Run(LevelType::Forest);
        clock->Step();
        EXPECT_TRUE(Child("Tap To Start").activeSelf());
        EXPECT_FALSE(Child("Countdown").activeSelf());
        EXPECT_FALSE(Child("Accelerate").activeSelf());
        EXPECT_TRUE(DependencyManager::Get<PopupManager>()->views.empty());
        EXPECT_EQ(TextOf("Coins/Count"), "0");

        Tap();
        clock->Step();
        EXPECT_FALSE(Child("Tap To Start").activeSelf());
        EXPECT_TRUE(Child("Countdown").activeSelf());
        // One frame after the tap a little under 3 s is left, which rounds up to 3. After 1.2 s
        // more about 1.8 s is left and the label reads 2; another 2 s passes the end of the
        // countdown and play begins.
        EXPECT_EQ(TextOf("Countdown"), "3");
        clock->Run(1.2);
        EXPECT_EQ(TextOf("Countdown"), "2");
        clock->Run(2.0);
        ASSERT_TRUE(dynamic_cast<PlayGameState*>(machine->currentState()));
        EXPECT_FALSE(Child("Countdown").activeSelf());
        EXPECT_TRUE(Child("Accelerate").activeSelf());
        EXPECT_TRUE(Child("Decelerate").activeSelf());

        // The coins go into the storage, not to the HUD, so the counter needs a step to pick them
        // up.
        DependencyManager::Get<LevelCoinStorage>()->AddCoins(7);
        clock->Step();
        EXPECT_EQ(TextOf("Coins/Count"), "7");
        EXPECT_EQ(hud->coinsShown(), 7);

        machine->SetTrigger(end);
        // Three frames are 0.05 s, well inside the 0.5 s delay, so no result may show yet. The run
        // of 1 s further down passes the delay.
        clock->Step(3);
        EXPECT_EQ(hud->end(), LevelEnd::None) << "play goes on for the end's delay";
        EXPECT_TRUE(DependencyManager::Get<PopupManager>()->views.empty());
        clock->Run(1.0);
        const bool won = end == TriggerType::Won;
        EXPECT_EQ(hud->end(), won ? LevelEnd::Won : LevelEnd::Lost);
        Popup* shown = DependencyManager::Get<PopupManager>()->current();
        ASSERT_NE(shown, nullptr);
        EXPECT_EQ(shown->sceneObject().name(), won ? "Win Popup" : "Driver Down Popup");
        // The popup takes its reward from the same run: 7 coins collected give the label + 7.
        EXPECT_EQ(dynamic_cast<PopupWithReward*>(shown)->rewardLabel->text, "+ 7");
        EXPECT_EQ(TextOf("Coins/Count"), "7") << "the counter keeps the run's coins after the result is reported";
        EXPECT_FALSE(Child("Accelerate").activeSelf());
        // Only the first round is closed by hand. The test framework calls TearDown after the last
        // one, and a second call here would close the same level twice.
        if (end == TriggerType::Won) TearDown();
    }
}

TEST_F(LevelHudTest, AMissingTemplateIsLoggedAndTheLevelRunsWithoutAHud) {
    LogCapture log;
    // A loader woken with a wrong path logs and makes nothing.
    SceneObject& broken = world->CreateObject("Broken HUD");
    // As with leaveOut, the path has to be in place before the loader wakes, so the object is
    // activated only after it is set.
    broken.SetActive(false);
    auto& l = broken.AddComponent<LevelHudLoader>();
    l.hudTemplate = "Prefabs/UI/NoSuchHud";
    broken.SetActive(true);
    EXPECT_EQ(l.hud(), nullptr);
    EXPECT_TRUE(log.Contains(LogLevel::Error, "NoSuchHud"));
}

// The HUD's icons and pedals come out of the UI atlas, and on every screen shape the start
// prompt sits in the band under the top bar (clear of the car in the middle of the view
// and of the fuel gauge and coin counter).
TEST_F(LevelHudTest, IconsAreAtlasSpritesAndThePromptKeepsClearOfTheCarAndTheBars) {
    const std::pair<const char*, const char*> icons[] = {{"Coins/Icon", "coin"},         {"Fuel/Icon", "fuel"},
                                                         {"Pause Button/Icon", "glyph_pause"}, {"Accelerate", "button_green"},
                                                         {"Decelerate", "button_red"}};
    // A sprite path is the atlas file, a # and the sprite's name, as in
    // Sprites/ui_atlas.json#coin. The path check pins which sprite is used, and Get shows that the
    // name is really found in the atlas.
    for (const auto& [path, name] : icons) {
        auto* image = Child(path).GetComponent<UI::Image>();
        ASSERT_NE(image, nullptr) << path;
        EXPECT_EQ(image->sprite.path(), std::string("Sprites/ui_atlas.json#") + name) << path;
        EXPECT_NE(image->sprite.Get(), nullptr) << path;
    }
    auto* canvas = loader->hud()->GetComponent<UI::Canvas>();
    ASSERT_NE(canvas, nullptr);
    // Takes two opposite corners of the element into canvas space, so boxes with different parents
    // can be compared. The min and abs keep the size positive if an axis is flipped; two corners
    // are enough as long as the element isn't rotated.
    auto box = [&](const char* path) {
        auto* r = Child(path).GetComponent<UI::RectTransform>();
        const glm::mat4& m = r->localToCanvas();
        const glm::vec4 a = m * glm::vec4(r->rect().min(), 0, 1), b = m * glm::vec4(r->rect().max(), 0, 1);
        return UI::Rect{std::min(a.x, b.x), std::min(a.y, b.y), std::abs(b.x - a.x), std::abs(b.y - a.y)};
    };
    // The comparisons are strict, so boxes that only touch don't overlap: one from 0 to 10 and one
    // starting at 10 fail on 10 < 10.
    auto overlap = [](const UI::Rect& p, const UI::Rect& q) {
        return p.x < q.x + q.width && q.x < p.x + p.width && p.y < q.y + q.height && q.y < p.y + p.height;
    };
    for (glm::ivec2 screen : {glm::ivec2(1920, 1080), glm::ivec2(1024, 768), glm::ivec2(2340, 1080)}) {
        SCOPED_TRACE(std::to_string(screen.x) + "x" + std::to_string(screen.y));
        canvas->screenOverride = screen;
        // The layout has to run after each change of screen size, or the boxes would still be
        // those of the previous shape.
        canvas->Layout();
        // The boxes are in canvas units, so the height in pixels is divided by the scale factor
        // before the two are compared. y grows upwards: with h = 1000 the prompt's lower edge must
        // be at 680 or higher.
        const float h = canvas->screenSize().y / canvas->scaleFactor();
        const UI::Rect prompt = box("Tap To Start/Label");
        EXPECT_GE(prompt.y, 0.68f * h) << "above the middle of the view, where the car is";
        EXPECT_FALSE(overlap(prompt, box("Fuel"))) << "the fuel gauge";
        EXPECT_FALSE(overlap(prompt, box("Coins"))) << "the coin counter";
        EXPECT_FALSE(overlap(box("Fuel/Icon"), box("Fuel/Fill"))) << "the can stands before the bar";
    }
}

} // namespace
