/*
 * Plays animation controllers in a small world and checks states, poses, events and log messages
 * after a set number of frames. A headless clock drives the frame loop by a fixed step, so frame
 * counts stand for exact times: with the usual 1/100 s, Step(25) is 0.25 s. AnimatorTest builds a
 * popup from a data file, AnimatorResources loads controllers by resource name, and the plain
 * tests use JSON written inline. Expected numbers depend on the clip lengths, thresholds and order
 * in the data files, so a change there needs one here.
 */
#include "anim/animator.hpp"

#include "core/log.hpp"
#include "scene/template.hpp"
#include "scene/world.hpp"
#include "time/frame_loop.hpp"
#include "time/time.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace Vantorel::Engine {
namespace {

Json ReadData(const std::string& name) {
    std::ifstream in(std::string(VANTOREL_TEST_DATA_DIR) + "/" + name);
    std::stringstream ss;
    ss << in.rdbuf();
    return ParseJson(ss.str(), name);
}

// Counts the events that reach a component of the animated object.
class EventRecorder : public Component, public IAnimationEventReceiver {
public:
    // Keeps every event in order of arrival, so a test can ask how often each name came.
    void OnAnimationEvent(const AnimationEvent& e) override { received.push_back(e); }
    std::vector<AnimationEvent> received;
    int Count(const std::string& name) const {
        int n = 0;
        for (const auto& e : received) n += e.functionName == name ? 1 : 0;
        return n;
    }
};

class AnimatorTest : public ::testing::Test {
protected:
    // The world is made current before anything is created in it. The recorder sits on the same
    // object as the animator, which is how clip events reach it. The one step at the end lets the
    // default state apply its pose, so each test starts in "Hidden" with a scale of 0.
    void SetUp() override {
        world.MakeCurrent();
        controller = AnimatorController::FromJson(ReadData("popup.json"), "popup.json");
        ASSERT_TRUE(controller);
        popup = &world.CreateObject("Popup");
        body = &world.CreateObject("Body", popup);
        recorder = &popup->AddComponent<EventRecorder>();
        animator = &popup->AddComponent<Animator>();
        animator->SetController(controller);
        clock.Step(); // Start: the default state's pose
    }
    float ScaleX() const { return popup->transform().localScale().x; }

    World world;
    // The loop refers to the world and the clock to the loop, so the order of these members
    // matters: they are built from the top and destroyed from the bottom.
    FrameLoop loop{world};
    HeadlessClock clock{loop, 1.0f / 100.0f};
    std::shared_ptr<AnimatorController> controller;
    SceneObject* popup = nullptr;
    SceneObject* body = nullptr;
    EventRecorder* recorder = nullptr;
    Animator* animator = nullptr;
};

TEST_F(AnimatorTest, ControllerIsReadFromDataWithSortedKeys) {
    EXPECT_EQ(controller->states.size(), 5u);
    EXPECT_EQ(controller->transitions.size(), 5u);
    // States, clips and transitions are addressed by index here, so reordering them in popup.json
    // breaks this test without any change in behaviour.
    EXPECT_EQ(controller->transitions[2].conditions[0].mode, ConditionMode::Greater);
    EXPECT_EQ(controller->FindParameter("Frozen")->type, ParameterType::Bool);
    const AnimationClip& open = controller->clips[1];
    EXPECT_EQ(open.curves[0].keys.front().time, 0.0f) << "keys are sorted";
    EXPECT_EQ(open.curves[2].interpolation, Interpolation::Smooth);
    EXPECT_EQ(open.events[0].stringParameter, "half");
    EXPECT_EQ(open.events[0].intParameter, 7);
    // and written back in the same form
    const Json back = ToJson(*controller);
    EXPECT_EQ(back["transitions"][0]["conditions"][0]["mode"], "if");
    // The first key comes back as a [time, value] pair and in its sorted place, not where the data
    // file had it.
    EXPECT_EQ(back["clips"][1]["curves"][0]["keys"][0], Json::array({0.0, 0.0}));
}

TEST_F(AnimatorTest, TriggerTakesTheTransitionOnceAndIsUsedUp) {
    EXPECT_EQ(animator->currentStateName(), "Hidden");
    EXPECT_EQ(ScaleX(), 0.0f);
    // Twenty frames are 0.2 s, enough to show that time alone does not leave the default state.
    clock.Step(20);
    EXPECT_EQ(animator->currentStateName(), "Hidden") << "nothing happens without the trigger";
    animator->SetTrigger("Open");
    clock.Step();
    EXPECT_EQ(animator->currentStateName(), "Opening");
    EXPECT_EQ(recorder->Count("OpeningStarted"), 1);
    // A trigger can be read like a flag: it is true from SetTrigger() until a transition takes it.
    EXPECT_FALSE(animator->GetBool("Open")) << "the transition used the trigger up";
}

TEST_F(AnimatorTest, ExitTimeHoldsTheStateUntilItsClipHasPlayed) {
    animator->SetTrigger("Open");
    clock.Step();
    ASSERT_EQ(animator->currentStateName(), "Opening");
    clock.Step(25); // 0.25 s into a 0.5 s clip
    EXPECT_EQ(animator->currentStateName(), "Opening");
    // One frame is 0.01 s of 0.5 s, or 0.02 in normalized time, so the tolerance of 0.03 allows
    // for one frame more or less at the start of the state.
    EXPECT_NEAR(animator->normalizedTime(), 0.5f, 0.03f);
    // the clip moves the object and its child halfway
    EXPECT_NEAR(ScaleX(), 0.5f, 0.03f);
    EXPECT_NEAR(body->transform().localEulerAngles().z, 45.0f, 3.0f);
    EXPECT_NEAR(body->transform().localPosition().y, -1.0f, 0.1f); // smooth: the middle is the middle
    // 45 frames in all make a normalized time of 0.9: the state must still hold, even though its
    // trigger was used long ago.
    clock.Step(20); // 0.45 s
    EXPECT_EQ(animator->currentStateName(), "Opening");
    // Now 55 frames, or 0.55 s, have passed, so the exit time is reached and the state changes
    // without a new trigger.
    clock.Step(10); // past 0.5 s
    EXPECT_EQ(animator->currentStateName(), "Shown");
    EXPECT_EQ(recorder->Count("OpeningEnded"), 1);
    // The narrow tolerance asks for the clip's end value and not for the last sample before it; at
    // an even pace, one frame short of the end would be about 88 degrees.
    EXPECT_NEAR(body->transform().localEulerAngles().z, 90.0f, 0.01f);
}

TEST_F(AnimatorTest, ClipEventsFireOnceAndLoopingClipsFireEveryLoop) {
    int viaList = 0;
    // The same event must reach both the subscribers of the list and the components on the object,
    // so each way has its own count.
    animator->onEvent.Subscribe([&](const AnimationEvent& e) {
        if (e.functionName == "Halfway") {
            ++viaList;
            EXPECT_EQ(e.floatParameter, 0.5f);
        }
    });
    animator->SetTrigger("Open");
    // 0.6 s covers the 0.5 s opening clip, so the popup has already been in "Shown" for a short
    // time.
    clock.Step(60);
    EXPECT_EQ(recorder->Count("Halfway"), 1);
    EXPECT_EQ(viaList, 1);
    ASSERT_EQ(animator->currentStateName(), "Shown");
    // The loop has started by now and may have fired, so only the difference counts. 1.2 s is
    // three whole loops, which hold three beats wherever in the loop the count begins.
    const int beats = recorder->Count("Beat");
    clock.Step(120); // 1.2 s of a 0.4 s loop: three more beats
    EXPECT_EQ(recorder->Count("Beat") - beats, 3);
    EXPECT_GE(ScaleX(), 1.0f);
    // The small addition leaves room for float rounding at the top of the curve.
    EXPECT_LE(ScaleX(), 1.2f + 1e-4f);
}

TEST_F(AnimatorTest, NumbersBoolsAnyStateAndCrossFade) {
    animator->SetTrigger("Open");
    clock.Step(60);
    ASSERT_EQ(animator->currentStateName(), "Shown");
    // Equal to the threshold on purpose: the condition is Greater, so 2 must not pass and 3 must.
    animator->SetInteger("Level", 2);
    clock.Step();
    EXPECT_EQ(animator->currentStateName(), "Shown") << "2 is not greater than 2";
    animator->SetInteger("Level", 3);
    clock.Step();
    // During a fade the old state is still the current one, and the target shows only as the next
    // state.
    EXPECT_TRUE(animator->IsInTransition());
    EXPECT_EQ(animator->nextStateName(), "Big");
    // From 1 the middle of the way to 3 is 2.0, and from 1.2 it is 2.1. The bounds of 1.6 and 2.4
    // leave room for the looping source and a frame or so of shift.
    clock.Step(25); // halfway through the 0.5 s fade from about 1..1.2 to 3
    EXPECT_GT(ScaleX(), 1.6f);
    EXPECT_LT(ScaleX(), 2.4f);
    // 55 frames are 0.55 s, just past the 0.5 s fade, so the target has become the current state
    // and its pose no longer mixes with the old one.
    clock.Step(30);
    EXPECT_FALSE(animator->IsInTransition());
    EXPECT_EQ(animator->currentStateName(), "Big");
    EXPECT_NEAR(ScaleX(), 3.0f, 1e-4f);
    // from any state
    animator->SetBool("Frozen", true);
    clock.Step();
    EXPECT_EQ(animator->currentStateName(), "Frozen");
    clock.Step(5);
    EXPECT_EQ(animator->currentStateName(), "Frozen") << "any-state does not re-enter itself";
    animator->SetBool("Frozen", false);
    // One frame is enough, so leaving "Frozen" neither waits for an exit time nor fades.
    clock.Step();
    EXPECT_EQ(animator->currentStateName(), "Hidden");
}

TEST_F(AnimatorTest, PausedGameFreezesUnlessUnscaled) {
    animator->SetTrigger("Open");
    clock.Step();
    // The time scale is global and outlives this test, so it is set back at the end. The checks in
    // between are EXPECTs, which do not return early, and so the reset is reached even when one of
    // them fails.
    Time::SetTimeScale(0);
    clock.Step(30);
    // Unpaused, 30 frames would be 0.3 s of the 0.5 s clip, or 0.6. The tolerance only allows for
    // the frame that ran before the pause.
    EXPECT_NEAR(animator->normalizedTime(), 0.0f, 0.05f);
    animator->useUnscaledTime = true;
    // With the scale still 0, these 30 frames now count in full and bring the clip to about 0.6.
    clock.Step(30);
    EXPECT_GT(animator->normalizedTime(), 0.5f);
    Time::SetTimeScale(1);
}

TEST(AnimatorController, BadDataIsAnErrorNamingTheSource) {
    // Each row is a controller with one mistake and a piece of text that the error has to contain,
    // so that whoever wrote the data can find the place.
    struct Case {
        const char* name;
        const char* json;
        const char* expect;
    } cases[] = {
        {"unknown target", R"({"states":[{"name":"A"}],"transitions":[{"from":"A","to":"B"}]})", "unknown state 'B'"},
        {"unknown parameter", R"({"states":[{"name":"A"}],"transitions":[{"from":"A","to":"A","conditions":[{"parameter":"Go"}]}]})", "unknown parameter 'Go'"},
        {"bad mode", R"({"parameters":[{"name":"Go","type":"trigger"}],"states":[{"name":"A"}],"transitions":[{"from":"A","to":"A","conditions":[{"parameter":"Go","mode":"sometimes"}]}]})", "sometimes"},
        {"bad key", R"({"states":[{"name":"A","clip":"C"}],"clips":[{"name":"C","curves":[{"property":"scale.x","keys":[[0]]}]}]})", "[time, value]"},
        {"missing clip", R"({"states":[{"name":"A","clip":"Nowhere/Clip"}]})", "Nowhere/Clip"},
        {"no states", R"({"states":[]})", "no states"},
        {"float tested as flag", R"({"parameters":[{"name":"Speed","type":"float"}],"states":[{"name":"A"}],"transitions":[{"from":"A","to":"A","conditions":[{"parameter":"Speed","mode":"if"}]}]})", "cannot be tested"},
    };
    for (const auto& c : cases) {
        // Adds the row's name to any failure, as the checks below are the same for all rows.
        SCOPED_TRACE(c.name);
        // A new capture for each row, so an error logged by an earlier row cannot satisfy this
        // one.
        LogCapture log;
        auto ctl = AnimatorController::FromJson(Json::parse(c.json), "Broken/Controller");
        EXPECT_EQ(ctl, nullptr);
        EXPECT_TRUE(log.Contains(LogLevel::Error, "Broken/Controller"));
        EXPECT_TRUE(log.Contains(LogLevel::Error, c.expect));
    }
}

TEST(AnimatorBinding, MissingTargetsAndParametersWarnAndDoNothing) {
    World world;
    world.MakeCurrent();
    FrameLoop loop{world};
    HeadlessClock clock{loop, 0.01f};
    // The first curve names an object that does not exist, the second an unknown property, and
    // only the third can bind. The controller must still load, because targets are looked up on
    // the animated object and not while reading the data.
    auto ctl = AnimatorController::FromJson(Json::parse(R"({
        "states":[{"name":"A","clip":"C"}],
        "clips":[{"name":"C","curves":[{"path":"Nobody","property":"scale.x","keys":[[0,2]]},
                                       {"path":"","property":"wobble","keys":[[0,2]]},
                                       {"path":"","property":"scale.y","keys":[[0,2]]}]}]})"), "inline");
    ASSERT_TRUE(ctl);
    LogCapture log;
    SceneObject& obj = world.CreateObject("Thing");
    auto& a = obj.AddComponent<Animator>();
    a.SetController(ctl);
    clock.Step(3);
    EXPECT_TRUE(log.Contains(LogLevel::Warning, "Nobody"));
    EXPECT_TRUE(log.Contains(LogLevel::Warning, "wobble"));
    // A curve with a single key holds its value at all times, so y is 2 after any number of
    // frames. An x of 2 would mean that the curve for "Nobody" had landed on the object itself.
    EXPECT_EQ(obj.transform().localScale(), glm::vec3(1, 2, 1)) << "the curve that binds still plays";
    a.SetTrigger("Missing");
    EXPECT_TRUE(log.Contains(LogLevel::Warning, "Missing"));
}

} // namespace
} // namespace Vantorel::Engine

namespace Vantorel::Engine {
namespace {

// Controllers and clips as resource files, named from a template's fields.
class AnimatorResources : public ::testing::Test {
protected:
    void SetUp() override {
        const char* old = std::getenv("VANTOREL_ASSETS");
        // Copied into a string because the pointer from getenv may not survive the setenv below.
        _old = old ? old : "";
        // Tells an unset variable from an empty one, so TearDown() can restore exactly what was
        // there.
        _had = old != nullptr;
        setenv("VANTOREL_ASSETS", VANTOREL_TEST_DATA_DIR, 1);
        // Done after the root has changed, so a resource cached from another root is not found
        // under the same name. TearDown() clears the cache again for the tests that follow.
        Resources::ClearCache();
        // The template names its component by type, so the type has to be registered before
        // Instantiate() is called.
        RegisterAnimationComponents();
        world.MakeCurrent();
    }
    void TearDown() override {
        if (_had) setenv("VANTOREL_ASSETS", _old.c_str(), 1);
        else unsetenv("VANTOREL_ASSETS");
        Resources::ClearCache();
    }
    World world;
    FrameLoop loop{world};
    HeadlessClock clock{loop, 1.0f / 100.0f};
    std::string _old;
    bool _had = false;
};

TEST_F(AnimatorResources, TemplateNamesAControllerWhoseStatePlaysAClipFile) {
    SceneObject* obj = Instantiate(Json::parse(R"({"name": "Wheel", "components": [
        {"type": "Animator", "fields": {"controller": "Animation/Spinner", "speed": 2}}]})"));
    ASSERT_NE(obj, nullptr);
    auto* a = obj->GetComponent<Animator>();
    ASSERT_NE(a, nullptr);
    int halfTurns = 0;
    // The comparison adds 1 for a match and 0 otherwise.
    a->onEvent.Subscribe([&](const AnimationEvent& e) { halfTurns += e.functionName == "HalfTurn"; });
    clock.Step();
    EXPECT_EQ(a->currentStateName(), "Still");
    a->SetBool("Spin", true);
    // At double speed half a turn takes 0.25 s, so 26 frames, or 0.26 s, end just past it: late
    // enough for the event to fire and too early for a second one.
    clock.Step(26); // twice the speed: a quarter turn takes 0.125 s
    EXPECT_EQ(a->currentStateName(), "Spinning");
    EXPECT_EQ(halfTurns, 1);
    a->SetBool("Spin", false);
    clock.Step();
    EXPECT_EQ(a->currentStateName(), "Still");
}

TEST_F(AnimatorResources, BrokenControllerFileIsAnErrorAndTheAnimatorIdles) {
    LogCapture log;
    SceneObject& obj = world.CreateObject("Thing");
    auto& a = obj.AddComponent<Animator>();
    // Set through the field, as a template would do it, so the resource is loaded by the animator
    // itself while frames run.
    a.controller = AssetRef<AnimatorController>("Animation/Broken");
    clock.Step(5);
    EXPECT_TRUE(log.Contains(LogLevel::Error, "Animation/Broken"));
    // Five frames and one error: the animator must remember that the load failed instead of trying
    // again each frame.
    EXPECT_EQ(log.Count(LogLevel::Error), 1u) << "read once, not every frame";
    // Without a controller there is no state, and the name is empty rather than left from anything
    // earlier.
    EXPECT_EQ(a.currentStateName(), "");
    a.SetTrigger("Anything"); // no crash, a warning
    a.Play("A");
}

} // namespace
} // namespace Vantorel::Engine
