// The popup stack with the game's own templates, the small building blocks of popups
// (auto-hidden objects, click sounds, first-time popups) and the loading screen.
#include "test_world.hpp"

#include <audio/audio_clip.hpp>
#include <core/log.hpp>
#include <foundation/player_preferences.hpp>
#include <io/paths.hpp>
#include <front_end/code_scan_popups.hpp>
#include <front_end/merge_popups.hpp>
#include <front_end/popups.hpp>
#include <level_flow/scene_loading.hpp>
#include <scene/scene_object.hpp>
#include <scene/template.hpp>
#include <ui/button.hpp>
#include <ui/canvas_group.hpp>
#include <ui/image.hpp>
#include <ui/text.hpp>

#include <fstream>

using namespace Vantorel;
using namespace Vantorel::Engine;

namespace {

// Drives the game's own container, popup manager and template collection, and checks the outcome
// in the manager's views list, its current popup and its background. The fixture base is set up
// first, then the container, and only then are the manager and the collection fetched, so tests
// can use both pointers at once. Popups are shown from collection templates, time moves only when
// a test advances the clock, and the open popups are then counted. The pointers come from the
// container, so the test that releases and initializes it again has to fetch them anew.
class PopupTest : public Testing::GameTest {
protected:
    void SetUp() override {
        GameTest::SetUp();
        DependencyManager::Initialize();
        manager = DependencyManager::Get<PopupManager>();
        collection = DependencyManager::Get<PopupCollection>();
        ASSERT_NE(manager, nullptr);
        ASSERT_NE(collection, nullptr);
    }
    // A manager without a background object counts as background off, so a false result covers
    // both an inactive object and none at all.
    bool BackgroundOn() const { return manager->background && manager->background->activeSelf(); }
    PopupManager* manager = nullptr;
    PopupCollection* collection = nullptr;
};

// The files of the content packages' sources (assets/packages/NAME/...), read as the
// loaded packages would be: some banners of the collection arrive in a package.
class PackageSourcesMount : public IResourceSource {
public:
    // A path found in no package gives nullopt, while an empty file gives an empty vector, so the
    // two stay apart. Binary mode keeps the bytes exactly as they are in the file.
    std::optional<std::vector<std::uint8_t>> Read(std::string_view path) const override {
        auto f = Find(path);
        if (!f) return std::nullopt;
        std::ifstream in(*f, std::ios::binary);
        return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    bool Has(std::string_view path) const override { return Find(path).has_value(); }

private:
    std::optional<std::filesystem::path> Find(std::string_view path) const {
        std::error_code ec;
        // With the error code overload a missing packages folder gives an empty walk instead of an
        // exception. The order of the walk is unspecified, so if two packages hold the same path,
        // either may be the one found.
        for (const auto& pkg : std::filesystem::directory_iterator(Paths::AssetsRoot() / "packages", ec))
            for (const char* ext : {"", ".json"}) {
                // The path is tried as given, then with .json added: "Banners/sale" finds
                // Banners/sale.json, while a path that already has its extension matches on the
                // first try.
                auto f = pkg.path() / (std::string(path) + ext);
                if (std::filesystem::is_regular_file(f, ec)) return f;
            }
        return std::nullopt;
    }
};

TEST_F(PopupTest, EveryTemplateOfTheCollectionMakesAPopup) {
    LogCapture log;
    auto packages = std::make_shared<PackageSourcesMount>();
    Resources::Mount(packages);
    // Unmounts on every way out of the test, including the early return of a failed ASSERT. It is
    // declared after packages and so destroyed before it, which keeps the raw pointer valid for
    // the unmount.
    struct Unmount {
        const IResourceSource* s;
        ~Unmount() { Resources::Unmount(s); }
    } unmount{packages.get()};
    for (const auto& [field, tmpl] : collection->All()) {
        SCOPED_TRACE(field);
        ASSERT_FALSE(tmpl->path().empty()) << "the collection names no template";
        Popup* p = manager->Show(*tmpl);
        ASSERT_NE(p, nullptr);
        // Closed before the next one is shown, since Show returns null for a typed popup whose
        // type is still open.
        manager->Close(p);
    }
    clock->Step();
    EXPECT_EQ(log.Count(LogLevel::Error), 0u);
    EXPECT_TRUE(manager->views.empty());
    EXPECT_FALSE(BackgroundOn());
}

TEST_F(PopupTest, TheStackReopensTheOneBelowAndTheBackgroundFollowsIt) {
    EXPECT_FALSE(BackgroundOn());
    Popup* a = manager->Show(collection->pausePopup);
    Popup* b = manager->Show(collection->settingsPopup);
    ASSERT_TRUE(a && b);
    EXPECT_TRUE(a->sceneObject().activeSelf()) << "popups below the top stay as they are";
    EXPECT_TRUE(b->sceneObject().activeSelf());
    EXPECT_EQ(manager->current(), b);
    EXPECT_TRUE(BackgroundOn());

    // HideAll deactivates the popups but leaves them on the stack. Without this step a would be
    // active all along, and the check after Close(b) would pass even if closing never reopened
    // anything.
    manager->HideAll();
    EXPECT_FALSE(a->sceneObject().activeSelf());
    manager->Close(b);
    EXPECT_EQ(manager->current(), a);
    EXPECT_TRUE(a->sceneObject().activeSelf()) << "closing the top opens the one below again";
    EXPECT_TRUE(BackgroundOn());
    manager->Close(b); // not open any more: nothing happens
    // The count stays at 1, so closing b a second time did not fall through to a, the current
    // popup.
    EXPECT_EQ(manager->views.size(), 1u);
    manager->Close();
    EXPECT_EQ(manager->current(), nullptr);
    EXPECT_FALSE(BackgroundOn());
    manager->Close(); // nothing open: nothing happens
}

TEST_F(PopupTest, ATypedPopupIsShownOnceAtATime) {
    Popup* first = manager->Show(collection->internetConnectionPopup);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->popupType(), PopupType::NoIternet);
    // A refused Show returns null, not the popup that is already open, so callers have to check
    // the result before using it.
    EXPECT_EQ(manager->Show(collection->internetConnectionPopup), nullptr);
    EXPECT_EQ(manager->views.size(), 1u) << "nothing new is made";
    // Untyped popups stack freely.
    EXPECT_NE(manager->Show(collection->somethingWrongPopup), nullptr);
    EXPECT_NE(manager->Show(collection->somethingWrongPopup), nullptr);
    manager->CloseAll();
    EXPECT_NE(manager->Show(collection->internetConnectionPopup), nullptr) << "closed: it may show again";
}

TEST_F(PopupTest, CloseAllClosesFromTheTopDownAndOnCloseRunsOnce) {
    std::vector<std::string> closed;
    for (const char* name : {"bottom", "middle", "top"}) {
        Popup* p = manager->Show(collection->somethingWrongPopup);
        ASSERT_NE(p, nullptr);
        // The name is copied into the callback because the loop variable is gone by the time the
        // popup closes; the list is shared by reference so that all three write to it in order.
        p->Closed.Subscribe([&closed, name] { closed.push_back(name); });
    }
    int onClose = 0;
    // The fourth popup is on top and uses the other way to hear of a close, the callback given to
    // Show. It writes no name, so four popups close but the list holds three.
    manager->Show(collection->processingPopup, [&] { ++onClose; });
    EXPECT_EQ(manager->views.size(), 4u);
    manager->CloseAll();
    EXPECT_EQ(onClose, 1);
    EXPECT_EQ(closed, (std::vector<std::string>{"top", "middle", "bottom"}));
    EXPECT_FALSE(BackgroundOn());
}

TEST_F(PopupTest, ATimedPopupClosesAfterItsGameTime) {
    bool closed = false;
    // The last argument is the time after which the popup closes by itself, and the callback runs
    // for that close too. 1.9 s falls short of 2.0, and the further 0.2 s makes 2.1.
    manager->Show(collection->processingPopup, [&] { closed = true; }, 2.0f);
    ASSERT_EQ(manager->views.size(), 1u);
    clock->Run(1.9);
    EXPECT_FALSE(closed);
    clock->Run(0.2);
    EXPECT_TRUE(closed);
    EXPECT_TRUE(manager->views.empty());
}

TEST_F(PopupTest, SetRewardWritesPlusAndTheAmount) {
    // Show returns the base type. A cast of null is null again, so one ASSERT catches both a
    // refused Show and a template without the reward component.
    auto* win = dynamic_cast<PopupWithReward*>(manager->Show(collection->winPopup));
    ASSERT_NE(win, nullptr);
    win->SetReward(15);
    ASSERT_NE(win->rewardLabel.Get(), nullptr);
    EXPECT_EQ(win->rewardLabel->text, "+ 15");
}

TEST_F(PopupTest, AContinuousHiderHoldsThenFadesAndARestartDuringTheFadeIsFullyVisible) {
    SceneObject& o = world->CreateObject("Hint");
    auto& hider = o.AddComponent<AutoHiddenObject>();
    hider.hideMode = HideMode::Continuous;
    hider.ShowObject(2.0f);
    EXPECT_TRUE(hider.isShowing());
    clock->Run(1.9);
    EXPECT_FLOAT_EQ(hider.opacity(), 1.0f);
    clock->Run(0.35); // 0.25 s into the fade
    // The bounds only place the object between visible and gone, so the exact curve of the fade is
    // left open.
    EXPECT_GT(hider.opacity(), 0.3f);
    EXPECT_LT(hider.opacity(), 0.8f);
    // The restart has to drop the time already run as well as the fade. Had the old count gone on,
    // the object would be gone 1.9 s from here, when it is still expected to be active.
    hider.ShowObject(2.0f);
    EXPECT_FLOAT_EQ(hider.opacity(), 1.0f);
    clock->Run(1.9);
    EXPECT_TRUE(o.activeSelf());
    // 2.6 s after the restart, the hold of 2 s and the whole fade are over.
    clock->Run(0.7);
    EXPECT_FALSE(o.activeSelf());
    EXPECT_FALSE(hider.isShowing());
    EXPECT_FLOAT_EQ(hider.opacity(), 0.0f);

    // Immediate: gone right after its time; HideImmediately leaves the object active.
    hider.hideMode = HideMode::Immediate;
    hider.ShowObject(1.0f);
    clock->Run(1.05);
    EXPECT_FALSE(o.activeSelf());
    // The object is inactive at this point, so ShowObject has to activate it again before
    // HideImmediately takes the opacity to 0.
    hider.ShowObject(1.0f);
    hider.HideImmediately();
    EXPECT_TRUE(o.activeSelf());
    EXPECT_FALSE(hider.isShowing());
    EXPECT_FLOAT_EQ(hider.opacity(), 0.0f);
}

TEST_F(PopupTest, AClickPlaysTheErrorSoundOnADisabledButton) {
    SceneObject& o = world->CreateObject("Button");
    auto& button = o.AddComponent<UI::Button>();
    auto& handler = o.AddComponent<ButtonClickHandler>();
    handler.clickSuccess = AssetRef<AudioClip>("Sounds/ui_click");
    handler.clickError = AssetRef<AudioClip>("Sounds/qr_failure");
    // If the clip were missing, the comparison below would hold as null against null and prove
    // nothing.
    ASSERT_NE(handler.clickSuccess.Get(), nullptr);
    EXPECT_EQ(handler.ClipForClick(), handler.clickSuccess.Get());
    button.SetInteractable(false);
    EXPECT_EQ(handler.ClipForClick(), handler.clickError.Get());
}

TEST_F(PopupTest, AFirstTimePopupShowsOnceAcrossRestartsAndAgainAfterItsKeyIsRemoved) {
    // Each call plays one visit: a new object with the action, one frame for it to act, then a
    // clean-up so that the next call starts with an empty stack. The count is taken before
    // CloseAll, which would otherwise always leave 0.
    auto firstFrame = [&] {
        SceneObject& o = world->CreateObject("FTUE");
        auto& action = o.AddComponent<FTUEShowPopupAction>();
        action.FTUEKey = "Welcome";
        // at(0) throws if the collection has no banners, so the test fails there instead of
        // reading past the end.
        action.popup = collection->bannersPopups.at(0).bannerPopup;
        clock->Step();
        const std::size_t shown = manager->views.size();
        manager->CloseAll();
        world->DestroyImmediate(o);
        return shown;
    };
    EXPECT_EQ(firstFrame(), 1u);
    // The object is new but the key is the same, so it is the stored key that decides and not the
    // component.
    EXPECT_EQ(firstFrame(), 0u);
    // A restart: a new container over the same preferences file.
    DependencyManager::Release();
    Engine::PreferenceStore::ResetDefault(prefsDir / "prefs.json"); // read back from the file
    DependencyManager::Initialize();
    manager = DependencyManager::Get<PopupManager>();
    collection = DependencyManager::Get<PopupCollection>();
    EXPECT_TRUE(DependencyManager::Get<FTUEController>()->HasKey("Welcome"));
    EXPECT_EQ(firstFrame(), 0u);
    DependencyManager::Get<FTUEController>()->RemoveKey("Welcome");
    EXPECT_EQ(firstFrame(), 1u);
}

TEST_F(PopupTest, TheLoadingScreenIsAPopupWithTheLoadsProgress) {
    auto* loader = DependencyManager::Get<SceneLoader>();
    ASSERT_NE(loader, nullptr);
    loader->LoadSceneDelayed("ForestLevel");
    ASSERT_EQ(manager->views.size(), 1u);
    Popup* screen = manager->current();
    auto* view = screen->GetComponent<LoadingScreenPopup>();
    ASSERT_NE(view, nullptr);
    clock->Step();
    // This reading is the lower limit for the next one: progress may stand still but not go back.
    const float early = loader->loadProgress();
    EXPECT_LT(early, 1.0f);
    clock->Run(0.5);
    EXPECT_GE(loader->loadProgress(), early);
    EXPECT_NE(view->progressLabel->text, "");
    clock->Run(1.5);
    EXPECT_FALSE(loader->loading());
    clock->Step();
    EXPECT_TRUE(manager->views.empty()) << "the loading screen closes with the load";
}

// The account merge through the container's IMergePopups and the merge view controller
// that stands with the popup manager: both sides' texts with the totals of this build, and
// keeping one side after the confirmation closes both popups.
TEST_F(PopupTest, TheMergePopupShowsBothAccountsAndKeepingOneAsksFirst) {
    auto* merges = DependencyManager::Get<Backend::IMergePopups>();
    ASSERT_NE(merges, nullptr);
    ASSERT_NE(world->FindObjectOfType<Backend::MergeViewController>(), nullptr) << "a merge view controller stands in the world";
    // The texts expected below rest on these totals, so a build with another number of stages or
    // drivers has to change both places.
    EXPECT_EQ(MergePopupsProvider::StageCount(), 4);
    EXPECT_EQ(MergePopupsProvider::DriverCount(LevelType::Forest), 6);

    Backend::MergeDataResponse data;
    data.userData.local.balance = 120;
    data.userData.local.stats = {{"stage", 1}};
    data.userData.local.inventory = {{"a", 1, "zimbo_forest_01", "forest"}};
    data.userData.remote.balance = 45;
    data.userData.remote.stats = {{"stage", 9}}; // more than the build has: the last stage
    int closed = 0, keptLocal = 0;
    Backend::MergePopup& popup = merges->ShowMergePopup([&] { ++closed; });
    popup.Populate(data, [&] { ++keptLocal; }, [] {});
    clock->Step();
    Popup* shown = manager->current();
    ASSERT_NE(shown, nullptr);
    auto text = [&](const std::string& path) { return shown->sceneObject().Find(path)->GetComponent<UI::Text>()->text; };
    EXPECT_EQ(text("Local Side/Coins"), "120");
    // The stored stage counts from 0 and the label from 1, so 1 shows as 2. On the cloud side 9
    // would give 10 and is held to the 4 stages.
    EXPECT_EQ(text("Local Side/Stage"), "2");
    EXPECT_EQ(text("Local Side/Zimbo Forest"), "1/6");
    EXPECT_EQ(text("Cloud Side/Coins"), "45");
    EXPECT_EQ(text("Cloud Side/Stage"), "4");
    EXPECT_EQ(text("Cloud Side/Zimbo Water"), "0/5");

    shown->sceneObject().Find("Local Side/Keep")->GetComponent<UI::Button>()->Click();
    EXPECT_EQ(keptLocal, 1);
    bool confirmed = false;
    merges->ShowConfirmationPopup().Init([&] { confirmed = true; }, nullptr);
    // Keep only reports the choice. The merge popup stays open under the confirmation, so two are
    // open and current() is the confirmation.
    ASSERT_EQ(manager->views.size(), 2u);
    manager->current()->sceneObject().Find("Yes")->GetComponent<UI::Button>()->Click();
    EXPECT_TRUE(confirmed);
    EXPECT_EQ(manager->views.size(), 1u) << "the confirmation closes itself";
    merges->CloseAll();
    EXPECT_TRUE(manager->views.empty());
    EXPECT_EQ(closed, 1);
}

// The code scanner's popups come from the collection by their field names.
TEST_F(PopupTest, TheCodeScannersPopupsAreTheCollectionsTemplates) {
    auto& presenter = CodeScanPopupsPresenter::Instance();
    int closed = 0;
    for (CodeScanPopup p : {CodeScanPopup::NoCamera, CodeScanPopup::NewZimbo, CodeScanPopup::InvalidCode, CodeScanPopup::LoadingScreen}) {
        // A new capture on each pass ties a warning to the popup named in the message.
        LogCapture log;
        presenter.Show(p, {}, [&] { ++closed; });
        EXPECT_EQ(log.Count(LogLevel::Warning), 0u) << PopupName(p);
    }
    // All four stay open together, so the one CloseAll below has to run four close callbacks.
    EXPECT_EQ(manager->views.size(), 4u);
    presenter.CloseAll();
    EXPECT_TRUE(manager->views.empty());
    EXPECT_EQ(closed, 4);
}

} // namespace
