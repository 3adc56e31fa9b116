// The main menu against a real vantorel-server: the garage's carousel, order, locked types
// and upgrade button, the colour shop's buy and equip, stage rewards shown once each, and
// one player's road from the garage through a won level back to the garage.
#include "progression_fixture.hpp"

#include <backend/account/account_services.hpp>
#include <foundation/events/app_events.hpp>
#include <front_end/menus/color_shop.hpp>
#include <front_end/menus/driver_selection.hpp>
#include <front_end/menus/garage.hpp>
#include <front_end/menus/grand_tour_screen.hpp>
#include <front_end/menus/menu_screens.hpp>
#include <front_end/menus/zimbo_vehicle_set.hpp>
#include <front_end/model_slot.hpp>
#include <front_end/popups.hpp>
#include <level_flow/game_state_machine.hpp>
#include <level_flow/scene_loading.hpp>
#include <progression/upgrade_interface.hpp>
#include <vehicles/vehicle_core.hpp>

#include <scene/scene_object.hpp>
#include <ui/button.hpp>
#include <ui/text.hpp>

namespace Vantorel::Testing {
namespace {

using namespace Engine;

// Drives the game's menus the way a player would, by calling panel handlers and clicking buttons,
// then compares what the widgets show with the services and with balances asked afresh from the
// server. The tests log in with StartLoggedIn and then load a menu scene with OpenMenu, which may
// come after some levels have been played. The accessors search the world at every call, so they
// find the new objects after a scene load, while references taken earlier belong to the old scene.
// Clock steps move animations and frames along, and PumpUntil waits for server answers.
class MenusTest : public ProgressionTest {
protected:
    // The ASSERT macros leave the function they stand in, so helpers that use them have to return
    // void. The frames stepped after the load let the scene's objects start before a test reads
    // them.
    void OpenMenu(const std::string& scene = "Garage") {
        ASSERT_TRUE(world->LoadScene(scene));
        clock->Step(3);
        ASSERT_NE(screens(), nullptr);
    }
    // Returned as a pointer so that OpenMenu can check it; the accessors below dereference at once
    // and need an open menu.
    MenuScreens* screens() { return world->FindObjectOfType<MenuScreens>(true); }
    GarageViewController& garage() { return *world->FindObjectOfType<GarageViewController>(true); }
    GarageUIPanel& panel() { return *world->FindObjectOfType<GarageUIPanel>(true); }
    UpgradeButton& upgradeButton() { return *world->FindObjectOfType<UpgradeButton>(true); }
    GrandTourScreen& map() { return *world->FindObjectOfType<GrandTourScreen>(true); }
    DriverScrollHandler& drivers() { return *world->FindObjectOfType<DriverScrollHandler>(true); }
    PopupManager& popups() { return *DependencyManager::Get<PopupManager>(); }
    // A missing object or text gives "?", so a label that is there but empty, as the locked
    // vehicle's price is, can be told from one that was not found.
    std::string TextOf(SceneObject* o) { return o && o->GetComponent<UI::Text>() ? o->GetComponent<UI::Text>()->text : "?"; }
    std::string CoinsOnScreen() { return TextOf(&world->FindObjectOfType<MenuCoinsLabel>(true)->sceneObject()); }
    // False for a path that does not exist as well as for a child switched off. It reads the
    // child's own flag, not that of its parents.
    bool Shown(const char* path) {
        SceneObject* o = panel().sceneObject().Find(path);
        return o && o->activeSelf();
    }
    // Plays whole levels of every type until the stage `stage` (from 1) is completed.
    void CompleteStage(int stage) {
        // GetStage counts from 0, so stage 1 is GetStage(0). Its level field is the last level of
        // the stage, which all types must reach.
        const LevelData* s = tour().GetStage(stage - 1);
        ASSERT_TRUE(s);
        // Starts from what each type has already completed, so a call for stage 2 after stage 1
        // plays just the levels in between.
        for (LevelType t : kAllLevelTypes)
            while (progress().GetLastCompletedLevel(t) < s->level) ASSERT_TRUE(PlayLevel(t, 0, true)) << Exchanges();
        // Completing the stage is a request of its own, sent after the last level's report, and
        // the current stage is read once that is answered.
        ASSERT_TRUE(PumpUntil([&] { return !tour().completingStage() && tour().CompleteStageSucceeded(); }));
        ASSERT_EQ(progress().GetCurrentStage(), stage + 1);
    }
    // Counts over all open views and not just the current one, because several rewards can be open
    // together. Empty entries in the list are skipped.
    int RewardPopupsOpen() {
        int n = 0;
        for (auto& v : popups().views)
            if (v && v->sceneObject().name() == "Stage Completed Popup") ++n;
        return n;
    }
};

TEST_F(MenusTest, TheCarouselSlidesWrapsAndSettlesOncePerMove) {
    StartLoggedIn();
    OpenMenu();
    GarageViewController& g = garage();
    // A new player owns one driver of every type and has seen no vehicle: numeric order.
    ASSERT_EQ(g.order, (std::vector<LevelType>{LevelType::Forest, LevelType::Water, LevelType::Urban, LevelType::Air}));
    // The index is the vehicle's place in the garage order, not its place on screen; the x
    // position tells which point it stands on.
    auto pos = [&](int i) { return g.vehicles[std::size_t(i)]->transform().localPosition().x; };
    const float o = g.vehiclesOffset.x;
    // The four points are -2, -1, 0 and +1 times the offset. Vehicle 0 is centred, vehicle 1 waits
    // on the right, vehicle 3 on the left and vehicle 2 on the far left.
    EXPECT_EQ((std::vector<float>{pos(0), pos(1), pos(2), pos(3)}), (std::vector<float>{0, o, -2 * o, -o}));
    int changed = 0;
    LevelType last = LevelType::Forest;
    g.GarageChanged.Subscribe([&](LevelType t) { ++changed, last = t; });

    // Next moves the row one point left: vehicle 1 goes from +1 to 0, vehicle 0 from 0 to -1,
    // vehicle 3 from -1 to -2. Vehicle 2 has no point left of -2, so it is put on +1 at once,
    // before any time passes.
    g.SelectNextVehicle();
    EXPECT_EQ(g.currentVehicleIndex, 1);
    EXPECT_EQ(pos(2), o) << "the vehicle on the last left point jumps round to +1";
    g.SelectNextVehicle(); // ignored while moving
    // Vehicle 1 travels from the offset to 0, so half the slide leaves it at half the offset. The
    // tolerance allows for time passing in whole frames.
    clock->Run(0.25);
    EXPECT_NEAR(pos(1), o / 2, 0.6f) << "halfway through the slide";
    clock->Run(0.4);
    // Two calls but one event: the call made during the slide was dropped, not queued.
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(last, LevelType::Water);
    EXPECT_EQ((std::vector<float>{pos(0), pos(1), pos(2), pos(3)}), (std::vector<float>{-o, 0, o, -2 * o}));
    EXPECT_TRUE(g.vehicles[1]->activeSelf());
    EXPECT_FALSE(g.vehicles[0]->activeSelf()) << "only the centred vehicle stays active";

    // The wait after each move matters, since a call during a slide is ignored and the next step
    // would be lost.
    g.SelectPreviousVehicle();
    clock->Run(0.6);
    g.SelectPreviousVehicle();
    EXPECT_EQ(g.currentVehicleIndex, 3) << "previous from the first wraps to the last";
    // The row is back in its opening places here, so vehicle 1 stands on +1. Moving right it has
    // no further point and goes round to -2.
    EXPECT_EQ(pos(1), -2 * o) << "the vehicle on the last right point jumps round to -2";
    clock->Run(0.6);
    // One move forward and two back, each announced when it settled. Index 3 of the opening order
    // is Air, and the panel has to name the same type.
    EXPECT_EQ(changed, 3);
    EXPECT_EQ(panel().currentLevelType(), LevelType::Air);
}

TEST_F(MenusTest, TheArrowsPointAtUnseenDriversUntilEveryTypeWasCentred) {
    StartLoggedIn();
    OpenMenu();
    auto& hints = *world->FindObjectOfType<GarageMoveButtonsHandler>(true);
    EXPECT_TRUE(hints.newZimbo) << "a new player has not seen the drivers of the other types";
    // Opening the garage already centred the first type, so three moves are enough to bring all
    // four to the centre.
    for (int i = 0; i < 3; ++i) {
        panel().NextVehicle();
        clock->Run(0.6);
    }
    EXPECT_FALSE(hints.newZimbo) << "every type centred once: all drivers seen";
    // Loading the scene again creates a new handler, so its answer must come from state kept
    // outside the scene. The reference taken above belongs to the old one.
    OpenMenu();
    EXPECT_FALSE(world->FindObjectOfType<GarageMoveButtonsHandler>(true)->newZimbo) << "and remembered";
}

TEST_F(MenusTest, ANewDriverBringsTheNextVehicleStageWhenItsTypeIsCentred) {
    StartLoggedIn();
    OpenMenu();
    ASSERT_NE(garage().VehicleModel(LevelType::Forest), nullptr);
    EXPECT_NE(garage().VehicleModel(LevelType::Forest)->name().find("Stage1"), std::string::npos);
    // A second forest driver joins the account (as a claimed code's inventory answer would).
    const DriverConfig* second = nullptr;
    // Keeps the last locked forest driver found; which one it is does not matter as long as the
    // account does not own it yet.
    for (auto* d : DependencyManager::Get<ConfigManager>()->GetAllConfigs<DriverConfig>())
        if (d->type == LevelType::Forest && !checker().IsZimboUnlocked(d->configName())) second = d;
    ASSERT_TRUE(second);
    // The item's name has to be the driver's codeName, since that is how an inventory item is
    // matched to a driver.
    B::InventoryItem item;
    item.name = second->codeName;
    item.count = 1;
    item.subtype = "forest";
    inventory().currentItems.push_back(item);
    // Pushing into the list raises no event by itself, so the update is announced by hand to let
    // listeners see the new driver.
    inventory().InvetoryUpdated.Invoke();
    ASSERT_EQ(checker().GetUniqueZimbosAmount(LevelType::Forest), 2);

    // The garage opened before the driver joined; loading it again builds the order from the new
    // count.
    OpenMenu();
    EXPECT_EQ(garage().order.front(), LevelType::Forest) << "the type with a new driver comes first";
    EXPECT_NE(garage().VehicleModel(LevelType::Forest)->name().find("Stage1"), std::string::npos) << "first the model last shown";
    // The stage change comes after a delay of its own, so the clock runs just past it. Before that
    // the old model must still be standing.
    clock->Run(garage().stageChangeDelay + 0.1);
    EXPECT_EQ(garage().stageChanges, 1);
    EXPECT_NE(garage().VehicleModel(LevelType::Forest)->name().find("Stage2"), std::string::npos);
    // The stored stage is the number of different drivers last shown for the type: it was 1 and is
    // now 2.
    EXPECT_EQ(DependencyManager::Get<VehiclePrefsStageHandler>()->GetStoredStage(LevelType::Forest), 2);
    OpenMenu();
    // Waits the same time as before, so that a second change would have had its chance to happen
    // before the count is read.
    clock->Run(garage().stageChangeDelay + 0.1);
    EXPECT_EQ(garage().stageChanges, 0) << "seen once, shown at once afterwards";
    EXPECT_NE(garage().VehicleModel(LevelType::Forest)->name().find("Stage2"), std::string::npos);
}

TEST_F(MenusTest, GarageOrderFollowsNewDriversThenTheLastPlayedType) {
    StartLoggedIn();
    auto& stages = *DependencyManager::Get<VehiclePrefsStageHandler>();
    // Marks the present driver count of every type as already shown. No type then counts as new,
    // and the last played type alone decides the order.
    for (LevelType t : kAllLevelTypes) stages.SetStoredStage(t, checker().GetUniqueZimbosAmount(t));
    auto* configs = DependencyManager::Get<ConfigManager>();
    const DriverConfig* urban = nullptr;
    for (auto* d : configs->GetAllConfigs<DriverConfig>())
        if (d->type == LevelType::Urban && checker().IsZimboUnlocked(d->configName())) urban = d;
    ASSERT_TRUE(urban);
    // Storing a driver choice also records its type as the last played one, without going through
    // a level.
    DependencyManager::Get<DriversStorage>()->AddDriver(*urban);
    // The restart releases all services, so the handler, config and driver pointers taken above
    // must not be used after it. What was stored in the preferences carries over.
    RestartGame();
    ASSERT_TRUE(LoginNow());
    ASSERT_TRUE(PumpUntil([&] { return inventory().finished(); }));
    OpenMenu();
    // A swap, not a rotation: from Forest, Water, Urban, Air, Urban changes places with Forest.
    // Moving Urban to the front and shifting the others would give Urban, Forest, Water, Air.
    EXPECT_EQ(garage().order, (std::vector<LevelType>{LevelType::Urban, LevelType::Water, LevelType::Forest, LevelType::Air}))
        << "the last played type is swapped to the front";
    EXPECT_EQ(panel().currentLevelType(), LevelType::Urban);

    // A vehicle with a stage not yet seen comes first, whatever was played last.
    DependencyManager::Get<VehiclePrefsStageHandler>()->SetStoredStage(LevelType::Water, 0);
    // Stored stage 0 lies below Water's one driver, so that vehicle has something new to show.
    // Urban is still the last played type, yet Water must win.
    OpenMenu();
    EXPECT_EQ(garage().order.front(), LevelType::Water);
}

TEST_F(MenusTest, ALockedTypeCannotBeStartedPaintedOrUpgraded) {
    StartLoggedIn();
    // The account without its water driver (as the server's inventory answer would be).
    auto& items = inventory().currentItems;
    // Matches names that begin with the water prefix, so all water drivers go and the other types
    // keep theirs.
    items.erase(std::remove_if(items.begin(), items.end(), [](const B::InventoryItem& i) { return i.name.find("zimbo_water") == 0; }),
                items.end());
    inventory().InvetoryUpdated.Invoke();
    ASSERT_EQ(checker().GetUniqueZimbosAmount(LevelType::Water), 0);
    OpenMenu();
    EXPECT_EQ(garage().order.back(), LevelType::Water) << "no new driver: last in the garage";
    // Water stands last in the order, so one step back from the first vehicle wraps round to it.
    panel().PreviousVehicle();
    clock->Run(0.6);
    ASSERT_EQ(panel().currentLevelType(), LevelType::Water);
    EXPECT_FALSE(Shown("Start"));
    EXPECT_FALSE(Shown("Paint"));
    EXPECT_EQ(upgradeButton().state, "VehicleLocked");
    EXPECT_EQ(TextOf(upgradeButton().priceLabel.Get()), "");
    EXPECT_EQ(TextOf(upgradeButton().levelLabel.Get()), "1");
    EXPECT_FALSE(upgradeButton().GetComponent<UI::Button>()->interactable());
    // Called directly although the Start button is hidden, so the panel's own check has to refuse
    // it.
    panel().StartGame();
    EXPECT_EQ(screens()->current(), MenuScreen::Garage) << "a locked type does not open driver selection";

    // The map is a screen of the same scene, so no load is needed; it builds its tracks within the
    // next frames.
    screens()->Open(MenuScreen::GrandTour);
    clock->Step(2);
    EXPECT_TRUE(map().generated);
    EXPECT_TRUE(map().TrackOf(LevelType::Water)->lockedTrack->activeSelf());
    // Asked with count, because reading with the index operator would add an empty entry for the
    // type.
    EXPECT_EQ(map().createdButtons.count(LevelType::Water), 0u) << "a locked track has no buttons";
    EXPECT_FALSE(map().createdButtons[LevelType::Forest].empty());
}

TEST_F(MenusTest, TheUpgradeButtonShowsTheServersPriceAndBuysWhenTheCoinsSuffice) {
    StartLoggedIn();
    OpenMenu();
    UpgradeButton& b = upgradeButton();
    const int cost = upgrades().GetCurrentCost(LevelType::Forest);
    // The two checks fix the starting point: there is a price, and the new account cannot pay it.
    // Without them the NoMoney state below would prove nothing.
    ASSERT_GT(cost, 0);
    ASSERT_LT(coins().currentCoinsAmount(), cost);
    EXPECT_EQ(b.state, "NoMoney");
    EXPECT_EQ(TextOf(b.priceLabel.Get()), std::to_string(cost));
    EXPECT_EQ(TextOf(b.levelLabel.Get()), "1");
    b.OnClick(); // CanUpgrade is false: nothing happens
    EXPECT_EQ(upgrades().GetVehicleLevel(LevelType::Forest), 1);

    // Collecting as many coins as the upgrade costs is enough, with any level reward on top.
    // PlayLevel goes through the services and loads no scene itself, so the button reference stays
    // good.
    ASSERT_TRUE(PlayLevel(LevelType::Forest, cost, true)) << Exchanges();
    clock->Step();
    EXPECT_EQ(b.state, "CanUpgrade") << "the balance changed: the button follows";
    // Asked before the click, since asking pumps the network and would otherwise mix with the
    // purchase.
    const auto before = ServerBalance();
    b.OnClick();
    // Read straight after the click, before anything is pumped; the server's answer ends this
    // state.
    EXPECT_EQ(b.state, "Processing");
    EXPECT_FALSE(b.GetComponent<UI::Button>()->interactable());
    ASSERT_TRUE(PumpUntil([&] { return upgrades().GetVehicleLevel(LevelType::Forest) == 2; })) << Exchanges();
    clock->Step();
    EXPECT_EQ(TextOf(b.levelLabel.Get()), "2");
    // After the purchase the label must show the price of the following upgrade, not the one just
    // paid.
    EXPECT_EQ(TextOf(b.priceLabel.Get()), std::to_string(upgrades().GetCurrentCost(LevelType::Forest)));
    ASSERT_TRUE(before);
    // The balance is optional, and an empty one equals no number, so a request that failed also
    // fails this check.
    EXPECT_EQ(ServerBalance(), *before - cost);
    EXPECT_EQ(CoinsOnScreen(), std::to_string(*ServerBalance()));
}

TEST_F(MenusTest, ColourStatesFollowTheServersShopAcrossBuyingAndEquipping) {
    StartLoggedIn();
    ASSERT_TRUE(PlayLevel(LevelType::Forest, 120, true)) << Exchanges();
    OpenMenu();
    const auto& shop = colors().GetColorsByType(LevelType::Forest);
    // The test needs three kinds of colour: a free one, one the player can afford and one that is
    // too dear. The checks below make sure the coins just earned lie between the last two prices.
    ASSERT_GE(shop.size(), 3u);
    ASSERT_EQ(shop[0].price, 0);
    const std::int64_t balance = coins().currentCoinsAmount();
    ASSERT_GE(balance, shop[1].price);
    ASSERT_LT(balance, shop[2].price);
    int announced = 0;
    std::string announcedId;
    // Counts the announcements from here on, so that trying colours on the preview, which should
    // announce nothing, would show up in the total.
    DependencyManager::Get<GlobalEventSystem>()->AddEventHandler<EventSystem::ChangeColorEvent>([&](const EventSystem::ChangeColorEvent& e) {
        ++announced;
        announcedId = e.colorId;
    });

    panel().ShowColorPopup();
    auto* popup = popups().current() ? popups().current()->GetComponent<ChangeColorPopup>() : nullptr;
    ASSERT_TRUE(popup);
    clock->Step();
    // Reads the buttons in shop order, so position i in the result belongs to colour i of the
    // shop.
    auto states = [&] {
        std::vector<ColorButtonState> s;
        for (std::size_t i = 0; i < shop.size(); ++i) s.push_back(popup->colorButtons[i]->GetState());
        return s;
    };
    using S = ColorButtonState;
    EXPECT_EQ(Vehicle::ColorController::GetCurrentColor(LevelType::Forest), shop[0].sku) << "the free colour is stored at first";
    EXPECT_EQ(states(), (std::vector<S>{S::Equipped, S::Locked, S::Locked}));
    // The buttons' animator shows the states: a tick on the equipped one, locks on the others.
    clock->Step();
    auto shown = [&](int i, const char* child) { return popup->colorButtons[std::size_t(i)]->sceneObject().Find(child)->activeSelf(); };
    EXPECT_TRUE(shown(0, "Check") && !shown(0, "Lock"));
    EXPECT_TRUE(shown(1, "Lock") && !shown(1, "Check"));
    // The preview is the popup's own model, in its frame, drawn on the UI layer.
    SceneObject* preview = popup->previewModel.Get();
    ASSERT_TRUE(preview);
    EXPECT_EQ(preview->layer(), ModelSlot::UI_LAYER);
    EXPECT_EQ(preview->parent(), &popup->vehiclePoint->GetComponent<ModelSlot>()->stage());
    auto* previewPart = preview->GetComponentInChildren<Vehicle::PaintedPart>();
    auto* garagePart = garage().VehicleModel(LevelType::Forest)->GetComponentInChildren<Vehicle::PaintedPart>();
    ASSERT_TRUE(previewPart && garagePart);
    // Copied before anything is selected, to compare with the garage's vehicle after the preview
    // has changed.
    const std::string garagePaint = garagePart->currentColor;
    auto* buy = popup->purchaseButton->GetComponent<UI::Button>();
    popup->OnColorButtonSelected(popup->colorButtons[2]);
    EXPECT_EQ(previewPart->currentColor, PaintOfColor(shop[2].sku)) << "the selected colour is tried on the preview";
    EXPECT_EQ(garagePart->currentColor, garagePaint) << "the garage's vehicle keeps its colour until one is equipped";
    EXPECT_TRUE(popup->purchaseButton->activeSelf());
    EXPECT_FALSE(buy->interactable()) << "too few coins for the dearest colour";
    EXPECT_EQ(TextOf(popup->purchasePriceLabel.Get()), std::to_string(shop[2].price));
    popup->OnColorButtonSelected(popup->colorButtons[1]);
    EXPECT_TRUE(buy->interactable());
    EXPECT_EQ(TextOf(popup->purchasePriceLabel.Get()), std::to_string(shop[1].price));

    // The click marks the popup busy at once, and it stays so until the purchase is answered. No
    // frame or network step may come before the checks of the busy state.
    buy->Click();
    EXPECT_TRUE(popup->isBusy);
    popup->OnColorButtonSelected(popup->colorButtons[2]);
    EXPECT_EQ(popup->currentColorButton, popup->colorButtons[1]) << "selection waits while the purchase is in flight";
    ASSERT_TRUE(PumpUntil([&] { return !popup->isBusy; })) << Exchanges();
    // Buying also equips: colour 1 goes from Locked to Equipped, colour 0 from Equipped to Ready,
    // and colour 2 stays Locked.
    EXPECT_EQ(states(), (std::vector<S>{S::Ready, S::Equipped, S::Locked}));
    clock->Step();
    EXPECT_TRUE(shown(1, "Check") && !shown(1, "Lock")) << "bought and equipped";
    EXPECT_FALSE(shown(0, "Check") || shown(0, "Lock")) << "owned, not worn";
    EXPECT_EQ(Vehicle::ColorController::GetCurrentColor(LevelType::Forest), shop[1].sku);
    // Buying and equipping together make one announcement.
    EXPECT_EQ(announced, 1);
    EXPECT_EQ(announcedId, shop[1].sku);
    EXPECT_TRUE(inventory().FindByName(shop[1].sku));
    EXPECT_EQ(coins().currentCoinsAmount(), balance - shop[1].price);
    EXPECT_EQ(ServerBalance(), coins().currentCoinsAmount()) << "the server charged the same price";
    // The garage's vehicle wears the paint the colour stands for.
    auto* part = garage().VehicleModel(LevelType::Forest)->GetComponentInChildren<Vehicle::PaintedPart>();
    ASSERT_TRUE(part);
    EXPECT_EQ(part->currentColor, PaintOfColor(shop[1].sku));

    // Equipping the free colour again: no purchase, announced, states swap back.
    popup->OnColorButtonSelected(popup->colorButtons[0]);
    EXPECT_TRUE(popup->readyButton->activeSelf());
    // Equipping an owned colour needs no server answer, so the states are read without pumping.
    popup->readyButton->GetComponent<UI::Button>()->Click();
    EXPECT_EQ(states(), (std::vector<S>{S::Equipped, S::Ready, S::Locked}));
    EXPECT_EQ(announced, 2);
    EXPECT_EQ(ServerBalance(), coins().currentCoinsAmount());
}

TEST_F(MenusTest, StagesCompletedBackToBackArePaidAndShownOnceEach) {
    StartLoggedIn();
    // Map closed: both stages complete (the second is not refused as busy) and wait for it.
    CompleteStage(1);
    // Continues from the levels stage 1 left behind, with its reward still waiting.
    CompleteStage(2);
    EXPECT_EQ(tour().unshownRewards(), 2u);
    const auto stats = ServerStats();
    // A missing stat gives -1, which a server count of 0 cannot be mistaken for.
    EXPECT_EQ(stats.count("stage") ? stats.at("stage") : -1, 2) << "the server counted both stages";
    OpenMenu("GrandTour");
    EXPECT_EQ(screens()->current(), MenuScreen::GrandTour);
    EXPECT_EQ(RewardPopupsOpen(), 2);
    EXPECT_EQ(tour().unshownRewards(), 0u);
    // The popups are closed so that the count after the second load starts from zero and shows
    // just what that load opens.
    popups().CloseAll();
    OpenMenu("GrandTour");
    EXPECT_EQ(RewardPopupsOpen(), 0) << "a reward is shown once";
    // After the second stage every track stands on the first level of the third.
    const int next = tour().GetStage(1)->level + 1;
    for (LevelType t : kAllLevelTypes) {
        EXPECT_EQ(tour().GetCurrentLevel(t), next);
        auto& buttons = map().createdButtons[t];
        // Buttons count from 0, so level n is at n - 1. With next at 5, index 3 is level 4
        // (complete), index 4 is level 5 (open) and index 5 is level 6 (locked), which needs at
        // least six buttons.
        ASSERT_GT(int(buttons.size()), next);
        EXPECT_EQ(buttons[std::size_t(next - 2)]->buttonData.state, LevelButtonState::Complete);
        EXPECT_EQ(buttons[std::size_t(next - 1)]->buttonData.state, LevelButtonState::Open);
        EXPECT_EQ(buttons[std::size_t(next)]->buttonData.state, LevelButtonState::Locked);
    }
    // The stage views count from 0 too: index 1 is the second stage, now complete, and index 2 the
    // third, now open.
    EXPECT_EQ(map().stageViews.at(1)->visualState, "Complete");
    EXPECT_EQ(map().stageViews.at(2)->visualState, "Opened");

    // Map open: the next stage's reward shows at once.
    CompleteStage(3);
    EXPECT_EQ(RewardPopupsOpen(), 1);
    EXPECT_EQ(tour().unshownRewards(), 0u);
    auto* reward = popups().current()->GetComponent<PopupWithReward>();
    ASSERT_TRUE(reward);
    EXPECT_EQ(reward->reward(), tour().GetStage(2)->reward);
}

// A player's road: garage, Grand Tour, driver selection, a won level, the map, back to the
// garage, with the coins on the counter equal to the server's balance at every screen.
TEST_F(MenusTest, FromTheGarageThroughAWonLevelBackToTheGarage) {
    StartLoggedIn();
    OpenMenu();
    ASSERT_EQ(screens()->current(), MenuScreen::Garage);
    EXPECT_EQ(CoinsOnScreen(), std::to_string(*ServerBalance()));

    panel().OpenMap();
    clock->Step(2);
    ASSERT_EQ(screens()->current(), MenuScreen::GrandTour);
    ASSERT_TRUE(map().generated);
    // Refers to this map's buttons and ends with the scene; after the level the list is looked up
    // again.
    auto& forest = map().createdButtons[LevelType::Forest];
    ASSERT_GE(forest.size(), 2u);
    EXPECT_EQ(forest[0]->buttonData.state, LevelButtonState::Open);
    forest[1]->GetComponent<UI::Button>()->Click(); // locked: the message, no selection
    EXPECT_EQ(screens()->current(), MenuScreen::GrandTour);
    EXPECT_TRUE(map().lockedMessage->activeSelf());
    forest[0]->GetComponent<UI::Button>()->Click();
    clock->Step(2);
    ASSERT_EQ(screens()->current(), MenuScreen::DriverSelection);

    // The cards: the first is an owned driver, centred; a tap elsewhere only scrolls.
    auto& cards = drivers().drivers;
    ASSERT_GE(cards.size(), 2u);
    EXPECT_TRUE(checker().IsZimboUnlocked(cards[0]->config->configName()));
    EXPECT_TRUE(cards[0]->selected);
    EXPECT_FALSE(checker().IsZimboUnlocked(cards[1]->config->configName())) << "a new player owns one driver a type";
    EXPECT_FALSE(cards[1]->GetComponent<DriverPanel>()->skillPanelVisual->activeSelf()) << "locked: no skill shown";
    EXPECT_TRUE(cards[1]->GetComponent<DriverPanel>()->lockImage->activeSelf());
    // The first tap on a card that is not centred scrolls to it, and the wait lets the scroll
    // settle. Only then does a second tap count as choosing the driver.
    cards[1]->Click();
    clock->Run(1.0);
    EXPECT_TRUE(cards[1]->selected);
    cards[1]->Click(); // centred but locked: nothing
    EXPECT_FALSE(cards[1]->loading);
    drivers().scroll()->ChangeCurrentElement(cards[0]);
    clock->Run(1.0);
    // The config is kept because the card goes away with the menu scene when the level loads.
    const DriverConfig* chosen = cards[0]->config;
    cards[0]->Click();
    EXPECT_TRUE(cards[0]->loading);

    auto* machine = DependencyManager::Get<GameStateMachine>();
    auto* sceneLoader = DependencyManager::Get<SceneLoader>();
    // The scene's name alone is not enough; the loader must also have finished before the level is
    // used.
    ASSERT_TRUE(PumpUntil([&] { return world->activeScene().name() == "ForestLevel" && !sceneLoader->loading(); }));
    clock->Step(3);
    EXPECT_EQ(DependencyManager::Get<DriversStorage>()->GetDriver(LevelType::Forest), chosen);
    EXPECT_EQ(PlayerPreferencesExtended::GetString(DriversStorage::LAST_TYPE), "Forest");
    // The tap starts the countdown. The loop is capped at 600 frames, so a machine that does not
    // reach play fails the next check instead of hanging the test.
    machine->SetTrigger(TriggerType::Tap);
    for (int i = 0; i < 600 && !dynamic_cast<PlayGameState*>(machine->currentState()); ++i) clock->Step();
    ASSERT_TRUE(dynamic_cast<PlayGameState*>(machine->currentState())) << "the countdown ran out";
    storage().AddCoins(12);
    machine->SetTrigger(TriggerType::Won);
    // Waits for both the server's answer to the report and the popup, since either may come first.
    ASSERT_TRUE(PumpUntil([&] { return storage().CompleteTrackDataSucceeded() && popups().current(); })) << Exchanges();
    ASSERT_EQ(popups().current()->sceneObject().name(), "Win Popup");
    EXPECT_EQ(tour().GetCurrentLevel(LevelType::Forest), 2);
    // The winner and the vehicle stand in the popup's frames, on the UI layer.
    clock->Step();
    auto* set = popups().current()->GetComponent<ZimboVehicleSet>();
    ASSERT_TRUE(set);
    ASSERT_TRUE(set->zimboModel && set->vehicleModel);
    EXPECT_EQ(set->zimboModel->layer(), ModelSlot::UI_LAYER);
    EXPECT_EQ(set->vehicleModel->parent(), &set->vehiclePoint->GetComponent<ModelSlot>()->stage());
    EXPECT_EQ(set->zimboModel->parent(), &set->zimboPoint->GetComponent<ModelSlot>()->stage());

    SceneObject* mapButton = popups().current()->sceneObject().Find("Map");
    ASSERT_TRUE(mapButton && mapButton->activeInHierarchy()) << "the map exists: its button shows";
    mapButton->GetComponent<UI::Button>()->Click();
    ASSERT_TRUE(PumpUntil([&] { return world->activeScene().name() == "GrandTour" && !sceneLoader->loading(); }));
    clock->Step(3);
    ASSERT_EQ(screens()->current(), MenuScreen::GrandTour);
    // Index 1 is level 2, the button that refused the click before the level was won.
    EXPECT_EQ(map().createdButtons[LevelType::Forest][1]->buttonData.state, LevelButtonState::Open) << "level 2 is now the one to play";
    EXPECT_EQ(map().createdButtons[LevelType::Forest][0]->buttonData.state, LevelButtonState::Complete);

    EXPECT_TRUE(screens()->Back()); // the back button or Escape
    clock->Step(2);
    ASSERT_EQ(screens()->current(), MenuScreen::Garage);
    const auto balance = ServerBalance();
    ASSERT_TRUE(balance);
    // The 12 coins collected have reached the server, so the balance must be above zero. This
    // keeps the comparison with the label from passing on two zeros.
    EXPECT_GT(*balance, 0);
    EXPECT_EQ(CoinsOnScreen(), std::to_string(*balance)) << "the garage's counter is the server's balance";
    EXPECT_FALSE(screens()->Back()) << "the garage is the first screen";
}

} // namespace
} // namespace Vantorel::Testing
