#include "physics_fixture.hpp"


namespace Vantorel::Engine::Testing {
namespace {

struct Rig {
    World world;
    FrameLoop loop{world};
    HeadlessClock clock{loop, 0.02f};
    std::vector<SceneObject*> planks;
    Rig() {
        world.MakeCurrent();
        PhysicsWorld::Of(world).Attach(loop);
    }
    SceneObject& Box(const std::string& name, glm::vec3 pos, glm::vec3 size, float mass) {
        SceneObject& o = world.CreateObject(name);
        o.transform().SetPosition(pos);
        o.AddComponent<BoxCollider>().SetSize(size);
        o.AddComponent<Rigidbody>().SetMass(mass);
        return o;
    }
    void Build(float from, float to, float plankWidth, float plankMass, int iterations, float erp, float drag = 0,
               bool asleep = false) {
        const int n = std::max(2, static_cast<int>(std::floor((to - from) / plankWidth + 1e-3f)));
        const float w = (to - from) / n;
        auto post = [&](const char* name, float x) {
            SceneObject& o = Box(name, {x, -0.125f, 0}, {0.3f, 0.25f, 6}, 100);
            o.GetComponent<Rigidbody>()->SetUseGravity(false);
            o.GetComponent<Rigidbody>()->SetKinematic(true);
            return o.GetComponent<Rigidbody>();
        };
        Rigidbody* prev = post("Start", from);
        Rigidbody* end = post("End", to);
        for (int i = 0; i < n; ++i) {
            SceneObject& p = Box("Plank", {from + (i + 0.5f) * w, -0.125f, 0}, {w * 0.96f, 0.25f, 6}, plankMass);
            p.GetComponent<Rigidbody>()->SetConstraints(56);
            if (drag > 0) p.GetComponent<Rigidbody>()->SetDrag(drag);
            if (asleep) { // read as the body enters the world: as a laid template has it
                Rigidbody* rb = p.GetComponent<Rigidbody>();
                rb->sleepOnStart = true;
                rb->SetEnabled(false);
                rb->SetEnabled(true);
            }
            auto& h = p.AddComponent<HingeJoint>();
            h.connectedBody = Ref<Rigidbody>(prev);
            h.anchor = {-w / 2, 0, 0};
            h.SetAxis({0, 0, 1});
            h.solverIterations = iterations;
            h.errorCorrection = erp;
            if (i == n - 1) {
                auto& h2 = p.AddComponent<HingeJoint>();
                h2.connectedBody = Ref<Rigidbody>(end);
                h2.anchor = {w / 2, 0, 0};
                h2.SetAxis({0, 0, 1});
                h2.solverIterations = iterations;
                h2.errorCorrection = erp;
            }
            prev = p.GetComponent<Rigidbody>();
            planks.push_back(&p);
        }
    }
    float Lowest() {
        float y = 0;
        for (auto* p : planks) y = std::min(y, p->transform().position().y);
        return y;
    }
};

// A 22 m chain of planks between two posts, with a 1200 kg box parked in the middle: with
// the solver's defaults the chain stretches metres; with more iterations and a firmer drift
// correction (as the track's bridges are baked) it holds within a bridge's give.
TEST(BridgeTest, StiffHingesKeepALoadedPlankChainFromStretching) {
    struct Case {
        int iterations;
        float erp;
        float plankMass;
        float maxSag;
        float minSag;
    };
    for (const Case& c : {Case{0, 0.0f, 60, 100, 2.5f}, Case{100, 0.9f, 250, 1.5f, 0}}) {
        Rig r;
        r.Build(10, 32, 1.5f, c.plankMass, c.iterations, c.erp);
        int broken = 0;
        for (auto* p : r.planks)
            for (auto* h : p->GetComponents<HingeJoint>()) h->broken.Subscribe([&](float) { ++broken; });
        r.clock.Step(100);
        SceneObject& car = r.Box("Car", {21, 1.0f, 0}, {3.5f, 1.0f, 2}, 1200);
        car.GetComponent<Rigidbody>()->SetConstraints(56);
        r.clock.Step(150);
        const float sag = -r.Lowest();
        EXPECT_LT(sag, c.maxSag) << c.iterations;
        EXPECT_GT(sag, c.minSag) << c.iterations;
        EXPECT_EQ(broken, 0);
        EXPECT_NEAR(car.transform().position().x, 21.0f, 1.0f) << "the load stays where it was put";
    }
}

// The planks are held in the track's plane, so their hinges go to the solver trimmed to the
// two rows that hold them; a loaded bridge gives exactly as it does with every hinge whole.
TEST(BridgeTest, TrimmedHingesHoldALoadedBridgeAsWholeOnesDo) {
    float sag[2], carX[2];
    for (int whole = 0; whole < 2; ++whole) {
        Rig r;
        PhysicsWorld::Of(r.world).trimPlanarHinges = whole == 0;
        r.Build(10, 32, 1.5f, 250, 100, 0.9f, 1.0f);
        r.clock.Step(50);
        SceneObject& car = r.Box("Car", {21, 1.0f, 0}, {3.5f, 1.0f, 2}, 1200);
        car.GetComponent<Rigidbody>()->SetConstraints(56);
        r.clock.Step(150);
        sag[whole] = -r.Lowest();
        carX[whole] = car.transform().position().x;
    }
    EXPECT_NEAR(sag[0], sag[1], 1e-3f);
    EXPECT_NEAR(carX[0], carX[1], 1e-3f);
    EXPECT_GT(sag[0], 0.5f) << "it carries the load";
}

// Laid as the track lays it (stiff hinges, planks with drag), a bridge left alone settles
// and sleeps; a load put on it wakes it all, and it holds the load as it does awake.
TEST(BridgeTest, AnIdleBridgeSleepsAndALoadWakesIt) {
    Rig r;
    r.Build(10, 32, 1.5f, 250, 100, 0.9f, 1.0f);
    r.clock.Step(600);
    int asleep = 0;
    for (auto* p : r.planks) asleep += p->GetComponent<Rigidbody>()->IsSleeping() ? 1 : 0;
    EXPECT_EQ(asleep, static_cast<int>(r.planks.size()));
    SceneObject& car = r.Box("Car", {21, 1.0f, 0}, {3.5f, 1.0f, 2}, 1200);
    car.GetComponent<Rigidbody>()->SetConstraints(56);
    r.clock.Step(25); // it lands
    for (auto* p : r.planks) EXPECT_FALSE(p->GetComponent<Rigidbody>()->IsSleeping());
    r.clock.Step(150);
    EXPECT_LT(-r.Lowest(), 1.5f);
    EXPECT_NEAR(car.transform().position().x, 21.0f, 1.0f);
}

// Laid asleep, a bridge stays exactly where it was laid, joints and all, until a load
// lands on it; then it wakes and holds the load as one laid awake does.
TEST(BridgeTest, ABridgeLaidAsleepWaitsForItsLoad) {
    Rig r;
    r.Build(10, 32, 1.5f, 250, 100, 0.9f, 1.0f, true);
    std::vector<glm::vec3> laid;
    for (auto* p : r.planks) laid.push_back(p->transform().position());
    r.clock.Step(50);
    for (std::size_t i = 0; i < r.planks.size(); ++i) {
        EXPECT_TRUE(r.planks[i]->GetComponent<Rigidbody>()->IsSleeping());
        EXPECT_EQ(r.planks[i]->transform().position(), laid[i]);
    }
    SceneObject& car = r.Box("Car", {21, 1.0f, 0}, {3.5f, 1.0f, 2}, 1200);
    car.GetComponent<Rigidbody>()->SetConstraints(56);
    r.clock.Step(25);
    for (auto* p : r.planks) EXPECT_FALSE(p->GetComponent<Rigidbody>()->IsSleeping());
    r.clock.Step(150);
    EXPECT_LT(-r.Lowest(), 1.5f);
    EXPECT_GT(-r.Lowest(), 0.05f) << "it gives under the load";
    EXPECT_NEAR(car.transform().position().x, 21.0f, 1.0f);
}

} // namespace
} // namespace Vantorel::Engine::Testing
