// The HUD through the game states with the real state machine, popups and music
// handler: which end popup a level shows, pause and resume, the music ducking under the
// end popups, the continue button's targets, and one level won and continued headless.
#include "test_world.hpp"

#include <audio_localization/volume.hpp>
#include <backend/account/account_services.hpp>
#include <core/log.hpp>
#include <foundation/config_manager.hpp>
#include <foundation/player_preferences.hpp>
#include <front_end/hud/hud.hpp>
#include <front_end/hud/level_hud.hpp>
#include <level_flow/game_state_machine.hpp>
#include <level_flow/game_state_machine_config.hpp>
#include <level_flow/scene_loading.hpp>
#include <progression/grand_tour_config.hpp>
#include <progression/grand_tour_controller.hpp>
#include <progression/progress_update_service.hpp>
#include <scene/scene_object.hpp>
#include <track/fuel.hpp>
#include <track/level_coin_storage.hpp>
#include <ui/button.hpp>
#include <ui/canvas_group.hpp>
#include <ui/text.hpp>
#include <vehicles/level_session.hpp>

#include <cmath>

using namespace Vantorel;
using namespace Vantorel::Engine;

namespace {

// Plays the HUD against the registered state machine and popup manager, advancing time by hand
// with the test clock. SetUp fetches both services and shortens the timers. Most tests then call
// MakeHud and Drive in that order, fire a trigger or click a button, step the clock and look at
// the top popup, the buttons or the music volume. Two tests open a Grand Tour level instead, so
// the HUD comes with the level and the loader and hud fields stay null. The loss kind and the
// continue button are also checked without a driven level.
class HudTest : public Testing::GameTest {
protected:
    void SetUp() override {
        GameTest::SetUp();
        DependencyManager::Initialize();
        machine = DependencyManager::Get<GameStateMachine>();
        popups = DependencyManager::Get<PopupManager>();
        ASSERT_TRUE(machine && popups);
        auto* c = DependencyManager::Get<ConfigManager>()->GetConfig<GameStateMachineConfig>();
        // These values fit the waits in the tests: Drive runs 1.5 s, which covers the 1 s
        // countdown, and the end popup is looked for 0.5 s after the end trigger, which covers the
        // 0.2 s delay. Raising them means lengthening those waits.
        c->secondsToStart = 1;
        c->winDelay = c->loseDelay = 0.2f;
    }
    void MakeHud() {
        SceneObject& holder = world->CreateObject("HUD");
        loader = &holder.AddComponent<LevelHudLoader>();
        // The HUD exists as soon as the loader component is added, so it is checked without
        // stepping the clock.
        ASSERT_NE(loader->hud(), nullptr);
        hud = loader->hud()->GetComponent<Hud>();
        ASSERT_NE(hud, nullptr);
        // A stand-in for the skill button panel (its own template comes with the skills).
        SceneObject& skill = world->CreateObject("Skill Button", loader->hud());
        // SkillOpacity reads a CanvasGroup from this object, and none is added here, so one has to
        // be attached by the time the opacity is read.
        hud->skillButtonObject.Reset(&skill);
    }
    // Takes the machine from a fresh run to driving: Run, one frame, a tap, then 1.5 s to outlast
    // the countdown. The closing assert reports a run that stopped short here, before a test sends
    // its own trigger.
    void Drive() {
        machine->Run(LevelType::Forest);
        clock->Step();
        machine->SetTrigger(TriggerType::Tap);
        clock->Run(1.5);
        ASSERT_TRUE(dynamic_cast<PlayGameState*>(machine->currentState()));
    }
    bool PauseButtonShown() { return loader->hud()->Find("Pause Button")->activeSelf(); }
    float SkillOpacity() { return hud->skillButtonObject->GetComponent<UI::CanvasGroup>()->alpha; }
    // With no popup open this gives an empty string, so a comparison fails with a readable name
    // instead of dereferencing null.
    std::string TopPopupName() { return popups->current() ? popups->current()->sceneObject().name() : std::string(); }
    GameStateMachine* machine = nullptr;
    PopupManager* popups = nullptr;
    LevelHudLoader* loader = nullptr;
    Hud* hud = nullptr;
};

// The spend speed is weighed first: at speed 0 even an empty tank means DriverDown. While fuel is
// being spent, 30 left of 100 is DriverDown, and 0 left, the tank's lower limit, is OutOfFuel. A
// processor with no tank counts as an empty one.
TEST(HudLossKind, OutOfFuelOnlyWhenFuelWasSpentAndTheTankIsAtItsLowerLimit) {
    struct Case {
        const char* name;
        float spendSpeed;
        std::optional<float> fuelLeft; // nothing: no tank
        LossKind expected;
    } cases[] = {
        {"spending, tank at its lower limit", 1.0f, 0.0f, LossKind::OutOfFuel},
        {"spending, fuel left", 1.0f, 30.0f, LossKind::DriverDown},
        {"fuel not spent in this level", 0.0f, 0.0f, LossKind::DriverDown},
        {"spending, no tank", 1.0f, std::nullopt, LossKind::OutOfFuel},
    };
    for (const Case& c : cases) {
        FuelProcessor fuel;
        fuel.SetSpendSpeed(c.spendSpeed);
        // An empty optional leaves the processor without a tank, which is a different case from a
        // tank holding 0.
        if (c.fuelLeft) {
            fuel.fuelTank = std::make_unique<FuelTank>(0.0f, 100.0f);
            fuel.fuelTank->SetFuelAmount(*c.fuelLeft);
        }
        EXPECT_EQ(LossKindOf(&fuel), c.expected) << c.name;
    }
    // A null processor is accepted and gives DriverDown, unlike an existing processor that spends
    // fuel and has no tank.
    EXPECT_EQ(LossKindOf(nullptr), LossKind::DriverDown);
}

// Plays three runs back to back in one world. Each round adds 6 coins and expects "+ 6", so a
// count carried over from the round before would show as 12.
TEST_F(HudTest, EachEndShowsItsPopupWithTheRunsCoins) {
    struct Case {
        TriggerType end;
        bool tankEmpty;
        const char* popup;
    } cases[] = {{TriggerType::Won, false, "Win Popup"},
                 {TriggerType::Lost, false, "Driver Down Popup"},
                 {TriggerType::Lost, true, "Out Of Fuel Popup"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.popup);
        MakeHud();
        Drive();
        EXPECT_TRUE(PauseButtonShown());
        EXPECT_FLOAT_EQ(SkillOpacity(), 1.0f);
        DependencyManager::Get<LevelCoinStorage>()->AddCoins(6);
        auto* fuel = DependencyManager::Get<FuelProcessor>();
        ASSERT_NE(fuel->fuelTank, nullptr);
        // Empties the tank before the Lost trigger, because the tank is what separates the two
        // loss cases. The lower limit is read from the tank, so the case holds for a limit other
        // than 0.
        if (c.tankEmpty) fuel->fuelTank->SetFuelAmount(fuel->fuelTank->lowerLimit());
        clock->Step();
        machine->SetTrigger(c.end);
        clock->Run(0.5);
        EXPECT_EQ(TopPopupName(), c.popup);
        auto* reward = dynamic_cast<PopupWithReward*>(popups->current());
        ASSERT_NE(reward, nullptr);
        EXPECT_EQ(reward->rewardLabel->text, "+ 6") << "the coins of the run, after the level's count was reported";
        EXPECT_FALSE(PauseButtonShown());
        EXPECT_FLOAT_EQ(SkillOpacity(), 0.0f);
        // The level goes (a retry or the next level): its popup goes with it.
        world->DestroyImmediate(loader->sceneObject());
        // Checked before the next step: the popup has to go together with the HUD object, not a
        // frame later.
        EXPECT_TRUE(popups->views.empty());
        clock->Step();
    }
}

TEST_F(HudTest, PauseOpensThePopupAndHidesTheButtonsResumeBringsThemBack) {
    MakeHud();
    Drive();
    loader->hud()->Find("Pause Button")->GetComponent<UI::Button>()->Click();
    clock->Step();
    ASSERT_TRUE(dynamic_cast<PauseState*>(machine->currentState()));
    EXPECT_EQ(TopPopupName(), "Pause Popup");
    EXPECT_FALSE(PauseButtonShown());
    EXPECT_FLOAT_EQ(SkillOpacity(), 0.0f);
    // Opacity 0 alone does not stop a canvas group from taking input, so the interactable flag is
    // checked as well.
    EXPECT_FALSE(hud->skillButtonObject->GetComponent<UI::CanvasGroup>()->interactable);

    popups->current()->sceneObject().Find("Resume")->GetComponent<UI::Button>()->Click();
    clock->Step();
    ASSERT_TRUE(dynamic_cast<PlayGameState*>(machine->currentState()));
    // The state changes on the first step after the click. The popup and the buttons are checked
    // after this second one, and the Step(2) below allows the same two frames.
    clock->Step();
    EXPECT_TRUE(popups->views.empty());
    EXPECT_TRUE(PauseButtonShown());
    EXPECT_FLOAT_EQ(SkillOpacity(), 1.0f);

    // Resumed by the machine's own trigger (the pause key): the popup goes too.
    machine->SetTrigger(TriggerType::Pause);
    clock->Step();
    EXPECT_EQ(popups->views.size(), 1u);
    machine->SetTrigger(TriggerType::Unpause);
    clock->Step(2);
    EXPECT_TRUE(popups->views.empty());
}

// Samples the volume once per frame and reads the whole curve afterwards: down from 0.8 to 0.4, a
// hold, and back up.
TEST_F(HudTest, TheWinPopupDucksTheMusicAndBringsItBack) {
    auto* music = DependencyManager::Get<MusicVolumeHandler>();
    music->SetVolumeLevel(0.8f);
    MakeHud();
    Drive();
    machine->SetTrigger(TriggerType::Won);
    std::vector<float> levels;
    // Four seconds of frames cover the 0.2 s delay, the 0.7 s fade down and the 1 s hold, and
    // leave time for the way back.
    for (int frame = 0; frame < 60 * 4; ++frame) {
        clock->Step();
        levels.push_back(music->GetVolumeLevel());
    }
    ASSERT_EQ(TopPopupName(), "Win Popup");
    const float lowest = *std::min_element(levels.begin(), levels.end());
    EXPECT_NEAR(lowest, 0.4f, 1e-4f);
    // The fade down: steps of (0.8 - 0.4) / 7 every 0.1 s of real time.
    std::vector<float> distinct;
    // One fade step lasts several frames, so equal neighbours are merged. The list then starts at
    // about 0.8, 0.743, 0.686.
    for (float l : levels)
        if (distinct.empty() || std::fabs(distinct.back() - l) > 1e-6f) distinct.push_back(l);
    // The starting level and the seven steps down make eight different values.
    ASSERT_GE(distinct.size(), 8u);
    EXPECT_NEAR(distinct[0] - distinct[1], 0.4f / 7.0f, 1e-3f);
    EXPECT_NEAR(distinct[1] - distinct[2], 0.4f / 7.0f, 1e-3f);
    // Held at the ducked level for a second.
    const auto held = std::count_if(levels.begin(), levels.end(), [](float l) { return std::fabs(l - 0.4f) < 1e-4f; });
    // One second is 60 frames. The margin allows for the hold starting or ending between two
    // frames.
    EXPECT_GE(held, 58);
    EXPECT_LE(held, 66);
    EXPECT_NEAR(levels.back(), 0.8f, 1e-4f) << "back to the level before the popup";
    // The stored preference must end at the player's level too, otherwise a ducked value would be
    // loaded at the next start.
    EXPECT_NEAR(PlayerPreferencesExtended::GetFloat("MusicVolume"), 0.8f, 1e-4f);
    EXPECT_FALSE(music->volumeMuted());
}

TEST_F(HudTest, ClosingTheWinPopupWhileDuckedRestoresTheMusic) {
    auto* music = DependencyManager::Get<MusicVolumeHandler>();
    music->SetVolumeLevel(0.8f);
    MakeHud();
    Drive();
    machine->SetTrigger(TriggerType::Won);
    clock->Run(0.9); // the delay, then halfway down
    // Makes sure the fade has begun, since otherwise the check at the end would pass without
    // anything being restored.
    ASSERT_LT(music->GetVolumeLevel(), 0.8f);
    popups->CloseAll();
    clock->Run(1.5);
    EXPECT_NEAR(music->GetVolumeLevel(), 0.8f, 1e-4f);
}

// Two getters are compared here: GetVolumeLevel is what is heard, 0 while muted, and volumeLevel
// is the remembered 0.6.
TEST_F(HudTest, MutedMusicIsLeftAloneByTheEndPopups) {
    auto* music = DependencyManager::Get<MusicVolumeHandler>();
    music->SetVolumeLevel(0.6f);
    music->ChangeVolumeStatus();
    ASSERT_TRUE(music->volumeMuted());
    MakeHud();
    Drive();
    machine->SetTrigger(TriggerType::Lost);
    clock->Run(1.0);
    // The popup must really have opened, or the muted music would not have been put to the test.
    ASSERT_FALSE(popups->views.empty());
    EXPECT_EQ(music->GetVolumeLevel(), 0.0f);
    popups->CloseAll();
    clock->Run(2.0);
    EXPECT_TRUE(music->volumeMuted());
    EXPECT_EQ(music->GetVolumeLevel(), 0.0f);
    EXPECT_NEAR(music->volumeLevel(), 0.6f, 1e-6f) << "the audible level is kept for the mute button";
}

TEST_F(HudTest, ContinueGoesToTheNextLevelOrToTheMapWhenTheStageLevelRepeats) {
    auto* tour = DependencyManager::Get<GrandTourController>();
    auto* config = DependencyManager::Get<GrandTourConfig>();
    auto* updates = DependencyManager::Get<ProgressUpdateService>();
    ASSERT_TRUE(tour && config && updates);
    // Raises the completion event directly, so the tour moves on without a request to the backend.
    auto completed = [&](int level) { // a level report's answer
        Backend::CompleteTrackLevelResponse r;
        r.level = level;
        r.track = "forest";
        updates->CompletedTrack.Invoke(r);
    };
    SceneObject& o = world->CreateObject("Continue");
    o.AddComponent<UI::Button>();
    auto& button = o.AddComponent<ContinueButton>();
    button.scene._sceneName = "GrandTour";

    completed(2); // levels 1 and 2 done: level 3 next
    ASSERT_EQ(tour->GetCurrentLevel(LevelType::Forest), 3);
    ContinueButton::Target next = button.ClickTarget();
    ASSERT_TRUE(next.levelType.has_value());
    EXPECT_EQ(*next.levelType, LevelType::Forest);
    // GetHash counts from 0, so index 2 is level 3. GrandTourHash, used further down, counts from
    // 1.
    EXPECT_EQ(next.hash, *config->GetHash(LevelType::Forest, 2));

    // Only forest reaches the end of the stage while the other types stay behind. The stage cannot
    // advance, so forest repeats its last level.
    completed(tour->maxStageLevel()); // at the stage's end, the others behind
    ASSERT_TRUE(tour->RepeatingStageLevel(LevelType::Forest));
    ContinueButton::Target map = button.ClickTarget();
    // A target without a level type means a plain scene, here the one set on the button above.
    EXPECT_FALSE(map.levelType.has_value());
    EXPECT_EQ(map.scene, "GrandTour");
}

TEST_F(HudTest, ContinueWaitsForTheLevelReport) {
    auto* coins = DependencyManager::Get<LevelCoinStorage>();
    coins->SetCompleteTrackDataSucceeded(false);
    SceneObject& o = world->CreateObject("Continue");
    auto& b = o.AddComponent<UI::Button>();
    o.AddComponent<ContinueButton>();
    clock->Step();
    EXPECT_FALSE(b.interactable()) << "disabled while the level is being reported";
    // The button is checked with no step in between, so it has to react to the change itself and
    // not on its next update.
    coins->SetCompleteTrackDataSucceeded(true);
    EXPECT_TRUE(b.interactable());
}

// One level won headless: the win popup opens, CONTINUE loads the next Grand Tour level.
// The level label names the Grand Tour level being played, not the tour's current one
// (a level opened directly, or a finished one played again).
TEST_F(HudTest, TheLevelLabelNamesTheLevelBeingPlayed) {
    // Level 7 is opened while the tour still stands at 1, so the digit in the label shows which of
    // the two numbers was used. Searching for digits leaves the wording around them free.
    auto seventh = GrandTourHash(LevelType::Forest, 7);
    ASSERT_TRUE(seventh);
    ASSERT_TRUE(OpenLevel(*world, {LevelType::Forest, *seventh, 1}));
    clock->Step(3);
    ASSERT_EQ(DependencyManager::Get<GrandTourController>()->GetCurrentLevel(LevelType::Forest), 1);
    SceneObject* label = world->FindObject("Level Label");
    ASSERT_NE(label, nullptr);
    const std::string text = label->GetComponent<UI::Text>()->text;
    EXPECT_NE(text.find('7'), std::string::npos) << text;
    EXPECT_EQ(text.find('1'), std::string::npos) << text;
}

TEST_F(HudTest, AWonLevelContinuesIntoTheNextLevel) {
    auto first = GrandTourHash(LevelType::Forest, 1);
    auto second = GrandTourHash(LevelType::Forest, 2);
    ASSERT_TRUE(first && second);
    ASSERT_TRUE(OpenLevel(*world, {LevelType::Forest, *first, 1}));
    clock->Step();
    machine->SetTrigger(TriggerType::Tap);
    clock->Run(1.5);
    ASSERT_TRUE(dynamic_cast<PlayGameState*>(machine->currentState()));
    // Kept so that a later, higher count proves the next scene started the machine again.
    const int runsBefore = machine->runCount();
    machine->SetTrigger(TriggerType::Won); // the finish line's trigger
    clock->Run(1.0);
    ASSERT_EQ(TopPopupName(), "Win Popup");
    auto* coins = DependencyManager::Get<LevelCoinStorage>();
    // The report arrives after some frames; the limit of 600 turns a missing answer into a failed
    // assert instead of an endless loop.
    for (int i = 0; i < 600 && !coins->CompleteTrackDataSucceeded(); ++i) clock->Step();
    ASSERT_TRUE(coins->CompleteTrackDataSucceeded()) << "the result is reported (stored offline and answered locally)";
    EXPECT_EQ(DependencyManager::Get<GrandTourController>()->GetCurrentLevel(LevelType::Forest), 2);

    auto* cont = popups->current()->sceneObject().Find("Continue")->GetComponent<UI::Button>();
    ASSERT_TRUE(cont->interactable());
    cont->Click();
    auto* sceneLoader = DependencyManager::Get<SceneLoader>();
    // Both conditions are needed: just after the click the loader may not be loading yet, and the
    // run count may rise before loading has finished.
    for (int i = 0; i < 600 && (machine->runCount() == runsBefore || sceneLoader->loading()); ++i) clock->Step();
    clock->Step(5);
    auto* levels = DependencyManager::Get<LevelLoader>();
    ASSERT_TRUE(levels->levelHash.has_value());
    EXPECT_EQ(*levels->levelHash, *second);
    EXPECT_GT(machine->runCount(), runsBefore) << "the next level's scene ran the machine";
    EXPECT_TRUE(dynamic_cast<WaitForTapState*>(machine->currentState()));
    // Any popup found here fails the comparison and prints its name. Closing it lets the loop move
    // on to the one below and end.
    for (Popup* p = popups->current(); p; p = popups->current()) {
        EXPECT_EQ(p->sceneObject().name(), "") << "no popup is left over the next level";
        p->Close();
    }
}

} // namespace
