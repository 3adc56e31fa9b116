/*
 * Steps the game state machine frame by frame and checks its current state, the time scale and the
 * game time. A run goes from waiting for a tap through a countdown to play, then through a delayed
 * end to the final win or loss. Tests queue triggers with TriggerNextFrame and then call Frame,
 * which steps the clock and removes the hooks that have fired. The last test checks that the start
 * overlay shows and hides its parts along with these states.
 */
#include "test_world.hpp"

#include <core/controls.hpp>
#include <foundation/config_manager.hpp>
#include <level_flow/game_state_machine.hpp>
#include <level_flow/game_state_machine_config.hpp>

using namespace Vantorel;
using namespace Vantorel::Engine;

namespace {

class StateMachineTest : public Testing::GameTest {
protected:
    void SetUp() override {
        GameTest::SetUp();
        DependencyManager::Initialize();
        machine = DependencyManager::Get<GameStateMachine>();
        ASSERT_NE(machine, nullptr);
        // Known delays, whatever the shipped file says.
        auto* configs = DependencyManager::Get<ConfigManager>();
        // The step counts in the tests rest on these delays: at 60 frames a second, 3 s is 180
        // frames, 1 s is 60 and 0.5 s is 30.
        auto* c = configs->GetConfig<GameStateMachineConfig>();
        ASSERT_NE(c, nullptr);
        c->secondsToStart = 3;
        c->winDelay = 1.0f;
        c->loseDelay = 0.5f;
        // The name is stored as a string at once, so the list stays valid after the machine
        // replaces the state object.
        machine->StateChanged.Subscribe([this](IGameState* s) { states.push_back(s->name()); });
    }
    template <class T>
    bool In() const {
        return dynamic_cast<T*>(machine->currentState()) != nullptr;
    }
    // Raises a trigger with the frame's input, as a button or a collision would.
    void TriggerNextFrame(TriggerType t) {
        // The hook needs its own token, which exists only once Subscribe has returned. The shared
        // pointer lets the hook's copy see the value assigned afterwards.
        auto token = std::make_shared<SubscriptionToken>();
        *token = loop->inputHooks.Subscribe([this, t, token] {
            machine->SetTrigger(t);
            // Removal is left to Frame, so that the hook list is not changed while it is being
            // invoked. Advance with Frame after queueing a trigger: clock->Run does not clear this
            // list, and the hook would fire again on every step.
            pendingRemoval.push_back(*token);
        });
    }
    void Frame(int n = 1) {
        for (int i = 0; i < n; ++i) {
            clock->Step();
            for (auto t : pendingRemoval) loop->inputHooks.Unsubscribe(t);
            pendingRemoval.clear();
        }
    }
    // A failed ASSERT here leaves only this helper; the calling test carries on.
    void ToPlay() {
        machine->Run(LevelType::Forest);
        TriggerNextFrame(TriggerType::Tap);
        Frame();
        clock->Run(3.0);
        ASSERT_TRUE(In<PlayGameState>());
    }
    GameStateMachine* machine = nullptr;
    std::vector<std::string> states;
    std::vector<SubscriptionToken> pendingRemoval;
};

} // namespace

TEST_F(StateMachineTest, WaitsForTheTapWithGameTimeStopped) {
    // Starts as a type other than the one passed to Run, so the check fails if the event never
    // arrives.
    LevelType started = LevelType::Air;
    machine->MachineStarted.Subscribe([&](LevelType t) { started = t; });
    machine->Run(LevelType::Urban);
    EXPECT_EQ(started, LevelType::Urban);
    Frame(600);
    EXPECT_TRUE(In<WaitForTapState>());
    EXPECT_EQ(Time::timeScale(), 0.0f);
    EXPECT_DOUBLE_EQ(Time::time(), 0.0);
}

TEST_F(StateMachineTest, CountdownRunsOnRealTimeAndPlayStartsRightAfterIt) {
    machine->Run(LevelType::Forest);
    TriggerNextFrame(TriggerType::Tap);
    Frame();
    ASSERT_TRUE(In<CountdownGameState>());
    EXPECT_EQ(Time::timeScale(), 0.0f);
    Frame(179); // 2.983 s of real time after the tap
    EXPECT_TRUE(In<CountdownGameState>());
    Frame(); // 3 s have passed
    EXPECT_TRUE(In<PlayGameState>());
    EXPECT_EQ(Time::timeScale(), 1.0f);
    // The frame that enters play adds no game time, so play begins at exactly zero.
    EXPECT_DOUBLE_EQ(Time::time(), 0.0);
}

TEST_F(StateMachineTest, WonAndLostTogetherWins) {
    ToPlay();
    TriggerNextFrame(TriggerType::Won | TriggerType::Lost);
    Frame();
    EXPECT_TRUE(In<DelayedGameState<WinGameState>>());
}

TEST_F(StateMachineTest, LostThenWonDuringTheDelayLoses) {
    ToPlay();
    TriggerNextFrame(TriggerType::Lost);
    Frame();
    const double lostAt = Time::time();
    TriggerNextFrame(TriggerType::Won);
    Frame();
    EXPECT_EQ(Time::timeScale(), 1.0f); // play goes on during the delay
    clock->Run(0.5);
    EXPECT_TRUE(In<LostGameState>());
    // The state changes on a frame boundary, so the delay may measure 30 or 31 frames. The
    // tolerance of a frame and a half (0.025 s) covers the extra 0.017 s.
    EXPECT_NEAR(Time::time() - lostAt, 0.5, 1.5 / 60);
    EXPECT_EQ(Time::timeScale(), 0.0f);
    const double stoppedAt = Time::time();
    TriggerNextFrame(TriggerType::Pause);
    Frame(60);
    EXPECT_TRUE(In<LostGameState>()); // final: triggers are ignored
    EXPECT_DOUBLE_EQ(Time::time(), stoppedAt);
}

TEST_F(StateMachineTest, PauseStopsTimeAndDropsAWinRaisedMeanwhile) {
    ToPlay();
    TriggerNextFrame(TriggerType::Pause | TriggerType::Won); // the pause wins the frame
    Frame();
    ASSERT_TRUE(In<PauseState>());
    EXPECT_EQ(Time::timeScale(), 0.0f);
    // This second win is raised inside the pause, the first in the frame that began it. Either
    // one, if kept, would start the delayed win soon after play resumes.
    TriggerNextFrame(TriggerType::Won);
    Frame(10);
    EXPECT_TRUE(In<PauseState>());
    TriggerNextFrame(TriggerType::Unpause);
    Frame();
    EXPECT_TRUE(In<PlayGameState>());
    EXPECT_EQ(Time::timeScale(), 1.0f);
    Frame(60);
    EXPECT_TRUE(In<PlayGameState>()); // the dropped win did not come back
}

TEST_F(StateMachineTest, TriggersNobodyLooksAtAreDropped) {
    machine->Run(LevelType::Forest);
    TriggerNextFrame(TriggerType::Won); // during the wait for the tap
    Frame();
    TriggerNextFrame(TriggerType::Tap);
    Frame();
    clock->Run(3.0);
    ASSERT_TRUE(In<PlayGameState>());
    // A win kept from the wait would have ended play within these frames.
    Frame(10);
    EXPECT_TRUE(In<PlayGameState>());
}

TEST_F(StateMachineTest, LeavingTheLevelMidwayLeavesTheMachineIdleAtNormalSpeed) {
    machine->Run(LevelType::Forest);
    TriggerNextFrame(TriggerType::Tap);
    Frame(30); // mid countdown
    // The countdown holds the time scale at 0, so leaving it early must bring back 1. ToPlay below
    // then shows that the machine can be run again from idle.
    machine->SetState(std::make_unique<IdleGameState>(*machine));
    EXPECT_EQ(Time::timeScale(), 1.0f);
    ToPlay();
    TriggerNextFrame(TriggerType::Won);
    // Ten frames are well short of the 60 of the win delay, so the delayed state is still current
    // when it is replaced.
    Frame(10); // mid delayed end
    machine->SetState(std::make_unique<IdleGameState>(*machine));
    EXPECT_EQ(Time::timeScale(), 1.0f);
    machine->SetState(nullptr); // ignored
    EXPECT_TRUE(In<IdleGameState>());
}

TEST_F(StateMachineTest, FullRunStateOrder) {
    ToPlay();
    TriggerNextFrame(TriggerType::Won);
    Frame();
    clock->Run(1.0);
    EXPECT_TRUE(In<WinGameState>());
    // The exact list also fails on a repeated or extra state change, not just on a wrong order.
    EXPECT_EQ(states, (std::vector<std::string>{"WaitForTapState", "CountdownGameState", "PlayGameState",
                                                "DelayedGameState<WinGameState>", "WinGameState"}));
}

namespace {
struct TapButton : Component, IClickControl {
    Event<> clicked;
    Event<>& onClick() override { return clicked; }
    bool interactable() const override { return true; }
    void SetInteractable(bool) override {}
};
} // namespace

TEST_F(StateMachineTest, StartOverlayFollowsTheStates) {
    auto& overlay = world->CreateObject("overlay");
    // The overlay stays off until the view has both references, so whatever the view does on
    // becoming active finds them set.
    overlay.SetActive(false);
    auto& tap = world->CreateObject("tap", &overlay);
    auto& button = tap.AddComponent<TapButton>();
    auto& countdown = world->CreateObject("countdown", &overlay);
    auto& view = overlay.AddComponent<GameStateView>();
    view.tapButton.Reset(&tap);
    view.countdownView.Reset(&countdown);
    overlay.SetActive(true);

    machine->Run(LevelType::Forest);
    EXPECT_TRUE(tap.activeSelf());
    EXPECT_FALSE(countdown.activeSelf());
    // Raised between frames, the trigger waits for the next step, so no input hook is needed here.
    button.clicked.Invoke(); // a click raises Tap
    Frame();
    EXPECT_FALSE(tap.activeSelf());
    EXPECT_TRUE(countdown.activeSelf());
    clock->Run(3.0);
    EXPECT_FALSE(tap.activeSelf());
    EXPECT_FALSE(countdown.activeSelf());
}
