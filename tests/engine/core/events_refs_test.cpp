/*
 * Checks what weak references, event subscriptions and log capture report once the things they
 * depend on have gone or changed. A Ref is bound to a local object, which then leaves its scope,
 * and must read as empty. Event handlers append to a vector as they run, so comparing that vector
 * shows which subscriptions were called and in what order.
 */
#include <core/event.hpp>
#include <core/log.hpp>
#include <core/object.hpp>

#include <gtest/gtest.h>

using namespace Vantorel::Engine;

namespace {
struct Thing : Object {
    int value = 7;
};
struct IThing {
    virtual ~IThing() = default;
};
// IThing does not derive from Object, so a Ref<IThing> has a pointee type that says nothing of
// Object, yet must still notice the end of this one.
struct Both : Object, IThing {};
} // namespace

TEST(Ref, ReadsEmptyOnceTargetIsGone) {
    Ref<Thing> ref;
    EXPECT_FALSE(ref);
    {
        Thing t;
        ref = Ref<Thing>(&t);
        ASSERT_TRUE(ref);
        EXPECT_EQ(ref->value, 7);
    }
    EXPECT_FALSE(ref);
    EXPECT_EQ(ref.Get(), nullptr);
}

TEST(Ref, WorksThroughInterfaces) {
    Ref<IThing> ref;
    {
        Both b;
        ref = Ref<IThing>(static_cast<IThing*>(&b));
        EXPECT_TRUE(ref);
    }
    EXPECT_FALSE(ref);
}

TEST(Event, TokensRemoveExactlyOneSubscription) {
    Event<int> ev;
    std::vector<std::string> calls;
    auto handler = [&](int v) { calls.push_back("h" + std::to_string(v)); };
    auto t1 = ev.Subscribe(handler);
    ev.Subscribe(handler); // the same callable twice
    ev.Subscribe([&](int) { calls.push_back("other"); });
    EXPECT_TRUE(ev.Unsubscribe(t1));
    // A spent token returns false and must not take the second copy of the handler with it: "h1"
    // still appears once.
    EXPECT_FALSE(ev.Unsubscribe(t1));
    ev.Invoke(1);
    EXPECT_EQ(calls, (std::vector<std::string>{"h1", "other"}));
}

TEST(Event, ChangesDuringInvocationAreSafe) {
    Event<> ev;
    std::vector<int> calls;
    SubscriptionToken second = 0;
    ev.Subscribe([&] {
        calls.push_back(1);
        ev.Unsubscribe(second);               // removes a later one: skipped now
        ev.Subscribe([&] { calls.push_back(3); }); // added now: runs next time
    });
    second = ev.Subscribe([&] { calls.push_back(2); });
    ev.Invoke();
    EXPECT_EQ(calls, (std::vector<int>{1}));
    calls.clear();
    // Here the token is already spent, the handler added in the first call runs, and one more is
    // added that waits its turn: 1, 3 and not 1, 3, 3.
    ev.Invoke();
    EXPECT_EQ(calls, (std::vector<int>{1, 3}));
}

TEST(ScopedSubscription, UnsubscribesAtScopeEnd) {
    Event<> ev;
    int n = 0;
    {
        ScopedSubscription<> s(ev, [&] { ++n; });
        ev.Invoke();
    }
    ev.Invoke();
    EXPECT_EQ(n, 1);
}

TEST(Log, CaptureSeesWarningsAndErrors) {
    LogCapture capture;
    Log::Warning("fuel low");
    Log::Errorf("bad hash {}", "1.x");
    EXPECT_TRUE(capture.Contains(LogLevel::Warning, "fuel low"));
    EXPECT_TRUE(capture.Contains(LogLevel::Error, "bad hash 1.x"));
    EXPECT_EQ(capture.Count(LogLevel::Error), 1u);
}
