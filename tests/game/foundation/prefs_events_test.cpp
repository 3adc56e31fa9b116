/*
 * Checks the typed player preferences, the toggle bound to one of them, and the dispatch rules of
 * the event bus. The preference tests work on the default store, which the toggle reads and writes
 * through its key. The bus tests each build their own GlobalEventSystem and record calls in a
 * local list or counter, so the order of entries shows the order of dispatch. Handlers run
 * synchronously inside CallEvent, which is why nested calls and exceptions show up directly in the
 * caller.
 */
#include "test_world.hpp"

#include <core/controls.hpp>
#include <foundation/events/app_events.hpp>
#include <foundation/events/fuel_tank_events.hpp>
#include <foundation/events/track_events.hpp>
#include <foundation/global_event_system.hpp>
#include <foundation/player_preferences.hpp>
#include <scene/template.hpp>

using namespace Vantorel;
using namespace Vantorel::Engine;
using Prefs = PlayerPreferencesExtended;

namespace {
class PrefsTest : public Testing::GameTest {};

// A plain switch control, standing where the UI toolkit's toggle goes.
struct Switch : Component, IToggleControl {
    bool on = false;
    Event<bool> changed;
    bool isOn() const override { return on; }
    // With notify false the state changes silently, so code can show a stored value without its
    // own listener taking it for user input.
    void SetIsOn(bool v, bool notify) override {
        on = v;
        if (notify) changed.Invoke(v);
    }
    Event<bool>& onValueChanged() override { return changed; }
};
} // namespace

TEST_F(PrefsTest, BooleansAndDefaults) {
    Prefs::SetInt("two", 2);
    // Booleans are kept as integers, with true stored as 1. A stored 2 does not read as true.
    EXPECT_FALSE(Prefs::GetBool("two"));
    EXPECT_TRUE(Prefs::GetBool("absent", true));
    EXPECT_FALSE(Prefs::GetBool("absent"));
    EXPECT_EQ(Prefs::GetString("absent"), "");
    EXPECT_FLOAT_EQ(Prefs::GetFloat("MusicVolume", 0.75f), 0.75f);
    Prefs::SetBool("flag", true);
    EXPECT_EQ(Prefs::GetInt("flag"), 1);
    Prefs::SetString("LastType", "Urban");
    Prefs::DeleteKey("LastType");
    EXPECT_FALSE(Prefs::HasKey("LastType"));
    EXPECT_EQ(Prefs::GetString("LastType", "x"), "x");
}

TEST_F(PrefsTest, StoredValuesSurviveARestart) {
    Prefs::SetInt("Coins", 250);
    // Must come before the reset, which replaces the store with one read from the file; a value
    // not written by then would be lost.
    Prefs::Store();
    PreferenceStore::ResetDefault(prefsDir / "prefs.json"); // as a new run would
    EXPECT_EQ(Prefs::GetInt("Coins"), 250);
}

TEST_F(PrefsTest, PrefsToggleShowsAndStoresTheKey) {
    Prefs::SetBool("SoundStatus", true);
    auto& obj = world->CreateObject("toggle");
    // Kept inactive until prefsKey is set, so that the toggle does not come alive with an empty
    // key. Activation is then the moment the stored value reaches the switch.
    obj.SetActive(false);
    auto& sw = obj.AddComponent<Switch>();
    auto& pt = obj.AddComponent<PrefsToggle>();
    pt.prefsKey = "SoundStatus";
    obj.SetActive(true);
    EXPECT_TRUE(sw.isOn());
    sw.SetIsOn(false, true); // the player flips it
    EXPECT_FALSE(Prefs::GetBool("SoundStatus"));
    EXPECT_FALSE(PreferenceStore::Default().dirty()); // flushed at once
}

TEST(GlobalEventSystem, OrderTokensAndEmptyTypes) {
    GlobalEventSystem bus;
    std::vector<std::string> calls;
    bus.AddEventHandler<EventSystem::FuelAddEvent>([&](auto&) { calls.push_back("A"); });
    auto handler = [&](const EventSystem::FuelAddEvent&) { calls.push_back("B"); };
    // Registering the same handler twice makes two entries with separate tokens. Removing t1 takes
    // out just the first, so B is still called once, after A.
    auto t1 = bus.AddEventHandler<EventSystem::FuelAddEvent>(handler);
    bus.AddEventHandler<EventSystem::FuelAddEvent>(handler); // the same handler twice
    bus.RemoveEventHandler<EventSystem::FuelAddEvent>(t1);
    bus.CallEvent(EventSystem::FuelAddEvent{});
    EXPECT_EQ(calls, (std::vector<std::string>{"A", "B"}));

    auto only = bus.AddEventHandler<EventSystem::CoinAddEvent>([&](auto&) { calls.push_back("coin"); });
    bus.RemoveEventHandler<EventSystem::CoinAddEvent>(only);
    // Removing the last handler leaves the type with none, rather than with an empty list that
    // counts as listening.
    EXPECT_FALSE(bus.HasHandlers(typeid(EventSystem::CoinAddEvent)));
    bus.CallEvent(EventSystem::CoinAddEvent{}); // nobody listens: nothing happens
    // An unknown token is ignored, even for a type without handlers.
    bus.RemoveEventHandler<EventSystem::CoinAddEvent>(12345);
}

TEST(GlobalEventSystem, NestedPublishRunsFirstAndPayloadArrives) {
    GlobalEventSystem bus;
    std::vector<std::string> calls;
    bus.AddEventHandler<EventSystem::MuteSfxEvent>([&](const EventSystem::MuteSfxEvent& e) {
        calls.push_back(e.isMuted ? "mute" : "unmute");
        // This call returns only after the tank handler has run, so "tank x2" lands between "mute"
        // and "mute done". The second mute handler waits for the first to finish.
        bus.CallEvent(EventSystem::LargeTankEvent(2.0f, true));
        calls.push_back("mute done");
    });
    bus.AddEventHandler<EventSystem::LargeTankEvent>([&](const EventSystem::LargeTankEvent& e) {
        calls.push_back("tank x" + std::to_string(static_cast<int>(e.fuelIncrease)));
    });
    bus.AddEventHandler<EventSystem::MuteSfxEvent>([&](auto&) { calls.push_back("second"); });
    bus.CallEvent(EventSystem::MuteSfxEvent(true));
    EXPECT_EQ(calls, (std::vector<std::string>{"mute", "tank x2", "mute done", "second"}));
}

TEST(GlobalEventSystem, ChangingTheListBeingDispatchedAbandonsIt) {
    GlobalEventSystem bus;
    int after = 0;
    bus.AddEventHandler<EventSystem::AppLoadedEvent>([&](auto&) {
        // Adds to the very list being walked. The bus detects this and throws before the next
        // handler runs, so after stays 0. Handlers must therefore not add handlers for the event
        // they are handling.
        bus.AddEventHandler<EventSystem::AppLoadedEvent>([](auto&) {});
    });
    bus.AddEventHandler<EventSystem::AppLoadedEvent>([&](auto&) { ++after; });
    EXPECT_THROW(bus.CallEvent(EventSystem::AppLoadedEvent{}), std::logic_error);
    EXPECT_EQ(after, 0);
}

TEST(GlobalEventSystem, FailingHandlerStopsTheDispatch) {
    GlobalEventSystem bus;
    int after = 0;
    bus.AddEventHandler<EventSystem::FuelPickupEvent>([](auto&) { throw std::runtime_error("broken handler"); });
    bus.AddEventHandler<EventSystem::FuelPickupEvent>([&](auto&) { ++after; });
    // The handler's own exception reaches the caller with its type kept, and the handlers after it
    // are skipped.
    EXPECT_THROW(bus.CallEvent(EventSystem::FuelPickupEvent{}), std::runtime_error);
    EXPECT_EQ(after, 0);
}
