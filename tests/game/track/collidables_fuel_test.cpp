/*
 * Runs track pickups, hazards, the finish line and the fuel system in a live world and checks the
 * resulting game state, coins, fuel and display. Both fixtures put the state machine into play for
 * the Forest level before a test begins. Collision tests move a probe through trigger volumes and
 * let physics steps deliver the contacts. Fuel tests advance the clock or raise events on the
 * global event system, then read the tank, the bar or the token tracker. Most displayed values
 * refresh during a frame, so a step has to come between a change and its check.
 */
#include "track_fixture.hpp"

#include <core/log.hpp>
#include <foundation/events/fuel_tank_events.hpp>
#include <foundation/global_event_system.hpp>
#include <level_flow/game_state_machine.hpp>
#include <physics/collider.hpp>
#include <physics/physics_world.hpp>
#include <physics/rigidbody.hpp>
#include <track/collidables.hpp>
#include <track/fuel.hpp>
#include <track/level_coin_storage.hpp>
#include <ui/canvas.hpp>
#include <ui/image.hpp>
#include <ui/rect_transform.hpp>

using namespace Vantorel;
using namespace Vantorel::Engine;

namespace {
class CollidableTest : public Testing::TrackTest {
protected:
    void SetUp() override {
        TrackTest::SetUp();
        physics = &PhysicsWorld::Of(*world);
        // Attached to the loop so that stepping the clock also steps physics; without it the probe
        // would move but touch nothing.
        physics->Attach(*loop);
        machine = DependencyManager::Get<GameStateMachine>();
        machine->Run(LevelType::Forest);
        // The machine is started for a level first, then put straight into play, whatever state
        // the start left it in.
        machine->SetState(std::make_unique<PlayGameState>(*machine));
    }
    // A kinematic body with sensor volumes, moved along x each fixed step.
    SceneObject& MakeProbe() {
        auto& probe = world->CreateObject("probe");
        auto& body = probe.AddComponent<Rigidbody>();
        // A kinematic body isn't moved by gravity or contacts, so the probe stays exactly where
        // Drive puts it.
        body.SetKinematic(true);
        auto& sensor = probe.AddComponent<SphereCollider>();
        sensor.SetRadius(0.5f);
        sensor.SetTrigger(true);
        // One sensor sphere serves three separate reactions, and a test can switch one off without
        // touching the others.
        probe.AddComponent<PickupableCollisionTrigger>();
        probe.AddComponent<DeathCollisionTrigger>();
        probe.AddComponent<WinCollisionTrigger>();
        return probe;
    }
    // Takes frames + 1 steps, so both ends are visited. From 0 to 10 in 60 frames the probe moves
    // 1/6 unit a step, small enough not to jump over a volume. The frame count must be above zero,
    // as it is the divisor.
    void Drive(SceneObject& probe, float fromX, float toX, int frames) {
        for (int i = 0; i <= frames; ++i) {
            probe.transform().SetPosition({fromX + (toX - fromX) * i / frames, 0, 0});
            clock->Step();
        }
    }
    SceneObject& MakeBox(const std::string& name, float x) {
        auto& obj = world->CreateObject(name);
        obj.transform().SetPosition({x, 0, 0});
        auto& box = obj.AddComponent<BoxCollider>();
        // A trigger reports the overlap without blocking.
        box.SetTrigger(true);
        return obj;
    }
    // Both are borrowed pointers, looked up again for each test because the world and the
    // container are made anew.
    PhysicsWorld* physics = nullptr;
    GameStateMachine* machine = nullptr;
};
} // namespace

TEST_F(CollidableTest, ACoinTouchedAddsOneAndGoesBackToThePool) {
    auto& slot = world->CreateObject("slot");
    slot.AddComponent<CoinPickUp>();
    slot.transform().SetPosition({5, 0, 0});
    auto* pool = DependencyManager::Get<PrefabPool>();
    auto coinTmpl = std::make_shared<ObjectTemplate>("T/PhysCoin", ParseJson(R"({"name":"Coin","components":[
        {"type":"Coin"},{"type":"DestroyableCollidable"},{"type":"SphereCollider","fields":{"isTrigger":true,"radius":0.6}}]})"));
    // Spawned onto the slot, the coin sits at x = 5. With radii of 0.6 and 0.5 it is reached once
    // the probe passes x = 3.9, which is step 24 of the drive, at x = 4.
    SceneObject* coin = pool->Spawn(coinTmpl, slot);
    ASSERT_NE(coin, nullptr);
    auto& probe = MakeProbe();
    Drive(probe, 0, 10, 60);
    EXPECT_EQ(DependencyManager::Get<LevelCoinStorage>()->CoinAmount(), 1);
    // The pointer is still good after the pickup because the coin is deactivated and kept by the
    // pool, not destroyed. The count of 1 is this same coin.
    EXPECT_FALSE(coin->activeSelf());
    EXPECT_TRUE(slot.GetComponent<CoinPickUp>()->picked());
    EXPECT_EQ(pool->GetCount(coinTmpl), 1u);
}

TEST_F(CollidableTest, SwitchedOffDeathSensorPassesThroughDeadlyObjects) {
    auto& spikes = MakeBox("spikes", 5);
    spikes.AddComponent<LoseCollidable>();
    auto& probe = MakeProbe();
    probe.GetComponent<DeathCollisionTrigger>()->SetState(false);
    Drive(probe, 0, 10, 30);
    EXPECT_NE(dynamic_cast<PlayGameState*>(machine->currentState()), nullptr);
    probe.GetComponent<DeathCollisionTrigger>()->SetState(true);
    // The way back crosses the same spikes, so the one difference from the first pass is the
    // sensor's state.
    Drive(probe, 10, 0, 30);
    // Losing first enters a delayed state that wraps the lost state, so the check is for the
    // wrapper, not for LostGameState itself.
    EXPECT_NE(dynamic_cast<DelayedGameState<LostGameState>*>(machine->currentState()), nullptr);
}

TEST_F(CollidableTest, FinishLineRaisesWonAndUntouchedObjectsStay) {
    auto& finish = MakeBox("finish", 8);
    finish.AddComponent<WinCollidable>();
    // It stands before the finish line, so the probe has passed through it by the time the win is
    // raised.
    auto& rock = MakeBox("rock", 4); // no collidable: nothing happens to it
    auto& probe = MakeProbe();
    Drive(probe, 0, 10, 40);
    EXPECT_NE(dynamic_cast<DelayedGameState<WinGameState>*>(machine->currentState()), nullptr);
    EXPECT_TRUE(rock.activeSelf());
}

TEST(CountDownTimer, ExpiresOnceOnTheUpdateAfterTheTimeRanOut) {
    CountDownTimer timer(1.0f);
    int expired = 0, at = 0;
    timer.OnTimeExpired.Subscribe([&] { ++expired; });
    for (int i = 1; i <= 10; ++i) {
        timer.Update(0.25f);
        // Remembers the first update on which the event had fired. Counting from 1 leaves 0 free
        // to mean not yet.
        if (expired && !at) at = i;
    }
    EXPECT_EQ(expired, 1);
    // Quarters add up exactly, so four updates use up the whole second, yet the event comes on the
    // sixth. The four updates after that must not raise it again.
    EXPECT_EQ(at, 6);
    EXPECT_FALSE(timer.isPlaying());
}

namespace {
// The least a container can track: something with a transform.
struct Token : Component, ITrackable {
    Transform& trackedTransform() override { return transform(); }
};
} // namespace

TEST_F(CollidableTest, ClosestTrackableLooksAheadOnly) {
    TrackableContainer container;
    int updates = 0;
    container.TrackableUpdated.Subscribe([&] { ++updates; });
    auto make = [&](float x) -> Token& {
        auto& o = world->CreateObject("token");
        o.transform().SetPosition({x, 0, 0});
        return o.AddComponent<Token>();
    };
    Token& behind = make(-5);
    Token& far = make(30);
    Token& nearA = make(12);
    Token& nearB = make(12); // same distance, registered later
    for (Token* t : {&behind, &far, &nearA, &nearB}) container.AddTrackable(t);
    auto& vehicle = world->CreateObject("vehicle");
    // The token at -5 is nearer, but it lies behind and doesn't count. Of the two at 12, the one
    // registered first wins.
    EXPECT_EQ(container.GetClosestTrackable(vehicle.transform()), &nearA);
    container.RemoveTrackable(&nearA);
    container.RemoveTrackable(&nearA); // no longer listed: nothing to tell
    // Four additions and one removal. The second removal of the same token finds nothing and
    // raises no event.
    EXPECT_EQ(updates, 5);
    EXPECT_EQ(container.GetClosestTrackable(vehicle.transform()), &nearB);
    vehicle.transform().SetPosition({40, 0, 0});
    // Both remaining tokens are now behind the vehicle, and the answer is null rather than the
    // nearest one behind.
    EXPECT_EQ(container.GetClosestTrackable(vehicle.transform()), nullptr);
}

// ---- fuel ------------------------------------------------------------------------------

TEST(FuelTank, LimitsAndClamping) {
    // The lower limit has to be strictly below the upper one; equal limits leave no room for fuel.
    EXPECT_THROW(FuelTank(10, 10), std::invalid_argument);
    FuelTank tank(0, 100);
    EXPECT_FLOAT_EQ(tank.fuelAmount(), 100);
    tank.ReduceFuel(20);
    // 80 + 30 would be 110, so the refill stops at the upper limit and the excess is lost.
    // Reducing by 500 stops at the lower limit in the same way.
    tank.RefillFuel(30); // at 80 of 100
    EXPECT_FLOAT_EQ(tank.fuelAmount(), 100);
    tank.ReduceFuel(500);
    EXPECT_FLOAT_EQ(tank.fuelAmount(), 0);
    EXPECT_TRUE(tank.empty());
}

namespace {
class FuelTest : public Testing::TrackTest {
protected:
    void SetUp() override {
        TrackTest::SetUp();
        // Forest is the one level type given fuel parameters, so the machine must be run with that
        // type.
        config.fuelParamsWithType.resize(1);
        config.fuelParamsWithType[0].levelType = LevelType::Forest;
        config.fuelParamsWithType[0].lowerLimit = {0};
        config.fuelParamsWithType[0].upperLimit = {100};
        config.fuelParamsWithType[0].spendSpeed = {5};
        fuel = DependencyManager::Get<FuelProcessor>();
        ASSERT_NE(fuel, nullptr);
        // The processor gets the address of the fixture's own config, which must therefore outlive
        // its use. It is set before the machine runs, so the values are there when the level
        // starts.
        fuel->config = &config;
        machine = DependencyManager::Get<GameStateMachine>();
        machine->Run(LevelType::Forest);
        machine->SetState(std::make_unique<PlayGameState>(*machine));
    }
    FuelProcessorConfig config;
    FuelProcessor* fuel = nullptr;
    GameStateMachine* machine = nullptr;
};
} // namespace

TEST_F(FuelTest, DrainsWithGameTimeOnly) {
    EXPECT_FLOAT_EQ(fuel->GetFuelAmount(), 100);
    clock->Run(4.0);
    // 4 s at 5 per second burn 20 of 100. The tolerance covers about one frame, which burns 5/60,
    // or 0.083.
    EXPECT_NEAR(fuel->GetFuelAmount(), 80, 0.1);
    GamePause::Pause();
    // Five seconds of running would have burned 25, so an unchanged amount shows that the drain
    // stops while paused.
    clock->Run(5.0);
    EXPECT_NEAR(fuel->GetFuelAmount(), 80, 0.1);
    GamePause::Unpause();
    // The remaining 80 lasts 16 s; the extra half second makes sure the tank reaches its limit and
    // stays there.
    clock->Run(16.5);
    EXPECT_FLOAT_EQ(fuel->GetFuelAmount(), 0);
    EXPECT_FALSE(fuel->hasFuel());
    fuel->SetSpendSpeed(-3); // ignored
    EXPECT_FLOAT_EQ(fuel->spendSpeed(), 5);
    fuel->SetSpendSpeed(0); // deep freeze: fuel is not being used
    // With nothing being spent an empty tank still counts as having fuel. The amount is 0 here, so
    // the answer comes from the speed.
    EXPECT_TRUE(fuel->hasFuel());
    // A negative speed is ignored by the setter but refused with an exception here.
    EXPECT_THROW(fuel->UseFuel(-1, 0.1f), std::invalid_argument);
}

TEST_F(FuelTest, LargeTankAndThePercentage) {
    auto& hud = world->CreateObject("hud");
    auto& ui = hud.AddComponent<FuelUI>();
    auto* bus = DependencyManager::Get<GlobalEventSystem>();
    bus->CallEvent(EventSystem::LargeTankEvent(1.5f, true));
    // Refilled after the event so that it fills to the raised limit: 100 * 1.5 = 150.
    fuel->FullyReplenishFuel();
    EXPECT_FLOAT_EQ(fuel->GetUpperLimit(), 150);
    EXPECT_FLOAT_EQ(fuel->GetFuelAmount(), 150);
    clock->Step();
    EXPECT_EQ(ui.percentage, "100%");
    fuel->ReduceFuel(45); // 105 of 150: still above the normal capacity
    clock->Step();
    EXPECT_EQ(ui.percentage, "100%");
    fuel->ReduceFuel(30); // 75
    clock->Step();
    // The percentage is taken of the normal 100, not of 150, which would give 50%. The frames
    // stepped so far have drained a little, so the text must be rounded, not cut, to read 75%.
    EXPECT_EQ(ui.percentage, "75%");
    fuel->ReplenishFuel(60); // 135
    // The end of the effect is sent as the inverse factor, 150 / 1.5, hence the tolerance on the
    // limit. The amount, 135, is above it until the next step.
    bus->CallEvent(EventSystem::LargeTankEvent(1.0f / 1.5f, false));
    EXPECT_NEAR(fuel->GetUpperLimit(), 100, 1e-3);
    clock->Step(); // the next consumption step brings the amount down to the limit
    EXPECT_LE(fuel->GetFuelAmount(), 100.0f);
}

// While a skill holds the fuel the bar wears frost and an icy fill; both go when it ends,
// and the fill gets its own colour back (a second freeze or thaw changes nothing).
TEST_F(FuelTest, TheBarShowsFrostWhileTheFuelIsHeld) {
    auto& hud = world->CreateObject("hud");
    auto& fill = world->CreateObject("fill", &hud);
    fill.AddComponent<UI::RectTransform>();
    auto& image = fill.AddComponent<UI::Image>();
    image.color = *UI::Color::FromHex("#F2B33D");
    auto& frost = world->CreateObject("frost", &hud);
    frost.SetActive(false);
    auto& ui = hud.AddComponent<FuelUI>();
    ui.fuelBarImage.Reset(&fill);
    ui.frostVisual.Reset(&frost);
    auto* bus = DependencyManager::Get<GlobalEventSystem>();
    // Copied before the first freeze, since the fill's colour is overwritten while frozen.
    const UI::Color own = image.color, icy = *UI::Color::FromHex(ui.frozenFillColor);
    // The second pass sends each event twice. A repeated freeze must not save the icy colour as
    // the fill's own, or the thaw would leave the bar icy.
    for (bool twice : {false, true}) {
        bus->CallEvent(EventSystem::FreezeFuelBarEvent(true));
        if (twice) bus->CallEvent(EventSystem::FreezeFuelBarEvent(true));
        // No step is needed: the bar reacts while the event is being sent.
        EXPECT_TRUE(ui.frozen);
        EXPECT_TRUE(frost.activeSelf());
        EXPECT_EQ(image.color, icy);
        bus->CallEvent(EventSystem::FreezeFuelBarEvent(false));
        if (twice) bus->CallEvent(EventSystem::FreezeFuelBarEvent(false));
        EXPECT_FALSE(ui.frozen);
        EXPECT_FALSE(frost.activeSelf());
        EXPECT_EQ(image.color, own);
    }
}

TEST_F(FuelTest, TokenTrackerShowsTheDistanceAhead) {
    auto& tokenObj = world->CreateObject("token");
    tokenObj.transform().SetPosition({12.9f, 3, 0});
    auto& token = tokenObj.AddComponent<FuelReplenishToken>();
    // The token isn't taken from a pool here, so its spawn hook has to be called by hand.
    token.OnSpawned();
    auto& vehicle = world->CreateObject("vehicle");
    auto& trackerObj = world->CreateObject("tracker");
    auto& tracker = trackerObj.AddComponent<FuelTokenTracker>();
    tracker.SetVehicle(&vehicle);
    clock->Step();
    // Height is left out and the fraction is cut: 12.9 ahead reads 12, while the straight-line
    // distance with y = 3 would be 13.2.
    EXPECT_EQ(tracker.distanceText, "12m");
    EXPECT_TRUE(tracker.indicatorShown); // off screen (no camera) and within 75 m
    vehicle.transform().SetPosition({20, 0, 0}); // passed it
    clock->Step();
    EXPECT_FALSE(tracker.indicatorShown);
}

TEST_F(FuelTest, TokenTrackerHearsOfTokensDestroyedWhileItTracksThem) {
    auto token = [&](SceneObject* chunk, float x) -> FuelReplenishToken& {
        auto& o = world->CreateObject("token", chunk);
        o.transform().SetPosition({x, 3, 0});
        auto& t = o.AddComponent<FuelReplenishToken>();
        t.OnSpawned();
        return t;
    };
    SceneObject& chunk = world->CreateObject("chunk");
    FuelReplenishToken& nearest = token(&chunk, 12.9f);
    token(&chunk, 20);
    FuelReplenishToken& beyond = token(nullptr, 40.5f);
    auto& vehicle = world->CreateObject("vehicle");
    auto& tracker = world->CreateObject("tracker").AddComponent<FuelTokenTracker>();
    tracker.SetVehicle(&vehicle);
    clock->Step();
    ASSERT_EQ(tracker.closestFuelToken, &nearest);

    // Destruction waits for the end of the frame. The token at 20 goes with its parent, so the
    // tracker has to skip it and settle on the one at 40.5, which hangs on no chunk.
    world->Destroy(chunk); // the chunk goes out of view with both its tokens, at the frame's end
    clock->Step();
    EXPECT_EQ(tracker.closestFuelToken, &beyond) << "still pointing into the destroyed chunk";
    clock->Step();
    EXPECT_EQ(tracker.distanceText, "40m");
    EXPECT_TRUE(tracker.indicatorShown);

    world->DestroyImmediate(beyond.sceneObject());
    // Checked before any step: the object is gone at once, and a pointer kept until the next frame
    // would dangle.
    EXPECT_EQ(tracker.closestFuelToken, nullptr);
    clock->Step();
    EXPECT_FALSE(tracker.indicatorShown);
}

TEST_F(FuelTest, TokenIndicatorFollowsTheTokensScreenHeightBetweenItsMarkers) {
    UI::Canvas::SetScreenSize({1920, 1080});
    auto& hud = world->CreateObject("hud");
    hud.AddComponent<UI::RectTransform>();
    auto& canvas = hud.AddComponent<UI::Canvas>();
    auto marker = [&](const char* name, float y) -> SceneObject& {
        auto& o = world->CreateObject(name, &hud);
        o.AddComponent<UI::RectTransform>().anchoredPosition = {0, y};
        return o;
    };
    SceneObject& upper = marker("upper", 300);
    SceneObject& lower = marker("lower", -250);
    SceneObject& indicator = marker("indicator", 0);
    canvas.Layout();
    // Heights are worked out from the laid-out canvas, not from the screen's 1080, so the expected
    // values hold if the canvas scales. The layout has to run before the rectangle is read.
    const float h = hud.GetComponent<UI::RectTransform>()->rect().height;
    ASSERT_GT(h, 0.0f);

    auto& tokenObj = world->CreateObject("token");
    tokenObj.transform().SetPosition({30, 3, 0});
    tokenObj.AddComponent<FuelReplenishToken>().OnSpawned();
    auto& vehicle = world->CreateObject("vehicle");
    auto& tracker = world->CreateObject("tracker").AddComponent<FuelTokenTracker>();
    tracker.visualPart.Reset(&indicator);
    tracker.upperBound.Reset(&upper);
    tracker.lowerBound.Reset(&lower);
    tracker.canvasRectTransform.Reset(&hud);
    glm::vec3 viewport{1.4f, 0.5f, 10};
    // Replaces the camera. It ignores the position it is given and returns the local variable by
    // reference capture, so changing that variable moves the token on screen.
    tracker.worldToViewport = [&](const glm::vec3&) { return std::optional<glm::vec3>(viewport); };
    tracker.SetVehicle(&vehicle);
    struct Case { float viewportY; float height; };
    // The height is viewportY * h - h/2, measured from the middle and held between the markers at
    // -250 and 300. If h were 1080, 0.6 would give 108, while 0.95 would give 486 and be held at
    // 300. Values outside the screen, such as -3, are held too.
    const Case cases[] = {{0.5f, 0}, {0.6f, 0.6f * h - h / 2}, {0.95f, 300}, {0.02f, -250}, {-3, -250}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.viewportY);
        viewport.y = c.viewportY;
        clock->Step();
        EXPECT_NEAR(tracker.indicatorHeight, c.height, 1e-3);
        EXPECT_NEAR(indicator.GetComponent<UI::RectTransform>()->anchoredPosition.y, c.height, 1e-3);
        EXPECT_TRUE(tracker.indicatorShown); // off screen to the right, 30 m ahead
    }
    // Both x and y now lie between 0 and 1, so the indicator goes although the token is still 30 m
    // ahead.
    viewport = {0.8f, 0.5f, 10}; // in view: the token speaks for itself
    clock->Step();
    EXPECT_FALSE(tracker.indicatorShown);
}
