// The account merge: a platform account that already belongs to another user.
#include "backend_fixture.hpp"

namespace Vantorel::Testing {
namespace {

using namespace Vantorel::Backend;
using namespace Vantorel::Backend::URI;

// Checks the figures of the merge summary, then drives a real account collision from sign-in to
// the player's choice. SetUpMerge leaves two users with progress and the merge popup open; a test
// then acts on the popups held by Popups and watches which user ends up logged in. The devices are
// told apart by environment variables, data folder and preference file, so these have to be
// switched in step with releasing and starting the services.
TEST(MergeDataViewTest, ShowsCoinsStageAndDriversPerType) {
    // Both totals are static hooks that outlive the view, so they are set back to null at the end
    // of the test.
    MergeDataView::stageCount = [] { return 3; };
    MergeDataView::driverCount = [](LevelType t) { return t == LevelType::Forest ? 4 : 2; };
    struct Case {
        int stage;
        bool hasStage;
        // One past the completed stage, capped at the three stages above: 2 shows 3, 5 also shows
        // 3, and a stage of 0 or no stage stat at all shows 1.
        const char* shown;
    } cases[] = {{2, true, "3"}, {5, true, "3"}, {0, true, "1"}, {0, false, "1"}};
    for (auto& c : cases) {
        MergeAccountData d;
        d.balance = 1234;
        if (c.hasStage) d.stats.push_back({"stage", c.stage});
        d.stats.push_back({"forest", 9});
        // Three items are of the forest type, but forest_gold lacks "zimbo" in its name, so the
        // forest counter reads 2 of 4.
        d.inventory = {{"1", 1, "zimbo_forest_01", "forest"}, {"2", 1, "zimbo_forest_02", "forest"},
                       {"3", 1, "forest_gold", "forest"}, {"4", 1, "zimbo_air_01", "air"}, {"5", 1, "my_zimbo", "water"}};
        MergeDataView view;
        view.Populate(d);
        EXPECT_EQ(view.coinsLabel, "1234");
        EXPECT_EQ(view.stageLabel, c.shown) << c.stage;
        EXPECT_EQ(view.zimbosCounters[0].second, "2/4");
        EXPECT_EQ(view.zimbosCounters[1].second, "0/2");
        EXPECT_EQ(view.zimbosCounters[3].second, "1/2");
    }
    MergeDataView::stageCount = nullptr;
    MergeDataView::driverCount = nullptr;
}

// Stands where the front end's popup manager will.
struct Popups : Engine::Object, IMergePopups {
    MergePopup merge;
    ConfirmationPopup confirm;
    std::function<void()> onClosed;
    bool mergeOpen = false, confirmOpen = false;
    MergePopup& ShowMergePopup(std::function<void()> closed) override {
        onClosed = std::move(closed);
        mergeOpen = true;
        return merge;
    }
    ConfirmationPopup& ShowConfirmationPopup() override {
        confirmOpen = true;
        confirm.close = [this] { confirmOpen = false; };
        return confirm;
    }
    void CloseAll() override {
        confirmOpen = false;
        CloseMerge();
    }
    void CloseMerge() {
        // The flag is cleared before the callback runs, so a callback that closes the popup again
        // returns here and onClosed runs once per opening.
        if (!mergeOpen) return;
        mergeOpen = false;
        if (onClosed) onClosed();
    }
};

class MergeTest : public BackendTest {
protected:
    // Plays one level on the logged-in account.
    void Progress() {
        CompleteTrackLevelData d{"forest", 1, 10, 0, true, false};
        Outcome<CompleteTrackLevelResponse> r;
        sender().SendRequest(r.Make(ScriptURI::CompleteTrackLevelURI(), ArgumentBody(d)));
        ASSERT_TRUE(PumpUntil([&] { return r.done(); }));
        ASSERT_TRUE(r.answer) << r.error->data << Exchanges();
    }
    // The platform account's user (on another device) and this device's user both have
    // progress; this device then signs in to the platform and is asked to merge.
    void SetUpMerge() {
        // An account name already in the environment wins, which lets the case loop pick its own
        // before calling this.
        if (!getenv("VANTOREL_PLATFORM_ACCOUNT")) setenv("VANTOREL_PLATFORM_ACCOUNT", "merge", 1);
        setenv("VANTOREL_DATA_DIR", (prefsDir / "other-device").c_str(), 1);
        Engine::PreferenceStore::ResetDefault(prefsDir / "other-device.json");
        UseIdentityProvider();
        Start();
        ASSERT_TRUE(LoginNow()) << Exchanges();
        ASSERT_TRUE(login().IsPlatformAuthEnabled);
        remoteUser = user();
        Progress();

        // The first device's services go down before the data folder and preferences are switched
        // back to this device.
        DependencyManager::Release();
        client().Poll(true);
        setenv("VANTOREL_DATA_DIR", dataDir.c_str(), 1);
        Engine::PreferenceStore::ResetDefault(prefsDir / "prefs.json");
        // With no identity provider the login falls back to the device login, which gives this
        // device a user of its own.
        unsetenv("VANTOREL_IDP");
        Start();
        ASSERT_TRUE(LoginNow());
        localUser = user();
        ASSERT_NE(localUser, remoteUser);
        Progress();

        Restart();
        // From here on the sign-in presents the platform account that the other device's user
        // already holds.
        UseIdentityProvider();
        auto& obj = world->CreateObject("merge");
        auto& controller = obj.AddComponent<MergeViewController>();
        controller.popups = &popups;
        this->controller = &controller;
        // Subscribed before the login, or the details that the popup is compared with could arrive
        // unseen.
        DependencyManager::Get<MergeService>()->MergeDetailsRecieved.Subscribe([&](const MergeDataResponse& r) { details = r; });
        login().Login(false);
        ASSERT_TRUE(PumpUntil([&] { return popups.mergeOpen; }));
    }
    Popups popups;
    MergeViewController* controller = nullptr;
    std::optional<MergeDataResponse> details;
    std::string localUser, remoteUser;
};

TEST_F(MergeTest, MergeErrorShowsBothAccountsAndTheChoiceDecidesTheUser) {
    struct Case {
        const char* name;
        std::function<void(Popups&)> act;
        bool keepLocal;
        // Expected number of /forceselect requests: a confirmed choice sends one for either
        // account, closing the popup sends none and leaves the local user.
        int forced;
    } cases[] = {
        {"keep local", [](Popups& p) { p.merge.ChoseLocal(); p.confirm.Confirm(); }, true, 1},
        {"keep remote", [](Popups& p) { p.merge.ChoseCloud(); p.confirm.Confirm(); }, false, 1},
        {"close the popup", [](Popups& p) { p.CloseMerge(); }, true, 0},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (&c != &cases[0]) {
            DependencyManager::Release();
            client().Poll(true);
            popups = Popups();
            details.reset();
            std::filesystem::remove_all(prefsDir / "other-device");
            std::filesystem::remove(prefsDir / "other-device.json");
            PlayerPreferencesExtended::DeleteAll(); // a new installation on both devices
            PlayerPreferencesExtended::Store();
            log.clear();
            std::filesystem::remove_all(dataDir);
            // Wiping both devices does not undo what the server has linked, so each later case
            // uses a new account, such as merge-case-1 for the second.
            setenv("VANTOREL_PLATFORM_ACCOUNT", (std::string("merge-case-") + std::to_string(&c - cases)).c_str(), 1);
        }
        SetUpMerge();
        // A fatal assertion only returns from the helper it is in, so the test has to stop itself
        // here.
        if (HasFatalFailure()) return;
        // One from the other device's first login and one from the sign-in that ran into the
        // merge.
        EXPECT_EQ(Count("/user/login/googleplay"), 2);
        ASSERT_TRUE(details);
        EXPECT_EQ(popups.merge.local.coinsLabel, std::to_string(details->userData.local.balance));
        EXPECT_EQ(popups.merge.cloud.coinsLabel, std::to_string(details->userData.remote.balance));
        EXPECT_FALSE(login().isLoggedIn());

        bool loggedIn = false;
        login().LoggedIn.Subscribe([&](bool) { loggedIn = true; });
        c.act(popups);
        ASSERT_TRUE(PumpUntil([&] { return loggedIn; }));
        EXPECT_FALSE(popups.mergeOpen);
        EXPECT_FALSE(popups.confirmOpen);
        EXPECT_EQ(user(), c.keepLocal ? localUser : remoteUser);
        EXPECT_EQ(Count("/forceselect"), c.forced);
        EXPECT_EQ(login().IsPlatformAuthEnabled, c.forced == 1);
        // Closing the popup counts as a resolution too, so this holds in all three cases.
        EXPECT_TRUE(controller->choseResolution);
    }
}

TEST_F(MergeTest, DecliningTheConfirmationKeepsTheMergePopupOpen) {
    SetUpMerge();
    if (HasFatalFailure()) return;
    popups.merge.ChoseCloud();
    EXPECT_TRUE(popups.confirmOpen);
    popups.confirm.Decline();
    EXPECT_FALSE(popups.confirmOpen);
    EXPECT_TRUE(popups.mergeOpen);
    // Choosing an account only opens the confirmation. The resolution is recorded and sent after
    // Confirm, so declining leaves both undone.
    EXPECT_FALSE(controller->choseResolution);
    EXPECT_EQ(Count("/forceselect"), 0);
}

} // namespace
} // namespace Vantorel::Testing
