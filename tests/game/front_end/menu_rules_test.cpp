// The menus' rules: the map's button states and wave, the order of the driver cards, the
// upgrade button's look, the colour states and effect, and the card carousel's wrapping.
#include "test_world.hpp"

#include <front_end/driver_records.hpp>
#include <front_end/menus/driver_selection.hpp>
#include <front_end/menus/menu_rules.hpp>

#include <scene/scene_object.hpp>
#include <ui/canvas_group.hpp>
#include <ui/rect_transform.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <set>

namespace Vantorel {
namespace {

using namespace Engine;

// Feeds hand-made inputs to the menus' rule functions and compares the results with worked tables,
// then tries the card carousel on real scene objects. The rule tests share no state and need no
// world. DriverOrder adds a shuffled driver list that its tests sort under different sets of
// unlocked drivers. CarouselTest builds a strip of five cards, which its tests move by selecting
// cards and, for the centring, by stepping the scroll directly.
TEST(GrandTourButtons, StatesAlongATrack) {
    struct Case {
        const char* name;
        int current, completed, stage;
        std::vector<LevelButtonState> expected; // levels 1..10
    };
    using S = LevelButtonState;
    // Stages end at levels 5 and 10: levels 6..10 belong to stage index 1.
    const Case cases[] = {
        {"mid track, first stage", 4, 3, 1,
         {S::Complete, S::Complete, S::Complete, S::Open, S::Locked, S::LockedStage, S::LockedStage, S::LockedStage, S::LockedStage,
          S::LockedStage}},
        {"mid track, second stage", 4, 3, 2,
         {S::Complete, S::Complete, S::Complete, S::Open, S::Locked, S::Locked, S::Locked, S::Locked, S::Locked, S::Locked}},
        {"track done", 10, 10, 2,
         {S::Complete, S::Complete, S::Complete, S::Complete, S::Complete, S::Complete, S::Complete, S::Complete, S::Complete,
          S::CompleteCycled}},
        {"stage's last level replayed", 5, 5, 1,
         {S::Complete, S::Complete, S::Complete, S::Complete, S::CompleteCycled, S::LockedStage, S::LockedStage, S::LockedStage,
          S::LockedStage, S::LockedStage}},
    };
    for (const Case& c : cases) {
        SpawnParameters p;
        p.currentGameLevel = c.current;
        p.completedLevel = c.completed;
        p.currentGameStage = c.stage;
        p.maxLevelOnTrack = 10;
        for (int i = 0; i < 10; ++i) {
            // Levels are passed from 0, while the current and completed levels count from 1. With
            // current 4 and completed 3, id 3 is therefore the Open button.
            p.levelId = i;
            // The required stage counts from 0 and the current stage from 1. At stage 1 index 1 is
            // still closed, so levels 6 to 10 are LockedStage; at stage 2 the same levels are
            // merely Locked.
            p.requiredStageId = i < 5 ? 0 : 1;
            EXPECT_EQ(GetButtonState(p), c.expected[std::size_t(i)]) << c.name << ", level " << i + 1;
        }
    }
    EXPECT_TRUE(StartsLevel(S::Open));
    // CompleteCycled is a level that is both completed and current, as level 10 is with 10 and 10.
    // It can be played again, unlike other completed levels.
    EXPECT_TRUE(StartsLevel(S::CompleteCycled));
    EXPECT_FALSE(StartsLevel(S::Complete)) << "a tap on a completed level does nothing";
    EXPECT_FALSE(ShowsLockedMessage(S::Complete));
    EXPECT_TRUE(ShowsLockedMessage(S::LockedStage));
}

// Start (100, 20), spacing 30, height 5 and a period of 4 buttons. Buttons count from 1, so button
// 1 sits on the start point, button 2 is 5 higher, button 4 is 5 lower and button 5 begins the
// next wave.
TEST(GrandTourButtons, TheWaveRisesAndFallsEveryPeriod) {
    const float expected[] = {0, 5, 0, -5, 0, 5};
    for (int k = 1; k <= 6; ++k) {
        glm::vec2 p = WaveButtonPosition({100, 20}, 30, 5, 4, k);
        EXPECT_FLOAT_EQ(p.x, 100 + 30.0f * float(k - 1));
        // The height is compared with a tolerance because the zero crossings need not come out as
        // exactly 0 in floating point.
        EXPECT_NEAR(p.y, 20 + expected[k - 1], 1e-4) << "button " << k;
    }
}

// The position in the list picks the type: the lowest value of {5, 3, 3, 7} first appears in the
// second place, which is Water, and the 1 in the fourth place is Air.
TEST(GrandTourButtons, TheMapScrollsToTheLowestCurrentLevel) {
    EXPECT_EQ(CurrentLevelPointType({5, 3, 3, 7}), LevelType::Water) << "the first of the lowest wins";
    EXPECT_EQ(CurrentLevelPointType({2, 2, 2, 2}), LevelType::Forest);
    EXPECT_EQ(CurrentLevelPointType({4, 6, 5, 1}), LevelType::Air);
    EXPECT_EQ(StageStateFor(0, 2), StageViewState::Complete);
    // The stage index counts from 0 and the current stage from 1, so index 1 is the open one at
    // stage 2.
    EXPECT_EQ(StageStateFor(1, 2), StageViewState::Opened);
    EXPECT_EQ(StageStateFor(2, 2), StageViewState::Locked);
}

// The second half of the slots goes to the left of the centre. Of 4 slots, slot 2 becomes 2 - 4 =
// -2 and lands at -20, and slot 3 becomes -1 and lands at -10.
TEST(GarageRules, CarouselSlotsAndWrapping) {
    const glm::vec3 o{10, 0, 0};
    EXPECT_EQ(CarouselSlot(0, 4, o), glm::vec3(0, 0, 0));
    EXPECT_EQ(CarouselSlot(1, 4, o), glm::vec3(10, 0, 0));
    EXPECT_EQ(CarouselSlot(2, 4, o), glm::vec3(-20, 0, 0));
    EXPECT_EQ(CarouselSlot(3, 4, o), glm::vec3(-10, 0, 0));
    EXPECT_EQ(WrapIndex(4, 4), 0);
    // The % operator gives -1 for -1 % 4 in C++, so a plain remainder would not wrap a step back
    // from the first card.
    EXPECT_EQ(WrapIndex(-1, 4), 3);
}

TEST(GarageRules, UpgradeButtonLooks) {
    struct Case {
        const char* name;
        bool blocked;
        int level, maxLevel, cost;
        std::int64_t coins;
        bool interactable;
        const char* trigger;
        const char* price;
        const char* levelText;
    };
    // A blocked type overrides the rest: despite level 3 and enough coins it shows level 1 and no
    // price. One coin short changes the look but leaves the button interactable, and a cost equal
    // to the coins is affordable. At the top level the given text replaces the price.
    const Case cases[] = {
        {"blocked type", true, 3, 6, 150, 1000, false, "VehicleLocked", "", "1"},
        {"too few coins", false, 1, 6, 150, 149, true, "NoMoney", "150", "1"},
        {"just enough", false, 2, 6, 300, 300, true, "CanUpgrade", "300", "2"},
        {"at the top", false, 6, 6, 0, 5000, true, "MaxLevel", "MAX", "6"},
    };
    for (const Case& c : cases) {
        UpgradeButtonView v = ComputeUpgradeView(c.blocked, c.level, c.maxLevel, c.cost, c.coins, "MAX");
        EXPECT_EQ(v.interactable, c.interactable) << c.name;
        EXPECT_EQ(v.trigger, c.trigger) << c.name;
        EXPECT_EQ(v.price, c.price) << c.name;
        EXPECT_EQ(v.level, c.levelText) << c.name;
    }
}

TEST(ColorRules, StatesAndEffect) {
    EXPECT_EQ(ColorStateFor(false, false), ColorButtonState::Locked);
    EXPECT_EQ(ColorStateFor(false, true), ColorButtonState::Locked) << "a colour not owned is never equipped";
    EXPECT_EQ(ColorStateFor(true, false), ColorButtonState::Ready);
    EXPECT_EQ(ColorStateFor(true, true), ColorButtonState::Equipped);
    EXPECT_EQ(ParseColorButtonState("Ready"), ColorButtonState::Ready);
    // An unknown name falls back to Locked, so a bad value does not offer a colour for use.
    EXPECT_EQ(ParseColorButtonState("nonsense"), ColorButtonState::Locked);
    // 1.05f is stored slightly below 1.05, so the percentage has to be rounded; cutting off the
    // decimals would give 4.
    EXPECT_EQ(ColorEffectPercent(1.05f), 5);
    EXPECT_EQ(ColorEffectPercent(1.0f), std::nullopt) << "no bonus: the default-colour text";
    // Rounds to 0 percent and so counts as no bonus, the same as exactly 1.
    EXPECT_EQ(ColorEffectPercent(1.000001f), std::nullopt);
    // A multiplier below 1 is reported as a negative percentage, not as no effect.
    EXPECT_EQ(ColorEffectPercent(0.9f), -10);
}

// Drivers of one type numbered 1..6; the unlocked ones and the last driver decide the order.
class DriverOrder : public ::testing::Test {
protected:
    void SetUp() override {
        for (int n = 1; n <= 6; ++n) {
            auto d = std::make_unique<DriverConfig>();
            d->type = LevelType::Water;
            d->driverNumber = n;
            d->SetConfigName("D" + std::to_string(n));
            owned.push_back(std::move(d));
        }
        // Shuffled, with a driver of another type among them.
        other.type = LevelType::Air;
        other.SetConfigName("A1");
        // owned[n - 1] is driver n, so the list reads 4, 1, A1, 6, 3, 5, 2. The result cannot be
        // right just by keeping the input order.
        all = {owned[3].get(), owned[0].get(), &other, owned[5].get(), owned[2].get(), owned[4].get(), owned[1].get()};
    }
    std::vector<int> Order(const DriverConfig* last, std::set<int> unlocked) {
        auto out = OrderDriversForScroll(LevelType::Water, all, last,
                                         [&](const std::string& n) { return unlocked.count(std::stoi(n.substr(1))) > 0; });
        std::vector<int> numbers;
        // Collects every returned driver, so A1 slipping through the type filter would show up as
        // a seventh entry.
        for (auto* d : out) numbers.push_back(d->driverNumber);
        return numbers;
    }
    std::vector<std::unique_ptr<DriverConfig>> owned;
    DriverConfig other;
    std::vector<const DriverConfig*> all;
};

TEST_F(DriverOrder, TheLastDriverFirstThenHigherUnlockedThenLockedThenLowerUnlocked) {
    // Driver 4 was last. Of the unlocked ones 5 is higher and comes next. The locked ones follow,
    // starting above 4 and wrapping round: 6, 1, 3. The lower unlocked driver 2 closes the list.
    EXPECT_EQ(Order(owned[3].get(), {2, 4, 5}), (std::vector<int>{4, 5, 6, 1, 3, 2}));
}

TEST_F(DriverOrder, WithoutALastDriver) {
    EXPECT_EQ(Order(nullptr, {}), (std::vector<int>{1, 2, 3, 4, 5, 6})) << "nothing unlocked: numeric order";
    // Driver 3 takes the place of the last driver, and the locked ones again start above it and
    // wrap: 4, 5, 6, 1, 2.
    EXPECT_EQ(Order(nullptr, {3}), (std::vector<int>{3, 4, 5, 6, 1, 2})) << "the first unlocked driver starts";
}

// The card carousel, with the real card template: wrapping selection, the centred card's
// behaviour and the fading of far cards.
class CarouselTest : public Testing::GameTest {
protected:
    void SetUp() override {
        GameTest::SetUp();
        SceneObject& root = world->CreateObject("Carousel");
        root.AddComponent<UI::RectTransform>();
        SceneObject& content = world->CreateObject("Content", &root);
        content.AddComponent<UI::RectTransform>();
        scroll = &root.AddComponent<EndlessScroll>();
        scroll->content.Reset(&content);
        scroll->minAlpha = 0.3f;
        // The strip needs each part of this template: the canvas group carries the fading, and
        // DriverButton is the selectable element. The width of 400 matches the one given to Init
        // below.
        Json card = {{"name", "Card"},
                     {"components", Json::array({Json{{"type", "RectTransform"}, {"fields", {{"sizeDelta", {400, 600}}}}},
                                                 Json{{"type", "CanvasGroup"}}, Json{{"type", "DriverButton"}}})}};
        tmpl = std::make_shared<ObjectTemplate>("Card", card);
        scroll->Init(400);
        for (int i = 0; i < 5; ++i) scroll->SpawnElement(*tmpl);
        scroll->Refresh();
    }
    EndlessScroll* scroll = nullptr;
    std::shared_ptr<ObjectTemplate> tmpl;
};

TEST_F(CarouselTest, NextAndPreviousWrapAround) {
    ASSERT_EQ(scroll->elements.size(), 5u);
    // The distance between the centres of neighbouring cards, which the positions in the next test
    // are measured in.
    EXPECT_FLOAT_EQ(scroll->generalOffset, 400 + 150);
    EXPECT_EQ(scroll->currentElement(), scroll->elements[0]) << "with none set the first is current";
    // Going back from index 0 wraps to index 4, and the step forward then wraps from 4 to 0.
    scroll->PreviousElement();
    EXPECT_EQ(scroll->currentElement(), scroll->elements[4]);
    scroll->NextElement();
    EXPECT_EQ(scroll->currentElement(), scroll->elements[0]) << "past the end it is the first again";
    auto* first = dynamic_cast<DriverButton*>(scroll->elements[0]);
    auto* last = dynamic_cast<DriverButton*>(scroll->elements[4]);
    EXPECT_TRUE(first->selected);
    EXPECT_FALSE(last->selected) << "the card that was current lost its selection";
}

TEST_F(CarouselTest, TheCurrentCardIsCentredAndFarCardsFadeAndWrap) {
    scroll->ChangeCurrentElement(scroll->elements[2]);
    // Five seconds of frames passed straight to the scroll, so the movement has time to settle
    // before positions are read.
    for (int i = 0; i < 300; ++i) scroll->Step(1.0f / 60.0f);
    // Moving the content left by two spacings brings the card at index 2 to the centre.
    EXPECT_NEAR(scroll->contentX(), -2 * scroll->generalOffset, 1.0f) << "the content snaps the current card to the centre";
    EXPECT_NEAR(scroll->Distance(*scroll->elements[2]), 0, 1.0f);
    // Two spacings away: the lowest opacity, not interactable; the strip wraps so every card
    // stays within half its length of the centre.
    for (ISelectable* e : scroll->elements) {
        EXPECT_LE(scroll->Distance(*e), scroll->expandMargin + EndlessScroll::THRESHOLD + 1.0f);
        auto* g = e->selectableObject().GetComponent<UI::CanvasGroup>();
        // With index 2 of five cards in the centre, the cards two spacings away are the first and
        // the last. Nearer cards are left out because their opacity may lie above the minimum.
        if (std::fabs(scroll->Distance(*e) - 2 * scroll->generalOffset) < 1.0f) {
            EXPECT_NEAR(g->alpha, scroll->minAlpha, 1e-3);
            EXPECT_FALSE(g->interactable);
        }
    }
}

} // namespace
} // namespace Vantorel
