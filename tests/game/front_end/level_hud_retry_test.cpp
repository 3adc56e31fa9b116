// The level HUD across attempts and the desktop's pause keys: a retry starts as clean as
// the first attempt, and Escape / P pause and resume through the state machine.
#include "test_world.hpp"

#include <foundation/config_manager.hpp>
#include <front_end/hud/level_hud.hpp>
#include <front_end/popups.hpp>
#include <input/input.hpp>
#include <level_flow/game_state_machine.hpp>
#include <level_flow/game_state_machine_config.hpp>
#include <scene/scene_object.hpp>
#include <time/time.hpp>
#include <track/level_coin_storage.hpp>
#include <ui/text.hpp>

#include <SDL.h>

using namespace Vantorel;
using namespace Vantorel::Engine;

namespace {

class LevelHudAttempts : public Testing::GameTest {
protected:
    void SetUp() override {
        GameTest::SetUp();
        Input::Reset();
        DependencyManager::Initialize();
        machine = DependencyManager::Get<GameStateMachine>();
        ASSERT_NE(machine, nullptr);
        auto* c = DependencyManager::Get<ConfigManager>()->GetConfig<GameStateMachineConfig>();
        c->secondsToStart = 1;
        c->winDelay = c->loseDelay = 0.2f;
    }
    void TearDown() override {
        Input::Reset();
        GameTest::TearDown();
    }
    // A level scene's HUD, as the scene makes it when it loads.
    void NewHud() {
        if (holder) world->DestroyImmediate(*holder);
        holder = &world->CreateObject("HUD");
        loader = &holder->AddComponent<LevelHudLoader>();
        ASSERT_NE(loader->hud(), nullptr);
        hud = loader->hud()->GetComponent<LevelHud>();
    }
    SceneObject& Child(const std::string& path) { return *loader->hud()->Find(path); }
    std::string TextOf(const std::string& path) { return Child(path).GetComponent<UI::Text>()->text; }
    void PlayUntilDriving() {
        machine->Run(LevelType::Forest);
        clock->Step();
        machine->SetTrigger(TriggerType::Tap);
        clock->Run(1.5);
        ASSERT_TRUE(dynamic_cast<PlayGameState*>(machine->currentState()));
    }
    // A key pressed for one frame, the way the window's event loop delivers it.
    void PressKey(int key) {
        SDL_Event e{};
        e.type = SDL_KEYDOWN;
        e.key.keysym.sym = key;
        Input::BeginFrame();
        Input::ProcessEvent(e);
        clock->Step();
        e.type = SDL_KEYUP;
        Input::BeginFrame();
        Input::ProcessEvent(e);
        clock->Step();
        Input::BeginFrame();
    }
    GameStateMachine* machine = nullptr;
    SceneObject* holder = nullptr;
    LevelHudLoader* loader = nullptr;
    LevelHud* hud = nullptr;
};

TEST_F(LevelHudAttempts, ARetryAfterAWinOrALossStartsCleanAndCountsCoinsAgain) {
    for (TriggerType end : {TriggerType::Won, TriggerType::Lost}) {
        SCOPED_TRACE(end == TriggerType::Won ? "after a win" : "after a loss");
        NewHud();
        PlayUntilDriving();
        DependencyManager::Get<LevelCoinStorage>()->AddCoins(4);
        clock->Step();
        machine->SetTrigger(end);
        clock->Run(1.0);
        ASSERT_NE(hud->end(), LevelEnd::None);

        // Retry: the scene loads again (a new HUD) while the machine still stands in the end state.
        NewHud();
        EXPECT_EQ(hud->end(), LevelEnd::None);
        EXPECT_TRUE(DependencyManager::Get<PopupManager>()->views.empty()) << "no end popup over the new attempt";
        EXPECT_EQ(TextOf("Coins/Count"), "0");
        PlayUntilDriving();
        EXPECT_TRUE(DependencyManager::Get<PopupManager>()->views.empty());
        DependencyManager::Get<LevelCoinStorage>()->AddCoins(3);
        clock->Step();
        EXPECT_EQ(TextOf("Coins/Count"), "3") << "the counter follows the new attempt";
        machine->SetTrigger(TriggerType::Lost);
        clock->Run(1.0);
    }
}

TEST_F(LevelHudAttempts, EscapeAndPPauseAndTheSameKeyResumes) {
    NewHud();
    PlayUntilDriving();
    for (int key : {SDLK_ESCAPE, SDLK_p}) {
        SCOPED_TRACE(key == SDLK_p ? "P" : "Escape");
        PressKey(key);
        ASSERT_TRUE(dynamic_cast<PauseState*>(machine->currentState()));
        EXPECT_EQ(Time::timeScale(), 0.0f);
        clock->Run(0.5);
        EXPECT_TRUE(dynamic_cast<PauseState*>(machine->currentState())) << "the pause holds without a key";
        PressKey(key);
        EXPECT_TRUE(dynamic_cast<PlayGameState*>(machine->currentState()));
        EXPECT_EQ(Time::timeScale(), 1.0f);
    }
    // Before the start (waiting for the tap) the key does not pause.
    machine->Run(LevelType::Forest);
    clock->Step();
    PressKey(SDLK_p);
    EXPECT_TRUE(dynamic_cast<WaitForTapState*>(machine->currentState()));
}

} // namespace
