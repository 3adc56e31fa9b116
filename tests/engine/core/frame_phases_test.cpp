// The world calls each per-frame phase only on the components whose type overrides it,
// starts components hidden under inactive objects once they are shown, and counts every
// change of the hierarchy.
#include <scene/template.hpp>
#include <scene/world.hpp>
#include <time/frame_loop.hpp>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace Vantorel::Engine;

namespace {
// Points at the running fixture's log. It is null outside SetUp and TearDown, and Note then drops
// what it is given.
std::vector<std::string>* g_log = nullptr;
void Note(const std::string& s) {
    if (g_log) g_log->push_back(s);
}

// Life-cycle handlers only: never called per frame.
struct Quiet : Component {
    std::string tag = "q";
    void Awake() override { Note(tag + ".Awake"); }
    void OnEnable() override { Note(tag + ".OnEnable"); }
    void Start() override { Note(tag + ".Start"); }
    void OnDisable() override { Note(tag + ".OnDisable"); }
    void OnDestroy() override { Note(tag + ".OnDestroy"); }
};
// Records Start and Update only, so its Awake and OnEnable leave no trace in the expected logs
// below.
struct Ticking : Component {
    std::string tag = "t";
    void Start() override { Note(tag + ".Start"); }
    void Update() override { Note(tag + ".Update"); }
};
struct TickingChild : Ticking {}; // inherits its parent's override
struct Late : Quiet {
    void LateUpdate() override { Note(tag + ".LateUpdate"); }
};
struct Fixed : Component {
    void FixedUpdate() override { Note("f.FixedUpdate"); }
};
// Its Start shows another object.
struct Revealer : Component {
    // Set after AddComponent has returned, which is early enough because Start waits for the next
    // Tick.
    Ref<SceneObject> reveal;
    void Start() override {
        Note("r.Start");
        if (auto* o = reveal.Get()) o->SetActive(true);
    }
};
// Registers the type under a name, which lets ComponentRegistry::Create build it from text alone
// in the factory test.
VANTOREL_COMPONENT_NAMED(Ticking, "FramePhasesTicking");

// The phases follow from the type at compile time. Overriding Awake or Start adds no bit, and an
// override inherited from a parent counts as the child's own, as TickingChild shows.
static_assert(PhasesOf<Component>() == 0);
static_assert(PhasesOf<Quiet>() == 0);
static_assert(PhasesOf<Ticking>() == kPhaseUpdate);
static_assert(PhasesOf<TickingChild>() == kPhaseUpdate);
static_assert(PhasesOf<Late>() == kPhaseLateUpdate);
static_assert(PhasesOf<Fixed>() == kPhaseFixedUpdate);

class FramePhasesTest : public ::testing::Test {
protected:
    void SetUp() override {
        world.MakeCurrent();
        g_log = &log;
    }
    // Runs before the fixture's members are destroyed. The log is declared last and so dies first;
    // without this reset, an OnDisable or OnDestroy noted while the world is torn down would write
    // into a dead vector.
    void TearDown() override { g_log = nullptr; }
    // The tag is assigned after AddComponent returns, but Awake and OnEnable have run by then and
    // were logged under the default tag. Tests that use other tags therefore clear the log before
    // they compare it.
    template <class T> T& Add(SceneObject& o, const std::string& tag) {
        T& c = o.AddComponent<T>();
        c.tag = tag;
        return c;
    }
    World world;
    FrameLoop loop{world};
    std::vector<std::string> log;
};
} // namespace

TEST_F(FramePhasesTest, FactoriesGiveEachTypeItsPhases) {
    auto& o = world.CreateObject("o");
    EXPECT_EQ(o.AddComponent<Quiet>().phases(), 0);
    EXPECT_EQ(o.AddComponent<Late>().phases(), kPhaseLateUpdate);
    EXPECT_EQ(ComponentRegistry::Create("FramePhasesTicking")->phases(), kPhaseUpdate);
    // A component handed over already made is called in every phase.
    EXPECT_EQ(o.AddComponent(std::make_unique<Quiet>()).phases(), kAllPhases);
}

// Follows one component through its whole life. Hiding and showing the object gives a second
// OnEnable but no second Start. SetEnabled(false) has already sent the last OnDisable, so the
// destruction carried out by the next Tick adds OnDestroy alone.
TEST_F(FramePhasesTest, ComponentsWithoutFrameCallbacksStillLiveAFullLife) {
    auto& o = world.CreateObject("o");
    Quiet& q = Add<Quiet>(o, "q");
    loop.Tick(0.02f);
    EXPECT_TRUE(q.started());
    o.SetActive(false);
    o.SetActive(true);
    q.SetEnabled(false);
    world.Destroy(o);
    loop.Tick(0.02f);
    EXPECT_EQ(log, (std::vector<std::string>{"q.Awake", "q.OnEnable", "q.Start", "q.OnDisable", "q.OnEnable", "q.OnDisable",
                                             "q.OnDestroy"}));
}

// Components are added to the two objects in turn, so the expected order can come neither from the
// order of the objects nor from grouping by type. The starts all come before the first Update, and
// LateUpdate follows the last Update.
TEST_F(FramePhasesTest, UpdatesRunInOrderOfAwakeningAcrossTypes) {
    auto& a = world.CreateObject("a");
    auto& b = world.CreateObject("b");
    Add<Ticking>(b, "t1");
    Add<Quiet>(a, "q1");
    Add<TickingChild>(a, "t2");
    Add<Late>(b, "l1");
    Add<Ticking>(a, "t3");
    log.clear();
    loop.Tick(0.02f);
    EXPECT_EQ(log, (std::vector<std::string>{"t1.Start", "q1.Start", "t2.Start", "l1.Start", "t3.Start", "t1.Update", "t2.Update",
                                             "t3.Update", "l1.LateUpdate"}));
    // A component destroyed mid-run leaves no hole in the order of the rest.
    world.DestroyImmediate(*b.GetComponent<Ticking>());
    log.clear();
    loop.Tick(1.0f / 60.0f);
    EXPECT_EQ(log, (std::vector<std::string>{"t2.Update", "t3.Update", "l1.LateUpdate"}));
}

TEST_F(FramePhasesTest, HiddenComponentsStartWhenShownInOrderOfAwakening) {
    // Each case shows the hidden objects in its own way; what starts, and in which
    // order, must not depend on how long they waited.
    struct Case {
        const char* name;
        // A plain function pointer is enough, since the lambdas capture nothing and get the
        // objects as arguments. In the SetParent case the parent stays inactive: its child becomes
        // active by moving out to the root.
        void (*show)(SceneObject& hidden, Component& disabled);
    };
    const Case cases[] = {
        {"SetActive", [](SceneObject& h, Component& d) { h.SetActive(true), d.SetEnabled(true); }},
        {"SetParent", [](SceneObject& h, Component& d) { h.child(0).SetParent(nullptr), d.SetEnabled(true); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case has a world and a loop of its own, so nothing left waiting by the first case
        // can start in the second.
        World w;
        w.MakeCurrent();
        FrameLoop l(w);
        log.clear();
        // Awake, then hidden before they ever start (as a level hides most of its pieces).
        auto& hidden = w.CreateObject("hidden");
        auto& inner = w.CreateObject("inner", &hidden);
        inner.AddComponent<Ticking>().tag = "h";
        inner.AddComponent<Ticking>().tag = "h2";
        hidden.SetActive(false);
        auto& shown = w.CreateObject("shown");
        Ticking& d = shown.AddComponent<Ticking>();
        d.tag = "d";
        d.SetEnabled(false);
        shown.AddComponent<Ticking>().tag = "s";
        // Several frames pass while h, h2 and d wait. They must neither start nor be forgotten,
        // while s starts once and updates three times.
        for (int i = 0; i < 3; ++i) l.Tick(1.0f / 60.0f);
        EXPECT_EQ(log, (std::vector<std::string>{"s.Start", "s.Update", "s.Update", "s.Update"}));
        log.clear();
        auto& later = w.CreateObject("later");
        // Awakes last but before the others are shown. If starts were queued in the order of
        // showing, n would come ahead of h, and the comparison below would fail.
        later.AddComponent<Ticking>().tag = "n";
        c.show(hidden, d);
        l.Tick(1.0f / 60.0f);
        // There is no s.Start, as s started in the earlier frames. In the updates h, h2 and d
        // still come before s, because they awoke before it, although s has been updating for
        // three frames.
        EXPECT_EQ(log, (std::vector<std::string>{"h.Start", "h2.Start", "d.Start", "n.Start", "h.Update", "h2.Update", "d.Update",
                                                 "s.Update", "n.Update"}));
        // Hands the current world back to the fixture before w goes out of scope at the end of
        // this pass.
        world.MakeCurrent();
    }
}

// Revealer shows the object from inside the run of starts. The newly shown component has to join
// that same run, whether it awoke before or after the Revealer; otherwise its Update would come
// first or its Start a frame late.
TEST_F(FramePhasesTest, AStartThatShowsAnObjectStartsItBeforeItsFirstUpdate) {
    for (bool hiddenFirst : {true, false}) {
        SCOPED_TRACE(hiddenFirst ? "hidden one awoke first" : "hidden one awoke last");
        World w;
        w.MakeCurrent();
        FrameLoop l(w);
        log.clear();
        auto& hidden = w.CreateObject("hidden");
        auto& r = w.CreateObject("r");
        auto addHidden = [&] {
            hidden.SetActive(true);
            hidden.AddComponent<Ticking>().tag = "h"; // awake, but hidden before it starts
            hidden.SetActive(false);
        };
        if (hiddenFirst) addHidden();
        // When the hidden component awoke first, this frame makes it wait through a whole Tick
        // unstarted. In the other order the frame has nothing to start.
        l.Tick(1.0f / 60.0f);
        Revealer& rev = r.AddComponent<Revealer>();
        rev.reveal.Reset(&hidden);
        if (!hiddenFirst) addHidden();
        l.Tick(1.0f / 60.0f);
        l.Tick(1.0f / 60.0f);
        EXPECT_EQ(log, (std::vector<std::string>{"r.Start", "h.Start", "h.Update", "h.Update"}));
        world.MakeCurrent();
    }
}

// The component awoke when it was added but was hidden before a Tick could start it. InitActive
// has to line up the Start still owed, or Update would run on an unstarted component or not at
// all.
TEST_F(FramePhasesTest, InitActiveGivesAwakeComponentsBelowTheirStart) {
    auto& o = world.CreateObject("o");
    Add<Ticking>(o, "t");
    o.SetActive(false);
    loop.Tick(1.0f / 60.0f); // awake, not started, hidden
    o.InitActive(true);
    loop.Tick(1.0f / 60.0f);
    EXPECT_EQ(log, (std::vector<std::string>{"t.Start", "t.Update"}));
}

TEST_F(FramePhasesTest, HierarchyVersionMovesWithEveryStructuralChange) {
    auto& a = world.CreateObject("a");
    auto& b = world.CreateObject("b");
    Quiet& q = b.AddComponent<Quiet>();
    struct Change {
        const char* name;
        std::function<void()> run;
        bool moves;
    };
    // The steps share one world and build on each other, so their order matters: "deactivate
    // again" needs the step before it, "layer below" needs b to be under a already, and the end of
    // the frame needs something destroyed to free.
    const std::vector<Change> changes = {
        {"create", [&] { world.CreateObject("c", &a); }, true},
        {"add component", [&] { a.AddComponent<Quiet>(); }, true},
        {"deactivate", [&] { b.SetActive(false); }, true},
        {"deactivate again", [&] { b.SetActive(false); }, false},
        {"activate", [&] { b.SetActive(true); }, true},
        {"reparent", [&] { b.SetParent(&a); }, true},
        {"layer", [&] { b.SetLayer(3); }, true},
        {"layer below", [&] { a.SetLayerRecursively(4); }, true},
        {"disable a component", [&] { q.SetEnabled(false); }, false},
        {"destroy a component", [&] { world.Destroy(q); }, true},
        {"destroy an object", [&] { world.Destroy(b); }, true},
        {"free at the end of the frame", [&] { world.EndOfFrame(); }, true},
        {"new scene", [&] { world.CreateScene("extra"); }, true},
    };
    for (const Change& c : changes) {
        const auto before = world.hierarchyVersion();
        c.run();
        // Only tests whether the version differs, so one change may raise it by more than one.
        // Steps with moves set to false must leave it exactly as it was.
        EXPECT_EQ(world.hierarchyVersion() != before, c.moves) << c.name;
    }
}
