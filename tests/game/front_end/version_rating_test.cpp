// The application version read from the packaged data folder, its label, and the store
// rating prompt after won levels with its failures reported to the backend's error log.
#include "test_world.hpp"

#include <backend/account/logger_service.hpp>
#include <backend/backend_request.hpp>
#include <backend/request_sender.hpp>
#include <core/json.hpp>
#include <content/application_version.hpp>
#include <core/log.hpp>
#include <foundation/player_preferences.hpp>
#include <front_end/popups.hpp>
#include <level_flow/game_state_machine.hpp>
#include <rating_prompt/rate_us.hpp>
#include <scene/scene_object.hpp>
#include <ui/text.hpp>

#include <climits>
#include <fstream>

using namespace Vantorel;
using namespace Vantorel::Engine;

namespace {

// Feeds the version service good and broken files, then takes the rating prompt through several
// starts, where releasing and initializing the container again stands for restarting the
// application. Wins are set directly on the game state machine, and their effect is read from the
// stored counters and the popup manager's views. The prompt's delays are checked by running the
// clock to just before and just after they end. The last test replaces the request sender before
// the failure is reported, so the report can be read from memory.
class VersionTest : public Testing::GameTest {
protected:
    std::filesystem::path Write(const std::string& body) {
        auto file = prefsDir / "Version.json";
        // The temporary stream closes at the end of the statement, so the text is in the file
        // before the path is returned. Opening truncates, so each case replaces the text of the
        // one before.
        std::ofstream(file) << body;
        return file;
    }
};

TEST_F(VersionTest, FileFallbackAndLabel) {
    struct Case {
        const char* name;
        std::string body;
        bool loaded;
        const char* full;
        const char* label;
    } cases[] = {
        {"a good file", R"({"environment": "prod", "major": 1, "minor": 4, "build": 0, "revision": 27, "bundlesDownloadPath": "b"})", true, "1.4.0.27", "prod.27"},
        {"revision 0", R"({"environment": "qa", "major": 2, "minor": 0, "build": 1, "revision": 0})", true, "2.0.1.0", "qa.2147483647"},
        {"a negative part", R"({"environment": "prod", "major": 1, "minor": -4, "build": 0, "revision": 27})", false, "0.0.0.0", "unknown.2147483647"},
        {"a missing part", R"({"environment": "prod", "major": 1, "minor": 4, "build": 0})", false, "0.0.0.0", "unknown.2147483647"},
        {"not JSON", "{ major: 1", false, "0.0.0.0", "unknown.2147483647"},
        {"a text for a number", R"({"environment": "prod", "major": "1", "minor": 4, "build": 0, "revision": 2})", false, "0.0.0.0", "unknown.2147483647"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // New for each case, so the one error expected of a rejected file is not mixed with errors
        // from earlier cases.
        LogCapture log;
        ApplicationVersion v(Write(c.body));
        EXPECT_EQ(v.loaded(), c.loaded);
        EXPECT_EQ(v.GetFullVersionString(), c.full);
        EXPECT_EQ(v.LabelText(), c.label);
        EXPECT_EQ(log.Count(LogLevel::Error), c.loaded ? 0u : 1u);
        if (!c.loaded) EXPECT_TRUE(log.Contains(LogLevel::Error, "Version.json"));
    }
    LogCapture log;
    // Here the folder is missing as well as the file; the build number falls back to the same
    // INT_MAX as for a rejected file.
    ApplicationVersion missing(prefsDir / "nothing" / "Version.json");
    EXPECT_FALSE(missing.loaded());
    EXPECT_EQ(missing.GetBuildNumber(), INT_MAX);
    EXPECT_TRUE(log.Contains(LogLevel::Error, "missing"));
}

TEST_F(VersionTest, ThePackagedFileIsReadAndTheLabelShowsIt) {
    DependencyManager::Initialize();
    auto* v = DependencyManager::Get<ApplicationVersion>();
    ASSERT_NE(v, nullptr);
    EXPECT_TRUE(v->loaded()) << "the build ships StreamingAssets/Version.json";
    SceneObject& o = world->CreateObject("Version");
    auto& text = o.AddComponent<UI::Text>();
    o.AddComponent<VersionLabel>();
    clock->Step();
    // Built from the service's own values, so a new packaged version does not break the test. For
    // "prod" and 27 it would be "prod.27".
    EXPECT_EQ(text.text, v->environment + "." + std::to_string(v->GetBuildNumber()));
}

class RateUsTest : public Testing::GameTest {
protected:
    // Only the state change is made, no level is played. The container has to be initialized
    // first, because the machine comes from it.
    void Win() {
        auto* m = DependencyManager::Get<GameStateMachine>();
        m->SetState(std::make_unique<WinGameState>(*m));
    }
};

TEST_F(RateUsTest, StartsAndWinsKeepTheirCountsAndTheDialogShowsFromTheSecondStart) {
    DependencyManager::Initialize();
    EXPECT_EQ(PlayerPreferencesExtended::GetInt("SessionCount"), 1);
    EXPECT_EQ(PlayerPreferencesExtended::GetInt("NextRateUsPopup"), 2);
    auto* popups = DependencyManager::Get<PopupManager>();
    Win();
    // The win sets the session count back to 0 and moves the next value from 2 to 10, although no
    // dialog shows. The second start then counts from 0 to 1.
    EXPECT_EQ(PlayerPreferencesExtended::GetInt("SessionCount"), 0);
    EXPECT_EQ(PlayerPreferencesExtended::GetInt("NextRateUsPopup"), 10);
    clock->Run(2.0);
    EXPECT_TRUE(popups->views.empty()) << "a new player is not asked during the first start";

    // The second start: asked once, a moment after the win.
    DependencyManager::Release();
    DependencyManager::Initialize();
    EXPECT_EQ(PlayerPreferencesExtended::GetInt("SessionCount"), 1);
    popups = DependencyManager::Get<PopupManager>();
    Win();
    // One second after the win is too early and two are enough, so the delay ends between them.
    clock->Run(1.0);
    EXPECT_TRUE(popups->views.empty());
    clock->Run(1.0);
    ASSERT_EQ(popups->views.size(), 1u);
    EXPECT_EQ(popups->current()->sceneObject().name(), "Rate Us Popup");
    std::string opened;
    // openUri() gives access to a shared function, so the old one is kept and put back after the
    // click. Left in place, the lambda would refer to the local string after the test has ended.
    auto saved = RateUsManager::openUri();
    RateUsManager::openUri() = [&](const std::string& uri) { opened = uri; return true; };
    popups->current()->sceneObject().Find("Rate")->GetComponent<RateUsStoreButton>()->OnClick();
    RateUsManager::openUri() = saved;
    EXPECT_EQ(opened, RateUsManager::StoreUri());
    EXPECT_NE(opened.find(RateUsManager::PACKAGE_ID), std::string::npos);
    clock->Step();
    EXPECT_TRUE(popups->views.empty());
    Win();
    clock->Run(2.0);
    EXPECT_TRUE(popups->views.empty()) << "once per start, never after the store page was opened";
}

TEST_F(RateUsTest, TheDialogWaitsForTheWinPopupAndNeverInterruptsAnAttempt) {
    DependencyManager::Initialize();
    DependencyManager::Release();
    DependencyManager::Initialize(); // the second start: the dialog may show
    auto* popups = DependencyManager::Get<PopupManager>();
    auto* collection = DependencyManager::Get<PopupCollection>();
    auto* machine = DependencyManager::Get<GameStateMachine>();
    Win();
    // The win popup opens before the dialog's delay has run out, so the dialog finds the stack
    // occupied and stays away for the whole 5 seconds.
    ASSERT_TRUE(popups->Show(collection->winPopup));
    clock->Run(5.0);
    ASSERT_EQ(popups->views.size(), 1u) << "the win popup is not covered";
    // RETRY: the popup closes as the next attempt waits for its tap.
    popups->Close();
    machine->SetState(std::make_unique<WaitForTapState>(*machine));
    clock->Run(5.0);
    EXPECT_TRUE(popups->views.empty()) << "not over a retried attempt";
    // The question raised by the win stays pending through the wait for the tap and the run. It
    // shows nothing here, yet the idle state below brings it up without another win.
    machine->SetState(std::make_unique<PlayGameState>(*machine));
    clock->Run(2.0);
    EXPECT_TRUE(popups->views.empty());
    // Back in the menus: asked once things are quiet.
    machine->SetState(std::make_unique<IdleGameState>(*machine));
    // Nothing shows after 0.5 s and the dialog is there after 1.5 s, so the quiet time is counted
    // from the idle state and not from the win, which is long past.
    clock->Run(0.5);
    EXPECT_TRUE(popups->views.empty());
    clock->Run(1.0);
    ASSERT_EQ(popups->views.size(), 1u);
    EXPECT_EQ(popups->current()->sceneObject().name(), "Rate Us Popup");
}

// What leaves for the backend, kept instead of sent (the error report's only witness here).
class KeptRequests : public Engine::Object, public Backend::IRequestSender {
public:
    // Holding the shared pointer keeps the request readable after the send. The float is ignored
    // and the request gets no answer.
    void SendRequest(std::shared_ptr<Backend::BaseRequest> r, float) override { sent.push_back(std::move(r)); }
    std::vector<std::shared_ptr<Backend::BaseRequest>> sent;
};

TEST_F(RateUsTest, AFailingReviewServiceSendsOneErrorReport) {
    DependencyManager::Initialize();
    auto kept = std::make_unique<KeptRequests>();
    // Taken before the move below leaves kept null; the pointer is good only as long as the
    // container keeps the sender.
    KeptRequests* requests = kept.get();
    DependencyManager::Replace<Backend::IRequestSender>(std::make_unique<ImmediateFactory>(std::move(kept)));
    LogCapture log;
    DependencyManager::Get<RateUsManager>()->ReportFailure("PlayStoreNotFound");
    EXPECT_TRUE(log.Contains(LogLevel::Warning, "PlayStoreNotFound"));
    ASSERT_EQ(requests->sent.size(), 1u);
    ASSERT_TRUE(requests->sent[0]->data.has_value());
    // The request carries its body as an optional string of JSON, and the report's fields lie one
    // level down, under "data".
    Json body = Json::parse(*requests->sent[0]->data);
    EXPECT_EQ(body["data"]["bug"], "rate us not showing");
    EXPECT_EQ(body["data"]["reason"], "PlayStoreNotFound");
}

} // namespace
