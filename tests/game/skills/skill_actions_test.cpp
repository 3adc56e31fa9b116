// Skill actions and activators on the real forest car in a real forest level (the urban
// car's and the boat's own abilities on small bodies of their own shape), the skills
// controller's level flow, and the HUD's skill button.
#include "test_world.hpp"

#include <foundation/config_manager.hpp>
#include <foundation/events/app_events.hpp>
#include <foundation/events/fuel_tank_events.hpp>
#include <foundation/events/track_events.hpp>
#include <foundation/global_event_system.hpp>
#include <foundation/layers.hpp>
#include <front_end/driver_records.hpp>
#include <front_end/hud/skill_button.hpp>
#include <input_camera/input.hpp>
#include <input_camera/transform_animators.hpp>
#include <level_flow/game_state_machine.hpp>
#include <skills/activators.hpp>
#include <skills/skill_autopilot.hpp>
#include <skills/skill_run.hpp>
#include <skills/skills_controller.hpp>
#include <skills/vehicle_bound_actions.hpp>
#include <track/collidables.hpp>
#include <track/fuel.hpp>
#include <track/level_coin_storage.hpp>
#include <vehicles/forest_car/forest_autopilot.hpp>
#include <vehicles/forest_car/suv.hpp>
#include <vehicles/level_session.hpp>
#include <vehicles/vehicle_core.hpp>

#include <core/log.hpp>
#include <physics/collider.hpp>
#include <physics/physics_world.hpp>
#include <physics/rigidbody.hpp>
#include <scene/world.hpp>
#include <time/frame_loop.hpp>

using namespace Vantorel;
using namespace Vantorel::Engine;
using namespace Vantorel::Skills;
using namespace Vantorel::Skills::Actions;

namespace {

// Opens a small level, steps its clock by hand at 60 frames a second and compares readings of the
// car, tank and coins around a skill. Open must succeed before the accessors are used, since they
// work on the vehicle it stores. Tests either call Perform and Revert on an action directly or
// wrap it in a local Skill, in the order Subscribe, SetVehicle, Activate. Such a Skill is advanced
// by its own Update, apart from the world's clock. SkillRunTest builds on the same fixture to play
// whole levels with autopilots.
class SkillLevelTest : public Testing::GameTest {
protected:
    // The base set-up has to run first, because the lines after it dereference its world and loop.
    // Physics is attached to the loop so that stepping the clock also moves bodies.
    void SetUp() override {
        GameTest::SetUp();
        physics = &PhysicsWorld::Of(*world);
        physics->Attach(*loop);
        DependencyManager::Initialize();
        RegisterSkillConverters();
    }
    // A short forest level with the named driver (their skill comes with them), in play.
    SceneObject* Open(const std::string& driverName, bool play = true) {
        // Returns null for an unknown driver, a refused level or a car that did not spawn, so
        // callers assert on the result. The driver is stored before the level opens. An empty name
        // leaves the stored choice as it is.
        auto* configs = DependencyManager::Get<ConfigManager>();
        auto* drivers = DependencyManager::Get<DriversStorage>();
        if (!driverName.empty()) {
            auto* d = configs->GetConfig<DriverConfig>(driverName);
            if (!d) return nullptr;
            drivers->lastDrivers[LevelType::Forest] = d; // any driver may drive the forest car here
        }
        if (!OpenLevel(*world, {LevelType::Forest, "1.4c,1.5c,1.5cf", 1})) return nullptr;
        // The car appears during the first frame after opening, so the handler must be in place
        // before that step. It is removed right after, since it captures this fixture and is
        // needed for one spawn.
        auto token = Vehicle::VehicleSpawner::VehicleSpawned.Subscribe([&](SceneObject* v) { vehicle = v; });
        clock->Step();
        Vehicle::VehicleSpawner::VehicleSpawned.Unsubscribe(token);
        controller = world->FindObjectOfType<SkillsController>();
        if (play) {
            // The tap starts the countdown, and 240 frames at 60 a second give it four seconds to
            // finish. With play false the level is left waiting for the tap.
            DependencyManager::Get<GameStateMachine>()->SetTrigger(TriggerType::Tap);
            clock->Step(4 * 60); // the countdown
        }
        return vehicle;
    }
    // Runs whole frames and cuts off the fraction: 2.5 s is 150 frames and 0.55 s is 33, while
    // less than a sixtieth of a second runs none.
    void Run(float seconds) { clock->Step(int(seconds * 60)); }
    DeathCollisionTrigger* death() { return DeathTriggerOf(vehicle); }
    Vehicle::Forest::SUVMovement* movement() { return vehicle->GetComponent<Vehicle::Forest::SUVMovement>(); }
    FuelProcessor* fuel() { return DependencyManager::Get<FuelProcessor>(); }
    LevelCoinStorage* coins() { return DependencyManager::Get<LevelCoinStorage>(); }
    // The fixture owns the config, so the returned reference outlives a Skill local to the test.
    // Adding more configs may move the shared pointers in the vector but not the objects they
    // point to, so earlier references stay valid.
    SkillConfig& Config(std::vector<std::shared_ptr<IAction>> actions, float duration = 2, float cooldown = 4, int charges = 1) {
        auto c = std::make_shared<SkillConfig>();
        c->skillType = "Active";
        c->duration = duration;
        c->skillCooldown = cooldown;
        c->chargesAmount = charges;
        c->actions = std::move(actions);
        configs.push_back(c);
        return *c;
    }
    PhysicsWorld* physics = nullptr;
    SceneObject* vehicle = nullptr;
    SkillsController* controller = nullptr;
    std::vector<std::shared_ptr<SkillConfig>> configs;
};

// What a case reads off the level, before, while acting and after.
using Reading = std::vector<double>;

TEST_F(SkillLevelTest, EveryActionChangesTheVehicleAndItsRevertLeavesItAsItWas) {
    ASSERT_NE(Open(""), nullptr);
    struct Case {
        const char* name;
        std::shared_ptr<IAction> action;
        std::function<Reading()> read;
        float settle = 0; // seconds the revert needs to finish (a deferred removal, a grace time)
    };
    // The pointer argument exists to let the compiler deduce T, as a lambda's template argument is
    // awkward to spell at the call. Callers pass a typed null, and it is not dereferenced.
    auto count = [this]<class T>(T*) { return double(vehicle->GetComponentsInChildren<T>().size()); };
    auto speed = std::make_shared<MaxSpeedIncrease>();
    speed->speedMultiplier = 1.5f;
    auto magnet = std::make_shared<CoinMagnet>();
    auto spawn = std::make_shared<CoinSpawn>();
    // An interval far longer than the case keeps the shower from paying again; the case counts the
    // spawner component, not coins.
    spawn->spawnInterval = 100;
    auto multiply = std::make_shared<CoinMultiply>();
    multiply->multiplier = 3;
    auto refill = std::make_shared<FuelOnCoinReplenish>();
    auto protection = std::make_shared<Protection>();
    protection->restorePointName = "RestorePoint";
    protection->protectionTriggerPoint = "ProtectionPoint";
    auto soft = std::make_shared<SoftLanding>();
    // The car stays immune for this long after the revert. The case's settle time of 0.6 s
    // outlasts it, so the last reading is taken with the death trigger working again.
    soft->invulnerabilityTime = 0.5f;
    auto charger = std::make_shared<Supercharger>();
    const std::vector<Case> cases{
        {"MaxSpeedIncrease", speed, [&] { return Reading{movement()->maxSpeed(), movement()->maxTorque()}; }},
        {"InstantRepair", std::make_shared<InstantRepair>(), [&] { return Reading{double(death()->isWorking)}; }},
        {"DeepFreeze", std::make_shared<DeepFreeze>(), [&] { return Reading{fuel()->spendSpeed()}; }},
        {"CoinMultiply", multiply,
         [&] {
             auto* p = vehicle->GetComponentInChildren<CoinMultiplyProvider>();
             return Reading{double(coins()->multiplier()), double(p && p->isMultiplying)};
         }},
        {"FuelOnCoinReplenish", refill,
         [&] { return Reading{double(vehicle->GetComponentInChildren<FuelOnCoinProvider>()->isRefilling)}; }},
        {"CoinSpawn", spawn, [&] { return Reading{count((CoinSpawner*)nullptr)}; }, 0.05f},
        {"CoinMagnet", magnet, [&] { return Reading{count((CoinMagnetEffect*)nullptr), count((SphereCollider*)nullptr)}; }, 0.05f},
        {"Protection", protection,
         [&] {
             // Passing true extends the search to inactive objects. The action switches the
             // driver's object off, and this reading has to find it in that state too.
             auto* driver = vehicle->GetComponentInChildren<Vehicle::VehicleDriver>(true);
             return Reading{double(driver->sceneObject().activeSelf()), double(death()->isWorking),
                            double(vehicle->GetComponentsInChildren<ProtectionTrigger>().size())};
         },
         0.05f},
        {"SoftLanding", soft,
         [&] {
             return Reading{double(death()->isWorking), double(vehicle->GetComponentsInChildren<Vehicle::SoftLandingProvider>().size())};
         },
         0.6f},
        {"Supercharger", charger, [&] { return Reading{count((Vehicle::SuperchargeProvider*)nullptr)}; }, 0.05f},
    };
    // The first reading comes after SetVehicle, so that what binding does is not mistaken for the
    // action's effect. Nothing here calls the skill's Update, so its two-second duration does not
    // run out and ForceCooldown is what ends it.
    for (const auto& c : cases) {
        SkillConfig& config = Config({c.action});
        Skill skill(config);
        skill.Subscribe();
        skill.SetVehicle(vehicle);
        const Reading before = c.read();
        skill.Activate();
        Run(0.05f);
        // Vectors differ as soon as one element does, so an action passes when part of its reading
        // moves.
        EXPECT_NE(c.read(), before) << c.name << " changed nothing";
        skill.ForceCooldown();
        Run(c.settle + 0.05f);
        // The comparison is exact. A revert that divided a multiplied speed back and lost a bit to
        // rounding would fail, so actions need to restore what they stored.
        EXPECT_EQ(c.read(), before) << c.name << " did not give back what it changed";
        EXPECT_EQ(skill.reverted, 1) << c.name;
    }
}

TEST_F(SkillLevelTest, ActionsOnAVehicleWithoutTheirAbilityDoNothing) {
    ASSERT_NE(Open(""), nullptr);
    const float maxSpeed = movement()->maxSpeed();
    for (std::shared_ptr<IAction> a : std::vector<std::shared_ptr<IAction>>{
             std::make_shared<AccelerationIncrease>(), std::make_shared<BoostZone>(), std::make_shared<Dive>()}) {
        // These three actions look for an ability the forest car lacks. They must return quietly
        // from both calls, including a Revert that has nothing to undo.
        a->Perform(vehicle, nullptr);
        a->Revert(vehicle);
    }
    // A dive that took hold would move the vehicle to the DivedBoat layer, and a speed boost left
    // behind would show in the top speed, so these two values are watched.
    EXPECT_EQ(vehicle->layer(), Layers::Vehicle);
    EXPECT_FLOAT_EQ(movement()->maxSpeed(), maxSpeed);
}

TEST_F(SkillLevelTest, AJumpIsAnImpulseOnTheBody) {
    ASSERT_NE(Open(""), nullptr);
    Run(1);
    auto* body = vehicle->GetComponent<Rigidbody>();
    Jump jump;
    jump.jumpForce = {0, 6000};
    const float vy = body->velocity().y;
    jump.Perform(vehicle, nullptr);
    // An impulse changes velocity by force over mass, so a body of mass 1000 would gain 6 units a
    // second. No frame runs between the two readings, which keeps gravity out of the difference.
    EXPECT_NEAR(body->velocity().y - vy, 6000.0f / body->mass(), 0.05f);
}

TEST_F(SkillLevelTest, StuntExpertFillsOnlyATankBelowItsLimit) {
    ASSERT_NE(Open(""), nullptr);
    StuntExpert stunt;
    stunt.fuelPerTick = 0.1f;
    stunt.coinsPerTick = 2;
    fuel()->FullyReplenishFuel();
    const float full = fuel()->GetFuelAmount();
    const int c0 = coins()->CoinAmount();
    stunt.Perform(vehicle, nullptr);
    // A full tank takes no fuel, yet the coins are still paid: the limit guards the fuel part
    // alone.
    EXPECT_FLOAT_EQ(fuel()->GetFuelAmount(), full);
    EXPECT_EQ(coins()->CoinAmount(), c0 + 2);
    fuel()->fuelTank->SetFuelAmount(fuel()->GetUpperLimit() * 0.5f);
    stunt.Perform(vehicle, nullptr);
    // fuelPerTick is a share of the upper limit, not an amount: half a tank plus 0.1 of the limit
    // makes 0.6 of it.
    EXPECT_NEAR(fuel()->GetFuelAmount(), fuel()->GetUpperLimit() * 0.6f, 1e-3);
}

TEST_F(SkillLevelTest, CoinsCountByTheMultiplierOnlyWhileItActs) {
    ASSERT_NE(Open(""), nullptr);
    CoinMultiply multiply;
    multiply.multiplier = 2;
    const int c0 = coins()->CoinAmount();
    multiply.Perform(vehicle, nullptr);
    coins()->AddCoins(3);
    EXPECT_EQ(coins()->CoinAmount(), c0 + 6);
    // The revert resets the multiplier to 1 whatever it finds. It neither divides 5 by its own 2
    // nor leaves the other source's value standing, so two sources at once do not stack.
    coins()->SetMultiplier(5); // another source
    multiply.Revert(vehicle);
    EXPECT_EQ(coins()->multiplier(), 1);
}

TEST_F(SkillLevelTest, ACoinShowerPaysOnTheFirstFrameThenEveryIntervalAndStopsAtTheRevert) {
    ASSERT_NE(Open(""), nullptr);
    CoinSpawn spawn;
    spawn.spawnInterval = 0.5f;
    const int c0 = coins()->CoinAmount();
    spawn.Perform(vehicle, nullptr);
    // The first coin does not wait for the interval; the spawner pays on the first frame it lives
    // through.
    clock->Step();
    EXPECT_EQ(coins()->CoinAmount(), c0 + 1);
    // Sixty frames hold two intervals of thirty, and the second falls due on the very last frame.
    // A timer that lost a frame along the way would leave the count one short.
    Run(1.0f); // 0.5 and 1.0 s later
    EXPECT_EQ(coins()->CoinAmount(), c0 + 3);
    spawn.Revert(vehicle);
    Run(2);
    EXPECT_EQ(coins()->CoinAmount(), c0 + 3);
}

TEST_F(SkillLevelTest, DeepFreezeKeepsTheTankAndGivesBackTheRate) {
    ASSERT_NE(Open(""), nullptr);
    DeepFreeze freeze;
    const float rate = fuel()->spendSpeed();
    // With a rate of zero the tank would hold still anyway, and the frozen amount below would
    // prove nothing.
    ASSERT_GT(rate, 0);
    freeze.Perform(vehicle, nullptr);
    const float amount = fuel()->GetFuelAmount();
    Run(2);
    EXPECT_FLOAT_EQ(fuel()->GetFuelAmount(), amount);
    // The rate is handed back as it was, and the further second shows that spending really resumes
    // rather than just the number being restored.
    freeze.Revert(vehicle);
    EXPECT_FLOAT_EQ(fuel()->spendSpeed(), rate);
    Run(1);
    EXPECT_LT(fuel()->GetFuelAmount(), amount);
}

TEST_F(SkillLevelTest, TheMagnetPullsCoinsAndForgetsOnesTakenElsewhere) {
    ASSERT_NE(Open(""), nullptr);
    // Each coin hangs under a slot because the magnet moves the coin's parent, and the slots'
    // positions are what the test follows. Only coin A carries a DestroyableCollidable, so the
    // effect has to accept coins with and without one.
    SceneObject& slotA = world->CreateObject("SlotA");
    SceneObject& coinA = world->CreateObject("CoinA", &slotA);
    coinA.AddComponent<Coin>();
    auto& d = coinA.AddComponent<DestroyableCollidable>();
    SceneObject& slotB = world->CreateObject("SlotB");
    SceneObject& coinB = world->CreateObject("CoinB", &slotB);
    coinB.AddComponent<Coin>();
    const glm::vec3 p = vehicle->transform().position();
    slotA.transform().SetPosition(p + glm::vec3(5, 0, 0));
    slotB.transform().SetPosition(p + glm::vec3(-5, 0, 0));
    auto& effect = vehicle->AddComponent<CoinMagnetEffect>();
    effect.movementSpeed = 10;
    effect.OnTriggerEnter(coinA.AddComponent<SphereCollider>());
    effect.OnTriggerEnter(coinB.AddComponent<SphereCollider>());
    // Coins are drawn to a point one unit above the vehicle's origin, so the distance is measured
    // to that point. From x -5 the slot has to come nearer in a single update.
    const float before = glm::distance(slotB.transform().position(), vehicle->transform().position() + glm::vec3(0, 1, 0));
    effect.Update();
    EXPECT_LT(glm::distance(slotB.transform().position(), vehicle->transform().position() + glm::vec3(0, 1, 0)), before);
    d.Destroyed().Invoke(&coinA); // taken by another path
    EXPECT_EQ(effect.coins.size(), 1u);
    // The check is for exact equality: once the coin is reported destroyed, the effect must not
    // move its slot again, even slightly.
    const glm::vec3 a = slotA.transform().position();
    effect.Update();
    EXPECT_EQ(slotA.transform().position(), a);
}

TEST_F(SkillLevelTest, AProtectionHitPutsTheVehicleBackStopsItAndEndsTheSkill) {
    ASSERT_NE(Open(""), nullptr);
    Run(1);
    auto protection = std::make_shared<Protection>();
    protection->restorePointName = "RestorePoint";
    protection->protectionTriggerPoint = "ProtectionPoint";
    SkillConfig& config = Config({protection}, 6, 5);
    Skill skill(config);
    skill.Subscribe();
    skill.SetVehicle(vehicle);
    skill.Activate();
    auto* trigger = vehicle->GetComponentInChildren<ProtectionTrigger>();
    ASSERT_NE(trigger, nullptr);
    auto* body = vehicle->GetComponent<Rigidbody>();
    // A clear speed, with some of it downward, gives the later check for a standstill something to
    // prove.
    body->SetVelocity({8, -3, 0});
    // Both values are read before the hit, since the hit moves the vehicle. The protection point
    // is an offset from the vehicle's position, so the expected place is the sum of the two.
    const glm::vec3 p = vehicle->transform().position();
    const glm::vec3 offset = trigger->protectionPoint;
    EXPECT_GT(offset.y, 1.0f) << "the restore point lies above the car";
    SceneObject& rock = world->CreateObject("Rock");
    trigger->OnTriggerEnter(rock.AddComponent<BoxCollider>());
    EXPECT_NEAR(glm::distance(vehicle->transform().position(), p + offset), 0.0f, 1e-4);
    EXPECT_NEAR(glm::length(body->velocity()), 0.0f, 1e-4);
    EXPECT_GT(vehicle->transform().up().y, 0.99f) << "upright again";
    // The ending is shown twice, but the revert is counted once: the hit ends the skill through
    // the normal path into its cooldown, and that must not undo the action a second time.
    EXPECT_EQ(skill.reverted, 1);
    EXPECT_TRUE(skill.cooldown.isExecuting());
    EXPECT_EQ(protection->endingsShown, 2) << "the hit and the revert both end it";
    EXPECT_TRUE(death()->isWorking);
    EXPECT_TRUE(vehicle->GetComponentInChildren<Vehicle::VehicleDriver>(true)->sceneObject().activeSelf());
}

TEST_F(SkillLevelTest, ASoftLandingPaysPerSecondOfGroundAndKeepsTheCountOverGaps) {
    ASSERT_NE(Open(""), nullptr);
    SoftLanding soft;
    // One payment per full second on the ground, worth one coin. Fuel gain is set to zero so that
    // coins are the whole payment.
    soft.coinAndFuelThreshold = 1;
    soft.coinGain = 1;
    soft.fuelGainPercentage = 0;
    soft.Perform(vehicle, nullptr);
    auto* provider = vehicle->GetComponent<Vehicle::SoftLandingProvider>();
    ASSERT_NE(provider, nullptr);
    EXPECT_FALSE(death()->isWorking);
    auto* bus = DependencyManager::Get<GlobalEventSystem>();
    SceneObject& ground = world->CreateObject("Ground");
    ground.SetLayer(Layers::Ground);
    SceneObject& bush = world->CreateObject("Bush");
    bus->CallEvent(EventSystem::LooseCollidableEnterEvent(&bush)); // not ground: nothing
    EXPECT_FALSE(provider->isActive);
    bus->CallEvent(EventSystem::LooseCollidableEnterEvent(&ground));
    // 2.5 s on the ground gives two payments and leaves half a second counted.
    Run(2.5f);
    EXPECT_EQ(provider->payments, 2);
    bus->CallEvent(EventSystem::LooseCollidableExitEvent(&ground));
    Run(2);
    EXPECT_EQ(provider->payments, 2);
    bus->CallEvent(EventSystem::LooseCollidableEnterEvent(&ground));
    // The half second carried over plus 0.55 makes 1.05, enough for a third payment. Had the gap
    // cleared the count, 0.55 alone would fall short and the total would stay at two.
    Run(0.55f);
    EXPECT_EQ(provider->payments, 3) << "the half second counted before the gap remains";
    soft.Revert(vehicle);
    EXPECT_FALSE(death()->isWorking) << "immune a moment longer";
    // The death trigger comes back only after the invulnerability time, and the extra tenth of a
    // second keeps the check off the exact boundary.
    Run(soft.invulnerabilityTime + 0.1f);
    EXPECT_TRUE(death()->isWorking);
}

TEST_F(SkillLevelTest, TheSuperchargerBoostsOnLongJumpLandingsAndTheSkillEndsAfterItsRevert) {
    ASSERT_NE(Open(""), nullptr);
    auto charger = std::make_shared<Supercharger>();
    charger->speedMultiplier = 1.5f;
    charger->boostDuration = 2;
    charger->airborneDuration = 0.5f;
    SkillConfig& config = Config({charger}, 20, 3);
    Skill skill(config);
    skill.Subscribe();
    skill.SetVehicle(vehicle);
    const float top = movement()->maxSpeed();
    skill.Activate();
    auto* provider = vehicle->GetComponent<Vehicle::SuperchargeProvider>();
    ASSERT_NE(provider, nullptr);
    // Two long flights without a revert between them compound.
    for (int i = 0; i < 2; ++i) {
        // A flight of 0.6 s is set by hand, just over the 0.5 s that counts as long, and the
        // modifiers are triggered directly, so no real jump is needed.
        provider->elapsedTime = 0.6f;
        provider->TriggerModifiers();
    }
    // 1.5 times 1.5 is 2.25. The revert must still return to the original top speed, so dividing
    // by a single 1.5 would not be enough.
    EXPECT_NEAR(movement()->maxSpeed(), top * 2.25f, 1e-3);
    // The landing replaces the skill's configured 20 s with the boost's own 2 s, so the skill ends
    // together with the boost.
    EXPECT_FLOAT_EQ(skill.duration.defaultValue, 2.0f);
    // 102 updates of 0.02 s make 2.04 s, just past the boost's two seconds.
    for (int i = 0; i < 2 * 50 + 2; ++i) skill.Update(0.02f); // the boost runs out
    EXPECT_EQ(skill.reverted, 1);
    EXPECT_FLOAT_EQ(movement()->maxSpeed(), top);
    // The skill then rests and recharges like any other, not reverting on every frame.
    for (int i = 0; i < 3 * 50 + 2; ++i) skill.Update(0.02f);
    // 152 more updates make 3.04 s and carry the skill through its 3 s rest. The revert count
    // stays at one and the spent charge is back.
    EXPECT_EQ(skill.reverted, 1);
    EXPECT_EQ(skill.charge.currentValue, 1);
    EXPECT_FALSE(skill.duration.isExecuting());
}

// ---- leap and dive on bodies of their own ---------------------------------------------------

TEST_F(SkillLevelTest, ALeapCarriesTheVehicleLevelAndHandsBackItsVelocity) {
    SceneObject& v = world->CreateObject("Leaper");
    auto& body = v.AddComponent<Rigidbody>();
    // Without gravity the frame stepped below leaves the body at y 3, the height the leap is then
    // expected to hold.
    body.SetUseGravity(false);
    v.AddComponent<BoxCollider>();
    v.transform().SetPosition({0, 3, 0});
    auto& leap = v.AddComponent<LeapProvider>();
    clock->Step();
    body.SetVelocity({4, 1, 0});
    // The arguments are speed and distance: 20 units a second over 10 units takes 0.5 s, or 25
    // steps of 0.02 s.
    leap.Activate(20, 10);
    int steps = 0;
    // The limit of 100 steps stops the loop if the leap does not end by itself.
    while (leap.isActive && steps < 100) {
        leap.Step(0.02f);
        ++steps;
        if (leap.isActive) EXPECT_FLOAT_EQ(v.transform().position().y, 3.0f);
    }
    EXPECT_EQ(steps, 25);
    // A step covers 0.4, and 24 of them reach 9.6. The 25th ends the leap and hands the velocity
    // back without moving the body, so the full 10 is not reached here.
    EXPECT_NEAR(v.transform().position().x, 9.6f, 1e-4);
    // The upward part of 1 had no effect on the height during the leap, yet it is returned along
    // with the rest: the velocity is stored at the start and put back whole.
    EXPECT_EQ(body.velocity(), glm::vec3(4, 1, 0));
}

TEST_F(SkillLevelTest, ADiveStaysUnderWhileSomethingBlocksTheWayUp) {
    SceneObject& boat = world->CreateObject("Boat");
    boat.SetLayer(Layers::Vehicle);
    boat.AddComponent<Rigidbody>().SetUseGravity(false);
    boat.AddComponent<BoxCollider>();
    boat.AddComponent<AttachPointsProvider>();
    SceneObject& visuals = world->CreateObject("Visuals", &boat);
    SceneObject& dived = world->CreateObject("DivedPickups", &boat);
    SceneObject& room = world->CreateObject("Room", &boat);
    auto& roomTrigger = room.AddComponent<DivedTrigger>();
    auto& provider = boat.AddComponent<DiveProvider>();
    // A dive swaps these two objects: the visuals go off and the dived pick-up trigger comes on.
    // The trigger therefore starts inactive, as it would be on a boat at the surface.
    provider.vehicleVisuals.Reset(&visuals);
    provider.divedPickupTrigger.Reset(&dived);
    dived.SetActive(false);
    boat.GetComponent<AttachPointsProvider>()->Collect();
    auto dive = std::make_shared<Dive>();
    SkillConfig& config = Config({dive}, 1, 5);
    Skill skill(config);
    skill.Subscribe();
    skill.SetVehicle(&boat);
    DependencyManager::Get<GameStateMachine>(); // the level's services
    skill.Activate();
    EXPECT_EQ(boat.layer(), Layers::DivedBoat);
    EXPECT_FALSE(visuals.activeSelf());
    EXPECT_TRUE(dived.activeSelf());
    SceneObject& trash = world->CreateObject("Trash");
    auto& trashCollider = trash.AddComponent<BoxCollider>();
    // The room trigger keeps track of what is inside it, so this entry needs the matching exit
    // further down before the boat may surface.
    roomTrigger.OnTriggerEnter(trashCollider);
    // Seventy frames are about 1.17 s, longer than the one-second dive. The skill and the world
    // are stepped in turn because the provider lives in the world and the skill does not.
    for (int i = 0; i < 70; ++i) { // the duration ends under the trash
        skill.Update(1.0f / 60);
        clock->Step();
    }
    EXPECT_EQ(boat.layer(), Layers::DivedBoat);
    // While the way up is blocked the duration is refilled instead of running out, so it reads
    // close to its full second even after that second has passed.
    EXPECT_GT(skill.duration.currentValue, 0.8f) << "held at its full length";
    const float rest = skill.cooldown.currentValue;
    for (int i = 0; i < 30; ++i) {
        skill.Update(1.0f / 60);
        clock->Step();
    }
    EXPECT_FLOAT_EQ(skill.cooldown.currentValue, rest) << "no rest while under";
    EXPECT_EQ(boat.layer(), Layers::DivedBoat);
    roomTrigger.OnTriggerExit(trashCollider);
    // One frame is enough: once the room is empty, the boat surfaces on the next step of the
    // world.
    clock->Step();
    EXPECT_EQ(boat.layer(), Layers::Vehicle);
    EXPECT_TRUE(visuals.activeSelf());
    EXPECT_FALSE(dived.activeSelf());
    EXPECT_TRUE(skill.cooldown.isExecuting()) << "no charge left: the rest starts";
    skill.Update(0.5f);
    EXPECT_LT(skill.cooldown.currentValue, skill.cooldown.defaultValue);
}

// ---- activators ------------------------------------------------------------------------------

TEST_F(SkillLevelTest, ActivatorsFireOncePerCause) {
    ASSERT_NE(Open(""), nullptr);
    auto* air = vehicle->GetComponent<Vehicle::VehicleAirborneTimeHandler>();
    ASSERT_NE(air, nullptr);
    struct Rig {
        // The skill is built from the config's contents. Holding the config by shared pointer
        // keeps its address fixed when the rig is returned, and declaring it before the skill
        // means it is destroyed after it.
        std::shared_ptr<SkillConfig> config = std::make_shared<SkillConfig>();
        std::unique_ptr<Skill> skill;
    };
    // Initialize comes last, once the skill has its vehicle. For the loose collidable activator
    // this matters at once: its shield is up as soon as the rig is made.
    auto make = [&](std::shared_ptr<IActivator> activator, const char* type, float duration, float cooldown) {
        Rig r;
        r.config->skillType = type;
        r.config->duration = duration;
        r.config->skillCooldown = cooldown;
        r.config->activator = activator;
        r.skill = std::make_unique<Skill>(*r.config);
        r.skill->Subscribe();
        r.skill->SetVehicle(vehicle);
        r.skill->Initialize();
        return r;
    };

    // Landing: exactly the airborne time fires, a frame less does not.
    auto landing = std::make_shared<LandingActivator>();
    landing->airborneDuration = 1;
    Rig l = make(landing, "Passive", 1, 2);
    // The threshold is inclusive: one frame short of a second stays silent, and exactly one second
    // fires.
    air->Landed.Invoke(1.0f - 1.0f / 60);
    EXPECT_EQ(landing->fired, 0);
    air->Landed.Invoke(1.0f);
    EXPECT_EQ(landing->fired, 1);
    air->Landed.Invoke(3.0f); // while acting
    EXPECT_EQ(landing->fired, 1);
    // The rigs share one vehicle and one event bus, so each is disconnected before the next cause
    // is tried.
    l.skill->Unsubscribe();

    // Fuel threshold: once, then again only after the duration and the rest, if still low.
    auto low = std::make_shared<FuelThresholdActivator>();
    low->fuelThreshold = 30;
    Rig f = make(low, "Passive", 1, 1);
    fuel()->fuelTank->SetFuelAmount(20);
    // With no spending the tank stays at 20, so the fuel is low throughout and the timing of a
    // second firing depends on the skill alone.
    fuel()->SetSpendSpeed(0);
    // Fifty updates make one second, which the skill spends acting after it fires near the start.
    // Low fuel on the later updates must not fire it again.
    for (int i = 0; i < 50; ++i) {
        f.skill->Update(0.02f);
        low->Update(0.02f);
    }
    EXPECT_EQ(low->fired, 1);
    // Another 1.2 s covers the one-second rest, after which the tank is still low and it fires
    // again. A third firing would need a further duration and rest, so the count is exactly two.
    for (int i = 0; i < 60; ++i) {
        f.skill->Update(0.02f);
        low->Update(0.02f);
    }
    EXPECT_EQ(low->fired, 2);
    f.skill->Unsubscribe();

    // Loose collidable: a non-ground object activates the shield without a bounce.
    auto loose = std::make_shared<LooseCollidableActivator>();
    loose->groundBounceForce = {0, 100000};
    Rig s = make(loose, "Passive", 1, 3);
    EXPECT_FALSE(death()->isWorking) << "the shield is up from the start";
    auto* bus = DependencyManager::Get<GlobalEventSystem>();
    SceneObject& log = world->CreateObject("Log");
    log.SetLayer(Layers::Deadly);
    SceneObject& coinObj = world->CreateObject("CoinThing");
    coinObj.AddComponent<Coin>();
    bus->CallEvent(EventSystem::LooseCollidableEnterEvent(&coinObj));
    EXPECT_EQ(loose->fired, 0) << "a coin is taken, not struck";
    bus->CallEvent(EventSystem::LooseCollidableEnterEvent(&log));
    EXPECT_EQ(loose->fired, 1);
    bus->CallEvent(EventSystem::LooseCollidableEnterEvent(&log));
    EXPECT_EQ(loose->fired, 1) << "ignored while acting";
    // 1.1 s takes the skill past its one second of acting and into its rest, when the car can be
    // wrecked again.
    for (int i = 0; i < 55; ++i) s.skill->Update(0.02f);
    EXPECT_TRUE(death()->isWorking) << "the shield is used up for the rest";
    // 3.1 s more outlasts the three-second rest, and the shield returns without a new cause.
    for (int i = 0; i < 155; ++i) s.skill->Update(0.02f);
    EXPECT_FALSE(death()->isWorking) << "and back after it";
    s.skill->Unsubscribe();
}

TEST_F(SkillLevelTest, TheAirborneActivatorTicksDuringLongFlightsAndRestsAfterLanding) {
    ASSERT_NE(Open(""), nullptr);
    auto* air = vehicle->GetComponent<Vehicle::VehicleAirborneTimeHandler>();
    auto stunt = std::make_shared<AirborneActivator>();
    stunt->airborneDuration = 1.5f;
    stunt->stuntExpert.coinsPerTick = 1;
    auto config = std::make_shared<SkillConfig>();
    config->skillType = "Passive";
    config->skillCooldown = 3;
    config->activator = stunt;
    Skill skill(*config);
    skill.Subscribe();
    skill.SetVehicle(vehicle);
    skill.Initialize();
    stunt->isActive = true; // in play
    air->GoneAirborne.Invoke();
    // Going airborne sets the duration to -1, meaning no time limit: the skill acts until the
    // landing ends it.
    EXPECT_FLOAT_EQ(skill.duration.defaultValue, -1.0f);
    std::vector<float> firedAt;
    // The handler's fields are written by hand, so the flight lasts as long as the loop says,
    // whatever the car itself is doing.
    air->elapsedAirborneTime = 0;
    air->isAirborne = true;
    float flight = 0;
    for (int i = 0; i < 200; ++i) { // 4 s in the air
        flight += 0.02f;
        air->elapsedAirborneTime += 0.02f;
        // Comparing the count before and after the update dates each firing. With 1.5 s between
        // ticks, four seconds hold firings at 1.5 and 3.0; the next would come at 4.5.
        const int before = stunt->fired;
        skill.Update(0.02f);
        stunt->Update(0.02f);
        if (stunt->fired > before) firedAt.push_back(flight);
    }
    ASSERT_EQ(firedAt.size(), 2u);
    EXPECT_NEAR(firedAt[0], 1.5f, 0.05f);
    EXPECT_NEAR(firedAt[1], 3.0f, 0.05f);
    air->Landed.Invoke(4.0f);
    EXPECT_TRUE(skill.cooldown.isExecuting()) << "every landing starts a rest";
    air->GoneAirborne.Invoke();
    // The landing started a three-second rest. During the second spent in the air again it must
    // not go down at all.
    const float left = skill.cooldown.currentValue;
    for (int i = 0; i < 50; ++i) skill.Update(0.02f);
    EXPECT_FLOAT_EQ(skill.cooldown.currentValue, left) << "the rest waits while flying";
    skill.Unsubscribe();
}

TEST_F(SkillLevelTest, TheLargeTankGrowsAtTheStartAndTellsWhenTheExtraIsUsed) {
    ASSERT_NE(Open("Gale"), nullptr); // her skill: a tank 1.5 times as large
    ASSERT_NE(controller, nullptr);
    ASSERT_NE(controller->skill, nullptr);
    auto* tank = dynamic_cast<LargeTankActivator*>(controller->skill->activator.get());
    ASSERT_NE(tank, nullptr);
    auto* params = DependencyManager::Get<ConfigManager>()->GetConfig<FuelProcessorConfig>()->GetFuelParamsByType(LevelType::Forest);
    // Level 1 is the vehicle level Open asks for, so this is the limit the car would have without
    // the skill.
    const float normal = params->upperLimit.GetValue(1);
    EXPECT_NEAR(fuel()->GetUpperLimit(), normal * 1.5f, 1e-3);
    std::vector<bool> limits;
    auto token = DependencyManager::Get<GlobalEventSystem>()->AddEventHandler<EventSystem::LargeTankLimitEvent>(
        [&](const EventSystem::LargeTankLimitEvent& e) { limits.push_back(e.status); });
    // Half a unit to either side of the normal limit crosses it once each way. Status false says
    // the fuel has dropped to the normal part, true that the extra part is in use again, and the
    // exact list rules out repeated events.
    fuel()->fuelTank->SetFuelAmount(normal - 0.5f);
    clock->Step();
    fuel()->fuelTank->SetFuelAmount(normal + 0.5f);
    clock->Step();
    DependencyManager::Get<GlobalEventSystem>()->RemoveEventHandler<EventSystem::LargeTankLimitEvent>(token);
    EXPECT_EQ(limits, (std::vector<bool>{false, true}));
}

// ---- the controller in a level --------------------------------------------------------------

TEST_F(SkillLevelTest, TheDriversSkillIsBuiltBoundAndFiredByTheButton) {
    ASSERT_NE(Open("Moss"), nullptr); // the coin magnet
    ASSERT_NE(controller, nullptr);
    ASSERT_NE(controller->skill, nullptr);
    EXPECT_EQ(controller->skill->vehicle, vehicle);
    EXPECT_TRUE(controller->isSkillClickable());
    auto* button = world->FindObjectOfType<SkillControls::ActivateSkillButton>();
    ASSERT_NE(button, nullptr) << "the level shows the skill button";
    clock->Step();
    EXPECT_EQ(button->look, SkillControls::SkillButtonLook::Ready);
    button->UseSkill();
    // The button changes its look on a frame, so a step is needed between the press and the
    // checks.
    clock->Step();
    EXPECT_NE(vehicle->GetComponent<CoinMagnetEffect>(), nullptr);
    EXPECT_EQ(button->look, SkillControls::SkillButtonLook::Acting);
    EXPECT_FALSE(button->interactable) << "one charge: spent";
    EXPECT_EQ(button->chargesShown, 0);
    ASSERT_EQ(controller->uses().size(), 1u);
    // A fifth of a second beyond the duration lets the controller end the skill and the button
    // pick up the resting look.
    Run(controller->skill->duration.defaultValue + 0.2f);
    EXPECT_EQ(vehicle->GetComponent<CoinMagnetEffect>(), nullptr);
    EXPECT_EQ(button->look, SkillControls::SkillButtonLook::Resting);
    // The rest has barely begun, so a fill near 1 shows that it stands for the part still to wait
    // and empties as the rest goes on.
    EXPECT_GT(button->fill, 0.9f);
    EXPECT_GE(controller->uses()[0].endTime, 0) << "the use is measured when it is over";
}

TEST_F(SkillLevelTest, TheButtonShowsChargesAndNeverFiresAPassiveSkill) {
    ASSERT_NE(Open("Ranger"), nullptr); // jumps: three charges
    auto* button = world->FindObjectOfType<SkillControls::ActivateSkillButton>();
    ASSERT_NE(button, nullptr);
    clock->Step();
    EXPECT_EQ(button->chargesShown, 3);
    button->UseSkill();
    clock->Step();
    EXPECT_EQ(button->chargesShown, 2);
    button->UseSkill();
    clock->Step();
    // Zero is shown both with one charge left and with none. What tells them apart is
    // interactable: true here, false in the coin magnet's test once its single charge is spent.
    EXPECT_EQ(button->chargesShown, 0) << "the count hides at one charge";
    EXPECT_TRUE(button->interactable);
    auto* panel = world->FindObjectOfType<SkillControls::MultiplierPanelController>();
    ASSERT_NE(panel, nullptr);
    EXPECT_FALSE(panel->shown());
}

TEST_F(SkillLevelTest, APassiveSkillsButtonIsNeverInteractable) {
    ASSERT_NE(Open("Scout"), nullptr); // the stunt expert
    auto* button = world->FindObjectOfType<SkillControls::ActivateSkillButton>();
    ASSERT_NE(button, nullptr);
    for (int i = 0; i < 30; ++i) {
        clock->Step();
        EXPECT_FALSE(button->interactable);
    }
    const int performed = controller->skill->performed;
    // The press is sent although the button is disabled, so the refusal has to lie in UseSkill
    // itself and not just in the flag.
    button->UseSkill();
    EXPECT_EQ(controller->skill->performed, performed);
    // A passive skill may or may not have fired by itself by now, so either passive look is right.
    EXPECT_TRUE(button->look == SkillControls::SkillButtonLook::Passive ||
                button->look == SkillControls::SkillButtonLook::PassiveActing);
}

TEST_F(SkillLevelTest, TheMultiplierPanelShowsWhileCoinsCountMore) {
    ASSERT_NE(Open("Coral"), nullptr); // the coin doubler, here in the forest car
    auto* panel = world->FindObjectOfType<SkillControls::MultiplierPanelController>();
    ASSERT_NE(panel, nullptr);
    EXPECT_FALSE(panel->shown());
    controller->ActivateSkill();
    // The panel follows the multiplier at once; no frame is run between the activation and this
    // check.
    EXPECT_TRUE(panel->shown());
    Run(controller->skill->duration.defaultValue + 0.2f);
    EXPECT_FALSE(panel->shown());
}

TEST_F(SkillLevelTest, AMissingOrBrokenSkillStartsTheLevelWithoutOneAndSaysSo) {
    auto* configs = DependencyManager::Get<ConfigManager>();
    auto broken = std::make_shared<DriverConfig>();
    // The config is complete apart from the skill's name, so the missing skill is the one thing
    // that can go wrong. It is added before Open, which looks the driver up by name.
    broken->type = LevelType::Forest;
    broken->skill = "NoSuchSkill";
    broken->driverPrefab = "DriverRanger";
    broken->attachPoint = "DriverSeat";
    broken->SetConfigName("Broken");
    configs->AddConfig(broken);
    LogCapture log;
    ASSERT_NE(Open("Broken"), nullptr);
    ASSERT_NE(controller, nullptr);
    // The controller itself still exists with a null skill, so code that uses it has to test for
    // that.
    EXPECT_EQ(controller->skill, nullptr);
    EXPECT_TRUE(log.Contains(LogLevel::Error, "NoSuchSkill"));
    auto* button = world->FindObjectOfType<SkillControls::ActivateSkillButton>();
    ASSERT_NE(button, nullptr);
    Run(1);
    EXPECT_EQ(button->look, SkillControls::SkillButtonLook::Hidden);
    EXPECT_FALSE(button->interactable);
}

TEST_F(SkillLevelTest, ASkillStillActingWhenTheLevelEndsLeavesNothingBehind) {
    ASSERT_NE(Open("Coral"), nullptr);
    controller->ActivateSkill();
    EXPECT_EQ(coins()->multiplier(), 2);
    // The controller is destroyed in the middle of the skill's duration. The following frame
    // carries the removal out, and the skill must be reverted on that path as it is when its time
    // runs out.
    world->Destroy(controller->sceneObject());
    clock->Step();
    EXPECT_EQ(coins()->multiplier(), 1);
}

} // namespace

namespace {

// One forest level driven by the autopilot with a driver; the driver's skill is used as a
// player would (the skill autopilot). Returns {coins taken, fuel left}, or nothing if lost.
struct RunResult {
    bool won = false;
    int coins = 0;
    float fuel = 0;
    std::size_t uses = 0;
};

class SkillRunTest : public SkillLevelTest {
protected:
    // Plays one level to its end and returns a default result, not won, if no car spawned. The
    // checks are EXPECT and not ASSERT because a fatal assertion needs a function that returns
    // void. The pilots are locals holding references to the car and controller, so they are gone
    // before a test replaces the world.
    RunResult Drive(const std::string& driver, const std::string& hash) {
        std::string error;
        EXPECT_TRUE(UseDriver(LevelType::Forest, driver, &error)) << error;
        EXPECT_TRUE(OpenLevel(*world, {LevelType::Forest, hash, 1}));
        auto token = Vehicle::VehicleSpawner::VehicleSpawned.Subscribe([&](SceneObject* v) { vehicle = v; });
        clock->Step();
        Vehicle::VehicleSpawner::VehicleSpawned.Unsubscribe(token);
        RunResult r;
        if (!vehicle) return r;
        controller = world->FindObjectOfType<SkillsController>();
        Vehicle::Forest::ForestAutopilot pilot(*physics, *vehicle);
        std::unique_ptr<SkillAutopilot> skills;
        if (controller) skills = std::make_unique<SkillAutopilot>(*controller);
        auto* machine = DependencyManager::Get<GameStateMachine>();
        auto* input = DependencyManager::Get<InputListener>();
        machine->SetTrigger(TriggerType::Tap);
        // The limit is 90 s of game time. A run that neither wins nor loses by then leaves won
        // false.
        for (int i = 0; i < 90 * 60; ++i) {
            // Input and skill decisions are made before the step, so the frame acts on them.
            input->SetDriveOverride(pilot.Decide());
            if (skills) skills->Decide();
            clock->Step();
            // Keeps the highest count seen, so a later drop in the storage does not lower the
            // result. It is read before the state checks so that coins from the final frame are
            // included.
            r.coins = std::max(r.coins, coins()->CoinAmount());
            if (dynamic_cast<WinGameState*>(machine->currentState())) {
                r.won = true;
                break;
            }
            if (dynamic_cast<LostGameState*>(machine->currentState())) break;
        }
        r.fuel = fuel()->GetFuelAmount();
        r.uses = controller ? controller->uses().size() : 0;
        return r;
    }
};

// Forest: the stunt expert earns coins and fuel on every long flight.
TEST_F(SkillRunTest, AForestDriversSkillChangesTheRunAgainstTheSameRunWithout) {
    const std::string hash = "2.2c,1.2cf,2.2c,2.5c"; // Grand Tour forest level 5
    const RunResult plain = Drive("none", hash);
    ASSERT_TRUE(plain.won);
    EXPECT_EQ(plain.uses, 0u);
    // The second run needs a fresh world and fresh services, or coins and fuel from the first
    // would carry over. The services are released first, then the parts are rebuilt in order, as
    // the loop refers to the world and the clock to the loop.
    DependencyManager::Release();
    world = std::make_unique<World>();
    world->MakeCurrent();
    loop = std::make_unique<FrameLoop>(*world);
    clock = std::make_unique<HeadlessClock>(*loop, 1.0f / 60.0f);
    physics = &PhysicsWorld::Of(*world);
    physics->Attach(*loop);
    DependencyManager::Initialize();
    // Drive tells a failed spawn by a null vehicle. Without this line it would take the first
    // run's car, destroyed with its world, for a new one.
    vehicle = nullptr;
    const RunResult stunts = Drive("Scout", hash);
    ASSERT_TRUE(stunts.won);
    EXPECT_GE(stunts.uses, 2u);
    // Two uses at three coins each make six more than the plain run. The level, vehicle level and
    // driving autopilot are the same in both runs, so the gain comes from the driver.
    EXPECT_GE(stunts.coins, plain.coins + 2 * 3) << "three coins a long flight";
    EXPECT_GT(stunts.fuel, plain.fuel + 10);
}

} // namespace

namespace {

TEST_F(SkillLevelTest, ASkillWithItsOwnSoundMutesTheEngineWhileItActs) {
    ASSERT_NE(Open("Zephyr"), nullptr); // the deep freeze: its sound replaces the engine's
    // Muting depends on this flag in the skill's config, so the test stops here if the driver's
    // skill no longer carries it.
    ASSERT_TRUE(controller->skillConfig()->disableEngineSounds);
    std::vector<bool> muted;
    auto* bus = DependencyManager::Get<GlobalEventSystem>();
    auto token = bus->AddEventHandler<EventSystem::MuteSfxEvent>([&](const EventSystem::MuteSfxEvent& e) { muted.push_back(e.isMuted); });
    controller->ActivateSkill();
    ASSERT_FALSE(muted.empty());
    EXPECT_TRUE(muted.back());
    Run(controller->skill->duration.defaultValue + 0.2f);
    bus->RemoveEventHandler<EventSystem::MuteSfxEvent>(token);
    // At least one mute and one unmute are expected. Checking the last event rather than the exact
    // list allows for repeated ones and tests the state the engine sound ends in.
    ASSERT_GE(muted.size(), 2u);
    EXPECT_FALSE(muted.back());
}

} // namespace
