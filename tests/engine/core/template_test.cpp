/*
 * Builds objects from JSON, from template resources, from a live original and from scene files,
 * and checks that fields and references come out right. Spinner describes its fields by name; in
 * the data, a reference is a string naming an object, which is turned into a Ref while the objects
 * are built. Bad data is expected to give a logged error, with a null result or a partly built
 * object depending on how much can be used.
 */
#include <io/resources.hpp>
#include <scene/template.hpp>
#include <scene/world.hpp>
#include <time/frame_loop.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

using namespace Vantorel::Engine;

namespace {
struct Spinner : Component {
    float speed = 0;
    Ref<SceneObject> hub;
    Ref<Spinner> partner;
    bool hubSeenInAwake = false;
    // Runs during instantiation, so it records whether hub was already resolved by then. A check
    // made after Instantiate returns could not tell the two orders apart.
    void Awake() override { hubSeenInAwake = static_cast<bool>(hub); }
    static void Describe(Fields<Spinner>& f) {
        f.Field("speed", &Spinner::speed);
        f.Field("hub", &Spinner::hub);
        f.Field("partner", &Spinner::partner);
    }
};
VANTOREL_COMPONENT(Spinner);

class TemplateTest : public ::testing::Test {
protected:
    // The asset folder is set before the cache is cleared, so later loads read the test data and
    // not something kept from an earlier test. Instantiate is given no world, which is why this
    // one has to be made current.
    void SetUp() override {
        setenv("VANTOREL_ASSETS", VANTOREL_TEST_DATA_DIR, 1);
        Resources::ClearCache();
        world.MakeCurrent();
    }
    World world;
    FrameLoop loop{world};
};
} // namespace

TEST_F(TemplateTest, FieldsAndReferencesAreSetBeforeAwake) {
    // Both references point at children that come later in the data, so the whole tree must exist
    // before they are resolved. "Hub/Other" is a path from the component's own object, and since
    // partner is a Ref<Spinner>, it ends at the Spinner on that object.
    Json data = ParseJson(R"({
      "name": "Wheel", "position": [1, 2, 0], "rotation": [0, 0, 90],
      "components": [{"type": "Spinner", "fields": {"speed": 3.5, "hub": "Hub", "partner": "Hub/Other"}}],
      "children": [{"name": "Hub", "children": [{"name": "Other", "components": [{"type": "Spinner"}]}]}]
    })");
    SceneObject* obj = Instantiate(data);
    ASSERT_NE(obj, nullptr);
    auto* s = obj->GetComponent<Spinner>();
    ASSERT_NE(s, nullptr);
    EXPECT_FLOAT_EQ(s->speed, 3.5f);
    EXPECT_EQ(s->hub.Get(), obj->Find("Hub"));
    EXPECT_EQ(s->partner.Get(), obj->Find("Hub/Other")->GetComponent<Spinner>());
    EXPECT_TRUE(s->hubSeenInAwake);
    EXPECT_NEAR(obj->transform().position().y, 2, 1e-5);
}

TEST_F(TemplateTest, LoadsFromResourcesWithNestedTemplates) {
    SceneObject* car = InstantiateTemplate("Prefabs/Car", {.position = glm::vec3(5, 0, 0)});
    ASSERT_NE(car, nullptr);
    EXPECT_EQ(car->name(), "Car");
    SceneObject* front = car->Find("Front");
    ASSERT_NE(front, nullptr); // the nested Wheel template, renamed
    EXPECT_FLOAT_EQ(front->GetComponent<Spinner>()->speed, 7.0f);
    // 5 comes from the position passed in, which moves the whole car; the other 1.5 comes from the
    // template data.
    EXPECT_NEAR(front->transform().position().x, 6.5, 1e-5);
}

TEST_F(TemplateTest, BadDataLogsAndNeverCrashes) {
    LogCapture capture;
    EXPECT_EQ(InstantiateTemplate("Prefabs/Missing"), nullptr);
    EXPECT_TRUE(capture.Contains(LogLevel::Error, "Prefabs/Missing"));
    EXPECT_EQ(InstantiateTemplate("Prefabs/Broken"), nullptr);
    EXPECT_TRUE(capture.Contains(LogLevel::Error, "Prefabs/Broken:"));
    // Unknown component types and wrong field types are logged; the rest is built.
    SceneObject* obj = Instantiate(ParseJson(R"({"name":"X","components":[{"type":"Nope"},
        {"type":"Spinner","fields":{"speed":"fast"}}]})"), {}, "inline");
    ASSERT_NE(obj, nullptr);
    EXPECT_TRUE(capture.Contains(LogLevel::Error, "unknown component type 'Nope'"));
    EXPECT_TRUE(capture.Contains(LogLevel::Error, "'speed'"));
    // A layer no int holds is refused, not cast (1e10 was undefined, 4294967297 became 1).
    for (const char* layer : {"1e10", "4294967297"}) {
        // Without this, the error from the first value would also satisfy the check for the
        // second.
        capture.Clear();
        SceneObject* o = Instantiate(ParseJson(std::string(R"({"name":"L","layer":)") + layer + "}"), {}, "inline");
        ASSERT_NE(o, nullptr) << layer;
        EXPECT_EQ(o->layer(), 0) << layer;
        EXPECT_TRUE(capture.Contains(LogLevel::Error, "'L.layer'")) << layer;
    }
}

TEST_F(TemplateTest, CloneCopiesFieldsAndInternalReferences) {
    SceneObject* orig = Instantiate(ParseJson(R"({"name":"A","components":[{"type":"Spinner","fields":{"speed":2,"hub":"H"}}],
        "children":[{"name":"H"}]})"));
    ASSERT_NE(orig, nullptr);
    SceneObject* copy = Clone(*orig);
    ASSERT_NE(copy, nullptr);
    ASSERT_NE(copy, orig);
    auto* s = copy->GetComponent<Spinner>();
    EXPECT_FLOAT_EQ(s->speed, 2.0f);
    // Both trees have a child named H, so comparing names would prove nothing; the pointer has to
    // be the copy's own child.
    EXPECT_EQ(s->hub.Get(), copy->Find("H")); // points into the copy, not the original
}

TEST_F(TemplateTest, SceneFileReferencesAcrossRoots) {
    Scene* scene = world.LoadScene("Test");
    ASSERT_NE(scene, nullptr);
    auto* s = world.FindObject("Spinner A")->GetComponent<Spinner>();
    // The two objects are separate roots, so the name is looked up across the scene and not below
    // the Spinner's own object.
    EXPECT_EQ(s->hub.Get(), world.FindObject("Hub B"));
    LogCapture capture;
    EXPECT_EQ(world.LoadScene("Nowhere"), nullptr);
    EXPECT_TRUE(capture.Contains(LogLevel::Error, "Nowhere"));
}

TEST_F(TemplateTest, AsyncSceneLoadSetsDoneOnALaterFrame) {
    auto op = world.LoadSceneAsync("Test");
    EXPECT_FALSE(op->isDone());
    // The file is read on another thread: tick until it is in (bounded, never sleeping).
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!op->isDone() && std::chrono::steady_clock::now() < deadline) loop.Tick(0.016f);
    // If the deadline passes first, the loop above ends and this check fails, so a load that never
    // finishes cannot hang the run.
    EXPECT_TRUE(op->isDone());
    EXPECT_FALSE(op->failed());
    EXPECT_NE(world.FindObject("Hub B"), nullptr);
}
