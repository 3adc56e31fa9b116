/*
 * Pins down when component handlers run, how destruction is deferred, and how look-ups, enabled
 * groups, transforms and scene loads behave. A Probe writes its handler calls into a vector owned
 * by the running fixture, reached through a global pointer, and tests compare that vector with an
 * expected sequence. SetUp makes the fixture's world current and connects the pointer; from then
 * on the world is changed directly and loop.Tick moves it on by one frame. Tests clear the vector
 * between phases, so an expectation covers just what ran since the last clear.
 */
#include <core/reflection.hpp>
#include <scene/world.hpp>
#include <time/frame_loop.hpp>

#include <gtest/gtest.h>

#include <functional>

using namespace Vantorel::Engine;

namespace {
// Null outside a running test, and Note then drops the call. The fixture declares its vector after
// its World, so the vector is destroyed first; a handler that runs while the World goes down must
// find null here, not a dead vector.
std::vector<std::string>* g_calls = nullptr;

struct Probe : Component {
    std::string tag = "p";
    void Note(const std::string& what) {
        if (g_calls) g_calls->push_back(tag + "." + what);
    }
    void Awake() override { Note("Awake"); }
    void OnEnable() override { Note("OnEnable"); }
    void Start() override { Note("Start"); }
    void FixedUpdate() override { Note("FixedUpdate"); }
    void Update() override { Note("Update"); }
    void LateUpdate() override { Note("LateUpdate"); }
    void OnDisable() override { Note("OnDisable"); }
    void OnDestroy() override { Note("OnDestroy"); }
};
// Not derived from Component, so a look-up by this type has to match an interface that a component
// implements beside its base class.
struct IWheel {
    virtual ~IWheel() = default;
    virtual int spokes() const = 0;
};
struct Wheel : Component, IWheel {
    int spokes() const override { return 5; }
};

class SceneTest : public ::testing::Test {
protected:
    void SetUp() override {
        world.MakeCurrent();
        g_calls = &calls;
    }
    void TearDown() override { g_calls = nullptr; }
    World world;
    FrameLoop loop{world};
    std::vector<std::string> calls;
};
} // namespace

TEST_F(SceneTest, LifeCycleOrderOfOneFrame) {
    auto& obj = world.CreateObject("car");
    obj.AddComponent<Probe>();
    EXPECT_EQ(calls, (std::vector<std::string>{"p.Awake", "p.OnEnable"}));
    calls.clear();
    loop.Tick(0.02f); // exactly one fixed step
    EXPECT_EQ(calls, (std::vector<std::string>{"p.Start", "p.FixedUpdate", "p.Update", "p.LateUpdate"}));
}

TEST_F(SceneTest, InactiveObjectsAwakeWhenActivated) {
    auto& parent = world.CreateObject("parent");
    parent.SetActive(false);
    auto& child = world.CreateObject("child", &parent);
    // The child is active itself but its parent is not. That holds back Awake and OnEnable until
    // the parent is activated, however many frames pass.
    child.AddComponent<Probe>();
    EXPECT_TRUE(calls.empty());
    loop.Tick(0.02f);
    EXPECT_TRUE(calls.empty());
    parent.SetActive(true);
    EXPECT_EQ(calls, (std::vector<std::string>{"p.Awake", "p.OnEnable"}));
    calls.clear();
    parent.SetActive(false);
    // No OnDestroy, because the object lives on, and no Start before it, because no frame ran
    // while the object was active.
    EXPECT_EQ(calls, (std::vector<std::string>{"p.OnDisable"}));
}

TEST_F(SceneTest, DisabledComponentsGetNoUpdates) {
    auto& p = world.CreateObject("o").AddComponent<Probe>();
    p.SetEnabled(false);
    calls.clear();
    loop.Tick(0.02f);
    EXPECT_TRUE(calls.empty());
    p.SetEnabled(true);
    // The handler runs inside SetEnabled, without waiting for the next tick.
    EXPECT_EQ(calls.front(), "p.OnEnable");
}

TEST_F(SceneTest, DestroyIsDeferredToEndOfFrameAndRefsExpire) {
    auto& obj = world.CreateObject("o");
    auto& child = world.CreateObject("c", &obj);
    // The probe sits on the child while only the parent is destroyed, so its handlers and its
    // expired Ref show that destruction reaches down the tree.
    auto& probe = child.AddComponent<Probe>();
    Ref<Probe> ref(&probe);
    Ref<SceneObject> objRef(&obj);
    loop.Tick(0.02f);
    calls.clear();
    world.Destroy(obj);
    EXPECT_TRUE(ref); // still there until the end of the frame
    loop.Tick(0.02f); // destroyed objects get no more updates
    EXPECT_EQ(calls, (std::vector<std::string>{"p.OnDisable", "p.OnDestroy"}));
    EXPECT_FALSE(ref);
    EXPECT_FALSE(objRef);
    EXPECT_EQ(world.FindObject("o"), nullptr);
}

TEST_F(SceneTest, DestroyImmediateRunsHandlersAtOnce) {
    auto& obj = world.CreateObject("o");
    obj.AddComponent<Probe>();
    calls.clear();
    world.DestroyImmediate(obj);
    EXPECT_EQ(calls, (std::vector<std::string>{"p.OnDisable", "p.OnDestroy"}));
    EXPECT_EQ(world.activeScene().rootCount(), 0u);
}

TEST_F(SceneTest, DestroyingAComponentKeepsTheObject) {
    auto& obj = world.CreateObject("o");
    auto& probe = obj.AddComponent<Probe>();
    obj.AddComponent<Wheel>();
    world.Destroy(probe);
    EXPECT_EQ(obj.GetComponent<Probe>(), nullptr); // gone from look-ups at once
    loop.Tick(0.02f);
    EXPECT_EQ(obj.componentCount(), 1u);
}

TEST_F(SceneTest, FindsComponentsByInterfaceBelowAndAcrossScenes) {
    auto& car = world.CreateObject("car");
    auto& axle = world.CreateObject("axle", &car);
    axle.AddComponent<Wheel>();
    auto& hidden = world.CreateObject("spare", &car);
    hidden.AddComponent<Wheel>();
    hidden.SetActive(false);
    ASSERT_NE(car.GetComponentInChildren<IWheel>(), nullptr);
    EXPECT_EQ(car.GetComponentInChildren<IWheel>()->spokes(), 5);
    EXPECT_EQ(car.GetComponentsInChildren<IWheel>().size(), 1u);
    EXPECT_EQ(car.GetComponentsInChildren<IWheel>(true).size(), 2u);
    auto& other = world.CreateScene("Level");
    world.CreateObjectIn(other, "boat").AddComponent<Wheel>();
    // One wheel on the axle and one on the boat in the other scene; passing true adds the inactive
    // spare and makes three.
    EXPECT_EQ(world.FindObjectsOfType<IWheel>().size(), 2u);
    EXPECT_EQ(world.FindObjectsOfType<Wheel>(true).size(), 3u);
    EXPECT_EQ(axle.GetComponentInParent<Wheel>(), axle.GetComponent<Wheel>());
    EXPECT_EQ(car.Find("axle"), &axle);
    EXPECT_EQ(car.Find("nothing/here"), nullptr);
}

// The per-type groups follow enabling and disabling by every route (the component, its
// object, a parent, destruction, a scene unload) and agree with a walk of the tree.
TEST_F(SceneTest, EnabledGroupsFollowEveryWayOfEnablingAndDisabling) {
    auto& car = world.CreateObject("car");
    auto& front = world.CreateObject("front", &car);
    Wheel& early = front.AddComponent<Wheel>();
    // Must stay a reference: the steps below read later changes through it without calling Enabled
    // again, and a copy would stay at one wheel.
    const auto& wheels = world.Enabled<IWheel>(); // the first call gathers what is enabled already
    EXPECT_EQ(wheels, (std::vector<IWheel*>{&early}));

    auto& back = world.CreateObject("back", &car);
    Wheel& late = back.AddComponent<Wheel>();
    back.AddComponent<Probe>(); // not a wheel: never listed
    // Rebuilds the list from a search of the tree, as a check that does not use the group. IWheel
    // is no Component, so the cast goes across to the other base of the same object.
    auto asList = [&] {
        std::vector<IWheel*> walk;
        for (IWheel* w : world.FindObjectsOfType<IWheel>())
            if (dynamic_cast<Component*>(w)->isActiveAndEnabled()) walk.push_back(w);
        return walk;
    };
    EXPECT_EQ(wheels, (std::vector<IWheel*>{&early, &late}));

    struct Step {
        const char* what;
        std::function<void()> act;
        std::vector<IWheel*> expected;
    };
    auto& level = world.CreateScene("Level");
    auto& boatObject = world.CreateObjectIn(level, "boat");
    boatObject.SetActive(false);
    Wheel* boat = &boatObject.AddComponent<Wheel>(); // not awake until its object is active
    // The rows are cumulative: each starts from the state the one before it left, so they cannot
    // be reordered. Expected lists follow the order of the tree, not of enabling, which is why
    // early returns ahead of late. Once front is destroyed, early dangles and no later row may use
    // it; the last row does the same to boat.
    const Step steps[] = {
        {"component disabled", [&] { early.SetEnabled(false); }, {&late}},
        {"component enabled again: back in its place", [&] { early.SetEnabled(true); }, {&early, &late}},
        {"its object deactivated", [&] { back.SetActive(false); }, {&early}},
        {"a parent deactivated", [&] { back.SetActive(true); car.SetActive(false); }, {}},
        {"the parent back", [&] { car.SetActive(true); }, {&early, &late}},
        {"another scene's wheel", [&] { boatObject.SetActive(true); }, {&early, &late, boat}},
        {"destroyed at once", [&] { world.DestroyImmediate(front); }, {&late, boat}},
        {"its scene unloaded, after the frame", [&] { world.UnloadScene(level); loop.Tick(0.02f); }, {&late}},
    };
    for (const Step& s : steps) {
        s.act();
        EXPECT_EQ(wheels, s.expected) << s.what;
        EXPECT_EQ(wheels, asList()) << s.what << ": the group and a walk of the tree agree";
    }
}

TEST_F(SceneTest, TransformHierarchy) {
    auto& parent = world.CreateObject("parent");
    parent.transform().SetPosition({10, 0, 0});
    parent.transform().SetRotation(Transform::Euler({0, 0, 90}));
    auto& child = world.CreateObject("child", &parent);
    // The parent's quarter turn about z takes local (1, 0, 0) to (0, 1, 0); adding its position
    // (10, 0, 0) gives world (10, 1, 0).
    child.transform().SetLocalPosition({1, 0, 0});
    const glm::vec3 p = child.transform().position();
    EXPECT_NEAR(p.x, 10, 1e-5);
    EXPECT_NEAR(p.y, 1, 1e-5);
    child.SetParent(nullptr); // keeps the world pose
    EXPECT_NEAR(child.transform().position().y, 1, 1e-5);
    // With no parent left, local equals world, so local x goes from 1 to 10 while the object stays
    // put.
    EXPECT_NEAR(child.transform().localPosition().x, 10, 1e-5);
    const glm::quat look = Transform::LookRotation({1, 0, 0});
    const glm::vec3 fwd = look * glm::vec3(0, 0, 1);
    EXPECT_NEAR(fwd.x, 1, 1e-5);
    // Three different angles, so that a swapped axis or a different rotation order in the two
    // conversions shows up.
    const glm::vec3 e = Transform::ToEuler(Transform::Euler({10, 20, 30}));
    EXPECT_NEAR(e.x, 10, 1e-3);
    EXPECT_NEAR(e.y, 20, 1e-3);
    EXPECT_NEAR(e.z, 30, 1e-3);
}

TEST_F(SceneTest, SingleSceneLoadKeepsPersistentObjects) {
    auto& keeper = world.CreateObject("keeper");
    world.DontDestroyOnLoad(keeper);
    world.CreateObject("level thing");
    Ref<SceneObject> keep(&keeper);
    Json scene = ParseJson(R"({"objects":[{"name":"new root"}]})");
    world.LoadSceneFromJson("Next", scene);
    // The frame runs before the checks, so objects of the replaced scene may leave at its end and
    // need not be gone when the load call returns.
    loop.Tick(0.02f);
    EXPECT_TRUE(keep);
    EXPECT_EQ(world.FindObject("level thing"), nullptr);
    EXPECT_NE(world.FindObject("new root"), nullptr);
    EXPECT_EQ(world.activeScene().name(), "Next");
}
