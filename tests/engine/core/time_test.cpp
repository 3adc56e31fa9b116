/*
 * Checks how frames, fixed steps and routines follow game time and real time. A HeadlessClock
 * feeds the loop frames of 1/60 s, so results depend on the number of frames run and not on the
 * speed of the machine. Routines are coroutines started on a component: they run up to their first
 * wait inside StartRoutine, go on during later frames, and end by finishing, throwing, being
 * stopped, or losing their owner.
 */
#include <scene/world.hpp>
#include <time/frame_loop.hpp>
#include <time/time.hpp>
#include <core/log.hpp>

#include <gtest/gtest.h>

using namespace Vantorel::Engine;

namespace {
struct Counter : Component {
    int fixed = 0, frames = 0;
    void FixedUpdate() override { ++fixed; }
    void Update() override { ++frames; }
};
// Has no behaviour of its own; it is there to own the routines under test.
struct Runner : Component {};

class TimeTest : public ::testing::Test {
protected:
    void SetUp() override { world.MakeCurrent(); }
    World world;
    FrameLoop loop{world};
    HeadlessClock clock{loop, 1.0f / 60.0f};
};
} // namespace

TEST_F(TimeTest, FixedStepsFollowGameTime) {
    auto& c = world.CreateObject("c").AddComponent<Counter>();
    clock.Run(1.0); // 60 frames of 1/60 s: 50 fixed steps of 0.02 s
    EXPECT_EQ(c.frames, 60);
    EXPECT_EQ(c.fixed, 50);
    Time::SetTimeScale(0);
    // At scale 0 another 60 frames run, so frames reach 120 and unscaled time 2 s, while game time
    // stays at 1 s and no fixed step is added.
    clock.Run(1.0);
    EXPECT_EQ(c.fixed, 50);      // paused: no physics
    EXPECT_EQ(c.frames, 120);    // frames go on
    EXPECT_NEAR(Time::time(), 1.0, 1e-6);
    EXPECT_NEAR(Time::unscaledTime(), 2.0, 1e-6);
}

TEST_F(TimeTest, LongFrameIsCappedNoSpiral) {
    auto& c = world.CreateObject("c").AddComponent<Counter>();
    // Uncapped, 5 s would need 250 fixed steps of 0.02 s in one frame.
    loop.Tick(5.0f); // a 5 s hitch
    EXPECT_LE(c.fixed, world.clock().maxFixedStepsPerFrame);
    EXPECT_NEAR(world.clock().deltaTime, world.clock().maximumDeltaTime, 1e-6);
}

namespace {
// The coroutine keeps references to log and flag across its waits, so the caller's variables must
// outlive it.
Routine Sequence(std::vector<std::string>& log, bool& flag) {
    log.push_back("begin");
    co_await Wait::Seconds(0.5);
    log.push_back("after game 0.5");
    co_await Wait::RealSeconds(0.5);
    log.push_back("after real 0.5");
    co_await Wait::NextFrame();
    log.push_back("next frame");
    co_await Wait::Until([&] { return flag; });
    log.push_back("flag");
}
Routine Inner(std::vector<std::string>& log) {
    log.push_back("inner start");
    co_await Wait::NextFrame();
    log.push_back("inner end");
}
Routine Outer(std::vector<std::string>& log) {
    log.push_back("outer start");
    co_await Inner(log);
    log.push_back("outer end");
}
// Counts before it waits, so ticks is 1 as soon as StartRoutine returns and grows by one with each
// frame.
Routine Forever(int& ticks) {
    for (;;) {
        ++ticks;
        co_await Wait::NextFrame();
    }
}
Routine WaitsOnOwnedState(std::weak_ptr<int>& watch) {
    auto state = std::make_shared<int>(0);
    watch = state;
    auto ready = [state] { return *state == 1; };
    co_await Wait::Until(ready);
}
Routine Throws() {
    // Puts the throw into a later frame, so the error reaches the code that resumes routines and
    // not the caller of StartRoutine.
    co_await Wait::NextFrame();
    throw std::runtime_error("boom");
}
} // namespace

TEST_F(TimeTest, RoutineWaitsOnGameTimeRealTimeFramesAndConditions) {
    auto& r = world.CreateObject("r").AddComponent<Runner>();
    std::vector<std::string> log;
    bool flag = false;
    r.StartRoutine(Sequence(log, flag));
    EXPECT_EQ(log, (std::vector<std::string>{"begin"})); // runs at once up to the first wait
    Time::SetTimeScale(0);
    clock.Run(1.0);
    EXPECT_EQ(log.size(), 1u); // game time stopped
    Time::SetTimeScale(1);
    clock.Run(0.5);
    EXPECT_EQ(log.back(), "after game 0.5");
    clock.Run(0.5);
    EXPECT_EQ(log.back(), "after real 0.5");
    clock.Step();
    EXPECT_EQ(log.back(), "next frame");
    // The condition is tested again as frames pass: five with flag false change nothing, and the
    // first one after it turns true resumes the routine.
    clock.Step(5);
    EXPECT_EQ(log.back(), "next frame");
    flag = true;
    clock.Step();
    EXPECT_EQ(log.back(), "flag");
    EXPECT_EQ(world.routineCount(), 0u);
}

TEST_F(TimeTest, NestedRoutineRunsToItsEndFirst) {
    auto& r = world.CreateObject("r").AddComponent<Runner>();
    std::vector<std::string> log;
    r.StartRoutine(Outer(log));
    EXPECT_EQ(log, (std::vector<std::string>{"outer start", "inner start"}));
    clock.Step();
    // The outer routine goes on in the same frame in which the inner one ends, with no extra frame
    // between them.
    EXPECT_EQ(log, (std::vector<std::string>{"outer start", "inner start", "inner end", "outer end"}));
}

TEST_F(TimeTest, RoutinesEndWithTheirOwner) {
    auto& obj = world.CreateObject("r");
    auto& r = obj.AddComponent<Runner>();
    int ticks = 0;
    r.StartRoutine(Forever(ticks));
    clock.Step(3);
    const int before = ticks;
    world.Destroy(obj);
    clock.Step(3);
    // One run at the start and three frames make before 4. The frame that carries out the Destroy
    // adds one more, and the two after it add none, so ticks ends at 5.
    EXPECT_EQ(ticks, before + 1); // the frame of the Destroy call still ran it
    EXPECT_EQ(world.routineCount(), 0u);
}

TEST_F(TimeTest, RoutinesStopOnDeactivationAndByHandle) {
    auto& obj = world.CreateObject("r");
    auto& r = obj.AddComponent<Runner>();
    int a = 0, b = 0;
    r.StartRoutine(Forever(a));
    auto id = r.StartRoutine(Forever(b));
    r.StopRoutine(id);
    clock.Step(2);
    // The single count is from the run inside StartRoutine, before StopRoutine was called.
    EXPECT_EQ(b, 1);
    obj.SetActive(false);
    const int before = a;
    clock.Step(2);
    EXPECT_EQ(a, before);
}

TEST_F(TimeTest, DestroyingAWaitingRoutineFreesWhatItsWaitOwns) {
    auto& obj = world.CreateObject("r");
    auto& r = obj.AddComponent<Runner>();
    std::weak_ptr<int> watch;
    r.StartRoutine(WaitsOnOwnedState(watch));
    clock.Step();
    EXPECT_EQ(watch.use_count(), 3); // the routine's local, its named condition and the wait's copy
    // No tick follows, so the suspended coroutine and the condition held by its wait must both be
    // freed within this call.
    world.DestroyImmediate(obj);
    EXPECT_TRUE(watch.expired());
}

TEST_F(TimeTest, ErrorInRoutineIsLoggedAndEndsIt) {
    LogCapture capture;
    auto& r = world.CreateObject("r").AddComponent<Runner>();
    r.StartRoutine(Throws());
    clock.Step(2);
    EXPECT_TRUE(capture.Contains(LogLevel::Error, "boom"));
    EXPECT_EQ(world.routineCount(), 0u);
}
